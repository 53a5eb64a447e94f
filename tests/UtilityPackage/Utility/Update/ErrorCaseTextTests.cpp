// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace Utility;

TEST(ErrorCaseTexts, UtilityUpdateServiceErrorNames) {
    using Case = UtilityUpdateServiceError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::missingBriscoMetadata, "missingBriscoMetadata"},
        {Case::clientUpdateSetFailed, "clientUpdateSetFailed"},
    };
    for (const auto& [kind, text] : expected) {
        UtilityUpdateServiceError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
