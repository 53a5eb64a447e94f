#include "App/Views/Workspace/WorkspaceTaskListView.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceWorkbenchState.h"

#include "App/Views/Workspace/WorkspaceLayoutDiagnostics.h"
#include "App/Views/Workspace/WorkspaceListDocumentGeometry.h"
#include "App/Views/Workspace/WorkspaceListDropDelegates.h"
#include "App/Views/Workspace/WorkspaceNativeReorder.h"
#include "App/Views/Workspace/WorkspaceNativeScrollController.h"
#include "App/Views/Workspace/WorkspaceViewportDiagnostics.h"
#include "App/Views/Workspace/WorkspaceReorderController.h"
#include "App/Workspace/WorkspaceListLayout.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursor.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "Infrastructure/Scheduling/MainExecutor.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <utility>

namespace LQBatchRename {

namespace {

using namespace std::chrono_literals;

// A pressed row stays highlighted until the mouse goes up or this long has passed.
constexpr std::chrono::milliseconds pressHighlightDuration = 120ms;
// While a row is dragged, the pointer is read this often so that targeting follows the rows
// scrolling under a pointer that stands still.
constexpr std::chrono::milliseconds locationPulseInterval = 80ms;
constexpr std::string_view pressedFillHex = "#EDEFFF";

// The line height of the 14-px body font, rounded up to a whole pixel.
double bodyLineHeight() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    return std::ceil(QFontMetricsF(font).lineSpacing());
}

// The 14-px body font the rows are drawn with.
QFont bodyFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(14);
    return font;
}

