/*
 * Shows a bound date as text and lets the user change it in a popup that is built for each opening
 * and discarded when it hides. Mouse and keyboard both lead to openPopover(), which hands the
 * panel a copy of the date; only the panel's confirmation callback writes through the binding.
 * However the popup closes, its hide event leads to popoverHidden(), which forgets it and defers
 * its deletion. That deferral matters because the write may destroy this field while the panel's
 * code is still running.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerField.h"

#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerGeometry.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerPanel.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "Infrastructure/Scheduling/Clock.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>
#include <optional>
#include <utility>

namespace LQBatchRename {

namespace {

constexpr int fieldWidth = 190;
constexpr int fieldHeight = 34;

// The popup window around the panel. Reports when it hides (chosen, cancelled, or closed by Qt
// for a press outside it) and the timestamp of the outside press that closed it.
class DateTimePopover final : public QWidget {
public:
    std::function<void()> onHidden;
    std::function<void(quint64)> onOutsidePress;

    explicit DateTimePopover(QWidget* owner) : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint) {
        m_opaque = prepareRoundedSurface(*this, kPanelCornerRadius) == 0;
    }

protected:
    // Without a compositor the window is opaque: white behind the panel's rounded corners.
    void paintEvent(QPaintEvent*) override {
        if (m_opaque) QPainter(this).fillRect(rect(), designQColor("#FFFFFF"));
    }
    // The callback runs before the base class, which closes a popup when the press lies outside
    // it. The field thus knows the timestamp before the same press can reach it.
    void mousePressEvent(QMouseEvent* event) override {
        if (!rect().contains(event->position().toPoint()) && onOutsidePress) onOutsidePress(event->timestamp());
        QWidget::mousePressEvent(event);
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        // Taking the callback out before running it makes it fire at most once, and it stays alive
        // in the local variable even if it leads back to this object.
        if (auto hidden = std::exchange(onHidden, {})) hidden();
    }

private:
    static constexpr double kPanelCornerRadius = 6;
    bool m_opaque = false;
};

} // namespace

// The body uses m_title because `title` has been moved from. refresh() already calls the binding's
// getter, so whatever that reads must be ready before the field is made.
WorkspaceDateTimePickerField::WorkspaceDateTimePickerField(const Clock& clock, QString title,
                                                           WorkspaceDateTimeBinding selection, QWidget* parent,
                                                           std::string timeZoneIdentifier)
    : QWidget(parent), m_clock(clock), m_title(std::move(title)), m_selection(std::move(selection)),
      m_zone(std::move(timeZoneIdentifier)), m_fill(designQColor(std::string_view("#F6F6F8"))) {
    registerDesignSystemResources();
    setObjectName(QStringLiteral("attribute-date-time-") + m_title);
    setAccessibleName(m_title);
    setFixedSize(fieldWidth, fieldHeight);
    setFocusPolicy(Qt::StrongFocus);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    refresh();
}

WorkspaceDateTimePickerField::~WorkspaceDateTimePickerField() {
    // The hide() below would otherwise call popoverHidden() on a field that is being destroyed.
    if (auto* popover = static_cast<DateTimePopover*>(m_popover.data())) popover->onHidden = {};
    // The popup may be running the panel's confirmation that led here (the caller rebuilt its rows
    // in answer to the write): it goes once control has left it, not with this field.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // The children are searched instead of using m_popover, because a popup that has already
        // hidden is no longer held there yet remains a child until its deferred deletion.
        // Detaching it keeps the QWidget destructor from deleting it at once.
        if (child->windowType() != Qt::Popup) continue;
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
}

void WorkspaceDateTimePickerField::setFill(const QColor& fill) {
    if (fill == m_fill) return;
    m_fill = fill;
    update();
}

QString WorkspaceDateTimePickerField::text() const {
    if (!m_selection.get) return {};
    // The calendar is made anew for each call, so with an empty zone identifier the text follows a
    // change of the host's time zone.
    const WorkspaceDateTimeCalendar calendar(m_zone);
    return QString::fromStdString(workspaceDateTimeFieldText(calendar.components(m_selection.get())));
}

// Painting reads the bound date itself; the accessible description is a stored copy and goes stale
// unless this is called after a change.
void WorkspaceDateTimePickerField::refresh() {
    setAccessibleDescription(text());
    update();
}

bool WorkspaceDateTimePickerField::isPopoverOpen() const { return m_popover != nullptr && m_popover->isVisible(); }

QWidget* WorkspaceDateTimePickerField::popover() const { return m_popover.data(); }

WorkspaceDateTimePickerPanel* WorkspaceDateTimePickerField::panel() const { return m_panel.data(); }

QSize WorkspaceDateTimePickerField::sizeHint() const { return {fieldWidth, fieldHeight}; }

// A popup that is still held blocks a second one, and without a getter there is no date to start
// from.
void WorkspaceDateTimePickerField::openPopover() {
    if (!isEnabled() || m_popover || !m_selection.get) return;
    const WorkspaceDateTimeCalendar calendar(m_zone);
    const auto state = WorkspaceDateTimePickerModel::opening(m_selection.get(), m_clock.now(), calendar);

    auto* popover = new DateTimePopover(this);
    m_popover = popover;
    auto* panel = new WorkspaceDateTimePickerPanel(
        m_clock, calendar, state, [this] { closePopover(); },
        [this](WorkspaceDateTimeCalendar::TimePoint date) {
            // Closing comes first: it clears m_popover and only schedules the popup's deletion, so
            // the panel running this callback survives it. An unchanged date then ends here
            // without a write.
            closePopover();
            if (m_selection.get && m_selection.get() == date) return;
            // The caller may rebuild its rows (and this field) in answer to the write.
            const QPointer<WorkspaceDateTimePickerField> self(this);
            if (m_selection.set) m_selection.set(date);
            if (self) refresh();
        },
        popover);
    m_panel = panel;
    popover->resize(panel->size());
    // The popup passes itself along so that popoverHidden() can tell whether it is still the
    // current one. Both callbacks are set before show(), so no hide or press goes unnoticed.
    popover->onHidden = [this, popover] { popoverHidden(popover); };
    popover->onOutsidePress = [this](quint64 timestamp) { m_closingPressTimestamp = timestamp; };

    const QPoint origin = mapToGlobal(QPoint(0, 0));
    // Without a screen the rectangle is empty, and the popup is then placed beside the field with
    // no limits applied.
    const QRect available = screen() != nullptr ? screen()->availableGeometry() : QRect();
    const auto placed = workspaceDateTimePopoverRect(
        {double(origin.x()), double(origin.y()), double(width()), double(height())}, panel->width(), panel->height(),
        {double(available.x()), double(available.y()), double(available.width()), double(available.height())});
    popover->move(static_cast<int>(std::lround(placed.x)), static_cast<int>(std::lround(placed.y)));
    popover->show();
    panel->setFocus(Qt::PopupFocusReason);
}

// Hiding is enough, since the hide event does the rest, just as when Qt closes the popup itself.
void WorkspaceDateTimePickerField::closePopover() {
    if (m_popover) m_popover->hide();
}

// The pointers are cleared at once so that the field can open a new popup before the old one is
// gone. The deletion waits for the event loop because the call may come from inside the panel.
void WorkspaceDateTimePickerField::popoverHidden(QWidget* popover) {
    if (popover != m_popover) return;
    m_popover = nullptr;
    m_panel = nullptr;
    popover->deleteLater();
}

void WorkspaceDateTimePickerField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set before anything is drawn, so the fill, the symbol and the text all fade together.
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);

    const int midY = height() / 2;
    paintDesignSymbol(painter, QRectF(10, midY - 6, 12, 12), "clock", designQColor(std::string_view("#A5A6AA")));
    painter.setFont(designFont(12));
    painter.setPen(designQColor(std::string_view("#606266")));
    // The text starts at 29, after a 10 inset, the 12 wide symbol and a gap of 7, and ends 10
    // before the right edge: 151 wide in a field of 190.
    painter.drawText(QRectF(10 + 12 + 7, 0, width() - 10 - 12 - 7 - 10, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

void WorkspaceDateTimePickerField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The press that closed the popup over this field does not open it again.
    m_pressed = !(m_closingPressTimestamp && *m_closingPressTimestamp == event->timestamp());
    // The stored timestamp serves for one press only; a later click opens the picker as usual.
    m_closingPressTimestamp.reset();
    event->accept();
}

void WorkspaceDateTimePickerField::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The picker opens on release, and only if the press began here and the pointer is still
    // inside. Clearing the flag first means one press opens it at most once.
    const bool wasPressed = std::exchange(m_pressed, false);
    event->accept();
    if (wasPressed && rect().contains(event->position().toPoint())) openPopover();
}

void WorkspaceDateTimePickerField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        event->accept();
        openPopover();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// This event also arrives when a parent widget is disabled. The repaint is needed because the
// opacity depends on the enabled state.
void WorkspaceDateTimePickerField::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // A batch disables the field: an open picker closes and writes nothing.
        if (!isEnabled()) closePopover();
        update();
    }
}

} // namespace LQBatchRename
