// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace BatchRenameCore;

// Sets each kind on a default-constructed error and compares what() with the text written out
// here, so renaming an enumerator's text shows up as a failure even where the code still compiles.
TEST(ErrorCaseTexts, OperationJournalErrorNames) {
    using Case = OperationJournalError::Case;
    // The loop visits just these rows, so a case added to the enum is covered once it has a row
    // here. The texts are typed out by hand and not derived from the enumerators, since a derived
    // text would change along with the name it is meant to pin.
    const std::pair<Case, std::string_view> expected[] = {
        {Case::unsupportedSchemaVersion, "unsupportedSchemaVersion"},
        {Case::hashChainCorrupted, "hashChainCorrupted"},
        {Case::invalidEvent, "invalidEvent"},
        {Case::invalidItemDescriptor, "invalidItemDescriptor"},
        {Case::duplicateItemID, "duplicateItemID"},
        {Case::unknownItemID, "unknownItemID"},
        {Case::invalidTransition, "invalidTransition"},
        {Case::activeItemMustReachSafePoint, "activeItemMustReachSafePoint"},
        {Case::duplicateArtifactID, "duplicateArtifactID"},
        {Case::artifactNotJournalOwned, "artifactNotJournalOwned"},
        {Case::artifactOwnerMismatch, "artifactOwnerMismatch"},
        {Case::artifactAlreadyReclaimed, "artifactAlreadyReclaimed"},
        {Case::artifactIdentityChanged, "artifactIdentityChanged"},
        {Case::artifactContentChanged, "artifactContentChanged"},
        {Case::directoryNotEmpty, "directoryNotEmpty"},
        {Case::unsafeRelativePath, "unsafeRelativePath"},
        {Case::corruptJournal, "corruptJournal"},
        {Case::legacyChecksumMismatch, "legacyChecksumMismatch"},
        {Case::journalExpired, "journalExpired"},
        {Case::invalidRetentionPolicy, "invalidRetentionPolicy"},
        {Case::journalAlreadyTerminal, "journalAlreadyTerminal"},
        {Case::cancellationAlreadyRequested, "cancellationAlreadyRequested"},
        {Case::cancellationNotRequested, "cancellationNotRequested"},
        {Case::journalMutationInProgress, "journalMutationInProgress"},
        {Case::invalidSideEffectAuthorization, "invalidSideEffectAuthorization"},
    };
    for (const auto& [kind, text] : expected) {
        // A new error for each row, so nothing carries over from the row before. It has to outlive
        // the comparison, because the string_view only points at the characters that what()
        // returns.
        OperationJournalError error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
