/*
 * Turns a rename command into a preview: a projection for the caller and a set of prepared items
 * stored under the request ID. makePreview first reads the facts of each source in parallel, then
 * computes and checks the new names one after another in list order, and last lets sealPreview run
 * planOneFile for the entries. Each parallel stage writes only to the slot of its own index, while
 * the name stage shares the record of timed-out patterns and so stays serial. The item store is
 * written once, after planning has succeeded as a whole, so a preview that throws earlier stores
 * no items.
 */
#include "App/Operation/FileRename/FileRenameOperationPlannerV1.h"

#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/CanonicalFileURLV1.h"
#include "App/Operation/Runtime/OperationPlanningSupportV1.h"
#include "App/Operation/Rename/RenamePlanningSupportV1.h"
#include "App/Operation/Rename/RenamePreviewStepsV1.h"
#include "App/Workspace/RenameRuleOperationLog.h"
#include "Infrastructure/FileAccess/FileBookmarking.h"
#include "Infrastructure/FileAccess/InMemoryProcessingDestinationGrantStoreV1.h"
#include "Infrastructure/FileAccess/LinuxFileBookmarks.h"
#include "Infrastructure/FileAccess/SecurityScopeAccessing.h"
#include "Infrastructure/FileSystem/ContentDigestV1.h"
#include "Infrastructure/FileSystem/FileIdentityReading.h"
#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include <cassert>
#include <chrono>
#include <exception>
#include <optional>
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

constexpr std::string_view kFileRenameOperationPlannerOperation = "rename-file";

// A missing member and a malformed digest give the same answer, nothing, so a bad value in the
// spec never fails the preview here. Errors of other types still pass through.
std::optional<DigestV1> imposedPayloadDigest(const std::optional<JSONObject>& spec) {
    const std::string* raw = stringMember(spec, "redo_payload_digest");
    if (!raw) return std::nullopt;
    try {
        return DigestV1(*raw);
    } catch (const BatchRenameCore::ProtocolContractError&) {
        return std::nullopt; // not a digest: computed instead
    }
}

// A package counts as one renamable object here, although its content is later digested as a
// directory tree.
bool isFileOrPackage(const StableFileIdentity& identity) {
    return identity.kind == FileObjectKind::file || identity.kind == FileObjectKind::package;
}

// The extension of a file name: the text after the last ".", unless that dot opens or ends it.
std::string_view extensionOf(std::string_view name) {
    // "archive.tar.gz" gives "gz", while ".profile" (dot at 0) and "notes." (dot last) give an
    // empty view. The result points into the argument, so the caller has to keep that string alive
    // and unchanged while using it.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    return name.substr(dot + 1);
}

// Writes the request, the mode and the number of items, but no file names. The level is checked
// first so that no text is built when notices are off.
void logContext(const UUID& requestID, FileProcessingModeV1 mode, std::size_t itemCount) {
    const Logger& logger = RenameRuleOperationLog::logger();
    if (!logger.isEnabled(LogLevel::notice)) return;
    std::string line = "rename preview context request=" + requestID.lowercaseString();
    line.append(" mode=").append(BatchRenameCore::rawValue(mode)).append(" items=").append(std::to_string(itemCount));
    logger.log(LogLevel::notice, line);
}

} // namespace