// The picture under the pointer while a row is dragged: a rounded card in the pressed fill with
// an accent border, the row's name on one line from x = 44, vertically centred, clipped by the edge.
QPixmap rowDragPreview(const QString& name, WorkspaceNativeReorderHandle::PreviewSize size, const QColor& border,
                       qreal devicePixelRatio) {
    QPixmap pixmap(QSize(size.width, size.height) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset 1 px; the 1-px border sits on whole pixels.
    const QRectF card = QRectF(0, 0, size.width, size.height).adjusted(1.5, 1.5, -1.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(card, 4, 4);
    painter.fillPath(path, designQColor(pressedFillHex));
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
    painter.setFont(bodyFont());
    painter.setPen(designQColor(WorkspaceTaskListLayout::bodyInkHex));
    const QFontMetricsF metrics(painter.font());
    const double top = (size.height - metrics.height()) / 2;
    painter.drawText(QPointF(WorkspaceNativeReorderHandle::previewTextInset, top + metrics.ascent()), name);
    return pixmap;
}

WorkspaceLayoutRect workspaceTaskListViewLayoutRect(const QRect& rect) {
    return {static_cast<double>(rect.x()), static_cast<double>(rect.y()), static_cast<double>(rect.width()),
            static_cast<double>(rect.height())};
}

} // namespace

struct WorkspaceTaskListView::Impl final : WorkspaceReorderList {
    Impl(WorkspaceTaskListView& view, WorkspaceWorkbenchState& workbench, WorkspaceListPart& list, MainExecutor& executor)
        : view(view), workbench(workbench), list(list), executor(executor), reorder(*this, executor),
          maximumRenameRowHeight(WorkspaceTaskListLayout::maximumRowHeight(WorkspaceListKind::rename, bodyLineHeight())) {}
    ~Impl() override { unwatchWindow(); }

    // WorkspaceReorderList over the workbench's rows.
    std::size_t rowCount() const override { return workbench.rows().size(); }
    std::string rowID(std::size_t index) const override { return workbench.rows().at(index).id(); }
    std::optional<std::size_t> indexOfRow(const std::string& id) const override {
        const auto& rows = workbench.rows();
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.id() == id; });
        if (found == rows.end()) return std::nullopt;
        return static_cast<std::size_t>(found - rows.begin());
    }
    bool isBusy() const override { return workbench.isBusy(); }
    void reorderBegan(const std::string& id) override {
        if (const auto index = indexOfRow(id)) list.beginReorder(workbench.rows()[*index].originalName);
    }
    bool moveRow(const std::string& id, const std::optional<std::string>& before) override {
        return list.moveRow(id, before);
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
        const double minimum = WorkspaceTaskListLayout::minimumRowHeight(listKind(workbench.selectedFeature()), lineHeight);
        const int lastRow = view.model() ? view.model()->rowCount() - 1 : -1;
        geometry.bottomZoneHeight = lastRow >= 0 ? view.rowHeight(lastRow) : minimum;
        const int dragged = reorder.draggedRowID() ? modelRowOf(*reorder.draggedRowID()) : -1;
        geometry.previewHeight = dragged >= 0 ? view.rowHeight(dragged) : minimum;
        geometry.overProcessingBar = isRenameFeature(workbench.selectedFeature()) && !processingBar.isEmpty() &&
                                     processingBar.adjusted(-8, -12, 8, 12).contains(globalPoint);
        return WorkspaceReorderLayout::classify(geometry);
    }

    // Places the insertion line of the current anchor, or hides it.
    void placeInsertionLine() {
        const auto& anchor = reorder.dropAnchor();
        indicated.reset();
        if (anchor && view.model()) {
            if (anchor->kind == WorkspaceDropInsertionAnchor::Kind::end) {
                indicated = view.model()->rowCount();
            } else if (const int row = modelRowOf(anchor->rowID); row >= 0 && reorder.isDropTarget(anchor->rowID)) {
                indicated = anchor->kind == WorkspaceDropInsertionAnchor::Kind::below ? row + 1 : row;
            }
        }
        if (!indicated) {
            insertionLine->hide();
            return;
        }
        // The boundary above row `indicated`; past the last row, the last row's bottom edge.
        const int count = view.model()->rowCount();
        int y = 0;
        if (*indicated < count) {
            y = view.rowViewportPosition(*indicated);
        } else if (count > 0) {
            y = view.rowViewportPosition(count - 1) + view.rowHeight(count - 1);
        }
        const bool atEnd = anchor->kind == WorkspaceDropInsertionAnchor::Kind::end;
        insertionLine->setAccessibleName(atEnd ? QStringLiteral("列表末尾插入位置") : QString());
        QPalette palette = insertionLine->palette();
        palette.setColor(QPalette::Window, designQColor(designRuntimeTheme(&view).colors.accent));
        insertionLine->setPalette(palette);
        const auto frame = WorkspaceDropIndicatorFrame::at(y, view.viewport()->width());
        insertionLine->setGeometry(frame.x, frame.y, frame.width, frame.height);
        insertionLine->show();
        insertionLine->raise();
    }

    void emitLayoutDiagnostics() {
        using Role = WorkspaceSwiftUILayoutProbeRoleV1;
        WorkspaceSwiftUILayoutFrames frames;
        const QRect viewportGeometry = view.viewport()->geometry();
        const int documentWidth = view.horizontalHeader()->length();
        frames[Role::viewport] = workspaceTaskListViewLayoutRect(view.rect());
        frames[Role::header] = workspaceTaskListViewLayoutRect(view.horizontalHeader()->geometry());
        frames[Role::document] = workspaceTaskListViewLayoutRect(QRect(viewportGeometry.x() - view.horizontalOffset(),
                                                  viewportGeometry.y() - view.verticalOffset(), documentWidth,
                                                  view.verticalHeader()->length() + tail));
        if (view.model() && view.model()->rowCount() > 0) {
            frames[Role::firstRow] = workspaceTaskListViewLayoutRect(QRect(viewportGeometry.x() - view.horizontalOffset(),
                                                      viewportGeometry.y() + view.rowViewportPosition(0), documentWidth,
                                                      view.rowHeight(0)));
        }
        const auto snapshot = WorkspaceLayoutDiagnostics::snapshot(frames, gate, resetToken, workbench.rows().size());
        if (!snapshot) return;
        lastLine = WorkspaceSwiftUILayoutLogRendererV1::render(*snapshot);
        WorkspaceViewportDiagnosticsV1::emitSwiftUILayout(*snapshot);
    }

    // MARK: - Pressed highlight and the open name edit

    void updateRowOf(const std::optional<std::string>& id) {
        if (!id) return;
        const int row = modelRowOf(*id);
        if (row < 0) return;
        view.viewport()->update(QRect(0, view.rowViewportPosition(row), view.viewport()->width(), view.rowHeight(row)));
    }

    // The open name editor, when the delegate has one.
    QWidget* openEditor() const { return openEdit.editor ? openEdit.editor() : nullptr; }

    // The row whose name is being edited (-1 without an editor in this list).
    int editingRow() const {
        QWidget* editor = openEditor();
        if (!editor || !view.viewport()->isAncestorOf(editor)) return -1;
        const QPoint centre = view.viewport()->mapFromGlobal(editor->mapToGlobal(editor->rect().center()));
        return view.rowAt(centre.y());
    }

    // A left press anywhere in the list's window, before any widget sees it: an open edit is
    // committed unless the press is in its editor, then the row under the press (not the one
    // being edited) shows the pressed highlight.
    void windowPressed(const QPoint& globalPoint) {
        view.commitActiveNewNameEditIfNeeded(globalPoint);
        const QPoint point = view.viewport()->mapFromGlobal(globalPoint);
        const int row = view.isVisible() && view.viewport()->rect().contains(point) ? view.rowAt(point.y()) : -1;
        if (row >= 0 && row != editingRow()) {
            view.setTransientRowPressed(row);
        } else {
            view.clearTransientRowPress();
        }
    }

    // Over an idle grip the pointer shows the move cursor; a running reorder drag owns the cursor.
    void updateGripCursor(const QPoint& point) {
        if (WorkspaceNativeReorderHandle::isDragging()) return;
        const bool overGrip = !workbench.isBusy() && rowAt(point) && view.columnAt(point.x()) == 0;
        if (overGrip == showsGripCursor) return;
        showsGripCursor = overGrip;
        WorkbenchCursor::showOver(*view.viewport(), overGrip ? &WorkbenchCursor::sizeAll() : nullptr);
    }

    void watchWindow() {
        QWindow* window = view.window() ? view.window()->windowHandle() : nullptr;
        if (window == watchedWindow) return;
        unwatchWindow();
        watchedWindow = window;
        if (window) window->installEventFilter(&view);
    }

    void unwatchWindow() {
        if (watchedWindow) watchedWindow->removeEventFilter(&view);
        watchedWindow = nullptr;
    }

    // MARK: - Row drag session

    bool isOwnReorder(const QDropEvent& event) const {
        const QMimeData* data = event.mimeData();
        if (!data) return false;
        const QString type = QString::fromLatin1(kWorkspaceReorderRowMimeType);
        WorkspaceReorderDropOffer offer;
        offer.hasRowType = data->hasFormat(type);
        offer.payload = data->data(type).toStdString();
        // Only a drag this list started: while its session runs, from this view (synthetic
        // deliveries carry no source).
        offer.fromThisList = sessionActive && (!event.source() || event.source() == &view);
        return WorkspaceReorderDrop::accepts(offer, reorder.draggedRowID(), workbench.isBusy());
    }

    QPixmap dragPreviewFor(const std::string& id) const {
        const int row = modelRowOf(id);
        const auto index = indexOfRow(id);
        const QString name = index ? QString::fromStdString(workbench.rows()[*index].originalName) : QString();
        const double minimum =
            WorkspaceTaskListLayout::minimumRowHeight(WorkspaceListKind::rename, lineHeight);
        const auto size = WorkspaceNativeReorderHandle::previewSize(static_cast<double>(view.viewport()->width()),
                                                                    row >= 0 ? view.rowHeight(row) : 0.0, minimum);
        return rowDragPreview(name, size, designQColor(designRuntimeTheme(&view).colors.accent),
                              view.devicePixelRatioF());
    }

    void schedulePulse(std::uint64_t generation) {
        std::weak_ptr<Impl*> weak = self;
        executor.postAfter(locationPulseInterval, [weak, generation] {
            const auto locked = weak.lock();
            if (!locked) return;
            Impl& impl = **locked;
            if (!impl.sessionActive || generation != impl.pulseGeneration) return;
            if (impl.pointerInside && impl.reorder.draggedRowID()) {
                impl.view.handleReorderMoved(impl.cursorPosition(), *impl.reorder.draggedRowID());
            }
            impl.schedulePulse(generation);
        });
    }

    // Starts the platform drag of a row with only the private row type, and ends the reorder when
    // the drag is over: a drop on this list has moved the row; any other end moves nothing.
    void runRowDragSession(const std::string& id) {
        if (sessionActive || workbench.isBusy()) return;
        view.beginRowDrag(id);
        sessionActive = true;
        sessionDropHandled = false;
        pointerInside = true;
        WorkspaceNativeReorderHandle::setDragging(true);
        view.clearTransientInteractionChrome();

        auto* data = new QMimeData;
        data->setData(QString::fromLatin1(kWorkspaceReorderRowMimeType), QByteArray::fromStdString(id));
        QPointer<QDrag> drag = new QDrag(&view);
        drag->setMimeData(data);
        const QPixmap preview = dragPreviewFor(id);
        drag->setPixmap(preview);
        drag->setHotSpot(QPoint(WorkspaceNativeReorderHandle::previewTextInset,
                                static_cast<int>(preview.deviceIndependentSize().height() / 2)));
        schedulePulse(++pulseGeneration);

        const QPointer<WorkspaceTaskListView> alive(&view);
        const RowDragRunner runner = dragRunner;
        const RowDragOutcome outcome = runner(*drag);
        WorkspaceNativeReorderHandle::setDragging(false);
        if (drag) drag->deleteLater();
        if (!alive) return;
        endRowDragSession(outcome);
    }

    void endRowDragSession(const RowDragOutcome&) {
        sessionActive = false;
        pointerInside = false;
        ++pulseGeneration;
        // Released outside the list, cancelled with Escape or refused: the order stays.
        if (!sessionDropHandled && reorder.draggedRowID()) {
            reorder.cancel();
            Q_EMIT view.rowDragEndedWithoutDrop();
        }
        view.clearTransientInteractionChrome();
    }

    WorkspaceTaskListView& view;
    WorkspaceWorkbenchState& workbench;
    WorkspaceListPart& list;
    MainExecutor& executor;
    WorkspaceReorderController reorder;
    WorkspaceSwiftUILayoutDiagnosticEmissionGateV1 gate;
    double lineHeight = bodyLineHeight();
    double maximumRenameRowHeight;
    int tail = 0;
    int resetToken = 0;
    std::string lastLine;
    QRect processingBar;
    QWidget* insertionLine = nullptr;
    WorkspaceNativeScrollController* scrollController = nullptr;
    // A press on a row's handle that may become a reorder drag.
    std::optional<std::string> pressedRowID;
    QPoint pressPoint;
    RowDragRunner dragRunner = [](QDrag& drag) {
        const Qt::DropAction action = drag.exec(Qt::MoveAction, Qt::MoveAction);
        return RowDragOutcome{action, QCursor::pos()};
    };
    std::function<QPoint()> cursorPosition = [] { return QCursor::pos(); };
    bool sessionActive = false;
    bool sessionDropHandled = false;
    bool pointerInside = false;
    std::uint64_t pulseGeneration = 0;
    // The row showing the pressed highlight, and the generation its timer must still match.
    std::optional<std::string> pressedHighlight;
    std::uint64_t pressGeneration = 0;
    OpenNameEdit openEdit;
    QPointer<QWindow> watchedWindow;
    std::optional<int> indicated;
    bool showsGripCursor = false;
    WorkspaceObservationToken observation;
    // Deferred work holds this weakly and does nothing once the view is gone.
    std::shared_ptr<Impl*> self = std::make_shared<Impl*>(this);
};

