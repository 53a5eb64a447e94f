#pragma once

#include "App/Views/Workspace/WorkspaceListColumns.h"

#include <QHeaderView>

#include <memory>
#include <optional>
#include <vector>

class QTableView;

namespace LQBatchRename {

class WorkspaceListPart;
class WorkspaceWorkbenchState;

// The task list's column header: pinned above the rows and scrolled sideways with them (the
// table's horizontal header). Section sizes come from WorkspaceListColumns at the table width,
// which follows the table's viewport width (never below the kind's least width); titles are the
// columns' titles for the selected feature in the 12 px muted ink on the surface colour, with a
// one-pixel rule above and below, inset by the side margins. Where the feature sorts by name, a
// click anywhere on a name or path title toggles the view model's list sort, and the title shows
// a chevron for its direction (in the ink colour while the list is sorted by it). It hears the list
// part's sort and the workbench's selected feature, and no other change.
class WorkspaceTableHeader : public QHeaderView {
    Q_OBJECT
public:
    WorkspaceTableHeader(WorkspaceListPart& list, WorkspaceWorkbenchState& workbench, QWidget* parent = nullptr);
    ~WorkspaceTableHeader() override;

    // Makes a header the horizontal header of `view` and lays its sections out at the view's
    // viewport width from then on. The view owns it; it shows `list`.
    static WorkspaceTableHeader* install(QTableView& view, WorkspaceListPart& list, WorkspaceWorkbenchState& workbench);

    WorkspaceFeature feature() const;
    WorkspaceListKind listKind() const;
    // The width the columns are laid out at, and the columns themselves.
    int tableWidth() const;
    const std::vector<WorkspaceListColumnSlot>& columnSlots() const;
    // Lays the sections out for a viewport `viewportWidth` wide (install() calls it on every resize
    // of the view's viewport).
    void setViewportWidth(int viewportWidth);
    // The title shown for section `logicalIndex` (none past the kind's columns).
    std::optional<WorkspaceTableHeaderTitle> sectionTitle(int logicalIndex) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    // The columns were laid out afresh: a new table width or a new list kind. Row heights measured
    // at another width are stale.
    void columnLayoutChanged(int tableWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
