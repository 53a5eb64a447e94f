// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "UtilityPackage/Utility/Models/APIError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace Utility;

TEST(ErrorCaseTexts, APIErrorNames) {
    using Case = APIError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::httpError, "httpError"},
        {Case::businessError, "businessError"},
        {Case::invalidURL, "invalidURL"},
    };
    for (const auto& [kind, text] : expected) {
        APIError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