WorkspaceTaskListView::WorkspaceTaskListView(WorkspaceWorkbenchState& workbench, WorkspaceListPart& list,
                                             MainExecutor& executor, QWidget* parent)
    : QTableView(parent), m_impl(std::make_unique<Impl>(*this, workbench, list, executor)) {
    m_impl->insertionLine = new QWidget(viewport());
    m_impl->insertionLine->setObjectName(QStringLiteral("list-insertion-line"));
    m_impl->insertionLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_impl->insertionLine->setAutoFillBackground(true);
    // Filled with its own Window colour, not the Base role it would take from the viewport.
    m_impl->insertionLine->setBackgroundRole(QPalette::Window);
    m_impl->insertionLine->hide();
    setObjectName(QStringLiteral("file-collection-table"));
    setAccessibleName(QStringLiteral("文件列表"));
    // Tab and Shift+Tab move the focus on to the window's next control, never from cell to cell:
    // the arrows move inside the table.
    setTabKeyNavigation(false);
    m_impl->scrollController = new WorkspaceNativeScrollController(executor, this);
    m_impl->scrollController->install(viewport(), false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Drops reach the table through its viewport, which must take them itself. The table never
    // starts the stock item drag: on a move it would delete the selected rows.
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    // The grip's cursor follows the pointer without a press.
    viewport()->setMouseTracking(true);
    // A drag never outlives the list it started in: switching features or going home ends it.
    // A row drag ends when the page under it goes.
    m_impl->observation = workbench.observe(
        {WorkspacePublishedProperty::selectedFeature, WorkspacePublishedProperty::isHomeVisible},
        [this](const WorkspacePropertyChange& change) {
            if (change.phase != WorkspaceChangePhase::didChange) return;
            if (m_impl->reorder.draggedRowID() || m_impl->pressedRowID) cancelRowDrag();
        });
}

// Ctrl+Tab and Ctrl+Shift+Tab leave the table like Tab and Shift+Tab (the way out of a control
// that keeps Tab for itself); the table would otherwise swallow them.
void WorkspaceTaskListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        event->modifiers().testFlag(Qt::ControlModifier)) {
        const bool forward = event->key() == Qt::Key_Tab && !event->modifiers().testFlag(Qt::ShiftModifier);
        focusNextPrevChild(forward);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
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
    m_impl->pressedRowID.reset();
    m_impl->reorder.cancel();
}

