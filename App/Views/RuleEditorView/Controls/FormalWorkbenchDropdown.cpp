/*
 * Paints a choice field of fixed height and runs the life of its popup menu. A left press, Return,
 * Enter or Space toggles the menu: opening warns the other dropdowns through the shared notifier,
 * measures the titles, has a layout computed and creates a panel, while closing hides that panel
 * and defers its deletion. m_panel is the one record of whether a menu is open, and painting,
 * toggling and updates consult it. Listeners of activated() may replace the content or delete the
 * dropdown, so choosing a row guards against both.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdownNotifier.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuPanel.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchHexColor.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFieldRules.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

namespace LQBatchRename {

namespace {

QColor kitColor(const char* hex) { return designLightQColor(workbenchHexColor(hex)); }

// The field's own palette (the callers' colours never change its look), as the appearance in
// force draws it: taken at each paint, so a field follows a switch of the desktop's appearance.
struct FieldPalette {
    QColor normalFill = kitColor("#F6F6F8");
    QColor hoverFill = kitColor("#F2F3F5");
    QColor textColor = kitColor("#5F5F64");
    // data() passes a bare pointer without a length, so the constant has to stay a NUL-terminated
    // literal.
    QColor chevronColor = kitColor(kWorkbenchDropdownChevronHex.data());
};
FieldPalette fieldPalette() { return FieldPalette{}; }

// Replaces the alpha instead of scaling it, so a disabled colour ends at 0.45 whatever its alpha
// was.
QColor dimmedWhenDisabled(QColor color, bool enabled) {
    if (!enabled) color.setAlphaF(0.45f);
    return color;
}

// Assistive technologies see the field as a pop-up button named by what it sets (its accessible
// name), its value the current choice's title.
class DropdownAccessible final : public QAccessibleWidget {
public:
    explicit DropdownAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ButtonMenu) {}
    QString text(QAccessible::Text kind) const override {
        // The cast relies on the factory below, which creates this interface for the dropdown's
        // class name alone.
        const auto* dropdown = static_cast<const FormalWorkbenchDropdown*>(widget());
        if (kind == QAccessible::Name) return dropdown->accessibleName();
        if (kind == QAccessible::Value) return dropdown->content().selectionTitle;
        return QAccessibleWidget::text(kind);
    }
};

// Qt offers each new object's class names to the installed factories; nullptr declines the object
// and leaves it to the others.
QAccessibleInterface* dropdownAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("LQBatchRename::FormalWorkbenchDropdown") && object && object->isWidgetType()) {
        return new DropdownAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

WorkbenchMenuRect toMenuRect(const QRect& rect) {
    return {double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())};
}

} // namespace

FormalWorkbenchDropdown::FormalWorkbenchDropdown(const Clock& clock, QWidget* parent)
    : QWidget(parent), m_clock(clock) {
    // The static initialiser runs once per process, when the first dropdown is built, however many
    // follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(dropdownAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setFocusPolicy(Qt::StrongFocus);
    // Fixed both ways makes sizeHint() the exact size, which is why setConfiguration() has to call
    // updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    refreshAccessibleTexts();
}

// The panel was built with a reference to this dropdown, so it is hidden and queued for deletion
// while the members still exist.
FormalWorkbenchDropdown::~FormalWorkbenchDropdown() { closePanel(); }

void FormalWorkbenchDropdown::setContent(FormalWorkbenchDropdownContent content) {
    if (!isEnabled()) closePanel();
    m_content = std::move(content);
    // refresh() passes nothing along, so the new content must already be stored when it runs.
    if (m_panel) m_panel->refresh();
    refreshAccessibleTexts();
    update();
}

void FormalWorkbenchDropdown::setConfiguration(FormalWorkbenchDropdownConfiguration configuration) {
    if (!isEnabled()) closePanel();
    m_configuration = std::move(configuration);
    if (m_panel) m_panel->refresh();
    updateGeometry();
    update();
}

QSize FormalWorkbenchDropdown::sizeHint() const {
    const int width = m_configuration.fieldWidth.value_or(int(workbenchDropdownDefaultFieldWidth));
    return {width, int(workbenchDropdownFieldHeight)};
}

QSize FormalWorkbenchDropdown::minimumSizeHint() const { return sizeHint(); }

// m_panel is a QPointer, so the menu also counts as closed once the panel has been destroyed from
// elsewhere.
bool FormalWorkbenchDropdown::isMenuOpen() const { return m_panel != nullptr; }

QWidget* FormalWorkbenchDropdown::menuPanel() const { return m_panel.data(); }

void FormalWorkbenchDropdown::togglePanel() {
    if (m_panel) {
        closePanel();
    } else {
        openPanel();
    }
}

// Expects m_panel to be null, as togglePanel() ensures, because the pointer is overwritten without
// closing an earlier panel.
void FormalWorkbenchDropdown::openPanel() {
    if (!isEnabled() || !isVisible() || m_content.optionTitles.isEmpty()) return;
    // Every other open menu closes before this one shows.
    FormalWorkbenchDropdownNotifier::shared().postMenuWillOpen(this);

    const QScreen* screen = this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    WorkbenchDropdownMenuRequest request;
    // The field, screen and window rectangles are all in global coordinates, so the layout can
    // compare them directly.
    request.field = toMenuRect(QRect(mapToGlobal(QPoint(0, 0)), size()));
    request.visibleFrame = screen ? toMenuRect(screen->availableGeometry()) : WorkbenchMenuRect{};
    request.bounds = toMenuRect(QRect(window()->mapToGlobal(QPoint(0, 0)), window()->size()));
    request.optionCount = static_cast<int>(m_content.optionTitles.size());
    request.maxVisibleRows = m_configuration.maxVisibleRows;
    // The menu is as wide as its widest option needs, so every option reads whole.
    const QFontMetricsF titles(designFont(14));
    double widestTitle = 0;
    for (const QString& title : m_content.optionTitles) widestTitle = std::max(widestTitle, titles.horizontalAdvance(title));
    // With a configured width of 200 and a text need of 240 the menu asks for 240; an absent width
    // counts as 0 and leaves the decision to the titles.
    request.menuWidth = std::max(double(m_configuration.menuWidth.value_or(0)),
                                 workbenchDropdownMenuWidthFor(widestTitle, m_configuration.compactMenu));
    request.placement = m_configuration.placement;

    m_panel = new WorkbenchDropdownMenuPanel(*this, workbenchDropdownMenuLayout(request));
    m_panel->show();
    m_panel->setFocus(Qt::PopupFocusReason);
    // Connected after this dropdown's own announcement, so it hears the later ones; closePanel()
    // drops the connection again.
    m_menuWillOpenConnection =
        connect(&FormalWorkbenchDropdownNotifier::shared(),
                &FormalWorkbenchDropdownNotifier::formalWorkbenchWindowMenuWillOpen, this,
                &FormalWorkbenchDropdown::otherMenuWillOpen);
    update();
}

void FormalWorkbenchDropdown::closePanel() {
    // Done before the null check, so the connection goes even when the panel has already
    // disappeared.
    disconnect(m_menuWillOpenConnection);
    m_menuWillOpenConnection = {};
    if (!m_panel) return;
    WorkbenchDropdownMenuPanel* panel = m_panel.data();
    // Cleared before hide(), so a call that comes back here while the panel hides finds nothing to
    // close. Deletion is deferred because the request may come from inside one of the panel's own
    // event handlers.
    m_panel = nullptr;
    panel->hide();
    panel->deleteLater();
    update();
}

void FormalWorkbenchDropdown::choose(int row) {
    if (row < 0 || row >= m_content.optionTitles.size()) return;
    // Copied before the signal, since a listener may call setContent() and replace the list the
    // title comes from.
    const QString title = m_content.optionTitles[row];
    const QPointer<FormalWorkbenchDropdown> alive(this);
    emit activated(row);
    // A listener may have deleted this dropdown; no member may be touched after that.
    if (!alive) return;
    m_content.selectionTitle = title;
    refreshAccessibleTexts();
    update();
    closePanel();
}

void FormalWorkbenchDropdown::pageByWheel(double deltaY) {
    if (!m_configuration.onPage) return;
    // A step of 0 means that no page turn is due, so onPage receives non-zero steps only.
    const int step = m_pager.page(deltaY, m_clock.now());
    if (step != 0) m_configuration.onPage(step);
}

void FormalWorkbenchDropdown::otherMenuWillOpen(const QObject* opener) {
    // A null opener is ignored, and so is this dropdown's own announcement.
    if (opener && opener != this) closePanel();
}

void FormalWorkbenchDropdown::setPurpose(const QString& purpose) {
    m_purpose = purpose;
    refreshAccessibleTexts();
}

void FormalWorkbenchDropdown::refreshAccessibleTexts() {
    // With the purpose "Case" and the choice "Upper" the name is "Case" and the description
    // "Upper"; without a purpose both are "Upper".
    setAccessibleName(m_purpose.isEmpty() ? m_content.selectionTitle : m_purpose);
    setAccessibleDescription(m_content.selectionTitle);
}

void FormalWorkbenchDropdown::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const FieldPalette palette = fieldPalette();
    const bool enabled = isEnabled();
    const QRectF bounds = rect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled && (m_isHovered || isMenuOpen()) ? palette.hoverFill : palette.normalFill);
    painter.drawRoundedRect(bounds, 4, 4);

    const double inset = m_configuration.titleLeadingInset;
    // A field 168 wide with the default inset 10 and reserve 24 leaves 134 for the title; a field
    // too narrow for both gives 0 and draws no title.
    const double textWidth = std::max(0.0, bounds.width() - inset - m_configuration.chevronReserve);
    if (textWidth > 0) {
        // Cut at the box's right edge, without an ellipsis.
        const QRectF box(inset, 0, textWidth, bounds.height());
        // The saved state keeps the title's clip from cutting off the chevron, which lies outside
        // the box.
        painter.save();
        painter.setClipRect(box);
        painter.setFont(designFont(14));
        painter.setPen(dimmedWhenDisabled(palette.textColor, enabled));
        painter.drawText(QRectF(inset, 0, 1e6, bounds.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         m_content.selectionTitle);
        painter.restore();
    }

    // In a field 168 wide the chevron is centred at 154 and spans 150 to 158, inside the default
    // reserve that starts at 144.
    const double cx = bounds.right() - 14;
    const double cy = bounds.center().y();
    const double d = isMenuOpen() ? -2 : 2; // y grows downward: pointing down while closed
    QPainterPath chevron;
    chevron.moveTo(cx - 4, cy - d);
    chevron.lineTo(cx, cy + d);
    chevron.lineTo(cx + 4, cy - d);
    painter.setPen(QPen(dimmedWhenDisabled(palette.chevronColor, enabled), 1.2, Qt::SolidLine, Qt::RoundCap,
                        Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(chevron);
}

void FormalWorkbenchDropdown::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // An entry while disabled counts as no hover, and the flag stays false until the pointer
    // enters again.
    m_isHovered = isEnabled();
    update();
}

void FormalWorkbenchDropdown::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    m_isHovered = false;
    update();
}

void FormalWorkbenchDropdown::mousePressEvent(QMouseEvent* event) {
    // Accepted before the checks, so that a right click, for instance, does not travel on to the
    // parent.
    event->accept();
    if (!isEnabled() || event->button() != Qt::LeftButton) return;
    // If a press stamped 5000 closed the menu, its second delivery is also stamped 5000 and is
    // swallowed; a new click at 5200 differs and toggles the menu.
    if (m_closingPressTimestamp && *m_closingPressTimestamp == event->timestamp()) {
        // The press that just closed the menu over this field, delivered again.
        m_closingPressTimestamp.reset();
        return;
    }
    m_closingPressTimestamp.reset();
    togglePanel();
}

void FormalWorkbenchDropdown::keyPressEvent(QKeyEvent* event) {
    if (!isEnabled()) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        togglePanel();
        return;
    default:
        // The base class leaves other keys unaccepted, so they can reach the parent widget.
        QWidget::keyPressEvent(event);
    }
}

void FormalWorkbenchDropdown::wheelEvent(QWheelEvent* event) {
    // The wheel never changes the choice; it scrolls whatever holds the field.
    event->ignore();
}

void FormalWorkbenchDropdown::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt also sends EnabledChange when an ancestor is disabled, so disabling a whole form closes
    // the menu too.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        // Disabled while the menu is open (a batch starts): the menu closes and writes nothing.
        closePanel();
        m_isHovered = false;
        update();
    }
}

} // namespace LQBatchRename
