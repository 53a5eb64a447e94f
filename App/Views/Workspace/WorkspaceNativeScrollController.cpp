/*
 * Follows the scroll area above a probe widget and keeps its vertical offset remembered, restored
 * or pinned to the top. Scroll bar signals and viewport resizes meet in boundsChanged, which
 * either pushes a pending restore forward or remembers the offset and pins a short document again.
 * Restores and pins are also tried by delayed tasks, which carry a generation number so that
 * superseded ones do nothing. Moving the scroll bar triggers the same signals, so the restoring
 * and pinning flags must be up during such moves; they stop nested pins and keep the host from
 * taking them for user scrolling.
 */
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"

#include "App/Views/Workspace/WorkspaceLeadingScrollOffset.h"
#include "App/Views/Workspace/WorkspaceListViewportAnchor.h"
#include "App/Views/Workspace/WorkspaceListWindowing.h"
#include "App/Workspace/Logger.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace LQBatchRename {

namespace {

using Event = WorkspaceViewportDiagnosticEventV1;
constexpr std::chrono::milliseconds resolveRetryDelay{16};
using Result = WorkspaceViewportDiagnosticResultV1;
namespace Geo = WorkspaceNativeScrollGeometry;

WorkspaceLayoutRect layoutRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

// The scroll area a widget belongs to: itself when it is one, else the nearest one above it.
QAbstractScrollArea* enclosingScrollArea(const QObject* object) {
    // A null object or one that is not a widget fails the first cast, so the loop is skipped and
    // the result is null.
    for (auto* widget = qobject_cast<const QWidget*>(object); widget; widget = widget->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(const_cast<QWidget*>(widget))) return area;
    }
    return nullptr;
}

// Two plain scroll areas match on their content widget and two item views on their model. A mixed
// pair, or a missing widget or model, does not match.
bool sameDocument(const QAbstractScrollArea& a, const QAbstractScrollArea& b) {
    const auto* scrollA = qobject_cast<const QScrollArea*>(&a);
    const auto* scrollB = qobject_cast<const QScrollArea*>(&b);
    if (scrollA && scrollB) return scrollA->widget() && scrollA->widget() == scrollB->widget();
    const auto* itemsA = qobject_cast<const QAbstractItemView*>(&a);
    const auto* itemsB = qobject_cast<const QAbstractItemView*>(&b);
    if (itemsA && itemsB) return itemsA->model() && itemsA->model() == itemsB->model();
    return false;
}

// The room between the scroll area's contents and its viewport, apart from the scroll bars.
WorkspaceViewportInsets viewportInsets(const QAbstractScrollArea& area) {
    const QRect contents = area.contentsRect();
    const QRect viewport = area.viewport()->geometry();
    const QScrollBar* vertical = area.verticalScrollBar();
    const QScrollBar* horizontal = area.horizontalScrollBar();
    // QRect's right() and bottom() both name the last pixel inside, so their difference is the
    // real gap. Contents ending at 399, a viewport ending at 385 and a visible 14-px bar leave 0.
    const int right = contents.right() - viewport.right() - (vertical->isVisible() ? vertical->width() : 0);
    const int bottom = contents.bottom() - viewport.bottom() - (horizontal->isVisible() ? horizontal->height() : 0);
    // The order is top, left, bottom, right. The far edges are floored at 0, since taking off a
    // bar's width can push the gap below it.
    return {static_cast<double>(viewport.top() - contents.top()),
            static_cast<double>(viewport.left() - contents.left()), static_cast<double>(std::max(bottom, 0)),
            static_cast<double>(std::max(right, 0))};
}

} // namespace

// The scroll area's state at one moment, in its viewport's (top-down) terms.
struct WorkspaceNativeScrollController::Geometry {
    QAbstractScrollArea* area = nullptr;
    // Empty when the area shows no document. documentHeight() then reads 0, so code that must tell
    // a missing document from an empty one tests this field first.
    std::optional<QRectF> document; // in viewport coordinates
    double clipWidth = 0;
    double clipHeight = 0;
    double originX = 0;
    double originY = 0;
    double documentHeight() const { return document ? document->height() : 0; }
};

