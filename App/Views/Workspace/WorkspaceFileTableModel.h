#pragma once

#include "App/Views/Workspace/WorkspaceCharacterWrap.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceObservation.h"
#include "App/Workspace/WorkspaceFeature.h"
#include "App/Workspace/WorkspaceListLayout.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

class WorkspaceFileManagerRevealing;
class WorkspaceFileRow;
class WorkspaceFileTableModel;
class WorkspaceListPart;
class WorkspaceNoticesPart;
class WorkspacePreviewPart;
class WorkspaceWorkbenchState;

// What the table shows and what its rows' actions reach: the workbench's rows, feature and busy
// state; the list part (removal, reordering); the preview part (names typed by hand, the rows on
// screen); the notices part (the file-name notice). Each must outlive the model.
struct WorkspaceFileTableSources {
    WorkspaceWorkbenchState& workbench;
    WorkspaceListPart& list;
    WorkspacePreviewPart& preview;
    WorkspaceNoticesPart& notices;
};

// What a row's cell may do, bound to one row id. Each action reads the row by its id when it runs,
// so an action kept across a move, an append or a removal acts on the row it was made for, and does
// nothing (false for those with a result) once that row or the model is gone.
struct WorkspaceFileRowActions {
    std::function<void()> remove;
    std::function<void()> reveal;
    // Commits a hand-typed base name; a refused name shows the file-name notice and answers false.
    std::function<bool(const std::string& baseName)> commitBaseName;
    // The text being typed, keystroke by keystroke, and its withdrawal (Escape, the edit dropped).
    std::function<void(const std::string& baseName)> notePendingBaseName;
    std::function<void()> discardPendingBaseName;
    // An empty base name was committed: the rules name the row again; true when done.
    std::function<bool()> restoreOriginalName;
    // A keystroke the file-name rules refused: shows the file-name notice.
    std::function<void()> invalidKeystroke;
};

