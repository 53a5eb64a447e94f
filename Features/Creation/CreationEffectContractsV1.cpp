#include "Features/Creation/CreationEffectContractsV1.h"

namespace LQBatchRename {

const char* CreationEffectErrorV1::what() const noexcept {
    switch (kind) {
    case Case::conflict: return "conflict";
    case Case::permissionDenied: return "permissionDenied";
    case Case::diskFull: return "diskFull";
    case Case::targetGrantStale: return "targetGrantStale";
    case Case::idempotencyConflict: return "idempotencyConflict";
    case Case::rejected: return "rejected";
    }
    return "rejected";
}

CreationFailureCodeV1 CreationEffectErrorV1::failureCode() const noexcept {
    switch (kind) {
    case Case::conflict: return CreationFailureCodeV1::conflict;
    case Case::permissionDenied: return CreationFailureCodeV1::permissionDenied;
    case Case::diskFull: return CreationFailureCodeV1::diskFull;
    case Case::targetGrantStale: return CreationFailureCodeV1::targetGrantStale;
    case Case::idempotencyConflict: return CreationFailureCodeV1::idempotencyConflict;
    case Case::rejected: return CreationFailureCodeV1::effectFailed;
    }
    return CreationFailureCodeV1::effectFailed;
}

} // namespace LQBatchRename