// m_self owns a small heap cell that holds the this pointer, not the controller itself. The cell
// dies with the controller, so the weak copies captured by delayed tasks can no longer be locked.
WorkspaceNativeScrollController::WorkspaceNativeScrollController(MainExecutor& mainExecutor, QObject* parent)
    : QObject(parent), m_mainExecutor(mainExecutor), m_leadingOffset(new WorkspaceLeadingScrollOffset(this)),
      m_self(std::make_shared<WorkspaceNativeScrollController*>(this)) {}

// Detaches while the members still exist. The QObject base would drop the connections too, but
// only after the members used by the handlers had been destroyed.
WorkspaceNativeScrollController::~WorkspaceNativeScrollController() {
    for (const auto& connection : m_boundsConnections) disconnect(connection);
    for (const auto& connection : m_liveScrollConnections) disconnect(connection);
    if (m_liveScrollViewport) m_liveScrollViewport->removeEventFilter(this);
    if (m_scrollView) m_scrollView->removeEventFilter(this);
}

QAbstractScrollArea* WorkspaceNativeScrollController::area() const {
    return qobject_cast<QAbstractScrollArea*>(m_scrollView.data());
}

QAbstractScrollArea* WorkspaceNativeScrollController::scrollView() const { return area(); }

void WorkspaceNativeScrollController::setDocumentOffsetChangeHandler(std::function<void(double)> handler) {
    m_onDocumentOffsetChange = std::move(handler);
}

void WorkspaceNativeScrollController::setWindowDriver(std::weak_ptr<WorkspaceListWindowDriver> driver) {
    m_windowDriver = std::move(driver);
}

void WorkspaceNativeScrollController::setDiagnosticSink(
    std::function<void(const WorkspaceViewportDiagnosticSnapshotV1&)> sink) {
    m_diagnosticSink = std::move(sink);
}

// Reads everything afresh on each call and caches nothing. A snapshot is out of date once the bar
// moves or the document is resized, so callers that change either must ask again before relying on
// it.
std::optional<WorkspaceNativeScrollController::Geometry> WorkspaceNativeScrollController::geometry() const {
    if (!area()) return std::nullopt;
    Geometry geometry;
    geometry.area = area();
    geometry.document = WorkspaceListViewportAnchor::documentFrame(*geometry.area);
    const QWidget* viewport = geometry.area->viewport();
    geometry.clipWidth = viewport->width();
    geometry.clipHeight = viewport->height();
    geometry.originX = geometry.area->horizontalScrollBar()->value();
    geometry.originY = geometry.area->verticalScrollBar()->value();
    return geometry;
}

void WorkspaceNativeScrollController::record(Event event, Result result, std::int64_t attempt, bool onlyIfShort,
                                             std::optional<double> targetY) {
    // Building a snapshot reads the whole geometry, and this runs on nearly every step, so the
    // work is skipped when no sink is set and the debug log is off.
    if (!m_diagnosticSink && !WorkspaceViewportDiagnosticsV1::logger().isEnabled(LogLevel::debug)) return;
    WorkspaceViewportDiagnosticSnapshotV1 snapshot;
    snapshot.event = event;
    snapshot.result = result;
    snapshot.viewportGeneration = m_viewportGeneration;
    snapshot.clipRevision = m_clipRevision;
    snapshot.attempt = attempt;
    snapshot.expectedDocumentHeight = m_expectedMinimumDocumentHeight;
    snapshot.onlyIfShort = onlyIfShort;
    snapshot.pinTargetY = targetY;
    if (const auto g = geometry()) {
        snapshot.scrollViewPresent = true;
        snapshot.documentViewPresent = g->document.has_value();
        snapshot.clipIsTopPinning = WorkspaceListViewportAnchor::topPinningClipView(*g->area) != nullptr;
        snapshot.clipFlipped = true;
        snapshot.clipFrame = layoutRect(QRectF(g->area->viewport()->geometry()));
        snapshot.clipBounds = {g->originX, g->originY, g->clipWidth, g->clipHeight};
        // With the vertical origin at 120, a document frame at viewport y -120 is recorded at y 0.
        if (g->document) {
            // In the document's own terms, as the clip bounds are.
            snapshot.documentFrame = layoutRect(g->document->translated(g->originX, g->originY));
        }
        snapshot.contentInsets = viewportInsets(*g->area);
    }
    if (m_diagnosticSink) {
        m_diagnosticSink(snapshot);
    } else {
        WorkspaceViewportDiagnosticsV1::emit(snapshot);
    }
}