AppOperationPreviewProjectionV1 FileRenameOperationPlannerV1::makePreview(const AppOperationPreviewCommandV1& command,
                                                                          const UUID& requestID) {
    const std::optional<JSONObject>& spec = command.operationSpec;
    std::int64_t step = 0;
    const RenamePlanningContext context = openPreview(command, requestID, AppOperationFamilyV1::fileRename, &processingDestination, step);
    logContext(requestID, context.mode, command.sources.size());

    // Every name is computed and checked before any file is opened. A regular expression that times
    // out on one file is not run again for the files after it.
    BatchRenameCore::RulePatternTimeOuts timeOuts;
    // The host's time zone, read once for the whole list.
    const BatchRenameCore::RuleTimeZone timeZone = m_environment.timeZone();
    // What each source is on disk (its identity, and the dates its name may use), read for a long
    // list on several threads at once. A source that fails a check fails the preview at its place
    // in the list: after the names of the sources before it, as if each were read in turn.
    struct SourceFacts {
        StableFileIdentity identity;
        SourceDates dates;
        // Null when the source was read completely; otherwise the exception that the serial loop
        // rethrows when it reaches this source.
        std::exception_ptr failure;
    };
    // Sized in full before the threads start: each one writes to its own element, so no lock is
    // needed and the vector never reallocates under them.
    std::vector<SourceFacts> facts(command.sources.size());
    forEachIndexInParallel(command.sources.size(), [&](std::size_t i) {
        // Thrown outside the try block on purpose: a stop belongs to the whole preview and must
        // not be recorded as the failure of one source.
        if (command.stop.stop_requested()) throw Error::previewStopped();
        const AppOperationSourceCandidateV1& source = command.sources[i];
        SourceFacts& read = facts[i];
        try {
            // Checked before the first disk access, so a source that is no file URL or is marked
            // as a directory is never looked up.
            if (!isFileURL(source.sourceURL) || source.isDirectory) throw Error::sourceIsNotARegularFile(source.itemID);
            read.identity = m_identityReader->identity(source.sourceURL);
            // The identity must carry a volume and stable evidence, because planOneFile later
            // compares it with the opened resource to prove that both are the same object.
            if (!isFileOrPackage(read.identity) || !read.identity.volume || !read.identity.hasStableResourceEvidence()) {
                throw Error::sourceIdentityUnverifiable(source.itemID);
            }
            // A source with a local preview name keeps empty dates, which saves the disk read.
            if (!command.localPreviewNames.contains(source.itemID)) read.dates = readDates(source.sourceURL, *m_environment.calls);
        } catch (...) {
            // Kept instead of thrown, since the threads finish in no fixed order and the error
            // reported must not depend on which one was first.
            read.failure = std::current_exception();
        }
    });
    std::vector<PreviewEntry> entries;
    entries.reserve(command.sources.size());
    for (std::size_t i = 0; i < command.sources.size(); ++i) {
        if (command.stop.stop_requested()) throw Error::previewStopped();
        const AppOperationSourceCandidateV1& source = command.sources[i];
        SourceFacts& read = facts[i];
        // Suppose the first source gets a name that is too long and the second cannot be read. The
        // first pass of this loop throws targetNameTooLong, and the stored failure of the second
        // is never reached, just as in a serial run.
        if (read.failure) std::rethrow_exception(read.failure);
        PlannedName planned = finalName(source, itemPipeline(command, i, step), explicitPreviewName(command, source.itemID),
                                        timeOuts, timeZone, read.dates);
        // A name with an ineligibility reason skips the check and stays in the list; the reason
        // travels with the entry into its plan item instead of ending the preview.
        if (!planned.ineligibilityReason) validate(planned.name, source.itemID);
        entries.push_back({source, {}, std::move(planned.name), std::move(read.identity), std::move(planned.ineligibilityReason)});
    }
    // What was read of the sources is in the entries now; its list goes before the items are planned.
    std::vector<SourceFacts>().swap(facts);

    // A long list's entries are planned on several threads at once, each into its own place (a
    // map node of its own, allocated by the thread that plans it); the nodes are filed by
    // identifier once all are planned, which allocates nothing more.
    std::vector<FileRenamePreparedItemStoreV1::ItemMap::node_type> planned(entries.size());
    // One object serves the whole pass: sealPreview and each planOneFile call, which may run at
    // the same time, receive the same instance.
    RenamePassFolders folders(*m_identityReader, *m_environment.calls);
    AppOperationPreviewProjectionV1 projection = sealPreview(
        requestID, AppOperationFamilyV1::fileRename, kFileRenameOperationPlannerOperation, spec, entries, imposedPayloadDigest(spec), command.stop, folders,
        [&](const PreviewEntry& entry, FileAccessGrant& grant, const AuthorizedFileResource& resource) {
            // The slot number comes from the entry's address, so the callback has to be given the
            // element of `entries` itself. A copy would lie outside the array and yield a
            // meaningless index.
            const auto index = static_cast<std::size_t>(&entry - entries.data());
            assert(index < planned.size());
            return planOneFile(context, entry, std::move(grant), resource, folders, planned[index]);
        });
    FileRenamePreparedItemStoreV1::ItemMap prepared;
    // Inserting a node relinks it, so the item is neither copied nor moved. If an item ID is
    // already in the map, the earlier node stays and the later one is dropped.
    for (auto& node : planned) prepared.insert(std::move(node));
    planned.clear();
    // Runs only after sealPreview has returned; moving it earlier would leave items in the store
    // for a preview that then fails.
    m_itemStore->storePreview(requestID, std::move(prepared), *command.rulePipeline);
    return projection;
}

