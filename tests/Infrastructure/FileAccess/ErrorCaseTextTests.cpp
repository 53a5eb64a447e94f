// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename::Infrastructure;

TEST(ErrorCaseTexts, UserDefaultsStoreErrorNames) {
    using Case = UserDefaultsStoreError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::folderUnavailable, "folderUnavailable"},
        {Case::readFailed, "readFailed"},
        {Case::lockFailed, "lockFailed"},
        {Case::writeFailed, "writeFailed"},
    };
    for (const auto& [kind, text] : expected) {
        UserDefaultsStoreError error(kind, 0);
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

TEST(ErrorCaseTexts, UserDefaultsStoreErrorCodes) {
    using Case = UserDefaultsStoreError::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::folderUnavailable, "folder-unavailable"},
        {Case::readFailed, "read-failed"},
        {Case::lockFailed, "lock-failed"},
        {Case::writeFailed, "write-failed"},
    };
    for (const auto& [kind, text] : expected) {
        UserDefaultsStoreError error(kind, 0);
        EXPECT_EQ(std::string_view(error.code()), text);
    }
}

} // namespace
