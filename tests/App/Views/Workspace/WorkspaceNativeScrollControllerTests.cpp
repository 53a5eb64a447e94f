/*
 * Drives the native scroll controller over real Qt scroll areas while a manual executor holds the
 * clock, so retries fire when a test advances the time. Tests install a widget from inside the
 * scrolled document, in list mode (true) or table mode (false), move the bar or change the
 * document height, and compare the bar, the offsets reported to the host and the recorded
 * diagnostics. Those with a window driver check that a live scroll holds the row window until it
 * ends. Records gather over a whole test, so some tests clear them before the step they look at.
 */
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"

#include "App/Views/Workspace/WorkspaceLeadingScrollOffset.h"
#include "App/Views/Workspace/WorkspaceListViewportAnchor.h"
#include "App/Views/Workspace/WorkspaceListWindowing.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using Event = WorkspaceViewportDiagnosticEventV1;
using Result = WorkspaceViewportDiagnosticResultV1;

// A shown 400 × 300 scroll area over a widget document 600 wide, with a probe inside the document;
// the controller records its diagnostics instead of logging them.
class WorkspaceNativeScrollControllerTest : public ::testing::Test {
protected:
    WorkspaceNativeScrollControllerTest() {
        area.setFrameShape(QFrame::NoFrame);
        // With a resizable widget the area would fit the document to its viewport, and the heights
        // the tests set would not last.
        area.setWidgetResizable(false);
        document = new QWidget;
        document->resize(600, 2000);
        // The area takes ownership of the document, and the probe goes with the document as its
        // child, so neither is deleted by hand.
        area.setWidget(document);
        probe = new QWidget(document);
        area.resize(400, 300);
        area.show();
        controller.setDiagnosticSink([this](const WorkspaceViewportDiagnosticSnapshotV1& s) { records.push_back(s); });
    }

    void setDocumentHeight(int height) {
        document->resize(document->width(), height);
        // Lets posted events run, so that the scroll range and the controller's answer to the new
        // height are in place before a test looks at them.
        QCoreApplication::processEvents();
    }
    QScrollBar& bar() { return *area.verticalScrollBar(); }
    // Tests compare with this and not with 300, because the document is wider than the area and a
    // horizontal scroll bar may take part of the height.
    int clipHeight() { return area.viewport()->height(); }
    // Keeps the order of recording, so back() is the latest result of that event and size() counts
    // how often it happened since records was last cleared.
    std::vector<Result> resultsOf(Event event) const {
        std::vector<Result> out;
        for (const auto& r : records) {
            if (r.event == event) out.push_back(r.result);
        }
        return out;
    }

    // Initialised before the area, since Qt widgets can't be built without a QApplication.
    QApplication& application = Testing::qtTestApplication();
    Fakes::ManualMainExecutor executor;
    QScrollArea area;
    QWidget* document = nullptr;
    QWidget* probe = nullptr;
    std::vector<WorkspaceViewportDiagnosticSnapshotV1> records;
    // Declared last and so destroyed first, while the executor, the area and the records its sink
    // writes to still exist.
    WorkspaceNativeScrollController controller{executor};
};

TEST_F(WorkspaceNativeScrollControllerTest, FindsTheScrollAreaOnceTheProbeIsPlacedRetryingOnlyOnce) {
    auto* loose = new QWidget;
    // The widget has no parent yet, so there is no scroll area above it to find and the controller
    // has to try again later.
    controller.install(loose, true);
    EXPECT_EQ(controller.scrollView(), nullptr);
    controller.scrollBy(40);
    controller.applyTopPinnedClipOrigin(true);
    EXPECT_EQ(executor.pendingTimers(), 1u); // one retry however often it is asked
    executor.advance(50ms);
    // The first retry fails too, and one new timer takes its place, so the search goes on without
    // piling up.
    EXPECT_EQ(controller.scrollView(), nullptr);
    EXPECT_EQ(executor.pendingTimers(), 1u);

    // Puts the widget inside the scroll area, which the next retry finds; the document also
    // becomes its owner and deletes it.
    loose->setParent(document);
    executor.advance(50ms);
    EXPECT_EQ(controller.scrollView(), &area);
    EXPECT_EQ(controller.viewportGeneration(), 1);
    EXPECT_EQ(executor.pendingTimers(), 0u);
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& r) { return r.event == Event::scrollViewResolved; }),
              1);
    // The request is recorded before the search has succeeded, so the first record shows no scroll
    // view.
    EXPECT_EQ(records.front().event, Event::installRequested);
    EXPECT_FALSE(records.front().scrollViewPresent);
}