void WorkspaceNativeScrollController::install(QWidget* probe, bool allowsShortDocumentPin) {
    // Stored before anything else, because the steps below branch on the mode.
    m_allowsShortDocumentPin = allowsShortDocumentPin;
    m_probeView = probe;
    record(Event::installRequested, Result::none);
    resolveScrollView();
    // resolveScrollView runs these same steps when it meets a different scroll area, but returns
    // early for the one already held. Repeating them here covers a reinstall into the same area,
    // perhaps in the other mode.
    if (m_allowsShortDocumentPin) installTopPinningClipViewIfNeeded();
    observeClipView();
    observeLiveScroll();
    prepareScrollers();
    // Table mode stops here; a restore still pending is carried on by its delayed attempts and by
    // bounds changes.
    if (!m_allowsShortDocumentPin) return;
    if (m_isRestoringOffset) {
        applyPendingRestoreOffset(false);
    } else {
        applyTopPinnedClipOrigin(true);
    }
}

// Does nothing without a probe. A different scroll area raises the viewport generation and gets
// clip, observers and scroll bars set up anew; the same one only has its viewport height measured
// again.
void WorkspaceNativeScrollController::resolveScrollView() {
    if (!m_probeView) return;
    if (QAbstractScrollArea* found = enclosingScrollArea(m_probeView.data())) {
        const bool same = found == m_scrollView.data();
        // Stored before the setup calls below, which come back into this method. They must find
        // the area already held and leave at the early return, or the calls would recurse without
        // end.
        m_scrollView = found;
        rememberMeasuredClipHeight(found->viewport()->height());
        if (same) return;
        ++m_viewportGeneration;
        record(Event::scrollViewResolved, Result::none);
        installTopPinningClipViewIfNeeded();
        observeClipView();
        observeLiveScroll();
        prepareScrollers();
        return;
    }
    // Many steps call in here, so the flag keeps each of them from queueing a retry of its own.
    if (m_retryScheduled) return;
    m_retryScheduled = true;
    std::weak_ptr<WorkspaceNativeScrollController*> weak = m_self;
    QPointer<QWidget> probe = m_probeView;
    // Once per frame rather than once per event-loop pass: a probe that is never placed in a scroll
    // area must not keep the main thread spinning.
    m_mainExecutor.postAfter(resolveRetryDelay, [weak, probe] {
        const auto self = weak.lock();
        if (!self) return;
        WorkspaceNativeScrollController& controller = **self;
        if (!probe || probe != controller.m_probeView) return;
        controller.m_retryScheduled = false;
        controller.resolveScrollView();
    });
}

// True only when this very call installed the clip. False covers table mode, no scroll area, a
// clip already in place and a reconcile that changed nothing.
bool WorkspaceNativeScrollController::installTopPinningClipViewIfNeeded() {
    if (!m_allowsShortDocumentPin) return false;
    resolveScrollView();
    if (!area()) {
        record(Event::clipReplacementDetected, Result::scrollViewMissing);
        return false;
    }
    // Also the way out when resolveScrollView above has just met a new area, since its nested call
    // has then installed the clip already.
    if (WorkspaceListViewportAnchor::topPinningClipView(*area())) return false;
    record(Event::clipReplacementDetected, Result::none);
    if (!WorkspaceListViewportAnchor::reconcileTopPinningClipView(*area())) return false;
    ++m_clipRevision;
    // observeClipView looks the viewport up again, so the event filter ends up on whichever
    // viewport the area has after the reconcile.
    observeClipView();
    record(Event::clipReconciled, Result::clipInstalled);
    return true;
}

// Drops the old connections and the old filter before adding new ones, so repeated calls leave a
// single set and one boundsChanged per signal.
void WorkspaceNativeScrollController::observeClipView() {
    for (const auto& connection : m_boundsConnections) disconnect(connection);
    m_boundsConnections.clear();
    if (m_liveScrollViewport) m_liveScrollViewport->removeEventFilter(this);
    m_liveScrollViewport = nullptr;
    if (!area()) return;
    QScrollBar* vertical = area()->verticalScrollBar();
    QScrollBar* horizontal = area()->horizontalScrollBar();
    m_boundsConnections.push_back(connect(vertical, &QScrollBar::valueChanged, this, [this] { boundsChanged(); }));
    // A document that grows or shrinks changes the range even when the value stays put, and a
    // waiting restore or pin has to hear of it.
    m_boundsConnections.push_back(connect(vertical, &QScrollBar::rangeChanged, this, [this] { boundsChanged(); }));
    m_boundsConnections.push_back(connect(horizontal, &QScrollBar::valueChanged, this, [this] { boundsChanged(); }));
    // The viewport's resizes are bounds changes too; its wheel events start and end live scrolls.
    m_liveScrollViewport = area()->viewport();
    m_liveScrollViewport->installEventFilter(this);
}

