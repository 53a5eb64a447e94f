/*
 * Turns a rename preview command into the context, targets, plan fields and digested request of
 * one planning pass. The batch-wide checks and the destination come first, because the context
 * they yield decides where each item's target lies. Item steps then pick an explicit name or a
 * pipeline advanced to the item's place, and work out the target through one RenamePassFolders,
 * whose maps are shared by the threads of the pass under a single mutex. The request comes last,
 * since it binds the final names to the identities. Refusals are thrown, so a later step can rely
 * on the earlier ones having passed.
 */
#include "App/Operation/Rename/RenamePreviewStepsV1.h"

#include "App/Operation/Rename/FileProcessingConflictResolutionV1.h"
#include "App/Operation/Rename/RenameIdentityTextV1.h"
#include "App/Operation/Rename/RenameRequestSemanticPayloadV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "App/Operation/Rename/RenameOperationPlannerBaseV1.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineResult.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

namespace LQBatchRename::RenamePlanningSupport {

using namespace Infrastructure;
using BatchRenameCore::JSONObject;
using Error = AppOperationRuntimeErrorV1;
namespace Paths = Infrastructure::ProcessingPaths;

namespace {
// Fills the item identifier of the diagnostic labels while the destination's grant is opened, as
// that folder is not one of the batch's sources.
constexpr std::string_view kRenamePreviewStepsDestinationItemID = "processing-destination";
} // namespace

RenamePlanningContext readRenamePlanningContext(const BatchRenameCore::UUID& requestID,
                                                const std::optional<JSONObject>& spec) {
    // Both destination members stay unset here. Whoever reads a context without
    // settleRenameDestination gets targets beside the sources, whatever the mode.
    RenamePlanningContext context;
    context.requestID = requestID;
    context.mode = readMode(spec);
    context.policy = readPolicy(spec);
    return context;
}

void settleRenameDestination(RenamePlanningContext& context, const std::optional<JSONObject>& spec,
                             NamedDestinationReading namedURL,
                             const InMemoryProcessingDestinationGrantStoreV1* grantStore,
                             const FileAccessCoordinator& coordinator,
                             BatchRenameCore::RenameDiagnosticOperationV1 operation, FileSystemCalling& calls) {
    // Leaving both destination members unset is what makes resolveRenameTarget fall back to the
    // source's own folder.
    if (!requiresDestination(context.mode)) return;
    ProcessingDestination destination = resolveProcessingDestination(spec, namedURL(spec, calls), grantStore, coordinator,
                                                                     context.requestID, operation, calls);
    context.destinationURL = std::move(destination.url);
    // The grant is moved behind a shared pointer to const, so copies of the context share one
    // grant. When it is set, resolveRenameTarget takes it before destinationURL.
    if (destination.grant) context.destinationGrant = std::make_shared<const FileAccessGrant>(std::move(*destination.grant));
}

BatchRenameCore::RenameRulePipeline itemPipeline(const AppOperationPreviewCommandV1& command, std::size_t index,
                                                 std::int64_t step) {
    // A copy, because the sequence is changed per item while the command serves the whole batch.
    // The pipeline must be present; openRenamePreview has refused a command without one.
    BatchRenameCore::RenameRulePipeline pipeline = *command.rulePipeline;
    // The count rests on the listed index alone, not on the item before: index 0 is advanced by no
    // steps and index 3 by three. Items can therefore be worked out in any order, but reordering
    // the sources changes their numbers.
    std::optional<BatchRenameCore::SequenceRule> sequence =
        BatchRenameCore::advancedSequenceRule(pipeline.baseName.sequence, static_cast<std::int64_t>(index), step);
    // Numbering past the 64-bit range cannot be written; the batch is refused, never wrapped.
    if (!sequence) throw Error::invalidTargetName(command.sources[index].itemID);
    pipeline.baseName.sequence = std::move(*sequence);
    return pipeline;
}

std::optional<std::string> explicitPreviewName(const AppOperationPreviewCommandV1& command, const std::string& itemID) {
    const auto found = command.localPreviewNames.find(itemID);
    // Absent and empty differ: no entry lets the rules name the item, while an empty entry is
    // returned as it is and refused by explicitPlannedName.
    if (found == command.localPreviewNames.end()) return std::nullopt;
    return found->second;
}

BatchRenameCore::OperationRequestV1 makeRenamePreviewRequest(const BatchRenameCore::UUID& requestID,
                                                             std::string_view operation,
                                                             const std::optional<JSONObject>& spec,
                                                             const std::vector<RenamePreviewBinding>& items,
                                                             std::optional<BatchRenameCore::DigestV1> imposedDigest) {
    RenameRequestSemanticPayloadV1 payload;
    payload.operation = std::string(operation);
    payload.ruleCompatibility = std::string(BatchRenameCore::RuleDomainCompatibility::version);
    payload.operationSpec = spec;
    // Filled in the same loop as payload.items, so both lists keep plan order. The order is part
    // of the digest: the same items listed differently give another one.
    std::vector<std::string> itemIDs;
    itemIDs.reserve(items.size());
    payload.items.reserve(items.size());
    for (const RenamePreviewBinding& item : items) {
        itemIDs.push_back(item.itemID);
        // The identity must be set and alive during this call; it is turned into text here and the
        // pointer is not kept.
        payload.items.push_back({item.itemID, renameIdentityText(*item.identity), item.finalName});
    }
    // An imposed digest is used as given and the payload is then not hashed; only without one is
    // the digest computed from the items above.
    const BatchRenameCore::DigestV1 payloadDigest =
        imposedDigest ? std::move(*imposedDigest) : RenameRequestPayloadDigestV1::digest(payload);
    return BatchRenameCore::OperationRequestV1(
        requestID, BatchRenameCore::OperationEntrypointV1::gui, std::string(operation), std::move(itemIDs),
        BatchRenameCore::OperationModeV1::preview,
        std::vector<JSONObject>{
            JSONObject{{"compatibility_version", std::string(BatchRenameCore::RuleDomainCompatibility::version)}}},
        spec, std::nullopt, std::nullopt, std::nullopt, payloadDigest);
}

const StableFileIdentity& RenamePassFolders::identity(const std::string& folder) {
    {
        std::scoped_lock lock(m_mutex);
        // The reference outlives the lock: an unordered_map does not move its elements when it
        // grows, and no entry is erased or overwritten. Erasing or replacing entries here would
        // leave callers with dangling or changing identities.
        if (const auto found = m_identities.find(folder); found != m_identities.end()) return found->second;
    }
    // Read outside the lock: items in other folders go on meanwhile. Two items of one folder that
    // ask at the same moment may both read it; the first answer kept is the one every later item
    // of the pass gets.
    StableFileIdentity read = m_identityReader.identity(folder);
    std::scoped_lock lock(m_mutex);
    return m_identities.try_emplace(folder, std::move(read)).first->second;
}

std::string RenamePassFolders::canonical(std::string_view path) {
    const std::string standardized = Paths::standardized(path);
    // An empty path, a relative one and the root have no folder part to resolve, so they come back
    // merely standardized.
    if (standardized.empty() || standardized.front() != '/' || standardized == "/") return standardized;
    // Only the folder is resolved, so the last component may be missing or be a link itself. With
    // /a/link leading to /b, the path /a/link/x.txt becomes /b/x.txt, even if x.txt is a link.
    const std::string folder = Paths::parent(standardized);
    std::string resolvedFolder;
    {
        std::scoped_lock lock(m_mutex);
        if (const auto found = m_resolved.find(folder); found != m_resolved.end()) resolvedFolder = found->second;
    }
    // Empty means the map had no answer. The links are read without the lock, so a slow folder
    // does not hold up items elsewhere.
    if (resolvedFolder.empty()) {
        std::string read = CanonicalFileURLV1::resolvingAllLinks(folder, m_calls);
        std::scoped_lock lock(m_mutex);
        // If another thread stored this folder meanwhile, its answer wins and this read is
        // dropped, so items of one folder get the same prefix and their paths stay comparable.
        resolvedFolder = m_resolved.try_emplace(folder, std::move(read)).first->second;
    }
    return Paths::appending(resolvedFolder, Paths::lastComponent(standardized));
}

// Answers are kept in m_realFolders, apart from the m_resolved map of canonical; the two are read
// by different calls and neither fills in for the other.
std::optional<std::string> RenamePassFolders::realFolder(const std::string& folder) {
    {
        std::scoped_lock lock(m_mutex);
        if (const auto found = m_realFolders.find(folder); found != m_realFolders.end()) return found->second;
    }
    std::string resolved;
    if (m_calls.resolvePath(folder.c_str(), resolved) != 0) {
        // No folder there: the bookmark maker finds that itself and says so. Any other failure
        // leaves open where the path leads and ends the preview.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return std::nullopt;
        throw std::system_error(error, std::system_category(), "resolve");
    }
    std::scoped_lock lock(m_mutex);
    return m_realFolders.try_emplace(folder, std::move(resolved)).first->second;
}

FileAccessGrant makePassGrant(const FileBookmarking& bookmarks, const SecurityScopeAccessing& scope, const std::string& url,
                              const StableFileIdentity& identity, RenamePassFolders& folders) {
    // Held until the function returns, so both the folder lookup and the making of the bookmark
    // below run within the access.
    const OperationPlanningSupport::ScopedSecurityAccess access(scope, url);
    std::optional<std::string> canonical;
    const std::string standardized = Paths::standardized(url);
    // The same cases canonical leaves alone: without a parent folder there is no real path to hand
    // over, and canonical stays absent.
    if (!standardized.empty() && standardized.front() == '/' && standardized != "/") {
        if (std::optional<std::string> real = folders.realFolder(Paths::parent(standardized))) {
            canonical = Paths::appending(*real, Paths::lastComponent(standardized));
        }
    }
    // The pointer leads to a local variable and is good only during this call; null means no real
    // path was found.
    return OperationPlanningSupport::bookmarkGrant(bookmarks, url, identity, canonical ? &*canonical : nullptr);
}

RenameTarget resolveRenameTarget(const RenamePlanningContext& context, const std::string& itemID,
                                 const std::string& finalName, const std::string& sourceURL,
                                 const StableFileIdentity& sourceIdentity, const FileAccessCoordinator& coordinator,
                                 BatchRenameCore::RenameDiagnosticOperationV1 operation, RenamePassFolders& folders) {
    FileSystemCalling& calls = folders.calls();
    std::string targetURL;
    if (context.destinationGrant) {
        targetURL = coordinator.withAccess(
            *context.destinationGrant,
            FileAccessCoordinator::DiagnosticLabels{context.requestID, std::string(kRenamePreviewStepsDestinationItemID), operation},
            [&](const AuthorizedFileResource& destination) {
                // The destination is checked again when it is opened, since another kind of item
                // may have taken its place after the grant was made.
                if (!isFolderOrPackage(destination.identity)) {
                    throw Error::previewStateChanged("processing-destination-identity-changed");
                }
                return Paths::appending(CanonicalFileURLV1::resolve(destination.url, calls), finalName);
            });
    } else {
        // Without a grant, a named destination wins; otherwise the item stays in its source's
        // folder.
        const std::string parent = context.destinationURL ? *context.destinationURL : Paths::parent(sourceURL);
        targetURL = Paths::appending(parent, finalName);
    }

    const StableFileIdentity& targetFolder = folders.identity(Paths::parent(targetURL));
    // Must come before the comparison and the dereference below: two absent volumes would compare
    // equal and pass for the same one.
    if (!targetFolder.volume) throw Error::targetVolumeUnverifiable(itemID);
    std::string canonicalSource = folders.canonical(sourceURL);
    std::string canonicalTarget = folders.canonical(targetURL);
    // Compares resolved paths as exact text. If /link leads to /real, a source /link/a.txt and a
    // target /real/a.txt are the same item.
    const bool isSelf = canonicalTarget == canonicalSource;
    // An unchanged name skips the check, as the item would find itself at the target and be
    // reported as a conflict.
    const bool occupied = !isSelf && FileProcessingConflictResolutionV1::existenceCheck(calls)(canonicalTarget);
    const bool sameVolume = sourceIdentity.volume == targetFolder.volume;

    // Only a copy between volumes changes this to the cross-volume mode. Other modes that cross
    // volumes keep the default, so a caller must look at sameVolume as well.
    FileRenameTransferMode transferMode = FileRenameTransferMode::sameVolumeAtomic;
    if (isSelf) {
        transferMode = FileRenameTransferMode::noOp;
    } else if (context.mode == FileProcessingModeV1::copyToFolder && !sameVolume) {
        transferMode = FileRenameTransferMode::crossVolumeCopyVerifyCommit;
    }
    // The values follow the member order of RenameTarget. Swapping two strings or two flags would
    // still compile, so change both places together.
    return {*targetFolder.volume, std::move(targetURL), std::move(canonicalTarget), std::move(canonicalSource),
            isSelf, occupied, sameVolume, transferMode};
}

// target_reference is drawn at random on each call, so planning the same item twice gives
// different fields; final_target_reference is the caller's. A taken target is recorded as a
// conflict here, not refused.
JSONObject renamePlanFields(const RenameTarget& target, const StableFileIdentity& identity,
                            const std::string& sourceReference, const std::string& finalTargetReference,
                            const std::string& finalName) {
    return JSONObject{
        {"volume_id", target.volume.rawValue()},
        {"stable_identity", renameIdentityText(identity)},
        {"source_reference", sourceReference},
        {"target_reference", "target:" + BatchRenameCore::UUID::random().lowercaseString()},
        {"final_target_reference", finalTargetReference},
        {"target_name", finalName},
        {"transfer_mode", std::string(BatchRenameCore::rawValue(target.transferMode))},
        {"conflict", target.occupied ? "target-occupied" : "none"},
    };
}

RenamePlanningContext openRenamePreview(const AppOperationPreviewCommandV1& command, const BatchRenameCore::UUID& requestID,
                                        AppOperationFamilyV1 family, BatchRenameCore::RenameDiagnosticOperationV1 operation,
                                        NamedDestinationReading namedURL,
                                        const InMemoryProcessingDestinationGrantStoreV1* grantStore,
                                        const FileAccessCoordinator& coordinator, FileSystemCalling& calls,
                                        std::int64_t& step) {
    // Family and pipeline are checked before the destination is resolved, so a command refused
    // here costs no file access.
    if (command.family != family) throw Error::operationFamilyUnavailable(command.family);
    if (!command.rulePipeline) throw Error::invalidTargetName("missing-rule-pipeline");
    const std::optional<JSONObject>& spec = command.operationSpec;
    RenamePlanningContext context = readRenamePlanningContext(requestID, spec);
    settleRenameDestination(context, spec, namedURL, grantStore, coordinator, operation, calls);
    // Written only once the destination is settled; if an earlier step throws, the caller's
    // variable keeps its old value.
    step = readSequenceStep(spec);
    // The runtime refuses repeated identifiers; a direct caller gets the same answer, since one
    // identifier cannot name two prepared items.
    OperationPlanningSupport::requireDistinctItemIDs(command.sources);
    requireUTF8SourcePaths(command.sources);
    return context;
}

std::optional<PlannedName> explicitPlannedName(const AppOperationSourceCandidateV1& source,
                                               const BatchRenameCore::RenameRulePipeline& pipeline,
                                               const std::optional<std::string>& explicitPreviewName) {
    // An explicit name wins over the rules, even for an imported edit, which is refused below only
    // when no name was sent.
    if (explicitPreviewName) {
        if (explicitPreviewName->empty()) throw Error::invalidTargetName(source.itemID);
        RenameRuleOperationLog::plannedName(source.itemID, source.isDirectory ? "directory" : "file", "explicit",
                                            *explicitPreviewName);
        return PlannedName{*explicitPreviewName, std::nullopt};
    }
    if (std::holds_alternative<BatchRenameCore::NameEdit::Imported>(pipeline.baseName.edit.value)) {
        throw Error::invalidTargetName(source.itemID);
    }
    return std::nullopt;
}

} // namespace LQBatchRename::RenamePlanningSupport

namespace LQBatchRename {

// The environment keeps a pointer to the calls, so they must outlive it. Clock and time zone are
// read on each call, not once here; the time is rounded down to whole milliseconds, so 12.3459 s
// becomes 12.345 s.
RenamePlannerEnvironmentV1 RenamePlannerEnvironmentV1::standard(Infrastructure::FileSystemCalling& calls) {
    return {
        std::make_shared<Infrastructure::LinuxFileBookmarks>(),
        std::make_shared<Infrastructure::LinuxSecurityScopeAccessor>(),
        [] { return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now()); },
        [] { return BatchRenameCore::RuleTimeZone::current(); },
        &calls,
    };
}

} // namespace LQBatchRename