TEST_F(WorkspaceNativeScrollControllerTest, ListModeStretchesAShortDocumentAndShowsItFromTheTop) {
    setDocumentHeight(120);
    controller.install(probe, true);
    // A document of 120 is stretched to the height of the viewport, which leaves nothing to scroll
    // and keeps the bar at 0.
    EXPECT_EQ(document->height(), clipHeight());
    EXPECT_EQ(bar().value(), 0);
    EXPECT_NE(WorkspaceListViewportAnchor::topPinningClipView(area), nullptr);
    EXPECT_NE(WorkspaceTracklessScroller::of(bar()), nullptr);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Counts the installs of the clip: 1 after the first install in list mode, still 1 after a
    // repeat, and 0 in table mode.
    EXPECT_EQ(controller.clipRevision(), 1);
    EXPECT_EQ(resultsOf(Event::clipReconciled), std::vector{Result::clipInstalled});

    // Installing again (every update does) changes nothing.
    controller.install(probe, true);
    // Returns false because the clip is already in place, so calling it again has nothing to do.
    EXPECT_FALSE(WorkspaceListViewportAnchor::reconcileTopPinningClipView(area));
    EXPECT_EQ(controller.clipRevision(), 1);
}

TEST_F(WorkspaceNativeScrollControllerTest, InstallingTheClipKeepsTheVisibleOffset) {
    // Scrolled before the install, so that a jump caused by putting in the clip would show.
    bar().setValue(200);
    controller.install(probe, true);
    EXPECT_EQ(controller.clipRevision(), 1);
    EXPECT_EQ(bar().value(), 200);
    EXPECT_EQ(resultsOf(Event::pinEvaluated).back(), Result::longDocument);
}

TEST_F(WorkspaceNativeScrollControllerTest, TableModeNeitherStretchesNorPinsAndKeepsItsScrollBar) {
    setDocumentHeight(120);
    controller.install(probe, false);
    // Asks for a pin outright and lets a whole second pass, so an attempt that came late would be
    // seen as well.
    controller.pinShortDocumentToTopWhenReady();
    executor.advance(1s);
    EXPECT_EQ(document->height(), 120);
    EXPECT_EQ(WorkspaceListViewportAnchor::topPinningClipView(area), nullptr);
    EXPECT_NE(WorkspacePersistentScroller::of(bar()), nullptr);
    EXPECT_EQ(WorkspaceTracklessScroller::of(bar()), nullptr);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(controller.clipRevision(), 0);
}

TEST_F(WorkspaceNativeScrollControllerTest, UserScrollsReachTheHostInSixteenPixelStepsPinsAndRestoresNever) {
    std::vector<double> reported;
    controller.setDocumentOffsetChangeHandler([&reported](double offset) { reported.push_back(offset); });
    controller.install(probe, true);
    // Drops what the install itself may have reported, so the list holds the offsets of the four
    // bar moves below.
    reported.clear();
    for (const int value : {5, 37, 40, 70}) bar().setValue(value);
    // Each bar move reports once, rounded down to a multiple of 16: 5 gives 0, 37 and 40 both give
    // 32, and 70 gives 64.
    EXPECT_EQ(reported, (std::vector<double>{0, 32, 32, 64}));
    EXPECT_EQ(controller.documentOffsetFromTop(), 64);

    reported.clear();
    controller.restoreDocumentOffsetWhenReady(500);
    executor.advance(1s);
    EXPECT_EQ(bar().value(), 500);
    // The bar stands at exactly 500 while the remembered offset is the step below it, 31 × 16 =
    // 496.
    EXPECT_EQ(controller.documentOffsetFromTop(), 496);
    // A restore moves the bar without telling the host, so the host doesn't take it for a scroll
    // by the user.
    EXPECT_TRUE(reported.empty());
    records.clear();
    setDocumentHeight(1000);
    controller.pinShortDocumentToTopWhenReady();
    executor.advance(1s);
    // The document of 1000 is still taller than the viewport, so the pin is turned down and the
    // list keeps its place.
    EXPECT_EQ(resultsOf(Event::pinEvaluated).back(), Result::longDocument);
    setDocumentHeight(200); // a list that became short is shown from its top
    EXPECT_EQ(bar().value(), 0);
    EXPECT_EQ(document->height(), clipHeight());
}

