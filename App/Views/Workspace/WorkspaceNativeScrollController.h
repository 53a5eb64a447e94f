#pragma once

#include "App/Views/Workspace/WorkspaceNativeScrollGeometry.h"
#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QPoint;
class QWidget;

namespace LQBatchRename {

class MainExecutor;
class WorkspaceLeadingScrollOffset;
class WorkspaceListWindowDriver;

// The bridge between the task list and the scroll area that shows it. A probe widget inside the
// list's document is handed to `install`; the controller finds the scroll area above it, and from
// then on remembers the offset from the document's top (in 16-px steps), publishes the viewport's
// height and horizontal offset, keeps a short document at the top, restores offsets across
// rebuilds, tells a window driver about offsets and live scrolling, and shapes the scroll bars.
// Two modes, chosen at each install: list mode (short documents pinned to the top through a
// top-pinning clip, trackless scroll bar) and table mode (no clip, no pin, persistent scroll bar).
// Every step is recorded through the viewport diagnostics. Main thread only; retries run on the
// main executor and do nothing once the controller is gone or a newer request superseded them.
class WorkspaceNativeScrollController : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceNativeScrollController(MainExecutor& mainExecutor, QObject* parent = nullptr);
    ~WorkspaceNativeScrollController() override;

    // Records the probe and the mode, resolves the scroll area, installs the clip (list mode),
    // observes, prepares the scroll bars, then (list mode) applies a pending restore or pins a
    // short document.
    void install(QWidget* probe, bool allowsShortDocumentPin);
    // Restores `offset` (from the top) in five attempts at 0, 60, 180, 350 and 600 ms; the last one
    // ends the restore wherever the document then allows. A later restore supersedes this one and
    // any pending pin.
    void restoreDocumentOffsetWhenReady(double offset);
    // Pins a short document to the top in four attempts at 0, 60, 180 and 350 ms (list mode; a table
    // only prepares its scroll bar).
    void pinShortDocumentToTopWhenReady();
    // Moves the document by `delta` px (positive: down), clamped to the document; whether it moved.
    bool scrollBy(double delta);
    // Whether a global point lies within `band` of the viewport's top or bottom edge.
    WorkspaceViewportEdgeFlags viewportEdgeFlags(const QPoint& globalPoint, double band) const;
    // A global point's distance from the document's top; none without a scroll area or document.
    std::optional<double> documentYFromTop(const QPoint& globalPoint) const;

    // The last viewport height above 1 px (published on changes over 0.5 px).
    double measuredClipHeight() const { return m_measuredClipHeight; }
    // The remembered offset from the document's top, in 16-px steps.
    double documentOffsetFromTop() const { return m_documentOffsetFromTop; }
    // The document height the list expects to reach; a pin or restore waits for it.
    double expectedMinimumDocumentHeight() const { return m_expectedMinimumDocumentHeight; }
    void setExpectedMinimumDocumentHeight(double height) { m_expectedMinimumDocumentHeight = height; }
    WorkspaceLeadingScrollOffset& leadingOffset() const { return *m_leadingOffset; }
    // Told of offsets the user scrolled to (never of pins or restores).
    void setDocumentOffsetChangeHandler(std::function<void(double)> handler);
    // The window driver told of offsets and live scrolling; held weakly.
    void setWindowDriver(std::weak_ptr<WorkspaceListWindowDriver> driver);
    // Where records go (the viewport log unless replaced).
    void setDiagnosticSink(std::function<void(const WorkspaceViewportDiagnosticSnapshotV1&)> sink);

    QAbstractScrollArea* scrollView() const;
    bool allowsShortDocumentPin() const { return m_allowsShortDocumentPin; }
    std::int64_t viewportGeneration() const { return m_viewportGeneration; }
    std::int64_t clipRevision() const { return m_clipRevision; }
    bool isRestoringOffset() const { return m_isRestoringOffset; }
    std::optional<double> pendingRestoreOffset() const { return m_pendingRestoreOffset; }

    // The steps, callable on their own.
    void resolveScrollView();
    bool installTopPinningClipViewIfNeeded();
    void observeClipView();
    void observeLiveScroll();
    // Whether a live scroll of `source` (a scroll area or a widget inside one) concerns this list:
    // the same scroll area, one with the same document, or one inside the other.
    bool isRelevantLiveScroll(const QObject* source) const;
    void prepareScrollers();
    void rememberDocumentOffset();
    void rememberDocumentOffsetFromTop(double offset, bool notifyHost);
    void rememberMeasuredClipHeight(double height);
    void applyPendingRestoreOffset(bool finish);
    void finishRestore(double applied);
    void applyTopPinnedClipOrigin(bool onlyIfShort);

Q_SIGNALS:
    void measuredClipHeightChanged(double height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Geometry;
    QAbstractScrollArea* area() const;
    std::optional<Geometry> geometry() const;
    void record(WorkspaceViewportDiagnosticEventV1 event, WorkspaceViewportDiagnosticResultV1 result,
                std::int64_t attempt = -1, bool onlyIfShort = false, std::optional<double> targetY = std::nullopt);
    void boundsChanged();
    void setClipOriginY(double y);
    void tellDriverOffset();
    void liveScrollStarted();
    void liveScrollEnded();

    MainExecutor& m_mainExecutor;
    // Held as a widget and cast on each use: a scroll area being destroyed is no longer one.
    QPointer<QWidget> m_scrollView;
    QPointer<QWidget> m_probeView;
    bool m_retryScheduled = false;
    std::vector<QMetaObject::Connection> m_boundsConnections;
    std::vector<QMetaObject::Connection> m_liveScrollConnections;
    QPointer<QObject> m_liveScrollViewport;
    bool m_isPinningShortDocument = false;
    std::int64_t m_viewportGeneration = 0;
    std::int64_t m_clipRevision = 0;
    double m_expectedMinimumDocumentHeight = 0;
    double m_measuredClipHeight = 0;
    double m_documentOffsetFromTop = 0;
    std::weak_ptr<WorkspaceListWindowDriver> m_windowDriver;
    std::function<void(double)> m_onDocumentOffsetChange;
    WorkspaceLeadingScrollOffset* m_leadingOffset;
    std::optional<double> m_pendingRestoreOffset;
    bool m_isRestoringOffset = false;
    std::uint64_t m_restoreGeneration = 0;
    std::uint64_t m_pinGeneration = 0;
    bool m_allowsShortDocumentPin = true;
    std::function<void(const WorkspaceViewportDiagnosticSnapshotV1&)> m_diagnosticSink;
    // Deferred work holds this weakly and does nothing once the controller is gone.
    std::shared_ptr<WorkspaceNativeScrollController*> m_self;
};

} // namespace LQBatchRename