bool WorkspaceTaskListView::isRowDragSessionActive() const { return m_impl->sessionActive; }

void WorkspaceTaskListView::setRowDragRunner(RowDragRunner runner) { m_impl->dragRunner = std::move(runner); }

void WorkspaceTaskListView::setCursorPositionSource(std::function<QPoint()> source) {
    m_impl->cursorPosition = std::move(source);
}

std::optional<std::string> WorkspaceTaskListView::transientlyPressedRowID() const { return m_impl->pressedHighlight; }

bool WorkspaceTaskListView::isRowTransientlyPressed(int row) const {
    if (!m_impl->pressedHighlight || !model() || row < 0 || row >= model()->rowCount()) return false;
    return model()->index(row, 0).data(rowIDRole).toString().toStdString() == *m_impl->pressedHighlight;
}

void WorkspaceTaskListView::setTransientRowPressed(int row) {
    if (!model() || row < 0 || row >= model()->rowCount()) return clearTransientRowPress();
    const QString id = model()->index(row, 0).data(rowIDRole).toString();
    if (id.isEmpty()) return clearTransientRowPress();
    if (m_impl->pressedHighlight == id.toStdString()) return; // already pressed: no new timer
    clearTransientRowPress();
    m_impl->pressedHighlight = id.toStdString();
    m_impl->updateRowOf(m_impl->pressedHighlight);
    const std::uint64_t generation = ++m_impl->pressGeneration;
    std::weak_ptr<Impl*> weak = m_impl->self;
    m_impl->executor.postAfter(pressHighlightDuration, [weak, generation] {
        const auto self = weak.lock();
        if (self && (*self)->pressGeneration == generation) (*self)->view.clearTransientRowPress();
    });
}

