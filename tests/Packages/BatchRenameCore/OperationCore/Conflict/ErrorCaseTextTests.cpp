// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolverError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace BatchRenameCore;

TEST(ErrorCaseTexts, ConflictResolverErrorNames) {
    using Case = ConflictResolverError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::missingVolumeContext, "missingVolumeContext"},
        {Case::missingDirectorySnapshot, "missingDirectorySnapshot"},
        {Case::duplicateItemID, "duplicateItemID"},
        {Case::duplicateSource, "duplicateSource"},
        {Case::sourceNotPresent, "sourceNotPresent"},
        {Case::emptyName, "emptyName"},
        {Case::nameTooLong, "nameTooLong"},
        {Case::normalizationFailed, "normalizationFailed"},
        {Case::allocationExhausted, "allocationExhausted"},
    };
    for (const auto& [kind, text] : expected) {
        ConflictResolverError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
