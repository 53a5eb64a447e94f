// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Features/Creation/CreationEffectContractsV1.h"
#include "Features/Creation/CreationPlanErrorV1.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename;

// The cases are spelled out by hand, so a renamed enumerator cannot silently change its text. A
// case added to the enum needs a row here, because the loop does not notice a missing one.
TEST(ErrorCaseTexts, CreationPlanErrorV1Names) {
    using Case = CreationPlanErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::duplicateItemID, "duplicateItemID"},
        {Case::invalidItemID, "invalidItemID"},
        {Case::invalidTargetGrantID, "invalidTargetGrantID"},
        {Case::duplicateTargetSnapshot, "duplicateTargetSnapshot"},
        {Case::missingTargetSnapshot, "missingTargetSnapshot"},
        {Case::invalidName, "invalidName"},
        {Case::invalidExtension, "invalidExtension"},
        {Case::templateRequired, "templateRequired"},
        {Case::invalidTemplateReference, "invalidTemplateReference"},
        {Case::nameNormalizationFailed, "nameNormalizationFailed"},
        {Case::allocationExhausted, "allocationExhausted"},
        {Case::emptyBatch, "emptyBatch"},
        {Case::invalidRequestID, "invalidRequestID"},
    };
    for (const auto& [kind, text] : expected) {
        // Only the kind is set and the other members keep their defaults, so the text has to
        // follow from the kind alone.
        CreationPlanErrorV1 error;
        error.kind = kind;
        // Wrapping the result in a view compares the characters rather than a pointer.
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

// Applies the same check to the errors of the effect step, whose names form a separate set.
TEST(ErrorCaseTexts, CreationEffectErrorV1Names) {
    using Case = CreationEffectErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::conflict, "conflict"},
        {Case::permissionDenied, "permissionDenied"},
        {Case::diskFull, "diskFull"},
        {Case::targetGrantStale, "targetGrantStale"},
        {Case::idempotencyConflict, "idempotencyConflict"},
        {Case::rejected, "rejected"},
    };
    // Starts from a fresh error for each row, so no state from the previous case can hide a wrong
    // name.
    for (const auto& [kind, text] : expected) {
        CreationEffectErrorV1 error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
