/*
 * Decides how one rename is carried out: not at all, as one atomic rename, or by way of a staging
 * file. plan checks the item and the identities, then combines the conflict decision with whether
 * source and target share a volume, and has validate check the staging descriptor wherever one is
 * used. A descriptor must be present exactly when the chosen mode needs it. A refusal leaves as
 * one error whose name and code come from a single table. No state is kept between calls.
 */
#include "Infrastructure/FileSystem/Unreached/FileRenamePlanner.h"

#include "Infrastructure/FileSystem/ProcessingPaths.h"
#include "Packages/Support/EnumRawValue.h"
#include "Packages/Support/SafeRelativePath.h"
#include "Packages/Support/UnicodeText.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include <array>
#include <string_view>

namespace LQBatchRename::Infrastructure {

using FileRenamePlannerCase = FileRenamePlanningError::Case;
using BatchRenameCore::ConflictDecisionKind;

namespace {

// Each row holds the text for what() and then the one for code(). The static_assert below checks
// the table at compile time.
constexpr std::array kSpellings{
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::itemMismatch, "itemMismatch", "item-mismatch"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::sourceIdentityUnverifiable, "sourceIdentityUnverifiable", "source-identity-unverifiable"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::targetVolumeUnverifiable, "targetVolumeUnverifiable", "target-volume-unverifiable"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::crossVolumeRequiresRegisteredStaging, "crossVolumeRequiresRegisteredStaging", "cross-volume-requires-registered-staging"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::stagedRenameRequiresRegisteredStaging, "stagedRenameRequiresRegisteredStaging", "staged-rename-requires-registered-staging"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::unexpectedStagingForDirectRename, "unexpectedStagingForDirectRename", "unexpected-staging-for-direct-rename"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::invalidStagingLocation, "invalidStagingLocation", "invalid-staging-location"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::unsafeStagingReference, "unsafeStagingReference", "unsafe-staging-reference"},
    BatchRenameCore::CaseSpelling{FileRenamePlannerCase::nameNotValidUTF8, "nameNotValidUTF8", "name-not-valid-utf8"},
};
static_assert(BatchRenameCore::isOneToOne(kSpellings));

} // namespace

const char* FileRenamePlanningError::what() const noexcept {
    return BatchRenameCore::caseName(kSpellings, kind).data();
}

const char* FileRenamePlanningError::code() const noexcept {
    return BatchRenameCore::caseCode(kSpellings, kind).data();
}

// With the target /d/new.txt, staging at /d/tmp passes and /e/tmp is refused. Sharing the target's
// folder lets the last step be a rename inside one folder, which needs no further copying.
void FileRenamePlanner::validate(const FileRenameStagingDescriptor& staging, const std::string& sourceURL,
                                 const std::string& targetURL) {
    const std::string stagingPath = ProcessingPaths::standardized(staging.url);
    if (stagingPath == ProcessingPaths::standardized(sourceURL)) throw FileRenamePlanningError(FileRenamePlannerCase::invalidStagingLocation);
    if (stagingPath == ProcessingPaths::standardized(targetURL)) throw FileRenamePlanningError(FileRenamePlannerCase::invalidStagingLocation);
    // Each folder is the raw path without its last component, then standardised, so a "."
    // before the staging name still counts as the folder that remains without it.
    if (ProcessingPaths::standardized(ProcessingPaths::parent(staging.url)) !=
        ProcessingPaths::standardized(ProcessingPaths::parent(targetURL)))
        throw FileRenamePlanningError(FileRenamePlannerCase::invalidStagingLocation);
    // Reclaiming later compares these three values with the cleanup authorization. An empty
    // ownership identity could also not be told from the empty mark that inspection reports for a
    // file that carries none.
    if (staging.artifactID.empty() || staging.ownershipIdentity.empty() ||
        !BatchRenameCore::isSafeRelativePath(staging.relativePath))
        throw FileRenamePlanningError(FileRenamePlannerCase::unsafeStagingReference);
}

