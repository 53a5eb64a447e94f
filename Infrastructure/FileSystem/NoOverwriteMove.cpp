#include "Infrastructure/FileSystem/NoOverwriteMove.h"

#include "Infrastructure/FileSystem/NoOverwriteMoveNames.h"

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
    return m_kind == Case::operationFailed ? m_code : std::string(namesOf(m_kind).moveCode);
}

bool NoOverwriteMoveOutcome::landed() const {
    return m_kind == Case::moved || m_kind == Case::postIdentityChanged || m_kind == Case::postIdentityUnverifiable;
}

} // namespace LQBatchRename::Infrastructure
