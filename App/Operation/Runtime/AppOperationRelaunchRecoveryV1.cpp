/*
 * Maps the result of the launch check to one action and the message shown with it. States without
 * a plan are answered inside the switch; a plan then becomes resume or confirm, and both of these
 * share the helper that adds the batch count.
 */
#include "App/Operation/Runtime/AppOperationRelaunchRecoveryV1.h"

#include "App/Operation/Runtime/AppOperationUserTexts.h"
#include "Packages/Support/EnumRawValue.h"

namespace LQBatchRename {

namespace {

// A key without a row in the table gives an empty text, not an error.
std::string userText(std::string_view key) { return std::string(AppOperationUserTexts::text(key).value_or("")); }

} // namespace

AppOperationRelaunchRecoveryDecisionV1 AppOperationRelaunchRecoveryDecisionV1::forState(
    const AppOperationRelaunchRecoveryStateV1& state) {
    using Case = AppOperationRelaunchRecoveryStateV1::Case;
    switch (state.kind()) {
    case Case::unavailable: {
        std::string message = userText(AppOperationUserTexts::relaunchRecoveryUnavailable);
        return {AppOperationRelaunchRecoveryActionV1::blocked(message), message};
    }
    case Case::noPendingJournal: return {AppOperationRelaunchRecoveryActionV1::none(), std::nullopt};
    case Case::recoveryPlan: break;
    }
    // Only recoveryPlan leaves the switch without returning, so the plan is dereferenced for that
    // case alone and must be present in it.
    const BatchRenameCore::RelaunchRecoveryPlanV1& plan = *state.plan();
    // Every batch left unfinished is counted, the planned one and the others.
    const auto withBatchCount = [&](std::string message) {
        // With 1 journal the message stays as it is; with 3 it gains "（共 3 个批次未完成）" at its end.
        if (state.journalsNeedingRecovery() > 1) {
            message += AppOperationUserTexts::withItemCount(userText(AppOperationUserTexts::relaunchRecoveryBatchCount),
                                                           state.journalsNeedingRecovery());
        }
        return message;
    };
    // Both parts are required: resume takes a definite journal ID, and without items there is
    // nothing to continue. A plan with an ID but no resumable items therefore falls through to
    // confirm, which keeps the ID.
    if (plan.journalID && !plan.resumableItemIDs.empty()) {
        return {AppOperationRelaunchRecoveryActionV1::resume(*plan.journalID, plan.resumableItemIDs),
                withBatchCount(userText(AppOperationUserTexts::relaunchRecoveryResumable))};
    }
    return {AppOperationRelaunchRecoveryActionV1::confirm(plan.journalID,
                                                          std::string(BatchRenameCore::rawValue(plan.classification))),
            withBatchCount(userText(AppOperationUserTexts::relaunchRecoveryConfirmationRequired))};
}

} // namespace LQBatchRename
