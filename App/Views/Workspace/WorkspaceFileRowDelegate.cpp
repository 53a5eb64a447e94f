#include "App/Views/Workspace/WorkspaceFileRowDelegate.h"

#include <QAbstractItemView>

namespace LQBatchRename {

struct WorkspaceFileRowDelegate::Impl {
    WorkspaceFileTableModel* model = nullptr;
    std::optional<std::string> pressedRowID;
    std::optional<std::string> editingRowID;
};

WorkspaceFileRowDelegate::WorkspaceFileRowDelegate(WorkspaceFileTableModel& model, QAbstractItemView& view)
    : QStyledItemDelegate(&view), m_impl(std::make_unique<Impl>()) {
    m_impl->model = &model;
}

WorkspaceFileRowDelegate::~WorkspaceFileRowDelegate() = default;

void WorkspaceFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
}

QSize WorkspaceFileRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QStyledItemDelegate::sizeHint(option, index);
}

QWidget* WorkspaceFileRowDelegate::createEditor(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const {
    return nullptr;
}

void WorkspaceFileRowDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void WorkspaceFileRowDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void WorkspaceFileRowDelegate::updateEditorGeometry(QWidget*, const QStyleOptionViewItem&, const QModelIndex&) const {}

bool WorkspaceFileRowDelegate::editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                                           const QModelIndex&) {
    return false;
}

bool WorkspaceFileRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                         const QStyleOptionViewItem& option, const QModelIndex& index) {
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void WorkspaceFileRowDelegate::setPressedRowID(const std::optional<std::string>& rowID) {
    m_impl->pressedRowID = rowID;
}

std::optional<std::string> WorkspaceFileRowDelegate::pressedRowID() const { return m_impl->pressedRowID; }

void WorkspaceFileRowDelegate::clearTransientInteractionChrome() { m_impl->pressedRowID.reset(); }

std::optional<std::string> WorkspaceFileRowDelegate::editingRowID() const { return m_impl->editingRowID; }

bool WorkspaceFileRowDelegate::commitOpenEdit() { return true; }

void WorkspaceFileRowDelegate::cancelOpenEdit() {}

bool WorkspaceFileRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace LQBatchRename