void WorkspaceTaskListView::clearTransientRowPress() {
    ++m_impl->pressGeneration;
    if (!m_impl->pressedHighlight) return;
    const auto previous = std::exchange(m_impl->pressedHighlight, std::nullopt);
    m_impl->updateRowOf(previous);
}

void WorkspaceTaskListView::clearTransientInteractionChrome() {
    clearTransientRowPress();
    m_impl->reorder.clearTarget();
    m_impl->placeInsertionLine();
    Q_EMIT transientInteractionChromeCleared();
}

void WorkspaceTaskListView::setOpenNameEdit(OpenNameEdit edit) { m_impl->openEdit = std::move(edit); }

bool WorkspaceTaskListView::commitActiveNewNameEditIfNeeded(const QPoint& globalPoint) {
    QWidget* editor = m_impl->openEditor();
    if (!editor || !m_impl->openEdit.commit) return false;
    if (editor->rect().contains(editor->mapFromGlobal(globalPoint))) return false; // a press in the editor
    commitOpenNameEdit();
    return m_impl->openEditor() != editor;
}

void WorkspaceTaskListView::commitOpenNameEdit() {
    QWidget* editor = m_impl->openEditor();
    if (!editor || !m_impl->openEdit.commit) return;
    if (m_impl->openEdit.commit()) return;
    // Refused: the editor stays open with the accepted text; give it its focus back once the
    // press that took it has been handled.
    const QPointer<QWidget> refused(editor);
    std::weak_ptr<Impl*> weak = m_impl->self;
    m_impl->executor.post([weak, refused] {
        const auto self = weak.lock();
        if (self && refused && (*self)->openEditor() == refused) refused->setFocus(Qt::OtherFocusReason);
    });
}

