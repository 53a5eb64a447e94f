/*
 * Builds the small records from which the executor makes its log lines and field results. An error
 * is taken as an exception_ptr and rethrown inside systemFields to find out its type, and the
 * resulting fields can then be handed to fieldResult.
 */
#include "Features/Attributes/Execution/AttributeExecutionSupport.h"

#include "Packages/Support/EnumRawValue.h"

namespace LQBatchRename::Infrastructure::AttributeExecutionSupport {

ItemTexts itemTexts(const AttributeExecutionContext& context, const std::string& itemID, FileObjectKind kind) {
    return ItemTexts{
        AttributeOperationLog::requestText(context.requestID),
        AttributeOperationLog::itemHash(itemID),
        std::string(BatchRenameCore::rawValue(kind)),
        std::string(BatchRenameCore::rawValue(context.requestedScope)),
    };
}

SystemFields systemFields(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AttributeClassifiedWriteError& classified) {
        // This error already carries its platform account, so it is copied as it stands instead of
        // being derived again from the exception.
        return SystemFields{classified.systemDomain, classified.systemCode, classified.systemLabel};
    } catch (...) {
        // The pointer stays valid in the handler, so both helpers can examine the same error.
        const AttributeOperationLog::SystemErrorForm form = AttributeOperationLog::platformForm(error);
        return SystemFields{form.domain, form.code, AttributeOperationLog::nsErrorLabel(error)};
    }
}

AttributeFieldResult fieldResult(AttributeTimestampKind kind, AttributeFieldOutcome outcome, std::string_view stage,
                                 const std::optional<SystemFields>& system) {
    AttributeFieldResult result;
    result.kind = kind;
    result.outcome = outcome;
    result.stage = std::string(stage);
    // Without an account the three system fields keep their defaults.
    if (system) {
        result.systemDomain = system->domain;
        result.systemCode = system->code;
        result.systemLabel = system->label;
    }
    return result;
}

} // namespace LQBatchRename::Infrastructure::AttributeExecutionSupport
