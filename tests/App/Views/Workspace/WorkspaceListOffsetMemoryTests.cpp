/*
 * Tests the bookkeeping behind a list's scroll position: the remembered offset, a pending restore,
 * and the tokens that let a later request cancel an earlier one. A restore is begun with an
 * offset, asked for its target until the scroll range is large enough, and then finished. The
 * remembered offset is coarser than the pending one, which keeps the exact value. Scroll steps are
 * computed by a separate static function that needs none of this state.
 */
#include "App/Views/Workspace/WorkspaceListOffsetMemory.h"

#include <gtest/gtest.h>

namespace LQBatchRename {
namespace {

TEST(WorkspaceListOffsetMemoryTest, RestoreQuantisesTheRememberedOffset) {
    WorkspaceListOffsetMemory memory;
    memory.beginRestore(37);
    // The exact 37 is what will be scrolled to; just the remembered offset is coarsened, to 32.
    EXPECT_EQ(memory.pendingRestoreOffset(), 37);
    EXPECT_TRUE(memory.isRestoringOffset());
    EXPECT_EQ(memory.documentOffsetFromTop(), 32);

    // Less than a quantum away from 32: the remembered offset stays.
    WorkspaceListOffsetMemory near;
    near.remember(40);
    near.beginRestore(37);
    EXPECT_EQ(near.documentOffsetFromTop(), 40);
}

TEST(WorkspaceListOffsetMemoryTest, NegativeOffsetRestoresTheTop) {
    WorkspaceListOffsetMemory memory;
    // Starts away from the top, so the 0 below can come from the restore alone.
    memory.remember(100);
    memory.beginRestore(-20);
    EXPECT_EQ(memory.pendingRestoreOffset(), 0);
    EXPECT_EQ(memory.documentOffsetFromTop(), 0);
}

TEST(WorkspaceListOffsetMemoryTest, LaterRequestsOvertakeEarlierOnes) {
    WorkspaceListOffsetMemory memory;
    const auto pin = memory.beginPin();
    const auto first = memory.beginRestore(100);
    EXPECT_FALSE(memory.isCurrentPin(pin)); // a restore cancels pending pins
    // A second restore replaces both the token and the target of the first.
    const auto second = memory.beginRestore(300);
    EXPECT_FALSE(memory.isCurrentRestore(first));
    EXPECT_TRUE(memory.isCurrentRestore(second));
    EXPECT_EQ(memory.pendingRestoreOffset(), 300);
}

TEST(WorkspaceListOffsetMemoryTest, RestoreWaitsForTheRangeAndEnds) {
    WorkspaceListOffsetMemory memory;
    // With no restore begun there is no target, however large the range.
    EXPECT_EQ(memory.restoreTarget(1000), std::nullopt);
    memory.beginRestore(300);
    // A range of 299 cannot reach 300 yet. Scrolling now would stop short, so the answer stays
    // nullopt until the range grows.
    EXPECT_EQ(memory.restoreTarget(299), std::nullopt);
    EXPECT_EQ(memory.restoreTarget(300), 300);
    memory.finishRestore();
    EXPECT_FALSE(memory.isRestoringOffset());
    EXPECT_EQ(memory.restoreTarget(1000), std::nullopt);
}

struct ScrollCase {
    const char* name;
    double offset;
    double delta;
    // nullopt means the step would not move the list.
    std::optional<double> expected;
};

class WorkspaceListScrollTarget : public ::testing::TestWithParam<ScrollCase> {};

// A document 1000 px high seen through 400 px: it scrolls as far as 600.
TEST_P(WorkspaceListScrollTarget, StaysWithinTheDocument) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceListOffsetMemory::scrollTarget(c.offset, c.delta, 1000, 400), c.expected);
}

// 590 + 28 = 618 is cut to 600, and 10 - 28 to 0. From 600 downwards or 0 upwards the clamped
// target equals the offset, so there is nothing to do.
INSTANTIATE_TEST_SUITE_P(Table, WorkspaceListScrollTarget,
                         ::testing::Values(ScrollCase{"Down", 100, 28, 128}, ScrollCase{"AtTheBottom", 600, 28, std::nullopt},
                                           ScrollCase{"ClampsAtTheBottom", 590, 28, 600},
                                           ScrollCase{"UpPastTheTop", 10, -28, 0},
                                           ScrollCase{"AtTheTop", 0, -28, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceListOffsetMemoryTest, ShortDocumentNeverScrolls) {
    // 300 px of document in a 400 px viewport leaves no range at all, so the step down from 0 has
    // nowhere to go.
    EXPECT_EQ(WorkspaceListOffsetMemory::scrollTarget(0, 28, 300, 400), std::nullopt);
}

} // namespace
} // namespace LQBatchRename
