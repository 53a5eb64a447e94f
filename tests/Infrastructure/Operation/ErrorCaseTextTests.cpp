// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/Operation/FoundationOperationJournalStoreErrorV1.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename::Infrastructure;

TEST(ErrorCaseTexts, FoundationOperationJournalStoreErrorV1Names) {
    using Case = FoundationOperationJournalStoreErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::directorySyncFailed, "directorySyncFailed"},
        {Case::journalIdentityMismatch, "journalIdentityMismatch"},
        {Case::nonAppendOnlyReplacement, "nonAppendOnlyReplacement"},
        {Case::missingBaseSnapshot, "missingBaseSnapshot"},
        {Case::appendLogCreationFailed, "appendLogCreationFailed"},
        {Case::journalTooLarge, "journalTooLarge"},
        {Case::fileOperationFailed, "fileOperationFailed"},
    };
    for (const auto& [kind, text] : expected) {
        FoundationOperationJournalStoreErrorV1 error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