void WorkspaceNativeScrollController::boundsChanged() {
    const auto g = geometry();
    if (!g || !g->document) return;
    rememberMeasuredClipHeight(g->clipHeight);
    // A pending restore goes first. Positions seen while it runs are intermediate, and remembering
    // them would replace the offset it is aiming for.
    if (m_isRestoringOffset) {
        applyPendingRestoreOffset(false);
        return;
    }
    rememberDocumentOffset();
    if (Geo::pinsAfterBoundsChange(g->clipHeight, g->documentHeight(), m_expectedMinimumDocumentHeight,
                                   m_allowsShortDocumentPin)) {
        // When the change came from the pin's own move of the bar, m_isPinningShortDocument is up
        // and this call returns at once.
        applyTopPinnedClipOrigin(true);
    }
}

void WorkspaceNativeScrollController::observeLiveScroll() {
    for (const auto& connection : m_liveScrollConnections) disconnect(connection);
    m_liveScrollConnections.clear();
    if (m_scrollView) m_scrollView->removeEventFilter(this);
    if (!area()) return;
    QScrollBar* vertical = area()->verticalScrollBar();
    // The captured bar is also the sender, so the connection ends with it and the pointer is not
    // used afterwards.
    m_liveScrollConnections.push_back(connect(vertical, &QScrollBar::sliderPressed, this, [this, vertical] {
        if (isRelevantLiveScroll(vertical)) liveScrollStarted();
    }));
    m_liveScrollConnections.push_back(connect(vertical, &QScrollBar::sliderReleased, this, [this, vertical] {
        if (isRelevantLiveScroll(vertical)) liveScrollEnded();
    }));
    // A window passes its activation on to its visible widgets: the scroll area hears it wherever
    // it is placed, later included.
    m_scrollView->installEventFilter(this);
}

bool WorkspaceNativeScrollController::isRelevantLiveScroll(const QObject* source) const {
    if (!area()) return false;
    // A scroll bar sits in a container of its scroll area, not under its viewport.
    const QObject* owner = source;
    while (owner && !qobject_cast<const QAbstractScrollArea*>(owner)) owner = owner->parent();
    // The walk above leaves owner null when no scroll area lies over the source; the lookup then
    // gives null as well and the scroll counts as foreign.
    QAbstractScrollArea* other = enclosingScrollArea(owner);
    if (!other) return false;
    QAbstractScrollArea* held = area();
    if (other == held) return true;
    if (sameDocument(*other, *held)) return true;
    return held->isAncestorOf(other) || other->isAncestorOf(held);
}

void WorkspaceNativeScrollController::liveScrollStarted() {
    // Runs for each phased wheel update, not just the first, so the driver may be told the same
    // thing many times in one gesture.
    if (const auto driver = m_windowDriver.lock()) driver->setLiveScrolling(true);
}

void WorkspaceNativeScrollController::liveScrollEnded() {
    // Window activation leads here too, so the driver can be asked to flush without a live scroll
    // having started.
    if (const auto driver = m_windowDriver.lock()) driver->flushSettledWindow();
}

// Only listens. The base implementation returns false, so the watched widgets still receive their
// events.
bool WorkspaceNativeScrollController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_liveScrollViewport.data()) {
        if (event->type() == QEvent::Resize) {
            // The scroll bars follow the resize first; the bounds are read once they have.
            boundsChanged();
        } else if (event->type() == QEvent::Wheel && isRelevantLiveScroll(watched)) {
            const auto* wheel = static_cast<QWheelEvent*>(event);
            switch (wheel->phase()) {
            case Qt::ScrollBegin:
            case Qt::ScrollUpdate:
            case Qt::ScrollMomentum:
                liveScrollStarted();
                break;
            case Qt::ScrollEnd:
                liveScrollEnded();
                break;
            // Devices without scroll phases report no end either. Counting their steps as a start
            // would leave the driver in live scrolling.
            case Qt::NoScrollPhase:
                break;
            }
        }
    } else if (watched == m_scrollView.data() && event->type() == QEvent::WindowActivate) {
        liveScrollEnded();
    }
    return QObject::eventFilter(watched, event);
}

