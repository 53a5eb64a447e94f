/*
 * Gives a planning error its text: a compile-time table pairs the error cases with their spelling,
 * and what() looks up the object's kind there, leaving out the identifier and extension the error
 * carries.
 */
#include "Features/Creation/CreationPlanErrorV1.h"

#include "Packages/Support/CaseText.h"

#include <array>

namespace LQBatchRename {

namespace {

constexpr std::array kCreationPlanErrorV1Names{
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::duplicateItemID, "duplicateItemID"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidItemID, "invalidItemID"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidTargetGrantID, "invalidTargetGrantID"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::duplicateTargetSnapshot, "duplicateTargetSnapshot"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::missingTargetSnapshot, "missingTargetSnapshot"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidName, "invalidName"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidExtension, "invalidExtension"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::templateRequired, "templateRequired"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidTemplateReference, "invalidTemplateReference"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::nameNormalizationFailed, "nameNormalizationFailed"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::allocationExhausted, "allocationExhausted"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::emptyBatch, "emptyBatch"},
    BatchRenameCore::CaseText{CreationPlanErrorV1::Case::invalidRequestID, "invalidRequestID"},
};
// Evaluated while compiling, so a table that the check rejects stops the build instead of showing
// up later as a wrong label.
static_assert(BatchRenameCore::hasEachCaseOnce(kCreationPlanErrorV1Names));

} // namespace

const char* CreationPlanErrorV1::what() const noexcept {
    // data() works as a C string only because the texts are string literals, which end in a zero
    // byte and live as long as the program.
    return BatchRenameCore::caseText(kCreationPlanErrorV1Names, kind, "emptyBatch").data();
}

} // namespace LQBatchRename
