/*
 * Drives the attention outline on a row in virtual time and checks both its reported opacity and
 * the pixels it paints. The fixture builds a white host window with one row, a test installs the
 * flash there with a starting token, and later tokens trigger pulses. Moving the clock through the
 * executor runs the timers that became due, so a check sees the state at an exact millisecond. An
 * empty timer queue at the end shows that a finished flash stops asking for frames.
 */
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlash.h"

#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "ControlPixels.h"

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename {
namespace {

using std::chrono::milliseconds;
using Testing::colorNear;

class AttentionFlash : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        window = std::make_unique<QWidget>();
        Testing::makeWhiteHost(window.get());
        window->resize(300, 100);
        row = new QWidget(window.get());
        row->setGeometry(20, 20, 200, 40);
        window->show();
    }
    // Moves virtual time to `at` after the test began.
    void at(int milliseconds) { main.advance(std::chrono::milliseconds(milliseconds) - main.elapsed()); }
    // Samples the row's left edge at half of its 40 px height, where the outline runs but the
    // middle of the row does not reach.
    QColor edgePixel() { return Testing::pixelOf(row, {0, 20}); }

    // The clock comes before the executor that refers to it. Members are destroyed in reverse
    // order, so the window and its widgets go while both still exist.
    Fakes::FakeClock clock;
    Fakes::ManualMainExecutor main{clock};
    std::unique_ptr<QWidget> window;
    QWidget* row = nullptr;
};

TEST_F(AttentionFlash, FirstTokenShowsNothingAndARiseFlashesTwice) {
    auto* flash = WorkbenchAttentionFlash::install(row, main, clock, 5);
    // 600 ms is longer than a whole flash, so a flash wrongly started by the first token would
    // also be caught by the timer count.
    at(600);
    EXPECT_EQ(flash->outlineOpacity(), 0.0);
    EXPECT_EQ(main.pendingTimers(), 0u);

    flash->setToken(6);
    const int start = 600;
    struct Sample {
        int at;
        double opacity;
    };
    // On from 0 (fading 120 ms), off from 140, on from 240, off from 380.
    // At 240 the fade out has not quite ended (2 % left): the fade in starts from there.
    const Sample samples[] = {{0, 0.0}, {60, 0.5}, {120, 1.0}, {140, 1.0}, {200, 0.5},
                              {240, 0.02}, {300, 0.51}, {380, 1.0}, {440, 0.5}, {500, 0.0}};
    for (const Sample& sample : samples) {
        at(start + sample.at);
        EXPECT_NEAR(flash->outlineOpacity(), sample.opacity, 0.01) << "at " << sample.at << " ms";
    }
    at(start + 1000);
    EXPECT_EQ(main.pendingTimers(), 0u) << "no frames once the flash is over";
}

TEST_F(AttentionFlash, OutlineIsDrawnRedAroundTheRowWhileHighlighted) {
    auto* flash = WorkbenchAttentionFlash::install(row, main, clock, 0);
    EXPECT_TRUE(colorNear(edgePixel(), Qt::white));
    flash->setToken(1);
    // 130 ms lies between the end of the first fade in (120) and the switch-off (140), so the
    // outline is at full strength.
    at(130);
    EXPECT_TRUE(flash->isHighlighted());
    EXPECT_TRUE(colorNear(edgePixel(), QColor(0xE2, 0x4B, 0x4A), 40)) << edgePixel().name().toStdString();
    EXPECT_TRUE(colorNear(Testing::pixelOf(row, {100, 20}), Qt::white)) << "only the outline";

    // The outline follows the row's size.
    row->resize(260, 50);
    EXPECT_EQ(flash->geometry(), row->rect());
    at(600);
    EXPECT_TRUE(colorNear(edgePixel(), Qt::white));
}

TEST_F(AttentionFlash, FallingTokensStartNothingAndStopNothing) {
    auto* flash = WorkbenchAttentionFlash::install(row, main, clock, 3);
    flash->setToken(0);
    flash->setToken(-2);
    at(500);
    EXPECT_EQ(flash->outlineOpacity(), 0.0);

    // The token now stands at -2, so 1 starts a flash at 500. The checks at 630 and 870 fall 130
    // and 370 ms into it, inside the full part of the first and second pulse.
    flash->setToken(1);
    at(560);
    flash->setToken(0);
    at(630);
    EXPECT_EQ(flash->outlineOpacity(), 1.0) << "a running flash goes on";
    at(870);
    EXPECT_EQ(flash->outlineOpacity(), 1.0) << "second pulse";
}

TEST_F(AttentionFlash, OverlappingFlashesEndSwitchedOff) {
    auto* flash = WorkbenchAttentionFlash::install(row, main, clock, 0);
    flash->setToken(1);
    at(100);
    flash->setToken(2);
    // The second flash begins at 100, so its last switch-off comes at 480 and that fade ends at
    // 600. The first flash's own last switch-off, at 380, comes earlier and cannot leave the
    // outline on.
    at(100 + 500);
    EXPECT_EQ(flash->outlineOpacity(), 0.0);
    EXPECT_FALSE(flash->isHighlighted());
    at(2000);
    EXPECT_EQ(flash->outlineOpacity(), 0.0);
    EXPECT_EQ(main.pendingTimers(), 0u);
}

TEST_F(AttentionFlash, ADestroyedRowLeavesItsPendingStepsHarmless) {
    auto* flash = WorkbenchAttentionFlash::install(row, main, clock, 0);
    flash->setToken(1);
    delete row;
    row = nullptr;
    // Runs the clock past the last step at 380 ms while the row is gone. The flash pointer must
    // not be used after the delete, so the executor alone is checked.
    at(1000);
    EXPECT_EQ(main.pendingTimers(), 0u);
}

} // namespace
} // namespace LQBatchRename
