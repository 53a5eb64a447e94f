#pragma once

#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceSuccessToast.h"
#include "Infrastructure/FileSystem/FileProcessingModeV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How the workbench words the result of a batch: the failure reason and the toasts its result
// shows. Pure functions of the result's figures.
namespace LQBatchRename::WorkspaceResultWording {

// The distinct task-list labels of the failed and not-started items' codes, generic failures left
// out, joined by "；"; nothing when none.
std::optional<std::string> renameFailureReason(const std::vector<BatchRenameCore::ResultItemV1>& items);
// The same from those items' codes, each once, in the order the items give them.
std::optional<std::string> renameFailureReasonOfCodes(const std::vector<std::string>& failureCodes);
// For a moved or copied batch whose error codes are all one code naming an unusable or full destination.
std::optional<WorkspaceSuccessToast> transferDestinationIssueToast(Infrastructure::FileProcessingModeV1 processingMode,
                                                                   const std::vector<std::string>& errorCodes);
std::optional<WorkspaceSuccessToast> renameSuccessToast(const std::optional<std::string>& operation,
                                                        BatchRenameCore::ResultEnvelopeStateV1 state,
                                                        std::int64_t succeeded, std::int64_t failed,
                                                        const std::optional<std::string>& failureReason,
                                                        std::int64_t unchanged = 0);
std::optional<WorkspaceSuccessToast> attributeSuccessToast(WorkspaceFeature feature,
                                                           const std::optional<std::string>& operation,
                                                           std::int64_t succeeded, std::int64_t failed,
                                                           BatchRenameCore::ResultEnvelopeStateV1 state,
                                                           const std::optional<std::string>& failureReason,
                                                           std::int64_t notExecuted);
// The warning after a folder creation whose targets were taken.
WorkspaceSuccessToast folderCreationConflictToast();
std::optional<WorkspaceSuccessToast> copyDestinationIssueToast(Infrastructure::FileProcessingModeV1 processingMode,
                                                               const std::vector<std::string>& errorCodes);

} // namespace LQBatchRename::WorkspaceResultWording
