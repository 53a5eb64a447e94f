#include "Infrastructure/FileSystem/NoOverwriteMove.h"

#include <cassert>

namespace LQBatchRename::Infrastructure {

NoOverwriteMoveOutcome NoOverwriteMoveOutcome::moved(StableFileIdentity identity) {
    NoOverwriteMoveOutcome outcome(Case::moved);
    outcome.m_identity = std::move(identity);
    return outcome;
}

NoOverwriteMoveOutcome NoOverwriteMoveOutcome::operationFailed(std::string code) {
    NoOverwriteMoveOutcome outcome(Case::operationFailed);
    outcome.m_code = std::move(code);
    return outcome;
}

NoOverwriteMoveOutcome NoOverwriteMoveOutcome::failure(Case kind) {
    assert(kind != Case::moved && kind != Case::operationFailed);
    return NoOverwriteMoveOutcome(kind);
}

std::string NoOverwriteMoveOutcome::code() const {
    switch (m_kind) {
    case Case::moved: return {};
    case Case::operationFailed: return m_code;
    case Case::targetOccupied: return "target-occupied";
    case Case::sourceIdentityChanged: return "source-identity-changed";
    case Case::sourceIdentityUnverifiable: return "source-identity-unverifiable";
    case Case::postIdentityChanged: return "post-identity-changed";
    case Case::postIdentityUnverifiable: return "post-identity-unverifiable";
    case Case::permissionDenied: return "permission-denied";
    case Case::sourceLocked: return "source-locked";
    case Case::readOnlyVolume: return "read-only-volume";
    case Case::diskFull: return "disk-full";
    case Case::crossVolumeUnsupported: return "cross-volume-unsupported";
    case Case::capabilityLimited: return "capability-limited";
    }
    return "rename-io-failure";
}

bool NoOverwriteMoveOutcome::landed() const {
    return m_kind == Case::moved || m_kind == Case::postIdentityChanged || m_kind == Case::postIdentityUnverifiable;
}

} // namespace LQBatchRename::Infrastructure
