// Every case of the errors below keeps its name and fixed texts byte for byte: the names are what
// logs and diagnostics carry, the texts what a user or a log reads.

#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryLifecycleErrorV1.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace {

using namespace BatchRenameCore;

TEST(ErrorCaseTexts, RecoveryLifecycleErrorV1Names) {
    using Case = RecoveryLifecycleErrorV1::Case;
    const std::pair<Case, std::string_view> expected[] = {
        {Case::invalidUndoRecord, "invalidUndoRecord"},
        {Case::duplicateUndoSequence, "duplicateUndoSequence"},
        {Case::reservedRedoField, "reservedRedoField"},
        {Case::resultPlanMismatch, "resultPlanMismatch"},
        {Case::redoRequestIDMustBeFresh, "redoRequestIDMustBeFresh"},
        {Case::redoPayloadDigestMustBeFresh, "redoPayloadDigestMustBeFresh"},
        {Case::previewRequestMismatch, "previewRequestMismatch"},
        {Case::stalePreviewDigest, "stalePreviewDigest"},
    };
    for (const auto& [kind, text] : expected) {
        RecoveryLifecycleErrorV1 error;
        error.kind = kind;
        EXPECT_EQ(std::string_view(error.what()), text);
    }
}

} // namespace