std::optional<int> WorkspaceTaskListView::indicatedRow() const { return m_impl->indicated; }

void WorkspaceTaskListView::stopAutoScroll() { m_impl->reorder.stopAutoScroll(); }

void WorkspaceTaskListView::setProcessingBarGlobalRect(const QRect& rect) { m_impl->processingBar = rect; }

int WorkspaceTaskListView::overflowTailHeight() const { return m_impl->tail; }

bool WorkspaceTaskListView::scrollBy(double delta) { return m_impl->scrollController->scrollBy(delta); }

void WorkspaceTaskListView::restoreDocumentOffsetWhenReady(double offset) {
    m_impl->scrollController->restoreDocumentOffsetWhenReady(offset);
}

void WorkspaceTaskListView::pinShortDocumentToTopWhenReady() {
    m_impl->scrollController->pinShortDocumentToTopWhenReady();
}

double WorkspaceTaskListView::documentOffsetFromTop() const {
    return m_impl->scrollController->documentOffsetFromTop();
}

void WorkspaceTaskListView::setDocumentOffsetChangeHandler(std::function<void(double)> handler) {
    m_impl->scrollController->setDocumentOffsetChangeHandler(std::move(handler));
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
    // A restore in flight owns the offset; it aims again once the range below is extended.
    const bool restoring = m_impl->scrollController->isRestoringOffset();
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
    // put it back where the extended range still holds it, unless a restore was under way.
    if (clamped < before && bar->value() == clamped && !restoring) {
        bar->setValue(std::min(before, maximum));
    }
    m_impl->placeInsertionLine();
    m_impl->emitLayoutDiagnostics();
}

void WorkspaceTaskListView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    if (dy == 0) return;
    m_impl->placeInsertionLine();
}

