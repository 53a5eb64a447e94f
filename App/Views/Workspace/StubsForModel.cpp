// Stand-in for the file table model until its owner's implementation is merged.
#include "App/Views/Workspace/WorkspaceFileTableModel.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/WorkspaceFileRow.h"

namespace LQBatchRename {

// Presents the view model's rows as a Qt table without copying them: rowCount, row and data read
// the live list at each call. The column list is cached, and the observer set up in the
// constructor renews it and turns view model changes into dataChanged signals or resets. actions
// hands out callbacks bound to a row's id, so they do not depend on its position. The view model
// is held by a plain pointer and has to outlive this object.
struct WorkspaceFileTableModel::Impl {
    MainWorkspaceViewModel* viewModel = nullptr;
    WorkspaceObservationToken token;
    double tableWidth = 0;
};

WorkspaceFileTableModel::WorkspaceFileTableModel(MainWorkspaceViewModel& viewModel, QObject* parent)
    : QAbstractTableModel(parent), m_impl(std::make_unique<Impl>()) {
    m_impl->viewModel = &viewModel;
    // listKind reads through m_impl->viewModel, so the pointer has to be set first.
    m_columns = LQBatchRename::columns(listKind());
    // The observer captures this; its token sits in m_impl and is therefore destroyed along with
    // the model.
    m_impl->token = viewModel.observe([this](const WorkspacePropertyChange& change) {
        // Reacts to the finished change alone, because views answer these signals by reading the
        // rows again.
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (change.property == WorkspacePublishedProperty::rows &&
            change.rows.kind == WorkspaceRowsChange::Kind::updated) {
            // Both ends are inclusive, hence the minus one: first 3 with count 2 covers rows 3 and
            // 4.
            Q_EMIT dataChanged(index(static_cast<int>(change.rows.first), 0),
                               index(static_cast<int>(change.rows.first + change.rows.count) - 1, columnCount() - 1));
            return;
        }
        if (change.property == WorkspacePublishedProperty::rows ||
            change.property == WorkspacePublishedProperty::selectedFeature) {
            // Other row changes may alter the number of rows, and a new feature may bring other
            // columns, so views have to drop their indexes; m_columns is swapped inside the reset.
            beginResetModel();
            m_columns = LQBatchRename::columns(listKind());
            endResetModel();
        } else {
            Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        }
    });
}

WorkspaceFileTableModel::~WorkspaceFileTableModel() = default;

MainWorkspaceViewModel& WorkspaceFileTableModel::viewModel() const { return *m_impl->viewModel; }

// A valid parent has no children, as Qt expects of a table; columnCount keeps the same rule.
int WorkspaceFileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_impl->viewModel->rows().size());
}
int WorkspaceFileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}
QVariant WorkspaceFileTableModel::data(const QModelIndex& index, int role) const {
    const WorkspaceFileRow* r = row(index.row());
    if (!r) return {};
    // Gives views the id that actions and rowOf work with, since a row number can shift.
    if (role == WorkspaceTaskListView::rowIDRole) return QString::fromStdString(r->id());
    if (role == Qt::DisplayRole) return QString::fromStdString(r->originalName);
    return {};
}
QVariant WorkspaceFileTableModel::headerData(int, Qt::Orientation, int) const { return {}; }
Qt::ItemFlags WorkspaceFileTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags result = Qt::ItemIsEnabled;
    const WorkspaceFileRow* r = row(index.row());
    // Repeats the conditions of WorkspaceNameEditSession::mayBegin and adds the column, so the two
    // have to change together.
    if (r && column(index.column()) == WorkspaceListColumn::newName && listKind() == WorkspaceListKind::rename &&
        !isBusy() && r->status.kind != WorkspaceRowStatus::Case::executing) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}
