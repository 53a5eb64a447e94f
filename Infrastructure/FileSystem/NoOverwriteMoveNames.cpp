#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"

#include <array>

namespace LQBatchRename::Infrastructure {

namespace {

using NoOverwriteMoveNamesCase = NoOverwriteMoveOutcome::Case;
using State = FileProcessingItemStateV1;
using Event = FileProcessingJournalEventV1;
using Folder = FolderRenameFailureCode;
using File = FileRenameFailure;

// In the declaration order of the cases.
constexpr std::array<NoOverwriteMoveNames, 14> kNames{{
    {NoOverwriteMoveNamesCase::moved, "", "filesystem-effect-failed", State::recoveryRequired, "filesystem-effect-failed",
     Event::recoveryRequired, std::nullopt, std::nullopt},
    {NoOverwriteMoveNamesCase::operationFailed, "", "", State::failed, "", Event::failed, Folder::capabilityLimited, std::nullopt},
    {NoOverwriteMoveNamesCase::targetOccupied, "target-occupied", "target-occupied", State::conflict, "target-occupied", Event::conflict,
     Folder::targetOccupied, File::targetOccupied},
    {NoOverwriteMoveNamesCase::sourceIdentityChanged, "source-identity-changed", "source-identity-changed", State::failed,
     "source-identity-changed", Event::failed, Folder::identityChanged, File::sourceIdentityChanged},
    {NoOverwriteMoveNamesCase::sourceIdentityUnverifiable, "source-identity-unverifiable", "source-identity-unverifiable", State::failed,
     "source-identity-unverifiable", Event::failed, Folder::identityUnverifiable, File::sourceIdentityUnverifiable},
    {NoOverwriteMoveNamesCase::postIdentityChanged, "post-identity-changed", "final-identity-changed", State::recoveryRequired,
     "final-identity-unverifiable", Event::recoveryRequired, Folder::postIdentityChanged, std::nullopt},
    {NoOverwriteMoveNamesCase::postIdentityUnverifiable, "post-identity-unverifiable", "final-identity-unverifiable",
     State::recoveryRequired, "final-identity-unverifiable", Event::recoveryRequired, Folder::postIdentityUnverifiable,
     std::nullopt},
    {NoOverwriteMoveNamesCase::permissionDenied, "permission-denied", "rename-permission-denied", State::permission,
     "rename-permission-denied", Event::permission, Folder::permissionDenied, File::permissionDenied},
    {NoOverwriteMoveNamesCase::sourceLocked, "source-locked", "source-locked", State::permission, "source-locked", Event::permission,
     Folder::permissionDenied, File::sourceLocked},
    {NoOverwriteMoveNamesCase::sourceAppendOnly, "source-append-only", "source-append-only", State::permission, "source-append-only",
     Event::permission, Folder::permissionDenied, File::sourceAppendOnly},
    {NoOverwriteMoveNamesCase::readOnlyVolume, "read-only-volume", "rename-read-only-volume", State::permission, "rename-read-only-volume",
     Event::permission, Folder::readOnlyVolume, File::readOnlyVolume},
    {NoOverwriteMoveNamesCase::diskFull, "disk-full", "insufficient-space", State::failed, "insufficient-space", Event::failed,
     Folder::diskFull, File::diskFull},
    {NoOverwriteMoveNamesCase::crossVolumeUnsupported, "cross-volume-unsupported", "cross-volume-unsupported", State::recoveryRequired,
     "filesystem-effect-failed", Event::recoveryRequired, Folder::crossVolumeUnsupported, File::capabilityLimited},
    {NoOverwriteMoveNamesCase::capabilityLimited, "capability-limited", "filesystem-effect-failed", State::recoveryRequired,
     "filesystem-effect-failed", Event::recoveryRequired, Folder::capabilityLimited, File::capabilityLimited},
}};

constexpr bool inDeclarationOrder() {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (static_cast<std::size_t>(kNames[i].outcome) != i) return false;
    }
    return true;
}
static_assert(inDeclarationOrder(), "one row per outcome, in declaration order");

} // namespace

const NoOverwriteMoveNames& namesOf(NoOverwriteMoveOutcome::Case outcome) {
    const auto index = static_cast<std::size_t>(outcome);
    // An outcome this build does not know reads as the most careful row: nothing proven.
    return index < kNames.size() ? kNames[index] : kNames[static_cast<std::size_t>(NoOverwriteMoveNamesCase::capabilityLimited)];
}

std::string codeIn(const NoOverwriteMoveOutcome& outcome, std::string_view NoOverwriteMoveNames::*column) {
    if (outcome.kind() == NoOverwriteMoveNamesCase::operationFailed) return outcome.code();
    return std::string(namesOf(outcome.kind()).*column);
}

} // namespace LQBatchRename::Infrastructure
