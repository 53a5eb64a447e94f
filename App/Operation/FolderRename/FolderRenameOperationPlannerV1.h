#pragma once

#include <mutex>

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"
#include "App/Operation/Rename/RenameOperationPlannerBaseV1.h"
#include "App/Operation/FolderRename/FolderRenamePreparedItemStoreV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {

// Turns a folder-rename preview command into an immutable, digested rename request and its sealed
// plan, and leaves in the prepared-item store what execution and undo of that request need. The
// twin of the file rename planner, whose name check, destination readers and payload digest it
// uses as they are. It differs in these points:
// - only the folderRename family, only sources that are folders;
// - the rule input is the folder's whole name (a dot in it is part of the base name);
// - the plan lists parents before the folders inside them: entries are sorted by the length of
//   their source path, shortest first, stably; sequence numbers still follow the listed order;
// - identity and grant are taken at the canonical form of the source path;
// - a move to another volume is refused with previewStateChanged("cross-volume-move-unsupported");
// - the content evidence is the identity-only digest, except in copy mode (the tree digest).
// Changes nothing on disk. Every failure ends the whole preview with its error and stores nothing.
// A folder whose name the rules could not compute is planned `blocked`, as the file planner does.
//
// A value: copies share the store, the coordinator's ports and the grant store.
class FolderRenameOperationPlannerV1 final : public RenameOperationPlannerBaseV1<FolderRenamePreparedItemStoreV1> {
public:
    using RenameOperationPlannerBaseV1::RenameOperationPlannerBaseV1;

    // Throws AppOperationRuntimeErrorV1 (operationFamilyUnavailable first, for any family other
    // than folderRename; operationFamilyUnavailable(folderRename) for a source that is not an
    // absolute UTF-8 path marked as a folder), or the errors of the identity reader, bookmarks,
    // the access coordinator, the tree digest, the payload digest and the contract initialisers,
    // unchanged.
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID& requestID) override;

    // The new name of one folder: the explicit name when given (empty: invalidTargetName), else
    // the pipeline's result for the folder's whole name and dates (an `imported` base edit without
    // an explicit name: invalidTargetName), as one row of the preview that owns `timeOuts`. Logs
    // the chosen name. Not yet checked.
    RenamePlanningSupport::PlannedName finalName(const AppOperationSourceCandidateV1& source,
                                                 const BatchRenameCore::RenameRulePipeline& pipeline,
                                                 const std::optional<std::string>& explicitPreviewName,
                                                 BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                 const BatchRenameCore::RuleTimeZone& timeZone) const;

private:

    BatchRenameCore::BatchPlanItemV1 planOneFolder(const RenamePlanningSupport::RenamePlanningContext& context, const RenamePreviewEntryV1& entry,
                                                   const Infrastructure::FileAccessGrant& grant,
                                                   const Infrastructure::AuthorizedFileResource& resource,
                                                   RenamePlanningSupport::RenamePassFolders& folders,
                                                   FolderRenamePreparedItemStoreV1::ItemMap& prepared, std::mutex& preparedMutex) const;
};

} // namespace LQBatchRename