void WorkspaceNativeScrollController::prepareScrollers() {
    resolveScrollView();
    if (!area()) {
        record(Event::scrollersPrepared, Result::scrollViewMissing);
        return;
    }
    Result result = Result::clipPresent;
    // Stays at clipPresent when the clip was put in by the resolve above, because the call here
    // then finds it in place.
    if (m_allowsShortDocumentPin && installTopPinningClipViewIfNeeded()) result = Result::clipInstalled;
    QAbstractScrollArea& area = *this->area();
    // This method runs on every delayed attempt, so the policies are written only when they
    // differ, which spares the area needless layout.
    if (area.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn) area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Sideways only when the document is wider than the viewport.
    if (area.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) area.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QScrollBar& bar = *area.verticalScrollBar();
    if (m_allowsShortDocumentPin) {
        // The two scroller kinds exclude each other, so the other mode's is removed before this
        // mode's is created. Deleting null does nothing, which covers a bar that has none.
        delete WorkspacePersistentScroller::of(bar);
        // The new object is not kept in a member; of(bar) finds it again on later calls, which is
        // what prevents a second one.
        if (!WorkspaceTracklessScroller::of(bar)) new WorkspaceTracklessScroller(bar);
    } else {
        delete WorkspaceTracklessScroller::of(bar);
        if (!WorkspacePersistentScroller::of(bar)) new WorkspacePersistentScroller(bar);
    }
    bar.update();
    record(Event::scrollersPrepared, result);
}

void WorkspaceNativeScrollController::rememberMeasuredClipHeight(double height) {
    // With 600 remembered, 600.4 is ignored while 601 is stored and published. Heights up to 1 are
    // dropped, so a collapsed viewport does not overwrite the last useful value.
    if (height <= 1 || std::abs(height - m_measuredClipHeight) <= 0.5) return;
    m_measuredClipHeight = height;
    // Emitted after the store, so a slot that reads measuredClipHeight() gets the new value.
    Q_EMIT measuredClipHeightChanged(height);
}

void WorkspaceNativeScrollController::rememberDocumentOffset() {
    const auto g = geometry();
    if (!g) return;
    rememberDocumentOffsetFromTop(Geo::offsetFromTop(g->originY, g->clipHeight, g->documentHeight(), true), true);
    // The horizontal offset is passed on as it is, without the coarse steps used for the vertical
    // one.
    if (std::abs(m_leadingOffset->value() - g->originX) >= 0.5) m_leadingOffset->setValue(g->originX);
}

void WorkspaceNativeScrollController::rememberDocumentOffsetFromTop(double offset, bool notifyHost) {
    m_documentOffsetFromTop = Geo::rememberedOffset(m_documentOffsetFromTop, offset);
    tellDriverOffset();
    // The driver above hears of every remembered offset, but the host only of those outside a
    // restore or pin. Without the two flags a programmatic move would reach it as the user's own.
    if (notifyHost && !m_isRestoringOffset && !m_isPinningShortDocument && m_onDocumentOffsetChange) {
        m_onDocumentOffsetChange(m_documentOffsetFromTop);
    }
}

void WorkspaceNativeScrollController::tellDriverOffset() {
    if (const auto driver = m_windowDriver.lock()) driver->noteDocumentOffset(m_documentOffsetFromTop);
}

void WorkspaceNativeScrollController::setClipOriginY(double y) {
    if (!area()) return;
    // The bar limits the value to its range and emits valueChanged before setValue returns.
    // boundsChanged can therefore run inside this call, and state it depends on must be set
    // beforehand.
    area()->verticalScrollBar()->setValue(static_cast<int>(std::lround(y)));
}