TEST_F(WorkspaceNativeScrollControllerTest, RestoresBeyondTheEndStopAtTheLastReachableOffset) {
    setDocumentHeight(1000);
    controller.install(probe, true);
    controller.restoreDocumentOffsetWhenReady(5000);
    EXPECT_EQ(bar().value(), 0); // attempts run on the executor
    // All five attempts are scheduled at once by the request, before the executor has run any of
    // them.
    EXPECT_EQ(resultsOf(Event::retryScheduled).size(), 5u);
    executor.advance(1s);
    // 5000 lies past the end, so the bar stops at the document height less the viewport height,
    // and the restore counts as finished there.
    EXPECT_EQ(bar().value(), 1000 - clipHeight());
    EXPECT_FALSE(controller.isRestoringOffset());
    EXPECT_EQ(controller.pendingRestoreOffset(), std::nullopt);
}

TEST_F(WorkspaceNativeScrollControllerTest, ARestoreWaitsForRowsStillComingThenLetsTheUserScroll) {
    setDocumentHeight(600);
    // Tells the controller that 2000 is to come while the document has 600, which keeps a restore
    // open when it can't reach its target yet.
    controller.setExpectedMinimumDocumentHeight(2000);
    controller.install(probe, true);
    controller.restoreDocumentOffsetWhenReady(1200);
    executor.advance(100ms);
    EXPECT_EQ(bar().value(), 600 - clipHeight()); // as far as it goes for now
    EXPECT_TRUE(controller.isRestoringOffset());

    setDocumentHeight(2000);
    // The growth of the document is enough to finish the restore, as the executor hasn't moved
    // since the check above.
    EXPECT_EQ(bar().value(), 1200);
    EXPECT_FALSE(controller.isRestoringOffset());

    // The attempts still scheduled leave a finished restore alone.
    bar().setValue(50);
    executor.advance(1s);
    EXPECT_EQ(bar().value(), 50);
}

TEST_F(WorkspaceNativeScrollControllerTest, ARestoreEndedWhileAnAttemptShapesTheScrollBarStaysWhereItEnded) {
    setDocumentHeight(1000);
    controller.install(probe, true);
    // The first attempt shows the scroll bar again; the narrower viewport's bounds change reaches the
    // offset and ends the restore before the attempt itself applies it.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    std::vector<double> reported;
    controller.setDocumentOffsetChangeHandler([&reported](double offset) { reported.push_back(offset); });
    controller.restoreDocumentOffsetWhenReady(200);
    executor.advance(1s);
    EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Without the check that the restore has already ended, the rest of the attempt could move the
    // bar off 200; the remembered step for 200 is 12 × 16 = 192.
    EXPECT_EQ(bar().value(), 200);
    EXPECT_FALSE(controller.isRestoringOffset());
    // Bounds changes after the restore report where the list now is, never the top.
    for (const double offset : reported) EXPECT_EQ(offset, 192);
}

TEST_F(WorkspaceNativeScrollControllerTest, ARestoreThatNeverGetsItsRowsEndsAtTheLastAttempt) {
    setDocumentHeight(600);
    // 5000 never comes, so neither the document height nor the target of 1200 can end this
    // restore, just the last attempt.
    controller.setExpectedMinimumDocumentHeight(5000);
    controller.install(probe, true);
    controller.restoreDocumentOffsetWhenReady(1200);
    // The last attempt falls 600 ms after the request, so the restore must still be open one
    // millisecond earlier.
    executor.advance(599ms);
    EXPECT_TRUE(controller.isRestoringOffset());
    executor.advance(1ms);
    EXPECT_FALSE(controller.isRestoringOffset());
    EXPECT_EQ(bar().value(), 600 - clipHeight());
}

