/*
 * Checks a returned plan before it is bound to the list, turns a bound plan into an execution
 * intent, and assembles the router's callbacks. The two checks only read their arguments, and
 * their empty answers mean opposite things: no value lets a preview be bound but refuses an
 * execution.
 */
#include "App/Workspace/WorkspaceActionRouter.h"

namespace LQBatchRename {

std::optional<WorkspacePreviewRejection> previewBindingRejection(const BatchRenameCore::OperationRequestV1& request,
                                                                 const BatchRenameCore::BatchPlanV1& plan,
                                                                 const std::set<std::string>& rowIDs) {
    // Tested before the item sets, so a plan for another request reports that mismatch even when
    // its items differ too.
    if (plan.requestID() != request.requestID() || plan.requestDigest() != request.payloadDigest()) {
        return kRequestPlanMismatch;
    }
    if (request.operation() == "create") return std::nullopt;
    std::set<std::string> planIDs;
    for (const auto& item : plan.items()) planIDs.insert(item.itemID());
    // Fails in both directions: with rows {a, b, c}, a plan for {a, b} is refused, and so is one
    // for {a, b, c, d}.
    if (planIDs != rowIDs) return kPreviewItemSetMismatch;
    return std::nullopt;
}

std::optional<WorkspaceExecutionIntent> executionIntent(const std::optional<WorkspacePlanBinding>& activePlan,
                                                        std::int64_t currentSourceRevision, bool previewIsReady) {
    // The empty test has to stand first, because isStale() is called through the optional. A
    // binding made at revision 7 gives no intent once the list is at 8.
    if (!activePlan || !previewIsReady || activePlan->isStale(currentSourceRevision)) return std::nullopt;
    return WorkspaceExecutionIntent{activePlan->requestID(), activePlan->planDigest()};
}

WorkspaceActionRouter WorkspaceActionRouter::make(
    std::function<void(WorkspacePreviewIntent)> requestPreview,
    std::function<void(const WorkspaceExecutionIntent&)> execute, std::function<void(const RequestID&)> cancel,
    std::function<void(const RequestID&)> retryFailed, std::function<void(const RequestID&)> undo,
    std::function<void(const RequestID&)> redo, std::function<void()> exportExtraction,
    std::function<std::optional<std::string>(const std::string&)> authorizeDirectory,
    std::function<std::optional<std::string>(const std::string&)> authorizeProcessingDestination,
    std::function<std::optional<std::string>(const std::string&)> resolveProcessingDestination) {
    // Has to run before the moves below, while authorizeDirectory still holds its target. The
    // other arguments get no such fallback: an empty one replaces the member's do-nothing default
    // and throws std::bad_function_call when called.
    if (!authorizeProcessingDestination) authorizeProcessingDestination = authorizeDirectory;
    // Members are filled by position, and several neighbours share a type, so a swapped pair would
    // still compile. hold, release and interrupt keep their defaults here.
    return WorkspaceActionRouter{std::move(requestPreview),
                                 std::move(execute),
                                 std::move(cancel),
                                 std::move(retryFailed),
                                 std::move(undo),
                                 std::move(redo),
                                 std::move(exportExtraction),
                                 std::move(authorizeDirectory),
                                 std::move(authorizeProcessingDestination),
                                 std::move(resolveProcessingDestination)};
}

} // namespace LQBatchRename