// The pointer leads into the view model's own list, so use it at once and do not keep it across a
// change. An index out of range gives null, which callers have to test.
const WorkspaceFileRow* WorkspaceFileTableModel::row(int index) const {
    const auto& rows = m_impl->viewModel->rows();
    return index >= 0 && index < static_cast<int>(rows.size()) ? &rows[static_cast<std::size_t>(index)] : nullptr;
}
WorkspaceListKind WorkspaceFileTableModel::listKind() const {
    return LQBatchRename::listKind(m_impl->viewModel->selectedFeature());
}
WorkspaceFeature WorkspaceFileTableModel::feature() const { return m_impl->viewModel->selectedFeature(); }
// A section out of range falls back to the sort column, which flags does not treat as editable.
WorkspaceListColumn WorkspaceFileTableModel::column(int section) const {
    return section >= 0 && section < static_cast<int>(m_columns.size()) ? m_columns[static_cast<std::size_t>(section)]
                                                                        : WorkspaceListColumn::sort;
}
bool WorkspaceFileTableModel::isBusy() const { return m_impl->viewModel->isBusy(); }
bool WorkspaceFileTableModel::isManualOverride(int index) const {
    const WorkspaceFileRow* r = row(index);
    return r && m_impl->viewModel->manualPreviewName(r->id()).has_value();
}
// A linear search by id; -1 means that the row is gone.
int WorkspaceFileTableModel::rowOf(const std::string& rowID) const {
    const auto& rows = m_impl->viewModel->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].id() == rowID) return static_cast<int>(i);
    }
    return -1;
}
// Each callback that reaches the view model tests self first, so one kept by an editor after the
// model's end does nothing or returns false. The plain vm pointer is used only after that test,
// which relies on the view model outliving this one.
WorkspaceFileRowActions WorkspaceFileTableModel::actions(const std::string& rowID) {
    QPointer<WorkspaceFileTableModel> self(this);
    MainWorkspaceViewModel* vm = m_impl->viewModel;
    WorkspaceFileRowActions result;
    result.remove = [self, vm, rowID] { if (self) vm->remove(rowID); };
    result.reveal = [] {};
    result.commitBaseName = [self, vm, rowID](const std::string& base) {
        return self && vm->updateManualPreviewBaseName(rowID, base);
    };
    result.notePendingBaseName = [self, vm, rowID](const std::string& base) {
        if (self) vm->notePendingManualPreviewBaseName(rowID, base);
    };
    result.discardPendingBaseName = [self, vm, rowID] { if (self) vm->discardPendingManualPreviewBaseName(rowID); };
    result.restoreOriginalName = [self, vm, rowID] { return self && vm->restoreOriginalPreviewName(rowID); };
    result.invalidKeystroke = [self, vm] { if (self) vm->reportFilenameValidationNotice(); };
    return result;
}
// An index without a row yields empty callbacks, so callers have to test each one before calling
// it.
WorkspaceFileRowActions WorkspaceFileTableModel::actions(const QModelIndex& index) {
    const WorkspaceFileRow* r = row(index.row());
    return r ? actions(r->id()) : WorkspaceFileRowActions{};
}
void WorkspaceFileTableModel::setItemRevealing(std::shared_ptr<WorkspaceItemRevealing>) {}
void WorkspaceFileTableModel::setRowLayout(double tableWidth, const WorkspaceMeasuringFont&, int, int) {
    m_impl->tableWidth = tableWidth;
}
void WorkspaceFileTableModel::setVisibleRows(int, int) {}
bool WorkspaceFileTableModel::isSettling() const { return false; }
void WorkspaceFileTableModel::settleRowHeights() {}
double WorkspaceFileTableModel::tableWidth() const { return m_impl->tableWidth; }
// rowHeight and rowHeights return this same 62; a change has to reach all three.
double WorkspaceFileTableModel::minimumRowHeight() const { return 62; }
int WorkspaceFileTableModel::rowHeight(int) const { return 62; }
std::vector<int> WorkspaceFileTableModel::rowHeights() const { return std::vector<int>(rowCount(), 62); }
Qt::DropActions WorkspaceFileTableModel::supportedDropActions() const { return Qt::MoveAction; }
Qt::DropActions WorkspaceFileTableModel::supportedDragActions() const { return Qt::MoveAction; }
QStringList WorkspaceFileTableModel::mimeTypes() const { return {}; }
// Given null, QAbstractItemView starts no drag.
QMimeData* WorkspaceFileTableModel::mimeData(const QModelIndexList&) const { return nullptr; }
bool WorkspaceFileTableModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const {
    return false;
}
bool WorkspaceFileTableModel::dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) {
    return false;
}

} // namespace LQBatchRename
#include "moc_WorkspaceFileTableModel.cpp"