TEST_F(WorkspaceNativeScrollControllerTest, RetriesCarryTheirAttemptAndALaterRequestSupersedesThem) {
    controller.install(probe, true);
    bar().setValue(300);
    records.clear();
    controller.pinShortDocumentToTopWhenReady();
    std::vector<std::int64_t> attempts;
    for (const auto& r : records) attempts.push_back(r.attempt);
    // The request leaves four records numbered 0 to 3 before the executor moves, so a record can
    // be matched to its attempt.
    EXPECT_EQ(attempts, (std::vector<std::int64_t>{0, 1, 2, 3}));
    executor.advance(100ms);
    // Two attempts are due within the first 100 ms; what is left of them is still scheduled when
    // the restore below is requested.
    EXPECT_EQ(resultsOf(Event::retryFired).size(), 2u);
    EXPECT_EQ(resultsOf(Event::pinEvaluated).back(), Result::longDocument);

    controller.restoreDocumentOffsetWhenReady(96); // supersedes the pins still scheduled
    records.clear();
    executor.advance(1s);
    // The pins left over and the restore's own later attempts fire no record either, since both
    // are out of date by then.
    EXPECT_EQ(resultsOf(Event::retryFired).size(), 1u); // the restore's first attempt ends it
    EXPECT_EQ(bar().value(), 96);
}

TEST_F(WorkspaceNativeScrollControllerTest, ScheduledAttemptsOutliveTheControllerHarmlessly) {
    auto owned = std::make_unique<WorkspaceNativeScrollController>(executor);
    owned->install(probe, true);
    owned->restoreDocumentOffsetWhenReady(400);
    owned->pinShortDocumentToTopWhenReady();
    // The executor still holds the attempts of both requests; running them must not touch the
    // destroyed controller, and the bar stays at 0 because none of them restores 400.
    owned.reset();
    executor.advance(1s);
    EXPECT_EQ(bar().value(), 0);
}

TEST_F(WorkspaceNativeScrollControllerTest, LiveScrollsHoldTheWindowUntilTheSliderIsReleased) {
    auto driver = std::make_shared<WorkspaceListWindowDriver>(executor);
    driver->setRowCount(50);
    // 50 rows of 40 make 2000, the height of the document, so bar values and row positions agree.
    driver->setRowHeight(40);
    driver->setViewportHeight(clipHeight());
    driver->refresh(true, 0);
    // Kept from before the scroll, to tell whether the window has moved.
    const auto start = driver->window();
    controller.setWindowDriver(driver);
    controller.install(probe, false);

    // Emits the signal directly in place of a mouse press, which is enough to begin a live scroll.
    Q_EMIT bar().sliderPressed();
    bar().setValue(1600);
    EXPECT_TRUE(driver->isLiveScrolling());
    // During the live scroll the rows stay as they were while the offset follows the bar; 1600 is
    // a multiple of 16, so rounding to steps doesn't change it.
    EXPECT_EQ(driver->window(), start);
    EXPECT_EQ(driver->documentOffsetFromTop(), 1600);

    Q_EMIT bar().sliderReleased();
    EXPECT_FALSE(driver->isLiveScrolling());
    // The release makes the window catch up with the offset 1600, so its end moves past that of
    // the first window.
    EXPECT_GT(driver->window().endIndex, start.endIndex);
}

