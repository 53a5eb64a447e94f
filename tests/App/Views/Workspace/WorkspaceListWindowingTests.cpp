/*
 * Checks the arithmetic that picks a window of rows in a long list, and the driver that decides
 * when a new window is published. The table tests call the static functions directly, while the
 * fixture tests feed document offsets to a driver and compare the windows it publishes. A window
 * holds its first row, its excluded end row, and the pixel heights of the rows before and after
 * it. In the live scroll tests, time passes when the test advances the manual executor.
 */
#include "App/Views/Workspace/WorkspaceListWindowing.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace LQBatchRename {
namespace {

using Window = WorkspaceListWindowing::Window;

struct OverscanCase {
    const char* name;
    double viewportHeight;
    double rowHeight;
    // Signed distance in px: a positive value favours the rows after the visible ones, a negative
    // value those before.
    double travel;
    std::size_t before;
    std::size_t after;
};

class Overscan : public ::testing::TestWithParam<OverscanCase> {};

TEST_P(Overscan, GrowsTowardTheTravel) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceListWindowing::overscanRowCount(c.viewportHeight, c.rowHeight, c.travel),
              std::pair(c.before, c.after));
}

// At 40 px a row, 600 px shows 15 rows, and the resting overscan of 60 is four times that. Travel
// of 41 px is more than one row, so the side ahead doubles to 120. A 100 px viewport would give
// only 10, so the floor of 24 applies, and that floor doubles to 48 as well.
INSTANTIATE_TEST_SUITE_P(Table, Overscan,
                         ::testing::Values(OverscanCase{"Still", 600, 40, 0, 60, 60},
                                           OverscanCase{"MovingDown", 600, 40, 41, 60, 120},
                                           OverscanCase{"MovingUp", 600, 40, -41, 120, 60},
                                           OverscanCase{"ExactlyOneRowDoesNotDouble", 600, 40, 40, 60, 60},
                                           OverscanCase{"SmallViewportKeepsTheFloor", 100, 40, 0, 24, 24},
                                           OverscanCase{"NoViewportNoRowHeight", 0, 0, 5, 24, 48}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RowIndexCase {
    const char* name;
    double y;
    double rowHeight;
    std::size_t rowCount;
    std::optional<std::size_t> expected;
};

class RowUnderPoint : public ::testing::TestWithParam<RowIndexCase> {};

TEST_P(RowUnderPoint, ClampsToTheRows) {
    const auto& c = GetParam();
    EXPECT_EQ(WorkspaceListWindowing::rowIndex(c.y, c.rowHeight, c.rowCount), c.expected);
}

// With 40 px rows, y 85 falls in row 2, because rows 0 and 1 end at 80. Points outside go to the
// nearest row, the last of ten being 9.
INSTANTIATE_TEST_SUITE_P(Table, RowUnderPoint,
                         ::testing::Values(RowIndexCase{"NoRows", 10, 40, 0, std::nullopt},
                                           RowIndexCase{"NoRowHeight", 10, 0, 5, std::nullopt},
                                           RowIndexCase{"Inside", 85, 40, 10, 2},
                                           RowIndexCase{"AboveTheDocument", -5, 40, 10, 0},
                                           RowIndexCase{"BelowTheDocument", 1e12, 40, 10, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TargetWindow, SurroundsTheVisibleRowsWithTheOverscan) {
    const auto target = WorkspaceListWindowing::targetWindow(1000, 40, 600, 4000, 0);
    // Visible rows 100..116 with 60 on each side give 40..176. The 40 rows before take 1600 px and
    // the 824 after take 32960.
    EXPECT_EQ(target.window, (Window{40, 176, 1600, 32960}));
    EXPECT_EQ(target.visibleStart, 100u);
    EXPECT_EQ(target.visibleEnd, 116u);
}

TEST(TargetWindow, IsClampedAndNeverInverted) {
    // An offset far past the end still yields the last 60 rows, from 940, with nothing after them.
    EXPECT_EQ(WorkspaceListWindowing::targetWindow(1000, 40, 600, 1e9, 0).window, (Window{940, 1000, 37600, 0}));
    EXPECT_EQ(WorkspaceListWindowing::targetWindow(0, 40, 600, 0, 0).window, Window{});
    EXPECT_EQ(WorkspaceListWindowing::targetWindow(10, 0, 600, 0, 0).window, Window{});
    EXPECT_EQ(WorkspaceListWindowing::targetWindow(10, -3, 600, 0, 0).window, Window{});
}

// A driver over 1000 rows of 40 px in a 600 px viewport, recording what it publishes.
struct DriverFixture : ::testing::Test {
    // Declared before the driver that is constructed from it, so it is also destroyed later.
    Fakes::ManualMainExecutor executor;
    // Held by pointer so that a test can destroy the driver while a settle is still pending.
    std::unique_ptr<WorkspaceListWindowDriver> driver = std::make_unique<WorkspaceListWindowDriver>(executor);
    std::vector<Window> published;

    void SetUp() override {
        // Set before the first refresh, so the opening window is recorded and the tests count from
        // one.
        driver->onWindowChanged = [this](const Window& window) { published.push_back(window); };
        driver->setRowCount(1000);
        driver->setRowHeight(40);
        driver->setViewportHeight(600);
        driver->refresh(true, 0);
    }
};

TEST_F(DriverFixture, KeepsTheWindowWhileTheVisibleRowsStayInside) {
    ASSERT_EQ(published, (std::vector<Window>{{0, 76, 0, 36960}}));
    driver->noteDocumentOffset(-50); // above the document counts as its top
    driver->noteDocumentOffset(40);  // one row down at the top of the list: nothing to gain
    EXPECT_EQ(published.size(), 1u);
    driver->noteDocumentOffset(4000); // beyond the overscan: replaced at once
    ASSERT_EQ(published.size(), 2u);
    // Moving down, 100 - 60 = 40 and 116 + 120 = 236.
    EXPECT_EQ(published.back(), (Window{40, 236, 1600, 30560}));
    driver->noteDocumentOffset(4200); // five rows further, well inside
    EXPECT_EQ(published.size(), 2u);
    driver->noteDocumentOffset(6200);
    driver->noteDocumentOffset(8000); // visible rows 200..216, still 20 rows from the end
    EXPECT_EQ(published.size(), 2u);
    driver->noteDocumentOffset(8600); // visible rows 215..231 come within 6 rows of the end (236)
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published.back(), (Window{155, 351, 6200, 25960}));
}

TEST_F(DriverFixture, AJumpFartherThanTheOverscanReplacesTheWindowInsideTheMargin) {
    driver->noteDocumentOffset(4000);
    ASSERT_EQ(published.back(), (Window{40, 236, 1600, 30560}));
    driver->noteDocumentOffset(2000); // 50 rows up: inside, and no jump
    EXPECT_EQ(published.size(), 2u);
    // Visible rows 210..226 are still 10 short of the end at 236, so the distance alone forces
    // this window.
    driver->noteDocumentOffset(8400); // inside the margin too, but 160 rows away
    ASSERT_EQ(published.size(), 3u);
    EXPECT_EQ(published.back(), (Window{150, 346, 6000, 26160}));
}

TEST_F(DriverFixture, ADragOnlyWidensTheWindowUntilItEnds) {
    driver->noteDocumentOffset(4000);
    driver->setDragging(true);
    driver->noteDocumentOffset(20000);
    // Rows 500..516 plus 120 end at 636, while the start stays at 40 because a drag drops no rows.
    EXPECT_EQ(published.back(), (Window{40, 636, 1600, 14560}));
    driver->noteDocumentOffset(0);
    EXPECT_EQ(published.back(), (Window{0, 636, 0, 14560}));
    driver->setDragging(false);
    driver->refresh(true, 0);
    EXPECT_EQ(published.back(), (Window{0, 76, 0, 36960}));
}

TEST_F(DriverFixture, LiveScrollingPublishesOnlyOnceQuiet) {
    driver->setLiveScrolling(true);
    driver->noteDocumentOffset(4000);
    executor.advance(std::chrono::milliseconds(60));
    driver->noteDocumentOffset(8000); // restarts the wait
    executor.advance(std::chrono::milliseconds(60));
    EXPECT_EQ(published.size(), 1u);
    EXPECT_TRUE(driver->isLiveScrolling());
    // Now 80 ms after the last offset, which is what counts, and 140 ms after the first.
    executor.advance(std::chrono::milliseconds(20));
    ASSERT_EQ(published.size(), 2u);
    // The settled window has 60 rows on both sides of 200..216, as at rest, although the offset
    // moved down.
    EXPECT_EQ(published.back(), (Window{140, 276, 5600, 28960}));
    EXPECT_FALSE(driver->isLiveScrolling());
    EXPECT_FALSE(driver->hasPendingSettle());
}

TEST_F(DriverFixture, EndingALiveScrollPublishesAtOnceAndTheTimerThenDoesNothing) {
    driver->setLiveScrolling(true);
    driver->noteDocumentOffset(8000);
    driver->flushSettledWindow();
    ASSERT_EQ(published.size(), 2u);
    // Ten rows need a different window, so a timer that still acted would add a third entry.
    driver->setRowCount(10);
    executor.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(published.size(), 2u);
}

TEST_F(DriverFixture, APendingSettleOutlivingTheDriverDoesNothing) {
    driver->setLiveScrolling(true);
    driver->noteDocumentOffset(8000);
    driver.reset();
    executor.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(published.size(), 1u);
}

TEST_F(DriverFixture, NoRowsOrNoRowHeightEmptiesTheWindowOnce) {
    driver->setRowCount(0);
    driver->refresh(true, 0);
    driver->refresh(false, 0);
    EXPECT_EQ(published, (std::vector<Window>{{0, 76, 0, 36960}, {}}));
    driver->setRowCount(10);
    // A negative height also gives the empty window, which equals the last one published, so
    // nothing is added.
    driver->setRowHeight(-4);
    driver->refresh(true, 0);
    EXPECT_EQ(published.size(), 2u);
}

} // namespace
} // namespace LQBatchRename
