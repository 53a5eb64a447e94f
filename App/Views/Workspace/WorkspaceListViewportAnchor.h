#pragma once

#include <QObject>
#include <QRectF>

#include <optional>

class QAbstractScrollArea;
class QScrollBar;

namespace LQBatchRename {

// Keeps a scroll area's document shorter than its viewport at the viewport's top (stretched to its
// height when the document is a widget) and shown from its left edge when narrower. Lives as a
// child of the scroll area, filtering its viewport's resizes and following its scroll bars.
class WorkspaceTopPinningClipView : public QObject {
    Q_OBJECT
public:
    WorkspaceTopPinningClipView(QAbstractScrollArea& scrollArea, bool preservesFlipped);

    bool preservesFlipped() const { return m_preservesFlipped; }
    bool isFlipped() const { return m_preservesFlipped; }
    // Applies the constraint to the scroll area now.
    void constrain();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea& m_scrollArea;
    bool m_preservesFlipped;
    bool m_constraining = false;
};

// The list's vertical scroll bars draw no track. The trackless one draws its knob alone (a rounded
// bar in the theme's muted ink); the persistent one draws the style's knob and arrows without the
// groove. Both stay shown while the list can scroll. Each is a child of its scroll bar that paints it.
class WorkspaceTracklessScroller : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceTracklessScroller(QScrollBar& bar);
    static WorkspaceTracklessScroller* of(const QScrollBar& bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar& m_bar;
};

class WorkspacePersistentScroller : public QObject {
    Q_OBJECT
public:
    explicit WorkspacePersistentScroller(QScrollBar& bar);
    static WorkspacePersistentScroller* of(const QScrollBar& bar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QScrollBar& m_bar;
};

namespace WorkspaceListViewportAnchor {
// Gives the scroll area a top-pinning clip; true when it added one (false when it already had one).
bool reconcileTopPinningClipView(QAbstractScrollArea& scrollArea);
WorkspaceTopPinningClipView* topPinningClipView(const QAbstractScrollArea& scrollArea);
// The scrolled document in viewport coordinates: a scroll area's widget, an item view's rows (once
// it has a model) or the range its scroll bars span; none when there is no document.
std::optional<QRectF> documentFrame(const QAbstractScrollArea& scrollArea);
// Makes a widget document `height` tall (item views size their rows themselves: nothing happens).
void setDocumentHeight(QAbstractScrollArea& scrollArea, double height);
} // namespace WorkspaceListViewportAnchor

} // namespace LQBatchRename
