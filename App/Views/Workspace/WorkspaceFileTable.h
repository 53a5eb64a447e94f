#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QFont;

namespace LQBatchRename {

class WorkspaceFileTableModel;
class WorkspaceTaskListView;

// Puts the file table together on the task list's view: the model, the row delegate and the column
// header, and keeps the view's row heights in line with the model at the header's table width. Heights reach
// the vertical header without a relayout per row, a long list in slices over several turns (rows on
// screen first); the layout width follows the viewport. Owned by the view (a child QObject).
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
    // Applies the model's heights of `rows` (every row when empty) to the vertical header. Every
    // row's height goes in for the rows on screen at once, for the others in slices of
    // `heightSliceRows` rows over later turns of the event loop.
    void applyRowHeights(const QList<int>& rows);
    static constexpr int heightSliceRows = 16384;
    // True while slices of every row's height are still to go in.
    bool isApplyingHeights() const;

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
    // Applies the next slice of every row's height and posts the one after it.
    void applyHeightSlice();
    // The view takes the geometry the new heights give.
    void heightsApplied();
    // Tells the list's scroll controller the least height the rows make: every row at the model's
    // default height (after every change of the rows or of that height).
    void noteExpectedDocumentHeight();

    // The view owns this binder, so it outlives it.
    WorkspaceTaskListView* m_view = nullptr;
    QObject* m_viewport = nullptr;
    QPointer<WorkspaceFileTableModel> m_model;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace LQBatchRename
