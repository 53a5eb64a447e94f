// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/Documents/XLSX/XLSXReaderFailure.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename::Infrastructure;

TEST(ErrorCaseTexts, XLSXReaderFailureNames) {
    using Case = XLSXReaderFailure::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::encrypted, "encrypted"},
        {Case::corrupt, "corrupt"},
        {Case::unsupportedFeature, "unsupportedFeature"},
        {Case::readFailed, "readFailed"},
        {Case::cancelled, "cancelled"},
    };
    for (const auto& [kind, text] : expected) {
        XLSXReaderFailure error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
