#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"

#include "App/Views/Workspace/WorkspaceTaskListView.h"

#include "App/Views/Workspace/WorkspaceLayoutDiagnostics.h"
#include "App/Views/Workspace/WorkspaceListDocumentGeometry.h"
#include "App/Views/Workspace/WorkspaceListOffsetMemory.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"
#include "App/Views/Workspace/WorkspaceReorderController.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

constexpr int insertionLineHeight = 2;
constexpr int insertionLineInset = 20;

// The line height of the 14-px body font, rounded up to a whole pixel.
double bodyLineHeight() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    return std::ceil(QFontMetricsF(font).lineSpacing());
}

WorkspaceLayoutRect layoutRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

} // namespace

struct WorkspaceTaskListView::Impl final : WorkspaceReorderList {
    Impl(WorkspaceTaskListView& view, MainWorkspaceViewModel& viewModel, MainExecutor& executor)
        : view(view), viewModel(viewModel), executor(executor), reorder(*this, executor),
          maximumRenameRowHeight(WorkspaceTaskListLayout::maximumRowHeight(WorkspaceListKind::rename, bodyLineHeight())) {}

    // WorkspaceReorderList over the view model's rows.
    std::size_t rowCount() const override { return viewModel.rows().size(); }
    std::string rowID(std::size_t index) const override { return viewModel.rows().at(index).id(); }
    std::optional<std::size_t> indexOfRow(const std::string& id) const override {
        const auto& rows = viewModel.rows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id() == id; });
        if (found == rows.end()) return std::nullopt;
        return static_cast<std::size_t>(found - rows.begin());
    }
    bool isBusy() const override { return viewModel.isBusy(); }
    void reorderBegan(const std::string& id) override {
        if (const auto index = indexOfRow(id)) viewModel.beginReorder(viewModel.rows()[*index].originalName);
    }
    bool moveRow(const std::string& id, const std::optional<std::string>& before) override {
        return viewModel.moveRow(id, before);
    }
    bool hasScrollView() const override { return true; }
    bool scrollBy(double delta) override { return view.scrollBy(delta); }
    void dragStateChanged() override { placeInsertionLine(); }
    void dragEndedWithoutDrop() override { Q_EMIT view.rowDragEndedWithoutDrop(); }

    // The row under a viewport point and its id (none outside the rows).
    std::optional<std::pair<int, std::string>> rowAt(const QPoint& point) const {
        if (!view.model() || !view.viewport()->rect().contains(point)) return std::nullopt;
        const int row = view.rowAt(point.y());
        if (row < 0) return std::nullopt;
        const QString id = view.model()->index(row, 0).data(rowIDRole).toString();
        if (id.isEmpty()) return std::nullopt;
        return std::pair{row, id.toStdString()};
    }

    int modelRowOf(const std::string& id) const {
        if (!view.model()) return -1;
        const auto index = indexOfRow(id);
        // The model mirrors the view model's order; check the guess, then search.
        if (index && static_cast<int>(*index) < view.model()->rowCount() &&
            view.model()->index(static_cast<int>(*index), 0).data(rowIDRole).toString().toStdString() == id) {
            return static_cast<int>(*index);
        }
        const auto found = view.model()->match(view.model()->index(0, 0), rowIDRole, QString::fromStdString(id), 1,
                                                Qt::MatchExactly);
        return found.isEmpty() ? -1 : found.front().row();
    }

    WorkspaceReorderPointer pointerAt(const QPoint& globalPoint) const {
        const QPoint point = view.viewport()->mapFromGlobal(globalPoint);
        WorkspaceReorderGeometry geometry;
        geometry.pointerY = point.y();
        geometry.viewportHeight = view.viewport()->height();
        if (const auto hit = rowAt(point)) {
            geometry.rowID = hit->second;
            geometry.rowTop = view.rowViewportPosition(hit->first);
            geometry.rowHeight = view.rowHeight(hit->first);
        }
        const double minimum = WorkspaceTaskListLayout::minimumRowHeight(listKind(viewModel.selectedFeature()), lineHeight);
        const int lastRow = view.model() ? view.model()->rowCount() - 1 : -1;
        geometry.bottomZoneHeight = lastRow >= 0 ? view.rowHeight(lastRow) : minimum;
        const int dragged = reorder.draggedRowID() ? modelRowOf(*reorder.draggedRowID()) : -1;
        geometry.previewHeight = dragged >= 0 ? view.rowHeight(dragged) : minimum;
        geometry.overProcessingBar = isRenameFeature(viewModel.selectedFeature()) && !processingBar.isEmpty() &&
                                     processingBar.adjusted(-8, -12, 8, 12).contains(globalPoint);
        return WorkspaceReorderLayout::classify(geometry);
    }

    // Places the insertion line of the current anchor, or hides it.
    void placeInsertionLine() {
        const auto& anchor = reorder.dropAnchor();
        int y = -1;
        if (anchor && view.model()) {
            if (anchor->kind == WorkspaceDropInsertionAnchor::Kind::end) {
                const int last = view.model()->rowCount() - 1;
                y = last >= 0 ? view.rowViewportPosition(last) + view.rowHeight(last) : 0;
            } else if (const int row = modelRowOf(anchor->rowID); row >= 0 && reorder.isDropTarget(anchor->rowID)) {
                y = view.rowViewportPosition(row);
                if (anchor->kind == WorkspaceDropInsertionAnchor::Kind::below) y += view.rowHeight(row);
            }
        }
        if (y < 0) {
            insertionLine->hide();
            return;
        }
        const bool atEnd = anchor->kind == WorkspaceDropInsertionAnchor::Kind::end;
        insertionLine->setAccessibleName(atEnd ? QStringLiteral("列表末尾插入位置") : QString());
        QPalette palette = insertionLine->palette();
        palette.setColor(QPalette::Window, designQColor(designRuntimeTheme(&view).colors.accent));
        insertionLine->setPalette(palette);
        insertionLine->setGeometry(insertionLineInset, y - insertionLineHeight / 2,
                                   std::max(view.viewport()->width() - 2 * insertionLineInset, 0), insertionLineHeight);
        insertionLine->show();
        insertionLine->raise();
    }

    void applyPendingRestore(bool finish) {
        QScrollBar* bar = view.verticalScrollBar();
        if (const auto target = offsets.restoreTarget(bar->maximum())) {
            bar->setValue(static_cast<int>(std::lround(*target)));
            ++restoreMoves;
        }
        if (finish) offsets.finishRestore();
    }

    // A document no taller than the viewport starts at the top; a restore in flight goes first.
    void applyTopPin() {
        if (offsets.isRestoringOffset()) {
            applyPendingRestore(false);
            return;
        }
        QScrollBar* bar = view.verticalScrollBar();
        if (view.verticalHeader()->length() <= view.viewport()->height() && bar->value() != 0) bar->setValue(0);
    }

    void emitLayoutDiagnostics() {
        using Role = WorkspaceSwiftUILayoutProbeRoleV1;
        WorkspaceSwiftUILayoutFrames frames;
        const QRect viewportGeometry = view.viewport()->geometry();
        const int documentWidth = view.horizontalHeader()->length();
        frames[Role::viewport] = layoutRect(view.rect());
        frames[Role::header] = layoutRect(view.horizontalHeader()->geometry());
        frames[Role::document] = layoutRect(QRect(viewportGeometry.x() - view.horizontalOffset(),
                                                  viewportGeometry.y() - view.verticalOffset(), documentWidth,
                                                  view.verticalHeader()->length() + tail));
        if (view.model() && view.model()->rowCount() > 0) {
            frames[Role::firstRow] = layoutRect(QRect(viewportGeometry.x() - view.horizontalOffset(),
                                                      viewportGeometry.y() + view.rowViewportPosition(0), documentWidth,
                                                      view.rowHeight(0)));
        }
        const auto snapshot = WorkspaceLayoutDiagnostics::snapshot(frames, gate, resetToken, viewModel.rows().size());
        if (!snapshot) return;
        lastLine = WorkspaceSwiftUILayoutLogRendererV1::render(*snapshot);
        WorkspaceViewportDiagnosticsV1::emitSwiftUILayout(*snapshot);
    }

    WorkspaceTaskListView& view;
    MainWorkspaceViewModel& viewModel;
    MainExecutor& executor;
    WorkspaceReorderController reorder;
    WorkspaceListOffsetMemory offsets;
    WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 gate;
    double lineHeight = bodyLineHeight();
    double maximumRenameRowHeight;
    int tail = 0;
    int resetToken = 0;
    std::string lastLine;
    QRect processingBar;
    std::function<void(double)> offsetHandler;
    QWidget* insertionLine = nullptr;
    WorkspaceNativeScrollController* scrollController = nullptr;
    // A press on a row's handle that may become a reorder drag.
    std::optional<std::string> pressedRowID;
    QPoint pressPoint;
    bool mouseDragging = false;
    WorkspaceObservationToken observation;
    std::uint64_t restoreMoves = 0;
    // Scheduled restore attempts hold this weakly and do nothing once the view is gone.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);
};

