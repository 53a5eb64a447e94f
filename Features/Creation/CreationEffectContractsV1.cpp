/*
 * Gives a creation effect error its two outward forms from its kind alone: the case name returned
 * by what(), looked up in a compile-time table, and the failure code that the executor puts into
 * the item's result, chosen by a switch.
 */
#include "Features/Creation/CreationEffectContractsV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename {

namespace {

constexpr std::array kCreationEffectErrorV1Names{
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::conflict, "conflict"},
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::permissionDenied, "permissionDenied"},
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::diskFull, "diskFull"},
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::targetGrantStale, "targetGrantStale"},
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::idempotencyConflict, "idempotencyConflict"},
    BatchRenameCore::CaseText{CreationEffectErrorV1::Case::rejected, "rejected"},
};
static_assert(BatchRenameCore::hasEachCaseOnce(kCreationEffectErrorV1Names));

} // namespace

const char* CreationEffectErrorV1::what() const noexcept {
    return BatchRenameCore::caseText(kCreationEffectErrorV1Names, kind, "rejected").data();
}

CreationFailureCodeV1 CreationEffectErrorV1::failureCode() const noexcept {
    // Five cases keep their name, while rejected becomes effectFailed, the code the executor also
    // uses for an exception of any other type. There is no default label, so compilers that check
    // enum switches can point out a newly added case.
    switch (kind) {
    case Case::conflict: return CreationFailureCodeV1::conflict;
    case Case::permissionDenied: return CreationFailureCodeV1::permissionDenied;
    case Case::diskFull: return CreationFailureCodeV1::diskFull;
    case Case::targetGrantStale: return CreationFailureCodeV1::targetGrantStale;
    case Case::idempotencyConflict: return CreationFailureCodeV1::idempotencyConflict;
    case Case::rejected: return CreationFailureCodeV1::effectFailed;
    }
    // Reached only when kind holds a value outside the enumerators.
    return CreationFailureCodeV1::effectFailed;
}

} // namespace LQBatchRename