void WorkspaceNativeScrollController::applyPendingRestoreOffset(bool finish) {
    // With nothing pending the target becomes 0, which would scroll to the top; the callers here
    // check m_isRestoringOffset first.
    const double target = m_pendingRestoreOffset.value_or(0);
    resolveScrollView();
    if (!area()) {
        // The last attempt has to end the restore even with nothing to scroll, otherwise the flag
        // would stay up and the host would hear of no further offsets.
        if (finish) finishRestore(target);
        return;
    }
    installTopPinningClipViewIfNeeded();
    const auto g = geometry();
    if (!g || !g->document) {
        if (finish) finishRestore(target);
        return;
    }
    rememberMeasuredClipHeight(g->clipHeight);
    const auto step = Geo::restoreStep(target, g->documentHeight(), g->clipHeight, true,
                                       m_expectedMinimumDocumentHeight, finish);
    // This can come back here through boundsChanged, and the nested call may finish the restore.
    // That is why the flag is tested again before finishRestore below.
    if (std::abs(g->originY - step.originY) > 0.5) setClipOriginY(step.originY);
    // Remembers the offset aimed for, not the place reached, so a document that is still too short
    // does not lose it. finishRestore later puts the applied offset in its place.
    m_documentOffsetFromTop = Geo::rememberedOffset(m_documentOffsetFromTop, std::max(target, 0.0));
    tellDriverOffset();
    if (step.applied == 0) m_leadingOffset->setValue(0);
    if (step.finishes && m_isRestoringOffset) finishRestore(step.applied);
}

// Clears the pending state, which also makes the remaining delayed attempts stop at their check.
// The driver is told the final offset, the host is not.
void WorkspaceNativeScrollController::finishRestore(double applied) {
    m_pendingRestoreOffset.reset();
    m_isRestoringOffset = false;
    m_documentOffsetFromTop = Geo::rememberedOffset(m_documentOffsetFromTop, applied);
    tellDriverOffset();
}

void WorkspaceNativeScrollController::applyTopPinnedClipOrigin(bool onlyIfShort) {
    // Moving the bar below leads back here through boundsChanged; the nested call ends at this
    // point.
    if (m_isPinningShortDocument) {
        record(Event::pinEvaluated, Result::reentrantPin);
        return;
    }
    resolveScrollView();
    if (!area()) {
        record(Event::pinEvaluated, Result::scrollViewMissing);
        return;
    }
    installTopPinningClipViewIfNeeded();
    auto g = geometry();
    if (!g || !g->document) {
        record(Event::pinEvaluated, Result::documentMissing);
        return;
    }
    rememberMeasuredClipHeight(g->clipHeight);
    // A value comes back only when the document should get another height. The geometry is read
    // again afterwards, because the pin decision has to see the new height and origin.
    if (const auto stretched = Geo::stretchedDocumentHeight(g->clipHeight, g->documentHeight())) {
        WorkspaceListViewportAnchor::setDocumentHeight(*area(), *stretched);
        g = geometry();
    }
    const auto decision = Geo::pinDecision(g->clipHeight, g->documentHeight(), onlyIfShort,
                                           m_expectedMinimumDocumentHeight, true);
    if (!decision.targetOriginY) {
        record(Event::pinEvaluated, decision.result);
        return;
    }
    // The bar holds whole pixels, so a difference of up to half a pixel counts as being there and
    // causes no further move.
    if (std::abs(g->originY - *decision.targetOriginY) <= 0.5) {
        record(Event::pinEvaluated, Result::alreadyPinned);
        return;
    }
    // The flag stays up across both the move and the remembering. It turns away the nested pin and
    // keeps the host from being told, while the driver still learns the offset.
    m_isPinningShortDocument = true;
    setClipOriginY(*decision.targetOriginY);
    rememberDocumentOffset();
    // The -1 stands in the attempt field for a record that belongs to no numbered retry.
    record(Event::pinApplied, Result::pinApplied, -1, onlyIfShort, decision.targetOriginY);
    m_isPinningShortDocument = false;
}

