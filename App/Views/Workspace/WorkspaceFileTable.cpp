#include "App/Views/Workspace/WorkspaceFileTable.h"

#include "App/Views/Workspace/WorkspaceFileRowDelegate.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceQtMeasuringFont.h"
#include "App/Views/Workspace/WorkspaceTableHeader.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

struct WorkspaceFileTable::Impl {
    bool applying = false;
    // The next row an application of every row's height goes on from on a later turn; -1 when
    // none is under way.
    int nextRow = -1;
    bool slicePosted = false;
};

namespace {

// Sizes go in without a repaint or a relayout per row (each would walk every section).
template <class Apply>
void resizeQuietly(QHeaderView& header, Apply&& apply) {
    const bool updates = header.updatesEnabled();
    header.setUpdatesEnabled(false);
    {
        const QSignalBlocker blocker(&header);
        apply();
    }
    header.setUpdatesEnabled(updates);
}

} // namespace

WorkspaceFileTable::WorkspaceFileTable(WorkspaceTaskListView& view, WorkspaceFileTableModel& model)
    : QObject(&view), m_view(&view), m_model(&model), m_impl(std::make_unique<Impl>()) {
    view.setModel(&model);
    view.setItemDelegate(new WorkspaceFileRowDelegate(model, view));
    view.setFont(bodyFont());
    view.setSelectionMode(QAbstractItemView::NoSelection);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    view.setShowGrid(false);
    view.setWordWrap(false);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only a viewport narrower than the fixed columns scrolls sideways.
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QHeaderView* rows = view.verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    // The column header sizes the sections; rows are measured at the width it lays them out at.
    WorkspaceTableHeader* columns = WorkspaceTableHeader::install(view, model.sources().list, model.sources().workbench);
    connect(columns, &WorkspaceTableHeader::columnLayoutChanged, this, [this] { relayout(); });

    connect(&model, &WorkspaceFileTableModel::rowHeightsChanged, this, &WorkspaceFileTable::applyRowHeights);
    connect(&model, &WorkspaceFileTableModel::listKindChanged, this, [this] { relayout(); });
    // A restore of the list's offset waits until the document is as tall as the rows make it.
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(&model, signal, this, [this] { noteExpectedDocumentHeight(); });
    }
    connect(&model, &QAbstractItemModel::modelReset, this, [this] { noteExpectedDocumentHeight(); });
    connect(view.verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        m_model->setVisibleRows(std::max(m_view->rowAt(0), 0), m_view->viewport()->height());
    });
    m_viewport = view.viewport();
    view.viewport()->installEventFilter(this);
    view.installEventFilter(this);
    relayout();
}

WorkspaceFileTable::~WorkspaceFileTable() = default;

QFont WorkspaceFileTable::bodyFont() { return designFont(WorkspaceTaskListLayout::bodyFontSize); }

WorkspaceMeasuringFont WorkspaceFileTable::measuringFont(const QFont& font) { return workspaceMeasuringFont(font); }

int WorkspaceFileTable::layoutWidth() const {
    return WorkspaceListColumns::tableWidth(m_model->listKind(), std::max(m_view->viewport()->width(), 1));
}

void WorkspaceFileTable::relayout() {
    if (!m_view || !m_model) return;
    // A table not laid out yet (hidden while the list is empty) still has a screen to fill once it
    // shows: at least one row's worth, so that a long list arriving now is measured by a pass over
    // later turns, not all at once. The screen's real height arrives with the viewport's resize.
    const int firstRow = std::max(m_view->rowAt(0), 0);
    const int viewportHeight = std::max(m_view->viewport()->height(), 1);
    m_model->setRowLayout(layoutWidth(), measuringFont(m_view->font()), firstRow, viewportHeight);
    m_model->setVisibleRows(firstRow, viewportHeight);
    if (syncDefaultRowHeight()) applyRowHeights({});
    noteExpectedDocumentHeight();
}

void WorkspaceFileTable::applyRowHeights(const QList<int>& rows) {
    if (!m_view || !m_model) return;
    QHeaderView* header = m_view->verticalHeader();
    const int count = std::min(header->count(), m_model->rowCount());
    // A new default size resizes every row, so every row takes its own height again.
    const bool everyRow = syncDefaultRowHeight() || rows.isEmpty();
    if (everyRow) {
        // The rows on screen first, then the list from its top in slices: a long list is never
        // resized in one turn. A later call starts the slices again from the top.
        const int first = std::clamp(m_view->rowAt(0), 0, std::max(count - 1, 0));
        const int screen = std::max(m_view->viewport()->height(), 1);
        resizeQuietly(*header, [&] {
            int filled = 0;
            for (int row = first; row < count && filled <= screen; ++row) {
                const int height = m_model->rowHeight(row);
                header->resizeSection(row, height);
                filled += height;
            }
        });
        m_impl->nextRow = 0;
        applyHeightSlice();
        return;
    }
    resizeQuietly(*header, [&] {
        for (const int row : rows) {
            if (row >= 0 && row < count) header->resizeSection(row, m_model->rowHeight(row));
        }
    });
    heightsApplied();
}

void WorkspaceFileTable::applyHeightSlice() {
    if (!m_view || !m_model || m_impl->nextRow < 0) return;
    QHeaderView* header = m_view->verticalHeader();
    const int count = std::min(header->count(), m_model->rowCount());
    const int from = std::min(m_impl->nextRow, count);
    const int end = count - from <= heightSliceRows ? count : from + heightSliceRows;
    resizeQuietly(*header, [&] {
        for (int row = from; row < end; ++row) header->resizeSection(row, m_model->rowHeight(row));
    });
    m_impl->nextRow = end < count ? end : -1;
    if (m_impl->nextRow >= 0 && !m_impl->slicePosted) {
        m_impl->slicePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_impl->slicePosted = false;
                applyHeightSlice();
            },
            Qt::QueuedConnection);
    }
    heightsApplied();
}

bool WorkspaceFileTable::isApplyingHeights() const { return m_impl->nextRow >= 0; }

void WorkspaceFileTable::heightsApplied() {
    // The table takes the new geometry once per turn.
    noteExpectedDocumentHeight();
    QMetaObject::invokeMethod(m_view, "updateGeometries");
    m_view->viewport()->update();
}

void WorkspaceFileTable::noteExpectedDocumentHeight() {
    if (!m_view || !m_model) return;
    m_view->scrollController().setExpectedMinimumDocumentHeight(static_cast<double>(m_model->defaultRowHeight()) *
                                                                m_model->rowCount());
}

bool WorkspaceFileTable::syncDefaultRowHeight() {
    QHeaderView* header = m_view->verticalHeader();
    const int height = m_model->defaultRowHeight();
    if (header->defaultSectionSize() == height) return false;
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    {
        const QSignalBlocker blocker(header);
        header->setDefaultSectionSize(height);
    }
    header->setUpdatesEnabled(updates);
    return true;
}

bool WorkspaceFileTable::eventFilter(QObject* watched, QEvent* event) {
    // Only the events that change the layout; nothing else of the view is touched here (events
    // also arrive while the view is being torn down).
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == m_viewport) {
        relayout();
    } else if (watched == static_cast<QObject*>(m_view)) {
        if (type == QEvent::ApplicationFontChange) {
            noteWorkspaceFontsChanged();
            relayout();
        } else if (type == QEvent::FontChange) {
            relayout();
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace LQBatchRename
