#pragma once

#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Runtime/AppOperationContractsV1.h"
#include "Infrastructure/FileAccess/FileAccessCoordinator.h"
#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Infrastructure/FileSystem/StableFileIdentity.h"
#include "Packages/Support/DigestV1.h"
#include "Packages/Support/JSONValue.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/UUID.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticTypesV1.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTypes.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LQBatchRename {

namespace Infrastructure {
class FileBookmarking;
class FileIdentityReading;
class FileSystemCalling;
class SecurityScopeAccessing;
} // namespace Infrastructure

// The steps of a rename preview that the file and the folder planner take alike: each planner
// keeps only what differs (which sources it accepts, how it reads a name, its order, its content
// evidence and its refusals).
namespace RenamePlanningSupport {

// The context of a rename preview before any source is looked at: the request, the mode and the
// conflict policy of the operation spec.
RenamePlanningContext readRenamePlanningContext(const BatchRenameCore::UUID& requestID,
                                                const std::optional<BatchRenameCore::JSONObject>& spec);

// For a mode that needs one, the destination folder of `context` (see resolveProcessingDestination;
// `namedURL` reads the destination the operation spec names). In place, an item stays in its folder
// whatever destination the operation spec names: nothing is read.
using NamedDestinationReading = std::optional<std::string> (*)(const std::optional<BatchRenameCore::JSONObject>& spec,
                                                              Infrastructure::FileSystemCalling& calls);
void settleRenameDestination(RenamePlanningContext& context, const std::optional<BatchRenameCore::JSONObject>& spec,
                             NamedDestinationReading namedURL,
                             const Infrastructure::InMemoryProcessingDestinationGrantStoreV1* grantStore,
                             const Infrastructure::FileAccessCoordinator& coordinator,
                             BatchRenameCore::RenameDiagnosticOperationV1 operation,
                             Infrastructure::FileSystemCalling& calls);

// The opening every rename preview takes before it looks at a source: a command of another family
// than `family` is refused (operationFamilyUnavailable), one without a rule pipeline too
// (invalidTargetName "missing-rule-pipeline"); then the context is read and its destination
// settled, the sequence step is read into `step`, and repeated item identifiers and source paths
// that are not text are refused.
RenamePlanningContext openRenamePreview(const AppOperationPreviewCommandV1& command, const BatchRenameCore::UUID& requestID,
                                        AppOperationFamilyV1 family, BatchRenameCore::RenameDiagnosticOperationV1 operation,
                                        NamedDestinationReading namedURL,
                                        const Infrastructure::InMemoryProcessingDestinationGrantStoreV1* grantStore,
                                        const Infrastructure::FileAccessCoordinator& coordinator,
                                        Infrastructure::FileSystemCalling& calls, std::int64_t& step);

// The command's pipeline for the source at `index` of the listed order: its sequence advanced by
// `index` steps. Numbering past the 64-bit range cannot be written: invalidTargetName(itemID).
BatchRenameCore::RenameRulePipeline itemPipeline(const AppOperationPreviewCommandV1& command, std::size_t index,
                                                 std::int64_t step);

// The name the workbench already previewed for the item, when it sent one.
std::optional<std::string> explicitPreviewName(const AppOperationPreviewCommandV1& command, const std::string& itemID);

// The name a source gets before its rules are run: the explicit name when the workbench sent one
// (empty: invalidTargetName), logged as chosen; absent when the rules are to name it. An `imported`
// base edit without an explicit name: invalidTargetName.
std::optional<PlannedName> explicitPlannedName(const AppOperationSourceCandidateV1& source,
                                               const BatchRenameCore::RenameRulePipeline& pipeline,
                                               const std::optional<std::string>& explicitPreviewName);

// One planned item as the request binds it: which item, by identity, gets which name.
struct RenamePreviewBinding {
    std::string itemID;
    const Infrastructure::StableFileIdentity* identity = nullptr;
    std::string finalName;
};

// The digested preview request of `operation` ("rename-file", "rename-folder") over `items` in
// plan order: the payload digest is `imposedDigest` when given, else computed from the payload.
BatchRenameCore::OperationRequestV1 makeRenamePreviewRequest(const BatchRenameCore::UUID& requestID,
                                                             std::string_view operation,
                                                             const std::optional<BatchRenameCore::JSONObject>& spec,
                                                             const std::vector<RenamePreviewBinding>& items,
                                                             std::optional<BatchRenameCore::DigestV1> imposedDigest);

// What one planning pass reads of the folders its items are in and go to: each folder's identity
// and its path with every link resolved, read the first time an item of the pass asks and shared by
// the items after it. One is made for each pass and dropped with it, so a folder replaced between
// two passes is read afresh by the second. A failed read is not kept: the next item asking reads
// again. Safe to use from several threads at once.
class RenamePassFolders {
public:
    RenamePassFolders(const Infrastructure::FileIdentityReading& identityReader, Infrastructure::FileSystemCalling& calls)
        : m_identityReader(identityReader), m_calls(calls) {}
    RenamePassFolders(const RenamePassFolders&) = delete;
    RenamePassFolders& operator=(const RenamePassFolders&) = delete;