WorkspaceTaskListView::WorkspaceTaskListView(MainWorkspaceViewModel& viewModel, MainExecutor& executor, QWidget* parent)
    : QTableView(parent), m_impl(std::make_unique<Impl>(*this, viewModel, executor)) {
    m_impl->insertionLine = new QWidget(viewport());
    m_impl->insertionLine->setObjectName(QStringLiteral("list-insertion-line"));
    m_impl->insertionLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_impl->insertionLine->setAutoFillBackground(true);
    // Filled with its own Window colour, not the Base role it would take from the viewport.
    m_impl->insertionLine->setBackgroundRole(QPalette::Window);
    m_impl->insertionLine->hide();
    setObjectName(QStringLiteral("file-collection-table"));
    m_impl->scrollController = new WorkspaceNativeScrollController(executor, this);
    m_impl->scrollController->install(viewport(), false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Drops reach the table through its viewport, which must take them itself.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // A drag never outlives the list it started in: switching features or going home ends it.
    m_impl->observation = viewModel.observe([this](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange) return;
        if (change.property == WorkspacePublishedProperty::selectedFeature ||
            change.property == WorkspacePublishedProperty::isHomeVisible) {
            if (m_impl->reorder.draggedRowID() || m_impl->mouseDragging) cancelRowDrag();
        }
    });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (m_impl->offsets.isRestoringOffset()) m_impl->applyPendingRestore(false);
    });
}

