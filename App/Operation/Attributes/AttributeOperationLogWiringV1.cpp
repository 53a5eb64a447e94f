/*
 * Gives the attribute log lines a short label for an error: access errors are named by their case
 * and others are left to AttributeOperationLog, while the exception_ptr overload unwraps its error
 * first.
 */
#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"

#include "Infrastructure/FileAccess/FileAccessError.h"

namespace LQBatchRename::AttributeOperationLogWiringV1 {

namespace {

const char* caseName(Infrastructure::FileAccessError::Case kind) {
    using Case = Infrastructure::FileAccessError::Case;
    switch (kind) {
    case Case::reauthorizationRequired: return "reauthorizationRequired";
    case Case::securityScopeDenied: return "securityScopeDenied";
    case Case::identityChanged: return "identityChanged";
    // Shares the final return with values outside the enum, so the function has an answer for
    // every input.
    case Case::identityUnverifiable: break;
    }
    return "identityUnverifiable";
}

} // namespace

std::string errorLabel(const std::exception& error) {
    if (const auto* access = dynamic_cast<const Infrastructure::FileAccessError*>(&error))
        return std::string("FileAccess.") + caseName(access->kind);
    return AttributeOperationLog::nsErrorLabel(error);
}

std::string errorLabel(const std::exception_ptr& error) {
    // A null pointer skips the throw, and a type outside std::exception is swallowed by the second
    // handler; both get their label from the last line.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorLabel(e);
    } catch (...) {
    }
    return AttributeOperationLog::nsErrorLabel(error);
}

} // namespace LQBatchRename::AttributeOperationLogWiringV1
