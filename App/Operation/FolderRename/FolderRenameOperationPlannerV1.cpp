/*
 * Turns a folder-rename preview command into a sealed plan and the per-item records that carrying
 * it out relies on. makePreview works in three passes: it names and checks the folders in listed
 * order, sorts the entries by path length, then has sealPreview call planOneFolder back for the
 * entries. Those calls may run on several threads, so they add to one shared map under a lock. The
 * store receives that map only after sealing has returned.
 */
#include "App/Operation/FolderRename/FolderRenameOperationPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/FolderRename/DirectoryIdentityEvidenceDigestV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Rename/RenamePreviewStepsV1.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "Infrastructure/FileAccess/FileAccessPaths.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/FileRenameExecutionPlan.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace LQBatchRename {

using namespace Infrastructure;
using BatchRenameCore::DigestV1;
using BatchRenameCore::JSONObject;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
namespace Paths = ProcessingPaths;
using namespace OperationPlanningSupport;
using namespace RenamePlanningSupport;
using PreviewEntry = RenamePreviewEntryV1;

namespace {

constexpr std::string_view kFolderRenameOperationPlannerOperation = "rename-folder";

// True when `folder` is `root` itself or lies below it (both canonical).
bool isSameOrInside(const std::string& folder, const std::string& root) {
    // Equality is tested by itself, so the answer for the root does not depend on how liesUnder
    // treats equal paths.
    return folder == root || FileAccessPaths::liesUnder(folder, root);
}

} // namespace

AppOperationPreviewProjectionV1 FolderRenameOperationPlannerV1::makePreview(const AppOperationPreviewCommandV1& command,
                                                                            const UUID& requestID) {
    const std::optional<JSONObject>& spec = command.operationSpec;
    std::int64_t step = 0;
    const RenamePlanningContext context = openPreview(command, requestID, AppOperationFamilyV1::folderRename,
                                &FileRenameOperationPlannerV1::processingDestination, step);

    // Every name is computed and checked before any folder is opened. Sequence values follow the
    // order in which the user listed the folders. A regular expression that times out on one folder
    // is not run again for the folders after it.
    BatchRenameCore::RulePatternTimeOuts timeOuts;
    // The host's time zone, read once for the whole list.
    const BatchRenameCore::RuleTimeZone timeZone = m_environment.timeZone();
    std::vector<PreviewEntry> entries;
    entries.reserve(command.sources.size());
    // Paths that are not valid UTF-8 are counted instead of ending the loop, so that one error can
    // report the total. With 3 such paths among 10 folders, the other 7 are still named and
    // checked before sourceNameNotUTF8(3) is thrown; a different failure in the loop is thrown at
    // once and takes precedence.
    std::size_t canonicalNotText = 0;
    for (std::size_t j = 0; j < command.sources.size(); ++j) {
        // Asked once per folder, so a long list can be stopped between two folders; the sealing
        // pass gets the same stop token.
        if (command.stop.stop_requested()) throw Error::previewStopped();
        const AppOperationSourceCandidateV1& source = command.sources[j];
        if (!isFileURL(source.sourceURL) || !source.isDirectory) {
            throw Error::operationFamilyUnavailable(AppOperationFamilyV1::folderRename);
        }
        std::string canonicalURL = CanonicalFileURLV1::resolve(source.sourceURL, *m_environment.calls);
        // A link in the folders above may lead to a path that is not text; counted with the others.
        if (!BatchRenameCore::UnicodeText::isValidUTF8(canonicalURL)) {
            ++canonicalNotText;
            continue;
        }
        StableFileIdentity identity = m_identityReader->identity(canonicalURL);
        // This identity becomes the item's expectedIdentity, so one without a volume or stable
        // resource evidence is refused now rather than kept as a weak reference.
        if (!isFolderOrPackage(identity) || !identity.volume || !identity.hasStableResourceEvidence()) {
            throw Error::sourceIdentityUnverifiable(source.itemID);
        }
        // The pipeline gets j, the position in the command, which is why naming must stay ahead of
        // the sort below.
        PlannedName planned =
            finalName(source, itemPipeline(command, j, step), explicitPreviewName(command, source.itemID), timeOuts, timeZone);
        // A folder whose name could not be computed has nothing to validate. It stays in the list
        // with its reason, whereas a computed name that fails validation ends the preview.
        if (!planned.ineligibilityReason) FileRenameOperationPlannerV1::validate(planned.name, source.itemID);
        entries.push_back({source, std::move(canonicalURL), std::move(planned.name), std::move(identity),
                           std::move(planned.ineligibilityReason)});
    }
    if (canonicalNotText > 0) throw Error::sourceNameNotUTF8(canonicalNotText);

    // Parents before the folders inside them: a path is longer, in characters, than every path
    // above it. Equal lengths keep the listed order.
    std::vector<std::size_t> lengths;
    // Lengths are counted once per entry, because the sort would otherwise count characters again
    // in each comparison. They share their index with entries, so entries must keep its order
    // until the sort is done.
    lengths.reserve(entries.size());
    for (const PreviewEntry& entry : entries) {
        lengths.push_back(BatchRenameCore::UnicodeText::graphemeCount(Paths::standardized(entry.source.sourceURL)));
    }
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indexes instead of entries: "/p/a/b", "/q", "/p/a" have lengths 6, 2, 4, which gives
    // the order 1, 2, 0 and puts "/p/a" ahead of "/p/a/b".
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });
    std::vector<PreviewEntry> sorted;
    sorted.reserve(entries.size());
    // Each index occurs once in order, so each entry is moved out exactly once; entries must not
    // be read after this loop.
    for (const std::size_t index : order) sorted.push_back(std::move(entries[index]));

    // The planning callback captures this map, its mutex and folders by reference, so all three
    // have to outlive the sealPreview call.
    FolderRenamePreparedItemStoreV1::ItemMap prepared;
    std::mutex preparedMutex; // a long list's entries are planned on several threads at once
    RenamePassFolders folders(*m_identityReader, *m_environment.calls);
    AppOperationPreviewProjectionV1 projection = sealPreview(
        requestID, AppOperationFamilyV1::folderRename, kFolderRenameOperationPlannerOperation, spec, sorted, std::nullopt, command.stop, folders,
        [&](const PreviewEntry& entry, const FileAccessGrant& grant, const AuthorizedFileResource& resource) {
            return planOneFolder(context, entry, grant, resource, folders, prepared, preparedMutex);
        });
    // Must stay after sealPreview: if planning throws, the store is untouched and keeps whatever
    // it held for this request.
    m_itemStore->storePreview(requestID, std::move(prepared));
    return projection;
}