WorkspaceTaskListView::~WorkspaceTaskListView() {
    // Gone before the scroll bars it follows start to go.
    delete m_impl->scrollController;
}

std::optional<std::string> WorkspaceTaskListView::draggedRowID() const { return m_impl->reorder.draggedRowID(); }
std::optional<std::string> WorkspaceTaskListView::dropTargetID() const { return m_impl->reorder.dropTargetID(); }
std::optional<WorkspaceDropInsertionAnchor> WorkspaceTaskListView::dropAnchor() const {
    return m_impl->reorder.dropAnchor();
}
bool WorkspaceTaskListView::isAutoScrolling() const { return m_impl->reorder.isAutoScrolling(); }
std::optional<WorkspaceAutoScrollDirection> WorkspaceTaskListView::autoScrollBlockedDirection() const {
    return m_impl->reorder.autoScrollBlockedDirection();
}

void WorkspaceTaskListView::beginRowDrag(const std::string& rowID) { m_impl->reorder.beginDrag(rowID); }

void WorkspaceTaskListView::handleReorderMoved(const QPoint& globalPoint, const std::string& sourceID) {
    if (!m_impl->reorder.draggedRowID()) return;
    m_impl->reorder.pointerMoved(m_impl->pointerAt(globalPoint), sourceID);
}

void WorkspaceTaskListView::handleReorderEnded(const QPoint& globalPoint) {
    m_impl->reorder.pointerReleased(m_impl->pointerAt(globalPoint));
}

void WorkspaceTaskListView::cancelRowDrag() {
    m_impl->mouseDragging = false;
    m_impl->pressedRowID.reset();
    m_impl->reorder.cancel();
}

void WorkspaceTaskListView::stopAutoScroll() { m_impl->reorder.stopAutoScroll(); }

void WorkspaceTaskListView::setProcessingBarGlobalRect(const QRect& rect) { m_impl->processingBar = rect; }

int WorkspaceTaskListView::overflowTailHeight() const { return m_impl->tail; }

bool WorkspaceTaskListView::scrollBy(double delta) {
    QScrollBar* bar = verticalScrollBar();
    const double clip = viewport()->height();
    const auto target = WorkspaceListOffsetMemory::scrollTarget(bar->value(), delta, bar->maximum() + clip, clip);
    if (!target) return false;
    const int value = static_cast<int>(std::lround(*target));
    if (value == bar->value()) return false;
    bar->setValue(value);
    return true;
}

void WorkspaceTaskListView::restoreDocumentOffsetWhenReady(double offset) {
    const std::uint64_t generation = m_impl->offsets.beginRestore(offset);
    const auto& delays = WorkspaceListOffsetMemory::restoreDelays;
    for (std::size_t attempt = 0; attempt < delays.size(); ++attempt) {
        const bool last = attempt + 1 == delays.size();
        std::weak_ptr<Impl*> weak = m_impl->self;
        m_impl->executor.postAfter(delays[attempt], [weak, generation, last] {
            const auto self = weak.lock();
            if (!self || !(*self)->offsets.isCurrentRestore(generation)) return;
            (*self)->applyPendingRestore(last);
        });
    }
}

void WorkspaceTaskListView::pinShortDocumentToTopWhenReady() {
    const std::uint64_t generation = m_impl->offsets.beginPin();
    for (const auto delay : WorkspaceListOffsetMemory::pinDelays) {
        std::weak_ptr<Impl*> weak = m_impl->self;
        m_impl->executor.postAfter(delay, [weak, generation] {
            const auto self = weak.lock();
            if (!self || !(*self)->offsets.isCurrentPin(generation)) return;
            (*self)->applyTopPin();
        });
    }
}

double WorkspaceTaskListView::documentOffsetFromTop() const { return m_impl->offsets.documentOffsetFromTop(); }

