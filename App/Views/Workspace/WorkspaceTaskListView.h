#pragma once

#include "App/Views/Workspace/WorkspaceListDragTypes.h"

#include <QPoint>
#include <QRect>
#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QDrag;

namespace LQBatchRename {

class MainExecutor;
class WorkspaceListPart;
class WorkspaceNativeScrollController;
class WorkspaceWorkbenchState;

// The task list's table: the seam the list model and row delegate plug into. It carries what the
// list area promises on top of a plain table:
// - extra scroll range below the last row (the largest rename row plus 110 px) once the rows
//   overflow, so that the last row can be scrolled clear of the processing bar;
// - row reordering by drag: targeting from indexAt/visualRect, the insertion line, edge
//   auto-scroll (28 px every 120 ms), drops beyond the visible rows and on the end of the list;
// - its scroll controller (table mode), which remembers, restores and reports the offset;
// - the layout diagnostics line of the list area;
// - a short pressed highlight of the row under a press (the delegate paints it), committing an
//   open name edit on a press outside its editor, and clearing that transient decoration when the
//   list scrolls or a row drag starts or ends.
// A press on the grip column moved 3 px starts the list's own drag (only the private row type and
// a drag image; the stock item drag would delete the selected rows on a move).
// Row ids come from the model under `rowIDRole`; moves go through the list part's moveRow. Of the
// workbench it reads the rows, the feature and the busy state, and hears the feature and the home
// screen (either ends a drag).
// Everything runs on the main thread; timers go through the injected executor.
class WorkspaceTaskListView : public QTableView {
    Q_OBJECT
public:
    // The model role that carries a row's id (a QString).
    static constexpr int rowIDRole = Qt::UserRole + 1;

    WorkspaceTaskListView(WorkspaceWorkbenchState& workbench, WorkspaceListPart& list, MainExecutor& executor,
                          QWidget* parent = nullptr);
    ~WorkspaceTaskListView() override;

    // Drag state (empty when idle).
    std::optional<std::string> draggedRowID() const;
    std::optional<std::string> dropTargetID() const;
    std::optional<WorkspaceDropInsertionAnchor> dropAnchor() const;
    bool isAutoScrolling() const;
    std::optional<WorkspaceAutoScrollDirection> autoScrollBlockedDirection() const;

    // A row's reorder handle starts a drag (the delegate calls this; a press in the first column,
    // the handle column, moved 3 px does it too), reports each pointer position in global coordinates, and the release.
    void beginRowDrag(const std::string& rowID);
    void handleReorderMoved(const QPoint& globalPoint, const std::string& sourceID);
    void handleReorderEnded(const QPoint& globalPoint);
    // Ends a drag without a move (the drag left the window, the feature changed).
    void cancelRowDrag();
    // A drag session of this list is running (its drag image is under the pointer).
    bool isRowDragSessionActive() const;

    // How the platform drag of a row runs: it returns once the drag is over, with the drop action
    // and where the pointer was released (global). Tests replace it to script a drag.
    struct RowDragOutcome {
        Qt::DropAction action = Qt::IgnoreAction;
        QPoint globalEndPoint;
    };
    using RowDragRunner = std::function<RowDragOutcome(QDrag&)>;
    void setRowDragRunner(RowDragRunner runner);
    // Where the pointer is now (global); read by the 80-ms location pulse of a running drag.
    void setCursorPositionSource(std::function<QPoint()> source);

    // The row showing the pressed highlight (until the mouse goes up or 120 ms have passed).
    std::optional<std::string> transientlyPressedRowID() const;
    bool isRowTransientlyPressed(int row) const;
    void setTransientRowPressed(int row);
    void clearTransientRowPress();
    // Clears the pressed row and the drop line, and tells the delegate to drop hover chrome and
    // stray name selections (transientInteractionChromeCleared).
    void clearTransientInteractionChrome();

    // The open name edit of the row delegate, as the list sees it. `editor` answers the open
    // editor widget (null while none); `commit` commits the typed name and closes the editor,
    // false when the name was refused and the editor stays open.
    struct OpenNameEdit {
        std::function<QWidget*()> editor;
        std::function<bool()> commit;
    };
    void setOpenNameEdit(OpenNameEdit edit);
    // A press at `globalPoint` outside the open editor commits the edit; a refused commit gives
    // the editor its focus back on the next turn. True when an edit was committed.
    bool commitActiveNewNameEditIfNeeded(const QPoint& globalPoint);

    // This list's reorder over another widget of the list area (the processing bar floating over
    // the list's bottom), as `receiver` got it: targeted and dropped as over the list at that
    // point. False, the event untouched, for any other drag. The widget reports the drag leaving.
    bool takeReorderDrag(QDropEvent& event, const QWidget& receiver);
    void reorderDragLeftListArea();

    // The row boundary the drop line marks (0 … row count), none while hidden.
    std::optional<int> indicatedRow() const;
    void stopAutoScroll();

    // The processing bar's rectangle in global coordinates (an empty rectangle when there is none);
    // a dragged row held over it scrolls down and targets the end of the list.
    void setProcessingBarGlobalRect(const QRect& rect);

    // Extra scroll range below the last row, in pixels (0 while the rows fit the viewport).
    int overflowTailHeight() const;

    // The scroll controller's, for the list's callers (see WorkspaceNativeScrollController):
    // scrolling by `delta` px, restoring an offset once the range reaches it, the short-document
    // pin, the remembered offset (16-px steps, tail range included) and the handler told of the
    // offsets the user scrolled to (never of restores).
    bool scrollBy(double delta);
    void restoreDocumentOffsetWhenReady(double offset);
    void pinShortDocumentToTopWhenReady();
    double documentOffsetFromTop() const;
    void setDocumentOffsetChangeHandler(std::function<void(double)> handler);

    // The scroll controller installed on this table (table mode): offset memory and restores,
    // viewport height, horizontal offset, live scrolling and the always-shown scroll bar.
    WorkspaceNativeScrollController& scrollController() const;

    // Raising the token makes the next complete layout emit its diagnostics line again.
    void setViewportResetToken(int token);
    // The last diagnostics line emitted (empty before the first).
    const std::string& lastLayoutDiagnosticLine() const;

Q_SIGNALS:
    // A reorder drag was released where nothing takes the drop; the drag state is already cleared.
    void rowDragEndedWithoutDrop();
    // Hover chrome and stray text selections of the rows are to be cleared (scroll, drag start
    // or end).
    void transientInteractionChromeCleared();

public Q_SLOTS:
    // The editing-did-end notice: commits the open name edit wherever the press was.
    void commitOpenNameEdit();

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