BatchRenameCore::BatchPlanItemV1
FolderRenameOperationPlannerV1::planOneFolder(const RenamePlanningContext& context, const PreviewEntry& entry, const FileAccessGrant& grant,
                                              const AuthorizedFileResource& resource,
                                              RenamePassFolders& folders, FolderRenamePreparedItemStoreV1::ItemMap& prepared,
                                              std::mutex& preparedMutex) const {
    const std::string& itemID = entry.source.itemID;

    const RenameTarget target =
        resolveRenameTarget(context, itemID, entry.finalName, resource.url, entry.identity, m_accessCoordinator,
                            BatchRenameCore::RenameDiagnosticOperationV1::folderRename, folders);

    // Only a move is refused here; a copy to another volume passes on.
    if (context.mode == FileProcessingModeV1::moveToFolder && !target.sameVolume) {
        throw Error::previewStateChanged("cross-volume-move-unsupported");
    }
    // A folder cannot go into itself: a move would be refused by the system only at execution, and
    // a copy would walk into its own output.
    if (requiresDestination(context.mode) && isSameOrInside(Paths::parent(target.canonicalURL), target.canonicalSource)) {
        throw Error::previewStateChanged("processing-destination-inside-source");
    }

    // Outside copy mode digest() takes no argument, so its value says nothing about this
    // particular folder; what ties the item to its folder is then expectedIdentity.
    const DigestV1 contentDigest = context.mode == FileProcessingModeV1::copyToFolder
                                       ? LinuxDirectoryContentDigestV1::digest(resource.url, *m_environment.calls)
                                       : DirectoryIdentityEvidenceDigestV1::digest();

    JSONObject fields = renamePlanFields(target, entry.identity, "source:" + grant.id().lowercaseString(),
                                         "final:" + UUID::random().lowercaseString(), entry.finalName);

    {
        // The lock covers just the insertion, so the slower target lookup and tree digest above
        // can run in parallel.
        std::scoped_lock preparedLock(preparedMutex);
        // committedIdentity starts empty, which is what makes isCommitted() false and keeps the
        // item out of a RelocationIndex until commit fills it in.
        prepared.insert_or_assign(itemID, FolderRenamePreparedItemStoreV1::Item{
                                              .grant = grant,
                                              .sourceURL = resource.url,
                                              .liveSourceURL = std::nullopt,
                                              .expectedIdentity = entry.identity,
                                              .expectedContentDigest = contentDigest,
                                              .desiredName = entry.finalName,
                                              .targetURL = target.url,
                                              .processingMode = context.mode,
                                              .processingConflictPolicy = context.policy,
                                              .destinationGrant = context.destinationGrant,
                                              .committedIdentity = std::nullopt,
                                              .committedContentDigest = std::nullopt,
                                          });
    }

    // The reason is passed on rather than thrown, so a folder without a usable name still gets
    // both a plan item and a prepared record.
    return planItem(itemID, target.occupied, std::move(fields), entry.ineligibilityReason);
}

PlannedName FolderRenameOperationPlannerV1::finalName(const AppOperationSourceCandidateV1& source,
                                                      const BatchRenameCore::RenameRulePipeline& pipeline,
                                                      const std::optional<std::string>& explicitPreviewName,
                                                      BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                    const BatchRenameCore::RuleTimeZone& timeZone) const {
    // An explicit name returns here, before the dates are read or the pipeline runs.
    if (std::optional<PlannedName> explicitName = explicitPlannedName(source, pipeline, explicitPreviewName)) {
        return std::move(*explicitName);
    }
    const std::string_view objectKind = source.isDirectory ? "directory" : "file";
    // makePreview has already refused such sources, but this method is public and can be called
    // without that check.
    if (!isFileURL(source.sourceURL)) throw Error::operationFamilyUnavailable(AppOperationFamilyV1::folderRename);

    const auto [creation, modification] = readDates(source.sourceURL, *m_environment.calls);
    BatchRenameCore::RuleInput input;
    // The name is not split at a dot: "photos.2024" gives the base name "photos.2024" and an empty
    // extension, so rules act on the whole of it.
    input.baseName = Paths::lastComponent(Paths::standardized(source.sourceURL));
    input.extensionName = std::string();
    input.isDirectory = true;
    input.creationDate = creation;
    input.modificationDate = modification;

    PlannedName result = pipelineName(m_ruleProcessor, input, pipeline, m_environment.now(), timeZone,
                                      timeOuts, input.baseName);
    const std::string_view origin = result.ineligibilityReason ? "pipeline-timed-out" : "pipeline";
    RenameRuleOperationLog::plannedName(source.itemID, objectKind, origin, result.name);
    return result;
}

} // namespace LQBatchRename