TEST_F(WorkspaceNativeScrollControllerTest, TrackpadScrollPhasesAndWindowActivationSettleTheWindow) {
    auto driver = std::make_shared<WorkspaceListWindowDriver>(executor);
    driver->setRowCount(50);
    driver->setRowHeight(40);
    driver->setViewportHeight(clipHeight());
    driver->refresh(true, 0);
    const auto start = driver->window();
    controller.setWindowDriver(driver);
    controller.install(probe, true);
    const auto wheel = [this](Qt::ScrollPhase phase) {
        QWheelEvent event(QPointF(10, 10), area.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(0, -40),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, phase, false);
        // Sent to the viewport, where Qt delivers wheel events, and handled before the call
        // returns.
        QCoreApplication::sendEvent(area.viewport(), &event);
    };
    wheel(Qt::ScrollBegin);
    EXPECT_TRUE(driver->isLiveScrolling());
    // Sets the place outright, so the test doesn't depend on how far the wheel event itself
    // scrolled.
    bar().setValue(1600);
    EXPECT_EQ(driver->window(), start);
    wheel(Qt::ScrollEnd);
    EXPECT_FALSE(driver->isLiveScrolling());
    EXPECT_GT(driver->window().endIndex, start.endIndex);

    // This second scroll gets no ScrollEnd; activating the window has to end it, or the row window
    // would stay held for good.
    wheel(Qt::ScrollBegin);
    bar().setValue(0);
    EXPECT_TRUE(driver->isLiveScrolling());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(area.window(), &activate);
    EXPECT_FALSE(driver->isLiveScrolling());
    // The bar went back to 0 during the scroll, so the settled window begins at the first row
    // again.
    EXPECT_EQ(driver->window().startIndex, 0u);
}

TEST_F(WorkspaceNativeScrollControllerTest, ActivatingTheWindowTheListWasPlacedInLaterSettlesTheWindow) {
    auto driver = std::make_shared<WorkspaceListWindowDriver>(executor);
    driver->setRowCount(50);
    driver->setRowHeight(40);
    driver->setViewportHeight(300);
    controller.setWindowDriver(driver);
    QWidget window;
    auto* list = new QListView; // built before it is placed, as the table is
    QStandardItemModel model(50, 1);
    list->setModel(&model);
    controller.install(list->viewport(), false);
    // The install came first, when the list was its own window, so the controller has to follow
    // the list into the new window to see its activation.
    list->setParent(&window);
    window.show();
    // Set on the driver directly, so that the activation is the one thing left that can end the
    // live scroll.
    driver->setLiveScrolling(true);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_FALSE(driver->isLiveScrolling());
}

TEST_F(WorkspaceNativeScrollControllerTest, OnlyLiveScrollsOfThisListOrOneSharingItsDocumentCount) {
    QStandardItemModel model(3, 1);
    QStandardItemModel otherModel(3, 1);
    QWidget window;
    auto* held = new QListView(&window);
    auto* sharing = new QListView(&window);
    auto* unrelated = new QListView(&window);
    // Sits inside the viewport of the held list and has no model, so it counts by its place and
    // not by a shared model.
    auto* nested = new QListView(held->viewport());
    held->setModel(&model);
    // The same model makes two views count as one document, so a scroll of either concerns the
    // controller; unrelated has a model of its own.
    sharing->setModel(&model);
    unrelated->setModel(&otherModel);
    controller.install(held->viewport(), false);
    ASSERT_EQ(controller.scrollView(), held);
    EXPECT_TRUE(controller.isRelevantLiveScroll(held));
    EXPECT_TRUE(controller.isRelevantLiveScroll(held->verticalScrollBar()));
    EXPECT_TRUE(controller.isRelevantLiveScroll(sharing->verticalScrollBar()));
    EXPECT_TRUE(controller.isRelevantLiveScroll(nested));
    EXPECT_FALSE(controller.isRelevantLiveScroll(unrelated));
    EXPECT_FALSE(controller.isRelevantLiveScroll(&window));
}

TEST_F(WorkspaceNativeScrollControllerTest, PublishesTheViewportHeightAndTheHorizontalOffset) {
    document->resize(1000, 2000);
    controller.install(probe, false);
    // The spies start after the install, so its first measurement isn't counted and one resize
    // gives exactly one signal.
    QSignalSpy heights(&controller, &WorkspaceNativeScrollController::measuredClipHeightChanged);
    QSignalSpy leading(&controller.leadingOffset(), &WorkspaceLeadingScrollOffset::valueChanged);
    EXPECT_EQ(controller.measuredClipHeight(), clipHeight());
    area.resize(400, 260);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.measuredClipHeight(), area.viewport()->height());
    EXPECT_LT(controller.measuredClipHeight(), 260) << "the document is wider: the sideways bar shows";
    EXPECT_EQ(heights.count(), 1);
    area.horizontalScrollBar()->setValue(120);
    EXPECT_EQ(controller.leadingOffset().value(), 120);
    EXPECT_EQ(leading.count(), 1);
}