// Plans one entry from its opened resource. It may run on several threads at once, so it changes
// no member of the planner: the results are the returned plan item and the node put into
// `prepared`, which belongs to this entry alone.
BatchRenameCore::BatchPlanItemV1 FileRenameOperationPlannerV1::planOneFile(const RenamePlanningContext& context, const PreviewEntry& entry,
                                                                          FileAccessGrant&& grant,
                                                                          const AuthorizedFileResource& resource,
                                                                          RenamePassFolders& folders,
                                                                          FileRenamePreparedItemStoreV1::ItemMap::node_type& prepared) const {
    const std::string& itemID = entry.source.itemID;
    // The entry's identity was read before the names were computed, the resource's when it was
    // opened. If the file was replaced in between, the preview fails rather than planning for a
    // different file.
    if (entry.identity.compare(resource.identity, IdentityComparisonPolicy::sameResource) != FileIdentityComparison::same) {
        throw Error::previewStateChanged(itemID);
    }

    const RenameTarget target = resolveRenameTarget(context, itemID, entry.finalName, resource.url, entry.identity, m_accessCoordinator,
                                                    BatchRenameCore::RenameDiagnosticOperationV1::fileRename, folders);
    // Only the move mode is refused across volumes, already at preview; a copy to another volume
    // passes this check.
    if (context.mode == FileProcessingModeV1::moveToFolder && !target.sameVolume) throw Error::fileMoveAcrossVolumesUnsupported();

    // Recorded so that the execution can tell whether the content changed after the preview. A
    // package is a folder on disk and needs the directory digest.
    const DigestV1 contentDigest = entry.identity.kind == FileObjectKind::package
                                       ? LinuxDirectoryContentDigestV1::digest(resource.url, *m_environment.calls)
                                       : LinuxFileContentDigestV1::digest(resource.url, *m_environment.calls);

    // The references live in the plan item only: the execution reads them there.
    const std::string sourceReference = "source:" + grant.id().lowercaseString();
    // Random for each planned item, so planning the same file twice gives two different target
    // references, whereas the source reference follows from the grant's ID.
    const std::string finalTargetReference = "final:" + UUID::random().lowercaseString();
    JSONObject fields = renamePlanFields(target, entry.identity, sourceReference, finalTargetReference, entry.finalName);

    // A map node can only be obtained by extracting it from a map, hence this temporary map with a
    // single element.
    FileRenamePreparedItemStoreV1::ItemMap one;
    // The grant is moved away here, so its ID has to be read before this point, as the source
    // reference above does. The values are matched by position and must keep the order of Item's
    // members.
    one.try_emplace(itemID, FileRenamePreparedItemStoreV1::Item{
        std::move(grant),
        resource.url,
        target.url,
        entry.identity,
        target.volume,
        contentDigest,
        target.transferMode,
        context.mode,
        context.policy,
        context.destinationGrant,
        std::nullopt,
    });
    // Extracting hands over the node with its key and item in place, leaving the temporary map
    // empty.
    prepared = one.extract(one.begin());

    return planItem(itemID, target.occupied, std::move(fields), entry.ineligibilityReason);
}

