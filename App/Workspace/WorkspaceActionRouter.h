#pragma once

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LQBatchRename {

// One listed item handed to a preview. Locations are absolute paths.
struct WorkspaceSelection {
    std::string itemID; // the row's identifier
    std::string sourceURL;
    bool isDirectory = false;

    friend bool operator==(const WorkspaceSelection&, const WorkspaceSelection&) = default;
};

// Asks for an immutable plan for the selections under a rename rule pipeline. Two intents with
// the selections in another order differ; the local names compare as a map.
struct WorkspacePreviewIntent {
    std::vector<WorkspaceSelection> selections;
    BatchRenameCore::RenameRulePipeline pipeline;
    std::map<std::string, std::string> localPreviewNames; // by itemID: the live preview's names

    friend bool operator==(const WorkspacePreviewIntent&, const WorkspacePreviewIntent&) = default;
};

// Asks to execute the plan previewed for a request, named by its digest.
struct WorkspaceExecutionIntent {
    BatchRenameCore::UUID requestID;
    BatchRenameCore::DigestV1 planDigest;

    friend bool operator==(const WorkspaceExecutionIntent&, const WorkspaceExecutionIntent&) = default;
};

// Which request and plan the list shows, stamped with the list's source revision when the preview
// was accepted. Fixed when made; it does not compare the plan with the request (see
// previewBindingRejection for the check made before binding).
class WorkspacePlanBinding {
public:
    WorkspacePlanBinding(const BatchRenameCore::OperationRequestV1& request, const BatchRenameCore::BatchPlanV1& plan,
                         std::int64_t sourceRevision)
        : m_requestID(request.requestID()),
          m_requestDigest(request.payloadDigest()),
          m_planDigest(plan.planDigest()),
          m_operation(request.operation()),
          m_sourceRevision(sourceRevision) {}

    const BatchRenameCore::UUID& requestID() const { return m_requestID; }
    const BatchRenameCore::DigestV1& requestDigest() const { return m_requestDigest; }
    const BatchRenameCore::DigestV1& planDigest() const { return m_planDigest; }
    const std::string& operation() const { return m_operation; }
    std::int64_t sourceRevision() const { return m_sourceRevision; }

    // A binding made at another revision of the list is never executed.
    bool isStale(std::int64_t currentSourceRevision) const { return m_sourceRevision != currentSourceRevision; }

    friend bool operator==(const WorkspacePlanBinding&, const WorkspacePlanBinding&) = default;

private:
    BatchRenameCore::UUID m_requestID;
    BatchRenameCore::DigestV1 m_requestDigest;
    BatchRenameCore::DigestV1 m_planDigest;
    std::string m_operation;
    std::int64_t m_sourceRevision;
};

// Why a returned preview is not bound: a diagnostic code and the text shown.
struct WorkspacePreviewRejection {
    std::string_view code;
    std::string_view message;
    friend bool operator==(const WorkspacePreviewRejection&, const WorkspacePreviewRejection&) = default;
};

inline constexpr WorkspacePreviewRejection kRequestPlanMismatch{"request-plan-mismatch", "预览计划与请求不匹配"};
inline constexpr WorkspacePreviewRejection kPreviewItemSetMismatch{"preview-item-set-mismatch",
                                                                   "预览项目已变化，请重新生成"};

// The check made before a preview is bound: the plan must name the request (its identifier and
// payload digest), and, for every operation but "create", the plan's item identifiers must be
// exactly the list's row identifiers (as sets). No value when the preview may be bound.
std::optional<WorkspacePreviewRejection> previewBindingRejection(const BatchRenameCore::OperationRequestV1& request,
                                                                 const BatchRenameCore::BatchPlanV1& plan,
                                                                 const std::set<std::string>& rowIDs);

// The execution intent of the active binding, taken at the moment the user starts execution: only
// while a binding exists, it was made at `currentSourceRevision`, and the status shows a ready
// preview. No value otherwise: a new preview has to be requested.
std::optional<WorkspaceExecutionIntent> executionIntent(const std::optional<WorkspacePlanBinding>& activePlan,
                                                        std::int64_t currentSourceRevision, bool previewIsReady);

// The functions through which the workbench's views and view model reach the operation side; the
// operation side fills them in when the application is composed. The seven actions return at once
// and report back later by writing into the view model; the three grant functions answer at once
// (no identifier when a folder cannot be registered, no folder for an unknown identifier).
struct WorkspaceActionRouter {
    using RequestID = BatchRenameCore::UUID;

    // A router built without arguments does nothing: the actions return at once and the grant
    // functions answer nothing, until the operation side fills it in.
    // Takes the intent: a long list's selections are handed on, not copied.
    std::function<void(WorkspacePreviewIntent)> requestPreview = [](WorkspacePreviewIntent) {};
    std::function<void(const WorkspaceExecutionIntent&)> execute = [](const WorkspaceExecutionIntent&) {};
    std::function<void(const RequestID&)> cancel = [](const RequestID&) {};
    std::function<void(const RequestID&)> retryFailed = [](const RequestID&) {};
    std::function<void(const RequestID&)> undo = [](const RequestID&) {};
    std::function<void(const RequestID&)> redo = [](const RequestID&) {};
    std::function<void()> exportExtraction = [] {};
    std::function<std::optional<std::string>(const std::string& folder)> authorizeDirectory =
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    std::function<std::optional<std::string>(const std::string& folder)> authorizeProcessingDestination =
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    std::function<std::optional<std::string>(const std::string& grantID)> resolveProcessingDestination =
        [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    // A batch held at its next safe point while the user is asked whether to quit, and let go on.
    std::function<void(const RequestID&)> hold = [](const RequestID&) {};
    std::function<void(const RequestID&)> release = [](const RequestID&) {};
    // A batch ended by a quit: stopped at its next safe point with its journal left for the next
    // start (cancelled instead where that cannot be done).
    std::function<void(const RequestID&)> interrupt = [](const RequestID&) {};

    // Without a processing-destination authorizer, folders given to authorizeProcessingDestination
    // are registered by `authorizeDirectory` and get its answer.
    static WorkspaceActionRouter make(
        std::function<void(WorkspacePreviewIntent)> requestPreview,
        std::function<void(const WorkspaceExecutionIntent&)> execute, std::function<void(const RequestID&)> cancel,
        std::function<void(const RequestID&)> retryFailed, std::function<void(const RequestID&)> undo,
        std::function<void(const RequestID&)> redo, std::function<void()> exportExtraction,
        std::function<std::optional<std::string>(const std::string&)> authorizeDirectory,
        std::function<std::optional<std::string>(const std::string&)> authorizeProcessingDestination,
        std::function<std::optional<std::string>(const std::string&)> resolveProcessingDestination);
};

} // namespace LQBatchRename