void WorkspaceNativeScrollController::restoreDocumentOffsetWhenReady(double offset) {
    const std::uint64_t generation = ++m_restoreGeneration;
    // Pins queued earlier carry the old number and drop out when they fire.
    ++m_pinGeneration;
    m_pendingRestoreOffset = std::max(offset, 0.0);
    m_isRestoringOffset = true;
    // Remembered at once, so the driver and readers of documentOffsetFromTop() have the target
    // before any attempt has run.
    m_documentOffsetFromTop = Geo::rememberedOffset(m_documentOffsetFromTop, *m_pendingRestoreOffset);
    tellDriverOffset();
    const auto& delays = Geo::restoreDelays;
    // All attempts are queued here, with their delays counted from this call and not from the
    // attempt before.
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        const auto number = static_cast<std::int64_t>(attempt);
        const bool last = attempt + 1 == delays.size();
        record(Event::retryScheduled, Result::none, number);
        std::weak_ptr<WorkspaceNativeScrollController*> weak = m_self;
        m_mainExecutor.postAfter(delays[attempt], [weak, generation, number, last] {
            const auto self = weak.lock();
            // A restore that already reached its offset is over: a late attempt would scroll the
            // list back to wherever the restore aimed after the user moved it.
            if (!self || (*self)->m_restoreGeneration != generation || !(*self)->m_isRestoringOffset) return;
            WorkspaceNativeScrollController& controller = **self;
            controller.record(Event::retryFired, Result::none, number);
            // The scroll area may have been found or exchanged since the last attempt, so each one
            // resolves and prepares it again.
            controller.prepareScrollers();
            // Shaping the scroll bars can resize the viewport, whose bounds change may have ended
            // the restore already; with nothing pending any more an attempt would scroll to the top.
            if (!controller.m_isRestoringOffset) return;
            controller.applyPendingRestoreOffset(last);
        });
    }
}

void WorkspaceNativeScrollController::pinShortDocumentToTopWhenReady() {
    // Replaces earlier pins only. The restore counter is left alone, so a restore under way keeps
    // its own attempts.
    const std::uint64_t generation = ++m_pinGeneration;
    const auto& delays = Geo::pinDelays;
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        const auto number = static_cast<std::int64_t>(attempt);
        record(Event::retryScheduled, Result::none, number);
        std::weak_ptr<WorkspaceNativeScrollController*> weak = m_self;
        m_mainExecutor.postAfter(delays[attempt], [weak, generation, number] {
            const auto self = weak.lock();
            if (!self || (*self)->m_pinGeneration != generation) return;
            WorkspaceNativeScrollController& controller = **self;
            controller.record(Event::retryFired, Result::none, number);
            controller.prepareScrollers();
            // A table neither stretches nor pins its document.
            if (!controller.m_allowsShortDocumentPin) return;
            if (controller.m_isRestoringOffset) {
                // During a restore the attempt helps that along instead of pinning, which would
                // fight over the position. Passing false leaves the forced ending to the restore's
                // own last attempt.
                controller.applyPendingRestoreOffset(false);
            } else {
                controller.applyTopPinnedClipOrigin(true);
            }
        });
    }
}

bool WorkspaceNativeScrollController::scrollBy(double delta) {
    resolveScrollView();
    const auto g = geometry();
    if (!g) return false;
    QScrollBar* bar = g->area->verticalScrollBar();
    // The bar's maximum is the content height less one viewport, so adding the viewport height
    // gives the full height: a maximum of 1400 and a viewport of 600 make 2000.
    const auto target = Geo::scrollTarget(bar->value(), delta, bar->maximum() + g->clipHeight, g->clipHeight);
    if (!target) return false;
    const int value = static_cast<int>(std::lround(*target));
    // A target of 100.3 with the bar at 100 rounds back to 100, so nothing moves and the caller is
    // told so.
    if (value == bar->value()) return false;
    bar->setValue(value);
    // The bounds observer remembers the offset; without one, remember it here.
    if (m_boundsConnections.empty()) rememberDocumentOffset();
    return true;
}

WorkspaceViewportEdgeFlags WorkspaceNativeScrollController::viewportEdgeFlags(const QPoint& globalPoint,
                                                                              double band) const {
    const auto g = geometry();
    if (!g || !g->area->window()) return {};
    const QPoint point = g->area->viewport()->mapFromGlobal(globalPoint);
    // The point and both edges are shifted by the same origin. With origin 300 and height 600, a
    // point at viewport y 10 becomes 310 between 300 and 900, still 10 from the top edge.
    return Geo::edgeFlags(point.y() + g->originY, g->originY, g->originY + g->clipHeight, band);
}

std::optional<double> WorkspaceNativeScrollController::documentYFromTop(const QPoint& globalPoint) const {
    const auto g = geometry();
    if (!g || !g->area->window() || !g->document) return std::nullopt;
    const QPoint point = g->area->viewport()->mapFromGlobal(globalPoint);
    // A point at viewport y 40 with 300 px of document above the viewport gives 340. The result is
    // not limited to the document, so a point outside it can give a negative value or one beyond
    // its height.
    return point.y() + Geo::offsetFromTop(g->originY, g->clipHeight, g->documentHeight(), true);
}

} // namespace LQBatchRename