    // The identity of the folder at `folder`, as FileIdentityReading::identity reads it; it lasts
    // as long as this object.
    const Infrastructure::StableFileIdentity& identity(const std::string& folder);
    // `path` with its folder resolved as CanonicalFileURLV1::resolve resolves it.
    std::string canonical(std::string_view path);
    // The real path of the folder at `folder` (every link resolved); absent when no folder is there
    // (a missing component or one that is not a folder; not kept). Any other failure is thrown as
    // a std::system_error with its errno.
    std::optional<std::string> realFolder(const std::string& folder);

    Infrastructure::FileSystemCalling& calls() const { return m_calls; }

private:
    const Infrastructure::FileIdentityReading& m_identityReader;
    Infrastructure::FileSystemCalling& m_calls;
    std::mutex m_mutex;
    std::unordered_map<std::string, Infrastructure::StableFileIdentity> m_identities;
    std::unordered_map<std::string, std::string> m_resolved;
    std::unordered_map<std::string, std::string> m_realFolders;
};

// The grant of the item at `url` (absolute) whose identity was read as `identity`, made as
// OperationPlanningSupport::makeGrant makes it; its bookmark records the item's folder by the real
// path `folders` read in this pass (the bookmark maker resolves the folder itself when `folders`
// could not).
Infrastructure::FileAccessGrant makePassGrant(const Infrastructure::FileBookmarking& bookmarks,
                                              const Infrastructure::SecurityScopeAccessing& scope, const std::string& url,
                                              const Infrastructure::StableFileIdentity& identity, RenamePassFolders& folders);

// Where one item goes and what is there now.
struct RenameTarget {
    Infrastructure::StableIdentityToken volume; // of the target's folder
    std::string url;             // the final path as planned
    std::string canonicalURL;    // with every link resolved
    std::string canonicalSource; // the item's own path with every link resolved
    bool isSelf = false;         // the name does not change
    bool occupied = false;       // another item holds the target
    bool sameVolume = false;
    Infrastructure::FileRenameTransferMode transferMode = Infrastructure::FileRenameTransferMode::sameVolumeAtomic;
};

// The target of an item named `finalName` that is now at `sourceURL`: in the destination granted by
// the context (opened once, through `coordinator`; not a folder or package: previewStateChanged
// "processing-destination-identity-changed"), in the named destination, or beside the item.
// targetVolumeUnverifiable(itemID) when the target folder's volume cannot be read. The folders'
// identities and real paths are those `folders` read in this pass; whether the target is taken is
// read for each item.
RenameTarget resolveRenameTarget(const RenamePlanningContext& context, const std::string& itemID,
                                 const std::string& finalName, const std::string& sourceURL,
                                 const Infrastructure::StableFileIdentity& sourceIdentity,
                                 const Infrastructure::FileAccessCoordinator& coordinator,
                                 BatchRenameCore::RenameDiagnosticOperationV1 operation, RenamePassFolders& folders);

// The fields of a rename plan item (volume, identity, references, name, transfer mode, conflict).
BatchRenameCore::JSONObject renamePlanFields(const RenameTarget& target, const Infrastructure::StableFileIdentity& identity,
                                             const std::string& sourceReference,
                                             const std::string& finalTargetReference, const std::string& finalName);

} // namespace RenamePlanningSupport

} // namespace LQBatchRename