// Variant for callers without dates at hand. It settles an explicit name first and checks the URL
// next, so the dates are read from disk only when the rules will run.
PlannedName FileRenameOperationPlannerV1::finalName(const AppOperationSourceCandidateV1& source,
                                                    const BatchRenameCore::RenameRulePipeline& pipeline,
                                                    const std::optional<std::string>& explicitPreviewName,
                                                    BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                    const BatchRenameCore::RuleTimeZone& timeZone) const {
    if (std::optional<PlannedName> explicitName = explicitPlannedName(source, pipeline, explicitPreviewName)) {
        return std::move(*explicitName);
    }
    // A name that is not UTF-8 text cannot reach the rules; it is refused, never rewritten.
    if (!isFileURL(source.sourceURL)) throw Error::sourceIsNotARegularFile(source.itemID);
    return finalName(source, pipeline, std::nullopt, timeOuts, timeZone, readDates(source.sourceURL, *m_environment.calls));
}

// Computes the name from dates already read. An explicit name wins over the rules and returns
// before the URL check; otherwise the file name is split and sent through the pipeline.
PlannedName FileRenameOperationPlannerV1::finalName(const AppOperationSourceCandidateV1& source,
                                                    const BatchRenameCore::RenameRulePipeline& pipeline,
                                                    const std::optional<std::string>& explicitPreviewName,
                                                    BatchRenameCore::RulePatternTimeOuts& timeOuts,
                                                    const BatchRenameCore::RuleTimeZone& timeZone,
                                                    const SourceDates& dates) const {
    if (std::optional<PlannedName> explicitName = explicitPlannedName(source, pipeline, explicitPreviewName)) {
        return std::move(*explicitName);
    }
    const std::string_view objectKind = source.isDirectory ? "directory" : "file";
    // A name that is not UTF-8 text cannot reach the rules; it is refused, never rewritten.
    if (!isFileURL(source.sourceURL)) throw Error::sourceIsNotARegularFile(source.itemID);

    const auto& [creation, modification] = dates;
    const std::string name = Paths::lastComponent(source.sourceURL);
    const std::string_view extension = extensionOf(name);
    BatchRenameCore::RuleInput input;
    input.extensionName = std::string(extension);
    // "photo.final.jpg" has 15 characters and the extension "jpg" 3, so the base is the first 15 -
    // 3 - 1 = 11, "photo.final"; the extra 1 drops the dot. Without an extension the whole name is
    // the base, including a leading or trailing dot.
    input.baseName = extension.empty() ? name : name.substr(0, name.size() - extension.size() - 1);
    input.isDirectory = false;
    input.creationDate = creation;
    input.modificationDate = modification;

    PlannedName result =
        pipelineName(m_ruleProcessor, input, pipeline, m_environment.now(), timeZone, timeOuts, name);
    // The origin only labels the log line; the ineligibility reason itself goes back to the caller
    // inside the result.
    const std::string_view origin = result.ineligibilityReason ? "pipeline-timed-out" : "pipeline";
    RenameRuleOperationLog::plannedName(source.itemID, objectKind, origin, result.name);
    return result;
}

// The limit counts bytes, not characters: a precomposed "é" in UTF-8 uses two. Length is tested
// first, so a name that breaks both rules is reported as too long.
void FileRenameOperationPlannerV1::validate(std::string_view targetName, const std::string& itemID) {
    if (targetName.size() > BatchRenameCore::maximumFileNameBytes) throw Error::targetNameTooLong(itemID);
    if (!BatchRenameCore::isWritableName(targetName)) throw Error::invalidTargetName(itemID);
}

std::optional<std::string> FileRenameOperationPlannerV1::processingDestination(const std::optional<JSONObject>& spec,
                                                                               FileSystemCalling& calls) {
    const std::string* raw = stringMember(spec, "processingDestinationPath");
    // Trimming serves only the test for blank text; the file URL check and the link resolution get
    // the text as it was given.
    if (!raw || trimmed(*raw).empty() || !isFileURL(*raw)) return std::nullopt;
    return CanonicalFileURLV1::resolvingAllLinks(*raw, calls);
}

std::optional<std::string> FileRenameOperationPlannerV1::processingDestinationGrantID(const std::optional<JSONObject>& spec) {
    const std::string* raw = stringMember(spec, "processingDestinationGrantID");
    if (!raw) return std::nullopt;
    const std::string_view text = trimmed(*raw);
    if (text.empty()) return std::nullopt;
    // Copied because the trimmed view points into the spec's own string. " abc " gives "abc", and
    // blank text counts as no grant.
    return std::string(text);
}

} // namespace LQBatchRename
