/*
 * Checks which card a load watch chooses as virtual time passes, and the rectangle computed for
 * each card. The watch starts out loading with a 60-second deadline on the executor; a finished
 * load, a failure or a retry moves it between loading, page and loadFailed, and a callback counts
 * the changes. The frame cases are plain arithmetic and need no watch.
 */
#include "UtilityPackage/Utility/Shell/UtilityWebOverlayLoadWatch.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

namespace Utility {
namespace {

using LQBatchRename::Fakes::ManualMainExecutor;
using namespace std::chrono_literals;
using Card = UtilityWebOverlayCard;

// The executor is declared before the watch, so it is destroyed after it. The callback captures
// `this`, so a Watched has to stay where it was built.
struct Watched {
    ManualMainExecutor executor;
    int changes = 0;
    std::unique_ptr<UtilityWebOverlayLoadWatch> watch =
        std::make_unique<UtilityWebOverlayLoadWatch>(executor, [this] { ++changes; });
};

TEST(UtilityWebOverlayLoadWatch, APageThatNeverFinishesTurnsIntoTheErrorCardAfterSixtySeconds) {
    Watched w;
    EXPECT_EQ(w.watch->card(), Card::loading);
    w.executor.advance(59999ms);
    EXPECT_EQ(w.watch->card(), Card::loading);
    w.executor.advance(1ms);
    EXPECT_EQ(w.watch->card(), Card::loadFailed);
    EXPECT_EQ(w.changes, 1);

    // Retrying starts a full new deadline; the page then loads in time and the deadline is void.
    w.watch->retry();
    EXPECT_EQ(w.watch->card(), Card::loading);
    w.executor.advance(30s);
    w.watch->pageLoadedChanged(true);
    // Now 90 s after the retry, so the 60 s deadline would have fired if the finished load had not
    // voided it.
    w.executor.advance(60s);
    EXPECT_EQ(w.watch->card(), Card::page);
}

TEST(UtilityWebOverlayLoadWatch, AFailedLoadShowsTheErrorCardAtOnceAndStaysUntilRetried) {
    Watched w;
    w.watch->pageLoadedChanged(false);
    w.watch->loadFailed();
    EXPECT_EQ(w.watch->card(), Card::loadFailed);
    w.watch->pageLoadedChanged(false); // the presentation is written again: still failed
    w.executor.advance(120s);
    EXPECT_EQ(w.watch->card(), Card::loadFailed);
    // One change in all: neither the early pageLoadedChanged(false) while loading nor the one
    // after the failure is reported.
    EXPECT_EQ(w.changes, 1);
}

TEST(UtilityWebOverlayLoadWatch, ANewLoadAfterThePageShowedGetsItsOwnDeadline) {
    Watched w;
    w.executor.advance(50s);
    w.watch->pageLoadedChanged(true);
    w.watch->loadFailed(); // a failing sub-load of a shown page changes nothing
    EXPECT_EQ(w.watch->card(), Card::page);
    w.watch->pageLoadedChanged(false); // the page navigates within the presentation
    EXPECT_EQ(w.watch->card(), Card::loading);
    // 109 s since the start but 59 s into the new load, one second short of its deadline.
    w.executor.advance(59s); // the first deadline (due at 60 s) is long void
    EXPECT_EQ(w.watch->card(), Card::loading);
    w.executor.advance(1s);
    EXPECT_EQ(w.watch->card(), Card::loadFailed);
}

TEST(UtilityWebOverlayLoadWatch, ADeadlineAfterTheWatchIsGoneDoesNothing) {
    Watched w;
    w.watch.reset();
    w.executor.advance(61s);
    EXPECT_EQ(w.changes, 0);
}

TEST(UtilityWebOverlayFrame, CardsAreSquareAndPagesStayInsideTheArea) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Card card;
        std::optional<UtilitySize> preferred;
        UtilitySize area;
        UtilityRect expected;
    };
    // A 130 by 130 card in 800 by 600 starts at ((800 - 130) / 2, (600 - 130) / 2) = (335, 235).
    // Sizes are cut to the area, and a width that is not a number counts as 0, which puts x at
    // 400.
    const Case cases[] = {
        {"loading ignores the preferred size", Card::loading, UtilitySize{400, 300}, {800, 600}, {335, 235, 130, 130}},
        {"error card", Card::loadFailed, std::nullopt, {800, 600}, {335, 235, 130, 130}},
        {"page at its size", Card::page, UtilitySize{400, 300}, {800, 600}, {200, 150, 400, 300}},
        {"page without a size fills the area", Card::page, std::nullopt, {800, 600}, {0, 0, 800, 600}},
        {"page larger than the window", Card::page, UtilitySize{1200, 900}, {800, 600}, {0, 0, 800, 600}},
        {"card in a tiny window", Card::loading, std::nullopt, {100, 60}, {0, 0, 100, 60}},
        {"not a number", Card::page, UtilitySize{nan, 300}, {800, 600}, {400, 150, 0, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(webOverlayFrame(c.card, c.preferred, c.area), c.expected);
    }
}

} // namespace
} // namespace Utility
