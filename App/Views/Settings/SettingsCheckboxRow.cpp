/*
 * Draws and drives a check box row that never changes its own state on a click. Mouse, keyboard
 * and assistive technology all end in the button's clicked signal, and userClicked() then passes
 * the wanted value to a callback. The mark moves only when setOn() is called, which also repaints
 * the row and tells assistive technology. An accessibility factory, installed with the first row,
 * makes Qt describe the row as a check box.
 */
#include "App/Views/Settings/SettingsCheckboxRow.h"

#include "App/Views/Settings/SettingsSymbols.h"
#include "DesignSystem/Views/DesignQt.h"
#include "Resources/Localization/AppLocalization.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace LQBatchRename {

namespace {

constexpr int kRowHeight = 20;
constexpr int kBoxSide = 16;
constexpr int kBoxRadius = 6;
constexpr int kTitleGap = 8;
constexpr int kTitlePixelSize = 14;

// The row as one check box for assistive technology: its title, its on/off text and the press
// and toggle actions.
class SettingsCheckboxRowAccessible : public QAccessibleWidget {
public:
    explicit SettingsCheckboxRowAccessible(SettingsCheckboxRow* row) : QAccessibleWidget(row, QAccessible::CheckBox) {}

    QString text(QAccessible::Text type) const override {
        switch (type) {
        case QAccessible::Name: return row()->text();
        case QAccessible::Value: return row()->accessibleValueText();
        default: return QAccessibleWidget::text(type);
        }
    }
    QAccessible::State state() const override {
        QAccessible::State result = QAccessibleWidget::state();
        result.checkable = true;
        // Taken from the row's own flag, since the row does not use the checked state built into
        // QAbstractButton.
        result.checked = row()->isOn();
        return result;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction() || actionName == toggleAction()) {
            // Goes through click(), so an assistive action takes the same path as a mouse click
            // and has no effect on a disabled row.
            row()->click();
        } else {
            QAccessibleWidget::doAction(actionName);
        }
    }

private:
    SettingsCheckboxRow* row() const { return static_cast<SettingsCheckboxRow*>(widget()); }
};

QAccessibleInterface* checkboxRowAccessibleFactory(const QString& className, QObject* object) {
    // Qt offers each installed factory the class names of many kinds of object. Comparing the name
    // is what makes the cast below valid; null lets Qt go on to other factories.
    if (className == QLatin1String(SettingsCheckboxRow::staticMetaObject.className()) && object != nullptr &&
        object->isWidgetType()) {
        return new SettingsCheckboxRowAccessible(static_cast<SettingsCheckboxRow*>(object));
    }
    return nullptr;
}

} // namespace

SettingsCheckboxRow::SettingsCheckboxRow(const QString& title, Colours colours, QWidget* parent)
    : QAbstractButton(parent), m_colours(std::move(colours)) {
    // A function-local static runs its initialiser once, so creating more rows does not install
    // the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(checkboxRowAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setText(title);
    setAccessibleName(title);
    setFont(designFont(kTitlePixelSize));
    // The row can be reached with Tab, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, &SettingsCheckboxRow::userClicked);
}

void SettingsCheckboxRow::setOn(bool on) {
    // Setting the same value again causes neither a repaint nor accessibility events, so callers
    // may refresh freely. No callback runs from here either, so updating the row from a model
    // cannot loop back as a user change.
    if (on == m_on) return;
    m_on = on;
    update();
    QAccessibleValueChangeEvent valueChange(this, accessibleValueText());
    QAccessible::updateAccessibility(&valueChange);
    QAccessible::State changed;
    // In this event the flag names which state changed, not its new value, so it is true for
    // switching off as well. Listeners read the new value from state().
    changed.checked = true;
    QAccessibleStateChangeEvent stateChange(this, changed);
    QAccessible::updateAccessibility(&stateChange);
}

QString SettingsCheckboxRow::accessibleValueText() const {
    return QString::fromStdString(AppLocalization::text(m_on ? "已开启" : "已关闭"));
}

QSize SettingsCheckboxRow::sizeHint() const {
    return {kBoxSide + kTitleGap + QFontMetrics(font()).horizontalAdvance(text()), kRowHeight};
}

// Asks for the opposite of the shown value and leaves m_on alone: if the receiver refuses the
// change, the row still shows the old state. m_onUserSet takes precedence, and m_binding is called
// only without it; with neither set, a click does nothing.
void SettingsCheckboxRow::userClicked() {
    const bool requested = !m_on;
    if (m_onUserSet) {
        // The callback is copied because it may replace the stored one, or lead to the row's
        // deletion, while it is still running. No member is used after the call.
        const auto onUserSet = m_onUserSet;
        onUserSet(requested);
    } else if (m_binding) {
        const auto binding = m_binding;
        binding(requested);
    }
}

void SettingsCheckboxRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2-wide outline is centred on the box's edge and reaches 1 beyond it; starting at x = 1
    // keeps its left side inside the widget. In a row 20 high the box starts at y = (20 - 16) / 2
    // = 2.
    const QRectF box(1, (height() - kBoxSide) / 2.0, kBoxSide, kBoxSide);
    QPainterPath shape;
    shape.addRoundedRect(box, kBoxRadius, kBoxRadius);
    painter.fillPath(shape, m_on ? m_colours.accent : designQColor("#FFFFFF"));
    painter.setPen(QPen(m_on ? m_colours.accent : m_colours.uncheckedBorder, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    if (m_on) SettingsSymbols::drawCheckmark(painter, box, designQColor("#FFFFFF"));
    if (hasFocus()) {
        QColor ring = m_colours.accent;
        ring.setAlphaF(0.45f);
        painter.setPen(QPen(ring, 1));
        painter.drawRoundedRect(box.adjusted(-2.5, -2.5, 2.5, 2.5), kBoxRadius + 2, kBoxRadius + 2);
    }
    painter.setPen(m_colours.ink);
    painter.setFont(font());
    const int titleLeft = static_cast<int>(box.right()) + kTitleGap;
    painter.drawText(QRect(titleLeft, 0, width() - titleLeft, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
}

} // namespace LQBatchRename
