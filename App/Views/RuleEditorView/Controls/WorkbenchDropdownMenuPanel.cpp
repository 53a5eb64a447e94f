#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuPanel.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchHexColor.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "DesignSystem/Views/WorkbenchCursor.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QWindow>

namespace LQBatchRename {

namespace {

QColor workbenchDropdownMenuPanelKitColor(const char* hex) { return designLightQColor(workbenchHexColor(hex)); }

QRectF toQRectF(const WorkbenchMenuRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

const QCursor& pointingHand() {
    static const QCursor cursor(Qt::PointingHandCursor);
    return cursor;
}

void paintCheckMark(QPainter& painter, const QRectF& column, double size, const QColor& ink) {
    const QRectF box(column.center().x() - size / 2, column.center().y() - size / 2, size, size);
    QPainterPath path;
    path.moveTo(box.left() + 0.12 * size, box.top() + 0.55 * size);
    path.lineTo(box.left() + 0.4 * size, box.top() + 0.82 * size);
    path.lineTo(box.left() + 0.9 * size, box.top() + 0.2 * size);
    QPen pen(ink, size * 0.17, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The menu surface's corners where a compositor blends them.
constexpr double kMenuCornerRadius = 4;

} // namespace

WorkbenchDropdownMenuPanel::WorkbenchDropdownMenuPanel(FormalWorkbenchDropdown& owner,
                                                       const WorkbenchDropdownMenuLayout& layout)
    : QWidget(&owner, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      m_owner(owner),
      m_layout(layout),
      m_compact(owner.configuration().compactMenu),
      m_activeRow(owner.content().selectedRow) {
    setObjectName(QStringLiteral("formal-workbench-dropdown-menu"));
    prepareRoundedSurface(*this, kMenuCornerRadius);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // A side callout centred on the field may fall on a half pixel: the nearest whole one.
    setGeometry(QRect(QPoint(qRound(layout.panel.x), qRound(layout.panel.y)),
                      QSize(qRound(layout.panel.width), qRound(layout.panel.height))));
}

QRectF WorkbenchDropdownMenuPanel::surfaceRect() const {
    return {workbenchDropdownPanelMargin, workbenchDropdownPanelMargin, m_layout.surface.width,
            m_layout.surface.height};
}

QString WorkbenchDropdownMenuPanel::shownTitle(int row) const {
    const FormalWorkbenchDropdownContent& content = m_owner.content();
    if (row < 0 || row >= content.optionTitles.size()) return {};
    const WorkbenchDropdownRowMetrics metrics = workbenchDropdownRowMetrics(m_compact);
    const QRectF rect = rowRect(row);
    const double titleLeft = rect.left() + metrics.horizontalPadding + metrics.checkMarkWidth + metrics.labelSpacing;
    const double titleWidth = std::max(0.0, rect.right() - metrics.horizontalPadding - metrics.spacerMinimum - titleLeft);
    return QFontMetricsF(designFont(14)).elidedText(content.optionTitles[row], Qt::ElideRight, titleWidth);
}

QRectF WorkbenchDropdownMenuPanel::rowRect(int row) const {
    return toQRectF(workbenchDropdownMenuRowRect(row, m_layout.surface.width, m_layout.rowSpacing, m_compact))
        .translated(surfaceRect().topLeft());
}

int WorkbenchDropdownMenuPanel::rowCount() const { return static_cast<int>(m_owner.content().optionTitles.size()); }

int WorkbenchDropdownMenuPanel::rowAt(QPointF point) const {
    const QRectF surface = surfaceRect();
    if (!surface.contains(point)) return -1;
    return workbenchDropdownMenuRowAt(point.x() - surface.x(), point.y() - surface.y(), surface.width(),
                                      m_layout.rowSpacing, m_compact, rowCount());
}

void WorkbenchDropdownMenuPanel::setActiveRow(int row) {
    if (row == m_activeRow) return;
    m_activeRow = row;
    update();
}

void WorkbenchDropdownMenuPanel::refresh() {
    m_compact = m_owner.configuration().compactMenu;
    if (m_activeRow >= rowCount()) m_activeRow = -1;
    update();
}

void WorkbenchDropdownMenuPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF surface = surfaceRect();
    const double radius = roundedSurfaceRadius(*this, kMenuCornerRadius);

    painter.setPen(Qt::NoPen);
    if (radius > 0) {
        // Shadow: black at 0.14 over about 8 px, 3 px down, in layers that add up near the surface.
        for (int spread = 8; spread >= 1; --spread) {
            painter.setBrush(QColor(0, 0, 0, 5));
            const double grow = spread / 2.0;
            painter.drawRoundedRect(surface.translated(0, 3).adjusted(-grow, -grow, grow, grow), radius + grow,
                                    radius + grow);
        }
    } else {
        // An opaque window (no compositor to blend a shadow): white to its edges, framed by a hairline.
        painter.fillRect(rect(), workbenchDropdownMenuPanelKitColor("#FFFFFF"));
        painter.setPen(QPen(workbenchDropdownMenuPanelKitColor("#DCDFE6"), 1));
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(workbenchDropdownMenuPanelKitColor("#FFFFFF"));
    painter.drawRoundedRect(surface, radius, radius);

    if (m_layout.showsCalloutPointer) {
        const QRectF pointer = toQRectF(m_layout.pointer);
        QPainterPath triangle;
        triangle.moveTo(pointer.left(), pointer.top());
        triangle.lineTo(pointer.right(), pointer.center().y());
        triangle.lineTo(pointer.left(), pointer.bottom());
        triangle.closeSubpath();
        painter.fillPath(triangle, workbenchDropdownMenuPanelKitColor("#FFFFFF"));
    }

    QPainterPath clip;
    clip.addRoundedRect(surface, radius, radius);
    painter.setClipPath(clip);
    const WorkbenchDropdownRowMetrics metrics = workbenchDropdownRowMetrics(m_compact);
    const FormalWorkbenchDropdownContent& content = m_owner.content();
    const QColor ink = workbenchDropdownMenuPanelKitColor("#5F5F64");
    const QFont font = designFont(14);
    const QFontMetricsF fontMetrics(font);
    for (int row = 0; row < rowCount(); ++row) {
        const QRectF rect = rowRect(row);
        if (rect.top() >= surface.bottom()) break;
        const bool selected = row == content.selectedRow;
        const char* fill = selected ? "#F6F6F8" : (row == m_activeRow ? "#F2F3F5" : "#FFFFFF");
        painter.setPen(Qt::NoPen);
        painter.setBrush(workbenchDropdownMenuPanelKitColor(fill));
        painter.drawRoundedRect(rect, 2, 2);

        const QRectF checkColumn(rect.left() + metrics.horizontalPadding, rect.top(), metrics.checkMarkWidth,
                                 rect.height());
        if (selected) paintCheckMark(painter, checkColumn, metrics.checkMarkSize, ink);

        const double titleLeft = checkColumn.right() + metrics.labelSpacing;
        const double titleWidth =
            std::max(0.0, rect.right() - metrics.horizontalPadding - metrics.spacerMinimum - titleLeft);
        const QString title = shownTitle(row);
        painter.setFont(font);
        painter.setPen(ink);
        painter.drawText(QRectF(titleLeft, rect.top(), titleWidth, rect.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    }
}

void WorkbenchDropdownMenuPanel::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    setActiveRow(row);
    WorkbenchCursor::showOver(*this, row >= 0 ? &pointingHand() : nullptr);
    event->accept();
}

void WorkbenchDropdownMenuPanel::leaveEvent(QEvent*) {
    setActiveRow(-1);
    WorkbenchCursor::showOver(*this, nullptr);
}

void WorkbenchDropdownMenuPanel::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (!rect().contains(event->position().toPoint())) {
        // A press outside the menu closes it. A press on the dropdown's own field is spent on that
        // (it must not open the menu again); any other press keeps its ordinary effect: the menu
        // hands it on itself, as some window systems do and others (xcb) do not, so Qt's own
        // replay stays off everywhere.
        setAttribute(Qt::WA_NoMouseReplay);
        const QRect field(m_owner.mapToGlobal(QPoint(0, 0)), m_owner.size());
        const bool onField = field.contains(event->globalPosition().toPoint());
        if (onField) m_owner.m_closingPressTimestamp = event->timestamp();
        m_owner.closePanel();
        if (!onField) replayPressUnderneath(*event);
        return;
    }
    m_pressedRow = event->button() == Qt::LeftButton ? rowAt(event->position()) : -1;
}

void WorkbenchDropdownMenuPanel::replayPressUnderneath(const QMouseEvent& event) {
    const QPoint global = event.globalPosition().toPoint();
    QWidget* target = QApplication::widgetAt(global);
    if (target == nullptr || target == this || isAncestorOf(target)) return;
    // A modal window in the way takes no press meant for the window behind it.
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != target->window() && !modal->isAncestorOf(target)) return;
    QWindow* handle = target->window()->windowHandle();
    if (handle == nullptr) return;
    // The press lands in that window: it becomes the active one, as a press there makes it.
    if (!target->isActiveWindow()) target->activateWindow();
    const QPointF local = QPointF(handle->mapFromGlobal(global)) + (event.globalPosition() - QPointF(global));
    // Sent to the window now, it goes where a press there goes: the widget under it, which then
    // also takes the release. A press posted for later would arrive after a quick tap's release
    // (which then finds no pressed widget and is dropped), leaving the widget held down.
    QMouseEvent press(QEvent::MouseButtonPress, local, local, event.globalPosition(), event.button(), event.buttons(),
                      event.modifiers(), event.pointingDevice());
    press.setTimestamp(event.timestamp());
    QCoreApplication::sendEvent(handle, &press);
}

void WorkbenchDropdownMenuPanel::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    if (event->button() != Qt::LeftButton || pressed < 0) return;
    if (rowAt(event->position()) == pressed) m_owner.choose(pressed);
}

void WorkbenchDropdownMenuPanel::keyPressEvent(QKeyEvent* event) {
    event->accept();
    switch (event->key()) {
    case Qt::Key_Escape:
        m_owner.closePanel();
        return;
    case Qt::Key_Up:
        if (rowCount() > 0) setActiveRow(m_activeRow < 0 ? rowCount() - 1 : std::max(m_activeRow - 1, 0));
        return;
    case Qt::Key_Down:
        if (rowCount() > 0) setActiveRow(m_activeRow < 0 ? 0 : std::min(m_activeRow + 1, rowCount() - 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_activeRow >= 0 && m_activeRow < rowCount()) {
            m_owner.choose(m_activeRow);
        } else {
            m_owner.closePanel();
        }
        return;
    default:
        return;
    }
}

void WorkbenchDropdownMenuPanel::wheelEvent(QWheelEvent* event) {
    if (!m_owner.configuration().onPage) {
        event->ignore();
        return;
    }
    event->accept();
    // Pixel deltas where the device gives them (touchpads); a wheel notch (120 eighths of a degree)
    // counts as 15.
    const double deltaY = !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 8.0;
    m_owner.pageByWheel(deltaY);
}

void WorkbenchDropdownMenuPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed by the window system or by Qt's own popup handling: the dropdown forgets it.
    if (m_owner.menuPanel() == this) m_owner.closePanel();
}

} // namespace LQBatchRename
