#pragma once

#include <mutex>

#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "App/Operation/Runtime/AppOperationInterfacesV1.h"
#include "App/Operation/FileRename/FileRenamePreparedItemStoreV1.h"
#include "App/Operation/Rename/RenameOperationPlannerBaseV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename {

// Turns a file-rename preview command into an immutable, digested rename request and its sealed
// plan, and leaves in the prepared-item store what execution, undo and redo of that request need.
// For each source, in order: the new name (the rule pipeline, or the workspace's explicit name),
// the name check, the identity check, a grant, one access through the coordinator, the target,
// whether it is occupied, the transfer mode and the content digest. Changes nothing on disk.
// Every failure ends the whole preview with its error and stores nothing. A file whose name the
// rules could not compute (a regular expression stopped at the matcher's limit) keeps its current
// name and is planned `blocked` with its reason; execution refuses it.
//
// A value: copies share the store, the coordinator's ports and the grant store.
class FileRenameOperationPlannerV1 final : public RenameOperationPlannerBaseV1<FileRenamePreparedItemStoreV1> {
public:
    using RenameOperationPlannerBaseV1::RenameOperationPlannerBaseV1;

    // Throws AppOperationRuntimeErrorV1 (operationFamilyUnavailable first, for any family other
    // than fileRename), or the errors of the identity reader, bookmarks, the access coordinator,
    // the content digests, the payload digest and the contract initialisers, unchanged.
    AppOperationPreviewProjectionV1 makePreview(const AppOperationPreviewCommandV1& command,
                                                const BatchRenameCore::UUID& requestID) override;

    // The new name of one source: the explicit name when given (empty: invalidTargetName), else
    // the pipeline's result for the file's base name, extension and dates (an `imported` base edit
    // without an explicit name: invalidTargetName), as one row of the preview that owns `timeOuts`.
    // Logs the chosen name. Not yet checked.
    RenamePlanningSupport::PlannedName finalName(const AppOperationSourceCandidateV1& source,
                                                 const BatchRenameCore::RenameRulePipeline& pipeline,
                                                 const std::optional<std::string>& explicitPreviewName,
                                                 BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                 const BatchRenameCore::RuleTimeZone& timeZone) const;
    // The same with the file's dates read already (RenamePlanningSupport::readDates).
    RenamePlanningSupport::PlannedName finalName(const AppOperationSourceCandidateV1& source,
                                                 const BatchRenameCore::RenameRulePipeline& pipeline,
                                                 const std::optional<std::string>& explicitPreviewName,
                                                 BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                 const BatchRenameCore::RuleTimeZone& timeZone,
                                                 const RenamePlanningSupport::SourceDates& dates) const;

    // The target-name check of both rename planners. More than 255 UTF-8 bytes: targetNameTooLong;
    // any other name that is not a writable name (BatchRenameCore::isWritableName):
    // invalidTargetName. Both carry `itemID`.
    static void validate(std::string_view targetName, const std::string& itemID);

    // The operation spec's "processingDestinationPath" as an absolute folder path (standardised, symbolic
    // links resolved) when it is a string that is not blank, absolute and UTF-8; otherwise absent.
    static std::optional<std::string> processingDestination(const std::optional<BatchRenameCore::JSONObject>& spec,
                                                            Infrastructure::FileSystemCalling& calls);
    // The operation spec's "processingDestinationGrantID", trimmed, when it is a string that is not blank.
    static std::optional<std::string> processingDestinationGrantID(const std::optional<BatchRenameCore::JSONObject>& spec);

    // The payload digest of a rename request.
    template <class T>
    static BatchRenameCore::DigestV1 digest(const T& value) {
        return RenameRequestPayloadDigestV1::digest(value);
    }

private:

    // The prepared item takes `grant` over: its bookmark is held once, as it was made.
    BatchRenameCore::BatchPlanItemV1 planOneFile(const RenamePlanningSupport::RenamePlanningContext& context, const RenamePreviewEntryV1& entry,
                                                 Infrastructure::FileAccessGrant&& grant,
                                                 const Infrastructure::AuthorizedFileResource& resource,
                                                 RenamePlanningSupport::RenamePassFolders& folders,
                                                 FileRenamePreparedItemStoreV1::ItemMap::node_type& prepared) const;
};

} // namespace LQBatchRename
