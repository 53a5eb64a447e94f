#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QFont;

namespace LQBatchRename {

class WorkspaceFileTableModel;
class WorkspaceItemRevealing;
class WorkspaceTaskListView;

// Puts the file table together on the task list's view: the model, the row delegate and the column
// header, and keeps the view's row heights in line with the model at the header's table width. Heights reach
// the vertical header in one pass (a list of 100,000 rows is applied at once, not row by row with a
// relayout each); the layout width follows the viewport. Owned by the view (a child QObject).
class WorkspaceFileTable : public QObject {
    Q_OBJECT
public:
    WorkspaceFileTable(WorkspaceTaskListView& view, WorkspaceFileTableModel& model);
    ~WorkspaceFileTable() override;

    WorkspaceTaskListView& view() const { return *m_view; }
    WorkspaceFileTableModel& model() const { return *m_model; }

    // Measures the rows for the viewport's current width and the view's font (the binder does this
    // on every resize and font change).
    void relayout();
    // Applies the model's heights of `rows` (every row when empty) to the vertical header.
    void applyRowHeights(const QList<int>& rows);

    // The font the rows are measured and drawn with (the design families at the body pixel size)
    // and its measuring form; the generation changes when the application's fonts change.
    static QFont bodyFont();
    static WorkspaceMeasuringFont measuringFont(const QFont& font);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The width the rows and columns are laid out at: the viewport's, never below the kind's least.
    int layoutWidth() const;
    // Gives rows not yet measured the model's default height; true when it changed (which resizes
    // every row of the header).
    bool syncDefaultRowHeight();

    // The view owns this binder, so it outlives it.
    WorkspaceTaskListView* m_view = nullptr;
    QObject* m_viewport = nullptr;
    QPointer<WorkspaceFileTableModel> m_model;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
