// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "FileManagerIntegration/MenuHelper/FinderIntegrationInstaller.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace LQBatchRenameFinderSync {
namespace {

TEST(ErrorCaseTexts, FinderIntegrationErrorNames) {
    using Case = FinderIntegrationError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::homeUnavailable, "homeUnavailable"},
        {Case::readFailed, "readFailed"},
        {Case::writeFailed, "writeFailed"},
        {Case::removeFailed, "removeFailed"},
        {Case::unrecognizedFile, "unrecognizedFile"},
    };
    for (const auto& [kind, text] : expected) {
        FinderIntegrationError error(kind, "", 0);
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
} // namespace LQBatchRenameFinderSync