FileRenameExecutionPlan FileRenamePlanner::plan(const std::string& itemID, const AuthorizedFileResource& source,
                                                const std::string& targetURL,
                                                const std::optional<StableIdentityToken>& targetVolumeIdentity,
                                                const BatchRenameCore::ConflictDecision& conflictDecision,
                                                const BatchRenameCore::DigestV1& expectedContentDigest,
                                                const std::optional<FileRenameStagingDescriptor>& staging) const {
    // Guards against pairing one item's paths with the decision made for another.
    if (itemID != conflictDecision.itemID) throw FileRenamePlanningError(FileRenamePlannerCase::itemMismatch);
    // The volume token is dereferenced further down, so its presence has to be settled here, as
    // with the target's below.
    if (!source.identity.volume || !source.identity.hasStableResourceEvidence())
        throw FileRenamePlanningError(FileRenamePlannerCase::sourceIdentityUnverifiable);
    if (!targetVolumeIdentity) throw FileRenamePlanningError(FileRenamePlannerCase::targetVolumeUnverifiable);

    const ConflictDecisionKind kind = conflictDecision.kind;
    // Anything that will touch the disk names its paths in UTF-8; a path that is not is refused
    // here rather than carried, byte for byte, into a journal and a rename.
    if (kind != ConflictDecisionKind::noOp) {
        using BatchRenameCore::UnicodeText::isValidUTF8;
        // The staging path is not covered here; it gets the same check after its descriptor has
        // been validated.
        if (!isValidUTF8(source.url) || !isValidUTF8(targetURL)) throw FileRenamePlanningError(FileRenamePlannerCase::nameNotValidUTF8);
    }

    // This one comparison decides between renaming and copying: a rename cannot cross file
    // systems.
    const bool sameVolume = *source.identity.volume == *targetVolumeIdentity;
    FileRenameTransferMode mode = FileRenameTransferMode::noOp;
    switch (kind) {
    // The volumes do not matter for a no-op, so even a target on another volume yields this mode.
    case ConflictDecisionKind::noOp:
        if (staging) throw FileRenamePlanningError(FileRenamePlannerCase::unexpectedStagingForDirectRename);
        mode = FileRenameTransferMode::noOp;
        break;
    case ConflictDecisionKind::direct:
        // A direct decision stays direct only on one volume. Across volumes it turns into a copy
        // that needs a staging file, although the decision did not ask for one.
        if (sameVolume) {
            if (staging) throw FileRenamePlanningError(FileRenamePlannerCase::unexpectedStagingForDirectRename);
            mode = FileRenameTransferMode::sameVolumeAtomic;
        } else {
            if (!staging) throw FileRenamePlanningError(FileRenamePlannerCase::crossVolumeRequiresRegisteredStaging);
            validate(*staging, source.url, targetURL);
            mode = FileRenameTransferMode::crossVolumeCopyVerifyCommit;
        }
        break;
    case ConflictDecisionKind::staged:
        // Staging is required on either side; only the error case differs, to tell whether the
        // decision or the volume change made it necessary.
        if (!staging)
            throw FileRenamePlanningError(sameVolume ? FileRenamePlannerCase::stagedRenameRequiresRegisteredStaging
                                                     : FileRenamePlannerCase::crossVolumeRequiresRegisteredStaging);
        validate(*staging, source.url, targetURL);
        // Across volumes a staged and a direct decision end in the same mode, since the copy
        // passes through staging anyway.
        mode = sameVolume ? FileRenameTransferMode::sameVolumeStaged : FileRenameTransferMode::crossVolumeCopyVerifyCommit;
        break;
    }
    // The staging path is looked at only once the descriptor has passed its own checks.
    if (mode == FileRenameTransferMode::sameVolumeStaged || mode == FileRenameTransferMode::crossVolumeCopyVerifyCommit) {
        // Dereferencing staging is sound here because these two modes are set only in branches
        // that have refused a missing descriptor.
        if (!BatchRenameCore::UnicodeText::isValidUTF8(staging->url)) throw FileRenamePlanningError(FileRenamePlannerCase::nameNotValidUTF8);
    }

    // The source identity is stored twice, inside source and as expectedSourceIdentity, the value
    // to compare with before the file is touched.
    return FileRenameExecutionPlan{
        .itemID = itemID,
        .requestID = std::nullopt,
        .source = source,
        .targetURL = targetURL,
        .expectedSourceIdentity = source.identity,
        .targetVolumeIdentity = *targetVolumeIdentity,
        .expectedContentDigest = expectedContentDigest,
        .transferMode = mode,
        .staging = staging,
    };
}

} // namespace LQBatchRename::Infrastructure
