/*
 * Turns chosen files and their new names into source and target paths, or throws at the first
 * broken rule, working only on the values passed in. makePlan settles the batch-wide questions
 * first, then walks the items in order while two sets catch repeated identifiers and repeated
 * targets. retryFailedOnly cuts an earlier plan down to the items worth another run and reuses
 * them as they were planned. Checks and equality operators compare paths in standardized form,
 * while the plan keeps the source resources as given.
 */
#include "Infrastructure/FileSystem/Unreached/FileProcessingPlannerV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/BatchRenameCore/OperationContracts/FileNameRule.h"

#include <unordered_set>

namespace LQBatchRename::Infrastructure {

using Case = FileProcessingPlanningErrorV1::Case;
using ProcessingPaths::standardized;

// Paths that standardize to the same text count as equal even when spelled differently. newName is
// compared byte for byte, so names that differ only in case make different items.
bool operator==(const FileProcessingItemV1& a, const FileProcessingItemV1& b) {
    return a.itemID == b.itemID && standardized(a.source.url) == standardized(b.source.url) &&
           a.source.identity == b.source.identity && a.newName == b.newName;
}

bool operator==(const FileProcessingDestinationV1& a, const FileProcessingDestinationV1& b) {
    return standardized(a.resource.url) == standardized(b.resource.url) && a.resource.identity == b.resource.identity;
}

// The defaulted equality of FileProcessingPlanV1 reaches this operator through its items, so two
// plans can be equal although their paths are spelled differently.
bool operator==(const FileProcessingPlannedItemV1& a, const FileProcessingPlannedItemV1& b) {
    return a.itemID == b.itemID && standardized(a.source.url) == standardized(b.source.url) &&
           a.source.identity == b.source.identity && standardized(a.targetURL) == standardized(b.targetURL) &&
           a.newName == b.newName;
}

namespace {

// The static_assert below checks this table at compile time, so a case added to the enum needs its
// row here as well.
constexpr std::array kFileProcessingPlanningErrorV1CaseNames{
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::duplicateItemID, "duplicateItemID"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::invalidName, "invalidName"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::unsupportedObjectKind, "unsupportedObjectKind"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::sourceIdentityUnverifiable, "sourceIdentityUnverifiable"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::sourceAndDestinationSame, "sourceAndDestinationSame"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::destinationInsideSource, "destinationInsideSource"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::crossVolumeUnsupported, "crossVolumeUnsupported"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::duplicateTarget, "duplicateTarget"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::emptySelection, "emptySelection"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::destinationRequired, "destinationRequired"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::destinationNotDirectory, "destinationNotDirectory"},
    BatchRenameCore::CaseText{FileProcessingPlanningErrorV1::Case::destinationIdentityUnverifiable, "destinationIdentityUnverifiable"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kFileProcessingPlanningErrorV1CaseNames));

} // namespace

// The returned pointer leads to a string literal, so it stays valid after the error object is
// gone.
const char* FileProcessingPlanningErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kFileProcessingPlanningErrorV1CaseNames, kind, "emptySelection").data();
}

namespace {

bool hasVerifiableTokens(const StableFileIdentity& identity) {
    return identity.volume.has_value() && identity.hasStableResourceEvidence();
}

} // namespace

FileProcessingPlannerV1::FileProcessingPlannerV1(std::shared_ptr<const FileIdentityReading> identityReader)
    : m_identityReader(std::move(identityReader)) {}

