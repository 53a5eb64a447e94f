// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Infrastructure/FileSystem/FileRenameExecutionResult.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace LQBatchRename::Infrastructure;

TEST(ErrorCaseTexts, FileRenameRecoveryReasonCodes) {
    using Case = FileRenameRecoveryReason::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::stagingCreationUncertain, "staging-creation-uncertain"},
        {Case::commitUncertain, "commit-uncertain"},
        {Case::stagingReclaimFailed, "staging-reclaim-failed"},
        {Case::sourceRemovalFailed, "source-removal-failed"},
        {Case::authorizationItemMismatch, "authorization-item-mismatch"},
        {Case::registeredStagingMissing, "registered-staging-missing"},
        {Case::stagingIdentityChanged, "staging-identity-changed"},
        {Case::stagingContentChanged, "staging-content-changed"},
        {Case::stagingVolumeChanged, "staging-volume-changed"},
        {Case::finalTargetMissing, "final-target-missing"},
        {Case::finalIdentityChanged, "final-identity-changed"},
        {Case::finalContentChanged, "final-content-changed"},
        {Case::finalVolumeChanged, "final-volume-changed"},
        {Case::registrationMismatch, "registration-mismatch"},
    };
    for (const auto& [kind, text] : expected) {
        const FileRenameRecoveryReason error = FileRenameRecoveryReason::of(kind);
        EXPECT_EQ(std::string_view(error.code()), text);
    }
}

} // namespace