void WorkspaceTaskListView::setDocumentOffsetChangeHandler(std::function<void(double)> handler) {
    m_impl->offsetHandler = std::move(handler);
}

void WorkspaceTaskListView::setViewportResetToken(int token) {
    if (token == m_impl->resetToken) return;
    m_impl->resetToken = token;
    m_impl->emitLayoutDiagnostics();
}

const std::string& WorkspaceTaskListView::lastLayoutDiagnosticLine() const { return m_impl->lastLine; }

WorkspaceNativeScrollController& WorkspaceTaskListView::scrollController() const { return *m_impl->scrollController; }

void WorkspaceTaskListView::updateGeometries() {
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    const std::uint64_t restores = m_impl->restoreMoves;
    QTableView::updateGeometries();
    const int clamped = bar->value();
    // The table sets the range to its rows; the tail lets the last row scroll clear of the
    // processing bar that floats over the list's bottom.
    const double rows = verticalHeader()->length();
    const double viewportHeight = viewport()->height();
    m_impl->tail = static_cast<int>(std::ceil(WorkspaceListDocumentGeometry::overflowTailHeight(
        rows, viewportHeight, viewportHeight, m_impl->maximumRenameRowHeight)));
    const int maximum = std::max(static_cast<int>(rows - viewportHeight), 0) + m_impl->tail;
    if (bar->maximum() != maximum) bar->setRange(0, maximum);
    // The table's own range ends at the last row and pulls an offset inside the tail back up;
    // put it back where the extended range still holds it, unless a restore has moved it since.
    if (clamped < before && bar->value() == clamped && m_impl->restoreMoves == restores) {
        bar->setValue(std::min(before, maximum));
    }
    m_impl->placeInsertionLine();
    m_impl->emitLayoutDiagnostics();
}

void WorkspaceTaskListView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dy == 0) return;
    const double offset = verticalScrollBar()->value();
    m_impl->offsets.remember(offset);
    m_impl->placeInsertionLine();
    if (m_impl->offsetHandler) m_impl->offsetHandler(offset);
}

void WorkspaceTaskListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    m_impl->placeInsertionLine();
}

void WorkspaceTaskListView::mousePressEvent(QMouseEvent* event) {
    m_impl->pressedRowID.reset();
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        // The first column is the row's reorder handle.
        if (const auto hit = m_impl->rowAt(point); hit && columnAt(point.x()) == 0 && !m_impl->viewModel.isBusy()) {
            m_impl->pressedRowID = hit->second;
            m_impl->pressPoint = point;
        }
    }
    QTableView::mousePressEvent(event);
}

void WorkspaceTaskListView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (m_impl->pressedRowID && !m_impl->mouseDragging &&
        (point - m_impl->pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
        m_impl->mouseDragging = true;
        beginRowDrag(*m_impl->pressedRowID);
    }
    if (m_impl->mouseDragging) {
        handleReorderMoved(event->globalPosition().toPoint(), *m_impl->pressedRowID);
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void WorkspaceTaskListView::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasDragging = m_impl->mouseDragging;
    m_impl->mouseDragging = false;
    m_impl->pressedRowID.reset();
    if (wasDragging) {
        handleReorderEnded(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

namespace {

// A reorder drag of the row this list is dragging; anything else (files from outside included)
// is not the reorder's business.
bool isOwnReorder(const QMimeData* data, const std::optional<std::string>& dragged) {
    return data && dragged && data->hasFormat(QString::fromLatin1(kWorkspaceReorderRowMimeType)) &&
           data->data(QString::fromLatin1(kWorkspaceReorderRowMimeType)).toStdString() == *dragged;
}

} // namespace

void WorkspaceTaskListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!isOwnReorder(event->mimeData(), draggedRowID())) return QTableView::dragEnterEvent(event);
    event->acceptProposedAction();
}

void WorkspaceTaskListView::dragMoveEvent(QDragMoveEvent* event) {
    const auto dragged = draggedRowID();
    if (!isOwnReorder(event->mimeData(), dragged)) return QTableView::dragMoveEvent(event);
    handleReorderMoved(viewport()->mapToGlobal(event->position().toPoint()), *dragged);
    event->acceptProposedAction();
}

void WorkspaceTaskListView::dragLeaveEvent(QDragLeaveEvent* event) {
    if (draggedRowID()) stopAutoScroll();
    QTableView::dragLeaveEvent(event);
}

void WorkspaceTaskListView::dropEvent(QDropEvent* event) {
    if (!isOwnReorder(event->mimeData(), draggedRowID())) return QTableView::dropEvent(event);
    handleReorderEnded(viewport()->mapToGlobal(event->position().toPoint()));
    event->acceptProposedAction();
}

} // namespace LQBatchRename