// The order of the checks decides which error is reported. Within one item it is identifier, name,
// kind, identity, destination, then target: an item with both a bad name and an unsupported kind
// reports invalidName.
FileProcessingPlanV1 FileProcessingPlannerV1::makePlan(const BatchRenameCore::UUID& batchID,
                                                       const std::vector<FileProcessingItemV1>& items,
                                                       FileProcessingModeV1 mode,
                                                       const std::optional<FileProcessingDestinationV1>& destination,
                                                       FileProcessingConflictPolicyV1 conflictPolicy,
                                                       const BatchRenameCore::DigestV1& previewDigest) const {
    if (items.empty()) throw FileProcessingPlanningErrorV1(Case::emptySelection);

    const bool intoFolder = requiresDestination(mode);
    std::string destinationPath;
    if (!intoFolder) {
        if (destination) throw FileProcessingPlanningErrorV1(Case::destinationRequired);
    } else {
        if (!destination) throw FileProcessingPlanningErrorV1(Case::destinationRequired);
        // A package is treated as a folder when it is a source, but it is not accepted as a
        // destination.
        if (destination->resource.identity.kind != FileObjectKind::directory) {
            throw FileProcessingPlanningErrorV1(Case::destinationNotDirectory);
        }
        if (!hasVerifiableTokens(destination->resource.identity)) {
            throw FileProcessingPlanningErrorV1(Case::destinationIdentityUnverifiable);
        }
        // Standardized once for the comparisons in the loop. It stays empty in place, where
        // nothing reads it.
        destinationPath = standardized(destination->resource.url);
    }

    std::unordered_set<std::string> seenIDs;
    std::unordered_set<std::string> seenTargets;
    std::vector<FileProcessingPlannedItemV1> planned;
    planned.reserve(items.size());

    for (const FileProcessingItemV1& item : items) {
        // insert reports false in second when the identifier is already there, so one expression
        // both tests and records it. With identifiers a, b, a the third item throws.
        if (item.itemID.empty() || !seenIDs.insert(item.itemID).second) {
            throw FileProcessingPlanningErrorV1(Case::duplicateItemID, item.itemID);
        }
        if (!BatchRenameCore::isWritableName(item.newName)) throw FileProcessingPlanningErrorV1(Case::invalidName, item.itemID);

        const StableFileIdentity& identity = item.source.identity;
        // A package counts as a folder, so the check for a destination inside the source covers it
        // too.
        const bool isDirectory = identity.kind == FileObjectKind::directory || identity.kind == FileObjectKind::package;
        if (!isDirectory && identity.kind != FileObjectKind::file) {
            throw FileProcessingPlanningErrorV1(Case::unsupportedObjectKind, item.itemID);
        }
        if (!hasVerifiableTokens(identity)) {
            throw FileProcessingPlanningErrorV1(Case::sourceIdentityUnverifiable, item.itemID);
        }

        const std::string sourcePath = standardized(item.source.url);
        std::string target;
        if (!intoFolder) {
            // The target is a sibling of the source: /a/old.txt with the new name new.txt becomes
            // /a/new.txt.
            target = ProcessingPaths::appending(ProcessingPaths::parent(sourcePath), item.newName);
        } else {
            // Equality needs its own test, because the prefix below ends in a slash: destination
            // /a does not start with /a/.
            if (destinationPath == sourcePath) {
                throw FileProcessingPlanningErrorV1(Case::sourceAndDestinationSame, item.itemID);
            }
            if (isDirectory) {
                // The closing slash keeps siblings apart. Source /a/b gives the prefix /a/b/,
                // which matches the destination /a/b/c but not /a/bc. The root already ends in a
                // slash and must not get a second one.
                const std::string prefix = sourcePath.back() == '/' ? sourcePath : sourcePath + "/";
                if (destinationPath.compare(0, prefix.size(), prefix) == 0) {
                    throw FileProcessingPlanningErrorV1(Case::destinationInsideSource, item.itemID);
                }
            }
            // A copy may cross volumes, a move may not. Both volume tokens are known to be present
            // here, so two missing ones cannot pass as equal.
            if (destination->resource.identity.volume != identity.volume && mode == FileProcessingModeV1::moveToFolder) {
                throw FileProcessingPlanningErrorV1(Case::crossVolumeUnsupported, item.itemID);
            }
            target = ProcessingPaths::appending(destination->resource.url, item.newName);
        }

        // Catches, for example, /a/x and /b/x both going into /d under one name. The comparison is
        // of exact text, so names that differ only in case are two targets.
        if (!seenTargets.insert(standardized(target)).second) {
            throw FileProcessingPlanningErrorV1(Case::duplicateTarget, item.itemID);
        }
        planned.push_back(FileProcessingPlannedItemV1{item.itemID, item.source, std::move(target), item.newName});
    }

    return FileProcessingPlanV1{batchID, mode, std::move(planned), destination, conflictPolicy, previewDigest};
}

// The chosen items skip makePlan and keep their old targets and identities, so the result is a
// subset of a plan that was already checked.
FileProcessingPlanV1 FileProcessingPlannerV1::retryFailedOnly(const FileProcessingPlanV1& plan,
                                                              const FileProcessingBatchResultV1& result,
                                                              const BatchRenameCore::DigestV1& refreshedPreviewDigest) const {
    // An equal digest means the caller still holds the preview of the first run.
    if (refreshedPreviewDigest == plan.previewDigest) {
        throw FileProcessingRetryErrorV1(FileProcessingRetryErrorV1::Case::previewMustBeRegenerated);
    }
    std::unordered_set<std::string> retryIDs;
    for (const FileProcessingItemResultV1& item : result.items) {
        // Recovery-required is left out on purpose: such an item may already have landed, and
        // running it again would act on a source that has moved or make a second copy.
        if (item.state == FileProcessingItemStateV1::conflict || item.state == FileProcessingItemStateV1::permission ||
            item.state == FileProcessingItemStateV1::failed) {
            retryIDs.insert(item.itemID);
        }
    }
    if (retryIDs.empty()) throw FileProcessingRetryErrorV1(FileProcessingRetryErrorV1::Case::noFailedItems);

    std::vector<FileProcessingPlannedItemV1> items;
    // Walking the plan instead of the result keeps the plan's order, and an identifier listed
    // twice in the result still yields one item.
    for (const FileProcessingPlannedItemV1& item : plan.items) {
        if (retryIDs.count(item.itemID) != 0) items.push_back(item);
    }
    // A result of another plan names none of this plan's items.
    if (items.empty()) throw FileProcessingRetryErrorV1(FileProcessingRetryErrorV1::Case::noFailedItems);
    // The fresh identifier keeps the retry apart from the first run, since the executor holds its
    // undo evidence per batch.
    return FileProcessingPlanV1{BatchRenameCore::UUID::random(), plan.mode,           std::move(items),
                                plan.destination,                plan.conflictPolicy, refreshedPreviewDigest};
}

} // namespace LQBatchRename::Infrastructure
