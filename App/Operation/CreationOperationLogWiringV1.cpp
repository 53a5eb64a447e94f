/*
 * Forwards the lines of the creation log channel to the application Logger. install hands the
 * channel one sink for the whole process, and that sink translates each level first, both when
 * asked whether a level is enabled and when writing.
 */
#include "App/Operation/CreationOperationLogWiringV1.h"

#include "App/Workspace/Logger.h"
#include "Features/Creation/CreationOperationLog.h"

#include <memory>
#include <string>

namespace LQBatchRename::CreationOperationLogWiringV1 {

namespace {

LogLevel logLevel(CreationLogLevelV1 level) {
    switch (level) {
    case CreationLogLevelV1::debug: return LogLevel::debug;
    case CreationLogLevelV1::info: return LogLevel::info;
    case CreationLogLevelV1::notice: return LogLevel::notice;
    case CreationLogLevelV1::error: return LogLevel::error;
    // Leaves the switch instead of returning, so a value outside the enumerators is logged as a
    // fault too.
    case CreationLogLevelV1::fault: break;
    }
    return LogLevel::fault;
}

class ApplicationLogSink final : public CreationLogSinkV1 {
public:
    bool isEnabled(std::string_view, std::string_view, CreationLogLevelV1 level) const override {
        return m_logger.isEnabled(logLevel(level));
    }
    void write(std::string_view, std::string_view, CreationLogLevelV1 level, std::string_view message) override {
        m_logger.log(logLevel(level), message);
    }

private:
    Logger m_logger{std::string(CreationOperationLog::subsystem), std::string(CreationOperationLog::category)};
};

} // namespace

void install() {
    // The local static is built once, even under concurrent first calls, so repeated installs pass
    // the same sink.
    static const std::shared_ptr<CreationLogSinkV1> sink = std::make_shared<ApplicationLogSink>();
    CreationOperationLog::installSink(sink);
}

} // namespace LQBatchRename::CreationOperationLogWiringV1