TEST_F(WorkspaceNativeScrollControllerTest, MapsGlobalPointsToTheDocumentAndTheViewportEdges) {
    controller.install(probe, false);
    bar().setValue(200);
    const QWidget& viewport = *area.viewport();
    // 10 below the top of the viewport plus the 200 scrolled away makes 210 in the document.
    EXPECT_EQ(controller.documentYFromTop(viewport.mapToGlobal(QPoint(10, 10))), 210);
    // With a band of 24, a point at 10 lies in the top band, one at 150 in neither, and one 5
    // above the lower edge in the bottom band.
    EXPECT_EQ(controller.viewportEdgeFlags(viewport.mapToGlobal(QPoint(10, 10)), 24),
              (WorkspaceViewportEdgeFlags{true, false}));
    EXPECT_EQ(controller.viewportEdgeFlags(viewport.mapToGlobal(QPoint(10, 150)), 24),
              (WorkspaceViewportEdgeFlags{false, false}));
    EXPECT_EQ(controller.viewportEdgeFlags(viewport.mapToGlobal(QPoint(10, clipHeight() - 5)), 24),
              (WorkspaceViewportEdgeFlags{false, true}));
    // Returns whether the bar moved: from 200 it stops at 0 and counts as moved, while a further
    // step up from 0 does not.
    EXPECT_TRUE(controller.scrollBy(-500));
    EXPECT_EQ(bar().value(), 0);
    EXPECT_FALSE(controller.scrollBy(-10));

    // Never installed, so there is no viewport to map to, and the calls answer with nullopt, no
    // flags and false.
    WorkspaceNativeScrollController unplaced{executor};
    EXPECT_EQ(unplaced.documentYFromTop(QPoint(0, 0)), std::nullopt);
    EXPECT_EQ(unplaced.viewportEdgeFlags(QPoint(0, 0), 24), WorkspaceViewportEdgeFlags{});
    EXPECT_FALSE(unplaced.scrollBy(10));
}

// The list's scroll bars draw no groove: the trackless one only its knob, the persistent one its
// knob and arrows, so the track shows the list's own background where the style draws a groove.
// Screenshots go to the build folder.
TEST_F(WorkspaceNativeScrollControllerTest, ScrollBarsDrawNoGroove) {
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    struct Look {
        // Starts true; a single pixel in the scanned part of the track that differs from the
        // background turns it false.
        bool trackIsBackground = true;
        QColor knob;
        QColor background;
    };
    const auto look = [this](const QString& name) {
        QCoreApplication::processEvents();
        const QImage image = area.grab().toImage();
        image.save(Testing::screenshotPath(name));
        const QScrollBar& scrollBar = bar();
        const QRect rect(scrollBar.mapTo(&area, QPoint(0, 0)), scrollBar.size());
        Look result;
        // Taken 4 px left of the bar, inside the list, at half its height.
        result.background = image.pixelColor(rect.left() - 4, rect.center().y());
        // Below the knob (the list is scrolled to its top) and clear of the arrow at the bottom.
        for (int y = rect.top() + rect.height() / 2; y < rect.bottom() - 30; ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                if (image.pixelColor(x, y) != result.background) result.trackIsBackground = false;
            }
        }
        // 24 px below the top of the bar on its centre line, where the knob lies while the list is
        // at its top.
        result.knob = image.pixelColor(rect.center().x(), rect.top() + 24);
        return result;
    };
    // Grabbed before the first install, while the bar is still the one the style draws.
    const Look stock = look(QStringLiteral("scroll-bar-stock.png"));
    controller.install(probe, true);
    const Look trackless = look(QStringLiteral("scroll-bar-trackless.png"));
    controller.install(probe, false);
    const Look persistent = look(QStringLiteral("scroll-bar-persistent.png"));
    // If the style drew no groove of its own, the two checks below would hold without the
    // controller doing anything.
    EXPECT_FALSE(stock.trackIsBackground);
    EXPECT_TRUE(trackless.trackIsBackground);
    EXPECT_TRUE(persistent.trackIsBackground);
    EXPECT_NE(trackless.knob, trackless.background);
}

} // namespace
} // namespace LQBatchRename