// The task list's table model over the workbench's rows, one column per list column of the
// feature's list kind (column 0 is the grip). Every feature and every row count use it.
//
// Row changes reach the view as narrowly as they can: an insertion, a removal or one row moved to
// another place (found by its id) use the matching insert, remove and move signals, so the scroll
// position and an open editor survive; any other new order is a reset; changed contents with the
// same ids are `dataChanged`. Row heights live in a store keyed by row id, fed by each change the
// view model publishes; the model says which rows' heights the view has to apply
// (`rowHeightsChanged`). Creation lists have one fixed row height (the first row's).
class WorkspaceFileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Roles besides Qt::DisplayRole (a column's text) and WorkspaceTaskListView::rowIDRole (QString).
    enum Role : int {
        // The status column's short text, the long text (tooltip and accessibility text, with the
        // error code where the list shows it) and the asset name of its icon (empty for none).
        statusTextRole = Qt::UserRole + 20,
        statusTooltipRole,
        statusIconRole,
        // bool: the new name was typed by hand.
        manualOverrideRole,
        // bool: the row's reveal button shows, and whether reveal and remove are enabled.
        revealVisibleRole,
        revealEnabledRole,
        removeEnabledRole,
        // bool: the name can be edited in place now (rename lists, not busy).
        editableRole,
        // The list's row identifier, the same on every row ("workspace-virtualized-row", for
        // creation lists "creation-row"). Qt::AccessibleTextRole answers the row's spoken summary.
        accessibilityIdentifierRole,
    };

    explicit WorkspaceFileTableModel(WorkspaceFileTableSources sources, QObject* parent = nullptr);
    ~WorkspaceFileTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    const WorkspaceFileTableSources& sources() const;
    // Typed access for the row delegate. `row` is null for an index outside the list.
    const WorkspaceFileRow* row(int index) const;
    WorkspaceListKind listKind() const;
    WorkspaceFeature feature() const;
    const std::vector<WorkspaceListColumn>& columns() const { return m_columns; }
    // The list column shown in model column `section` (sort for a section outside the columns).
    WorkspaceListColumn column(int section) const;
    bool isBusy() const;
    bool isManualOverride(int index) const;
    // The model row of a row id, or -1.
    int rowOf(const std::string& rowID) const;

    // The actions of the row `rowID` (see WorkspaceFileRowActions).
    WorkspaceFileRowActions actions(const std::string& rowID);
    WorkspaceFileRowActions actions(const QModelIndex& index);
    // Where reveal goes (nothing happens without one).
    void setItemRevealing(std::shared_ptr<WorkspaceFileManagerRevealing> revealing);

    // The width the rows are laid out for (the viewport's width less the scroll bar) and the font
    // their text is measured with; the same layout measures nothing. A new layout measures the rows
    // on screen at once (from `firstRow` on, until they fill twice `viewportHeight`) and reports
    // them; the other rows are measured a chunk per turn of the event loop and reported together
    // when all are done. Without a viewport height every row is measured at once.
    void setRowLayout(double tableWidth, const WorkspaceMeasuringFont& font, int firstRow = 0, int viewportHeight = 0);
    // Where the view shows the list: its first row on screen and its viewport height. Passes over
    // many rows (a new layout, new contents of most rows of a long list) measure these rows first.
    void setVisibleRows(int firstRow, int viewportHeight);
    // Rows of a new layout or of new contents are still being measured.
    bool isSettling() const;
    // Measures the rows still waiting for the current layout now.
    void settleRowHeights();
    // Lists longer than this, and changes of more rows than this, are measured over several turns.
    static constexpr std::size_t settleChunkRows = 4096;
    // How long one turn of such a pass measures rows.
    static constexpr std::chrono::microseconds settleStepBudget{6000};
    // Rows added at the end of the list have their ids copied this many per turn of the event loop.
    static constexpr std::size_t idsCopiedPerTurn = 16384;
    double tableWidth() const;
    // The least row height of the current kind under the measuring font (whole pixels, at least 1).
    double minimumRowHeight() const;
    // The height of row `index` in whole pixels (the least height for a row not measured yet).
    int rowHeight(int index) const;
    // The height a row gets before it is measured: the least height, or the creation lists' one height.
    int defaultRowHeight() const;
    // Every row's height at once, in row order.
    std::vector<int> rowHeights() const;

    // Reorder drops: only the private row type, never while busy, and only a row id of this list.
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    // Moves the dragged row in front of row `row` (after the last one when `row` is outside the list)
    // through the view model; the new order comes back as a move.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

Q_SIGNALS:
    // Rows whose heights the view has to apply (ascending; every row after a reset or a new layout).
    void rowHeightsChanged(const QList<int>& rows);
    // The list kind (and with it the columns) changed; the model was reset.
    void listKindChanged();

private:
    void applyRowsChange(const WorkspaceRowsChange& change);
    // Re-measures the creation lists' one height; true when every row was reported.
    bool applyCreationHeight(bool force);
    void remeasure();
    // Starts a pass measuring rows [first, first + count) (every row for a new layout): the rows on
    // screen now and the others on later turns; false when there is no viewport to start from or
    // the list is short (the caller measures at once then).
    bool beginSettling(std::size_t first, std::size_t count, bool newLayout);
    // Measures the rows on screen that the pass under way has not measured yet, and reports them.
    void measureVisibleRows();
    // Takes a change of the list into the pass under way; false when it cannot.
    bool joinSettling(const WorkspaceRowsChange& change, bool applied);
    // One turn of the pass (a few milliseconds of rows unless `bounded` is off).
    void settleStep(std::uint64_t generation, bool bounded = true);
    // Reports the rows a store update changed.
    void applyStoreUpdate(const std::vector<std::size_t>& changedRows);
    // Drops a layout pass under way; true when there was one.
    bool cancelSettling();
    void applyFeature();
    void applyBusy();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<WorkspaceListColumn> m_columns;
};

} // namespace LQBatchRename
