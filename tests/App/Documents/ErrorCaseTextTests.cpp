// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/Support/StoredZIPArchiveV1.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename;

TEST(ErrorCaseTexts, StoredZIPArchiveErrorV1Names) {
    using Case = StoredZIPArchiveErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::duplicatePath, "duplicatePath"},
        {Case::checksumMismatch, "checksumMismatch"},
        {Case::emptyArchive, "emptyArchive"},
        {Case::invalidPath, "invalidPath"},
        {Case::archiveTooLarge, "archiveTooLarge"},
        {Case::corruptArchive, "corruptArchive"},
        {Case::unsupportedCompression, "unsupportedCompression"},
    };
    for (const auto& [kind, text] : expected) {
        StoredZIPArchiveErrorV1 error(kind);
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
