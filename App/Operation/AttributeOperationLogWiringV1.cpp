/*
 * Joins the attributes family's log to the application's Logger. install() hands over one sink,
 * which translates each level and passes the line on. The errorLabel overloads turn an error into
 * the short text such lines carry.
 */
#include "App/Operation/AttributeOperationLogWiringV1.h"

#include "App/Workspace/Logger.h"
#include "Infrastructure/FileAccess/FileAccessError.h"

#include <memory>

namespace LQBatchRename::AttributeOperationLogWiringV1 {

namespace {

// The error level leaves the switch and shares the last return with values outside the enum, so an
// unexpected level is logged as an error and not lost.
LogLevel logLevel(AttributeLogLevel level) {
    switch (level) {
    case AttributeLogLevel::debug: return LogLevel::debug;
    case AttributeLogLevel::standard: return LogLevel::notice;
    case AttributeLogLevel::error: break;
    }
    return LogLevel::error;
}

class ApplicationLogSink final : public AttributeOperationLogSink {
public:
    // Uses the same mapping as write(), so the answer given here holds for the level a line is
    // then logged at.
    bool isEnabled(AttributeLogLevel level) const override { return m_logger.isEnabled(logLevel(level)); }
    void write(AttributeLogLevel level, std::string_view message) override { m_logger.log(logLevel(level), message); }

private:
    Logger m_logger{std::string(AttributeOperationLog::subsystem), std::string(AttributeOperationLog::category)};
};

const char* caseName(Infrastructure::FileAccessError::Case kind) {
    using Case = Infrastructure::FileAccessError::Case;
    switch (kind) {
    case Case::reauthorizationRequired: return "reauthorizationRequired";
    case Case::securityScopeDenied: return "securityScopeDenied";
    case Case::identityChanged: return "identityChanged";
    case Case::identityUnverifiable: break;
    }
    return "identityUnverifiable";
}

} // namespace

void install() {
    // A function-local static is built once, even under concurrent calls, so repeated calls
    // install the same sink.
    static const std::shared_ptr<AttributeOperationLogSink> sink = std::make_shared<ApplicationLogSink>();
    AttributeOperationLog::installSink(sink);
}

std::string errorLabel(const std::exception& error) {
    if (const auto* access = dynamic_cast<const Infrastructure::FileAccessError*>(&error))
        return std::string("FileAccess.") + caseName(access->kind);
    return AttributeOperationLog::nsErrorLabel(error);
}

std::string errorLabel(const std::exception_ptr& error) {
    // Rethrowing is how the object behind an exception_ptr is reached. A null pointer and a thrown
    // type outside std::exception both end at the last return.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorLabel(e);
    } catch (...) {
    }
    return AttributeOperationLog::nsErrorLabel(error);
}

} // namespace LQBatchRename::AttributeOperationLogWiringV1