void WorkspaceTaskListView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    m_impl->placeInsertionLine();
}

void WorkspaceTaskListView::wheelEvent(QWheelEvent* event) {
    clearTransientInteractionChrome();
    QTableView::wheelEvent(event);
}

void WorkspaceTaskListView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    m_impl->watchWindow();
}

void WorkspaceTaskListView::hideEvent(QHideEvent* event) {
    m_impl->unwatchWindow();
    clearTransientRowPress();
    QTableView::hideEvent(event);
}

bool WorkspaceTaskListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_impl->watchedWindow) {
        // The window's own mouse events, before its widgets get them; always passed on.
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
            type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                if (type == QEvent::MouseButtonRelease) {
                    clearTransientRowPress();
                } else {
                    m_impl->windowPressed(mouse->globalPosition().toPoint());
                }
            }
        }
        return false;
    }
    return QTableView::eventFilter(watched, event);
}

void WorkspaceTaskListView::mousePressEvent(QMouseEvent* event) {
    m_impl->pressedRowID.reset();
    if (event->button() == Qt::LeftButton) {
        const QPoint point = event->position().toPoint();
        // The first column is the row's reorder handle.
        if (const auto hit = m_impl->rowAt(point); hit && columnAt(point.x()) == 0 && !m_impl->workbench.isBusy()) {
            m_impl->pressedRowID = hit->second;
            m_impl->pressPoint = point;
            event->accept();
            return;
        }
    }
    QTableView::mousePressEvent(event);
}

void WorkspaceTaskListView::mouseMoveEvent(QMouseEvent* event) {
    if (m_impl->pressedRowID) {
        // A press on the grip never selects: it becomes a drag once the pointer has moved 3 px.
        const QPoint moved = event->position().toPoint() - m_impl->pressPoint;
        if ((event->buttons() & Qt::LeftButton) &&
            WorkspaceNativeReorderHandle::passesDragThreshold(moved.x(), moved.y())) {
            const std::string id = *std::exchange(m_impl->pressedRowID, std::nullopt);
            m_impl->runRowDragSession(id);
        }
        event->accept();
        return;
    }
    m_impl->updateGripCursor(event->position().toPoint());
    QTableView::mouseMoveEvent(event);
}

void WorkspaceTaskListView::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(m_impl->pressedRowID, std::nullopt)) {
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

// Only this list's own reorder is taken; everything else (files from outside included) is left
// to the list's parent.
void WorkspaceTaskListView::dragEnterEvent(QDragEnterEvent* event) {
    if (!m_impl->isOwnReorder(*event)) return event->ignore();
    m_impl->pointerInside = true;
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void WorkspaceTaskListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!takeReorderDrag(*event, *viewport())) event->ignore();
}

void WorkspaceTaskListView::dragLeaveEvent(QDragLeaveEvent* event) {
    reorderDragLeftListArea();
    event->accept();
}

void WorkspaceTaskListView::dropEvent(QDropEvent* event) {
    if (!takeReorderDrag(*event, *viewport())) event->ignore();
}

bool WorkspaceTaskListView::takeReorderDrag(QDropEvent& event, const QWidget& receiver) {
    if (!m_impl->isOwnReorder(event)) return false;
    const QPoint globalPoint = receiver.mapToGlobal(event.position().toPoint());
    if (event.type() == QEvent::Drop) {
        m_impl->sessionDropHandled = true;
        handleReorderEnded(globalPoint);
    } else {
        m_impl->pointerInside = true;
        handleReorderMoved(globalPoint, *draggedRowID());
    }
    event.setDropAction(Qt::MoveAction);
    event.accept();
    return true;
}

void WorkspaceTaskListView::reorderDragLeftListArea() {
    m_impl->pointerInside = false;
    if (!draggedRowID()) return;
    stopAutoScroll();
    m_impl->reorder.clearTarget();
}

} // namespace LQBatchRename
