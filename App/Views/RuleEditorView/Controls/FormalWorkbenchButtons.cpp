/*
 * Gives each small workbench control its behaviour and hand-painted look. The base class keeps the
 * caption, the hover flag and the action, and ties the action to Qt's clicked signal. On a
 * repaint, a control passes its flags to a look function, which answers with colours named by
 * source, and workbenchLookQColor turns those names into real colours using the palette the
 * control supplies. Tabs and radio options show the selection the caller pushes in, while the
 * check box flips its own state. Setters that change measured text also announce new geometry;
 * those that change only colours just repaint.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchControlLook.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace LQBatchRename {

namespace {

constexpr std::string_view kSymbolGrey = "#626266";

// The opacity multiplies whatever alpha the parsed colour already has, so a translucent colour
// stays translucent at 1.0.
QColor hexColor(std::string_view hex, double opacity = 1.0) {
    QColor color = designQColor(hex);
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// Saving and restoring the painter keeps the caller's pen, brush and render hints intact. A fully
// transparent colour draws nothing, which is how a "clear" look leaves the parent's background
// visible.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, const QColor& color) {
    if (color.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

// Rounds up, because a truncated width would be too narrow for its text: an advance of 40.2 gives
// 41.
int ceilWidth(const QFont& font, const QString& text) {
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

QFont tabFont(bool selected) { return designFont(14, selected ? QFont::Bold : QFont::Normal); }
QFont radioFont() { return designFont(14, QFont::Medium); }
QFont pathFont() { return designFont(13); }

// Text for QAbstractButton::setText that holds no mnemonic: accessibility reads it back as `title`.
QString escapedMnemonics(const QString& title) {
    QString escaped = title;
    // "A&B" becomes "A&&B"; with a single ampersand, setText would register Alt+B as a shortcut.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

} // namespace

// Only the palette entry the look names is read, so paint events leave the others as default
// colours. A look function that starts to name another source needs that entry filled in at its
// paint event too.
QColor workbenchLookQColor(const WorkbenchLookColor& color, const WorkbenchLookPalette& palette) {
    using Source = WorkbenchLookColor::Source;
    QColor base;
    switch (color.source) {
    // Returns before the opacity step, so alpha stays 0 and fillRounded skips the drawing.
    case Source::clear: return QColor(Qt::transparent);
    case Source::white: base = designQColor("#FFFFFF"); break;
    case Source::accent: base = palette.accent; break;
    case Source::ink: base = palette.ink; break;
    case Source::titleInk: base = palette.titleInk; break;
    case Source::border: base = palette.border; break;
    case Source::hex: base = designQColor(color.hex); break;
    }
    // Scales the alpha rather than replacing it: a palette colour at alpha 0.5 with look opacity
    // 0.1 ends at 0.05.
    base.setAlphaF(static_cast<float>(base.alphaF() * color.opacity));
    return base;
}

// MARK: - Shared behaviour

FormalWorkbenchButtonBase::FormalWorkbenchButtonBase(Action action, QWidget* parent)
    : QAbstractButton(parent), m_action(std::move(action)) {
    // A click does not take the keyboard focus from a field being edited (the stepper beside a
    // number field); the keyboard still reaches the control with Tab.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, true);
    m_cursor = WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
    // Mouse clicks, the Space key and the tab's own click() call all arrive through this one
    // signal. The action is looked up at the time of the click, so setAction needs no
    // reconnecting, and an empty action is simply skipped. On a checkable button Qt emits the
    // signal after nextCheckState, so the action already sees the new state.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action) m_action();
    });
}

void FormalWorkbenchButtonBase::setPlainTitle(const QString& title) {
    // An unchanged caption causes no relayout or repaint. An empty one equals the initial m_title,
    // so it is let through and still reaches setText.
    if (title == m_title && !title.isEmpty()) return;
    m_title = title;
    setText(escapedMnemonics(title));
    // Size hints are measured from the caption, so the layout has to ask for them again.
    updateGeometry();
    update();
}

// Records the pointer whether or not the control is enabled; combining the two is left to the look
// functions.
void FormalWorkbenchButtonBase::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    update();
}

void FormalWorkbenchButtonBase::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void FormalWorkbenchButtonBase::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void FormalWorkbenchButtonBase::changeEvent(QEvent* event) {
    // Every look but the tab's takes isEnabled(), so a change must repaint even while the pointer
    // stays still.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

// MARK: - Tab button

FormalWorkbenchTabButton::FormalWorkbenchTabButton(const QString& title, bool selected, const QColor& accent,
                                                   const QColor& ink, Action action, QWidget* parent)
    : FormalWorkbenchButtonBase(std::move(action), parent), m_accent(accent), m_ink(ink) {
    // Checkable only so that accessibility reports the selected tab; the caller decides selection.
    setCheckable(true);
    // Has to follow setCheckable(true), since Qt ignores setChecked on a button that is not
    // checkable.
    setChecked(selected);
    setPlainTitle(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FormalWorkbenchTabButton::setTitle(const QString& title) { setPlainTitle(title); }

void FormalWorkbenchTabButton::setSelected(bool selected) {
    if (isChecked() == selected) return;
    // setChecked emits toggled; blocking it keeps a refresh by the caller from sounding like a
    // user's choice.
    const QSignalBlocker blocker(this);
    setChecked(selected);
    updateGeometry();
    update();
}

void FormalWorkbenchTabButton::setColors(const QColor& accent, const QColor& ink) {
    m_accent = accent;
    m_ink = ink;
    update();
}

void FormalWorkbenchTabButton::mousePressEvent(QMouseEvent* event) {
    // Other buttons, and presses on a disabled tab, take Qt's normal path and never run the action
    // from here.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        FormalWorkbenchButtonBase::mousePressEvent(event);
        return;
    }
    // The tab switches on the press, as tab bars do: a press handed on by a menu it closed may
    // never see its release (the window system gives that to the menu's window).
    event->accept();
    // click() leaves the button no longer down, so a release that does arrive afterwards does not
    // run the action a second time. The empty nextCheckState keeps the check as it was until the
    // caller calls setSelected.
    click();
}

// Measured in the bold font even while unselected, so that selecting a tab does not change its
// width or push its neighbours. A bold width of 40.2 gives 41 + 16 = 57, and the minimum drops the
// 16 of side room.
QSize FormalWorkbenchTabButton::sizeHint() const { return {ceilWidth(tabFont(true), title()) + 16, 36}; }

QSize FormalWorkbenchTabButton::minimumSizeHint() const { return {ceilWidth(tabFont(true), title()), 36}; }

void FormalWorkbenchTabButton::paintEvent(QPaintEvent*) {
    const FormalWorkbenchTabLook look = formalWorkbenchTabLook(isSelected(), isHovered());
    const WorkbenchLookPalette palette{m_accent, m_ink, {}, {}};
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    fillRounded(painter, bounds, 4, workbenchLookQColor(look.background, palette));
    painter.setFont(tabFont(look.boldTitle));
    painter.setPen(workbenchLookQColor(look.title, palette));
    painter.drawText(bounds, Qt::AlignCenter | Qt::TextSingleLine, title());
    if (look.underline) {
        // QRectF::bottom() is the true lower edge, so at height 36 the bar spans 32 to 34 and
        // leaves 2 px beneath it.
        const QRectF capsule(bounds.center().x() - 7, bounds.bottom() - 2 - 2, 14, 2);
        fillRounded(painter, capsule, 1, m_accent);
    }
}

// MARK: - Radio option

namespace {
constexpr int kRadioIndicator = 14;
constexpr int kRadioSpacing = 6;
constexpr int kRadioPadding = 4;
constexpr int kRadioHeight = 32;
constexpr int kRadioDot = 6;
} // namespace

FormalWorkbenchRadioOption::FormalWorkbenchRadioOption(const QString& title, bool selected, const QColor& accent,
                                                       const QColor& ink, Action action, QWidget* parent)
    : FormalWorkbenchButtonBase(std::move(action), parent), m_selected(selected), m_accent(accent), m_ink(ink) {
    setPlainTitle(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Checkable so that assistive technologies hear which option is chosen.
    setCheckable(true);
    setChecked(selected);
}

void FormalWorkbenchRadioOption::setTitle(const QString& title) { setPlainTitle(title); }

void FormalWorkbenchRadioOption::setSelected(bool selected) {
    if (m_selected == selected) return;
    // Set before setChecked, so a slot on toggled that asks isSelected() gets the new answer.
    // Signals are not blocked here, unlike in the tab, so a caller who listens to toggled needs
    // its own QSignalBlocker.
    m_selected = selected;
    setChecked(selected);
    update();
}

void FormalWorkbenchRadioOption::setColors(const QColor& accent, const QColor& ink) {
    m_accent = accent;
    m_ink = ink;
    update();
}

QSize FormalWorkbenchRadioOption::sizeHint() const {
    // Must add up to the same layout paintEvent draws. With a 40 px caption this is 4 + 14 + 6 +
    // 40 + 4 = 68; painting starts the text at 24, which leaves 44 for the caption and its right
    // padding.
    return {kRadioPadding + kRadioIndicator + kRadioSpacing + ceilWidth(radioFont(), title()) + kRadioPadding, kRadioHeight};
}

void FormalWorkbenchRadioOption::paintEvent(QPaintEvent*) {
    const FormalWorkbenchRadioLook look = formalWorkbenchRadioLook(m_selected, isHovered(), isEnabled());
    const WorkbenchLookPalette palette{m_accent, m_ink, {}, {}};
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF bounds = QRectF(rect());
    fillRounded(painter, bounds, 4, workbenchLookQColor(look.background, palette));

    // Centred vertically: at height 32 the circle starts at (32 - 14) / 2 = 9.
    const QRectF indicator(kRadioPadding, (bounds.height() - kRadioIndicator) / 2, kRadioIndicator, kRadioIndicator);
    painter.setPen(Qt::NoPen);
    painter.setBrush(workbenchLookQColor(look.circle, palette));
    painter.drawEllipse(indicator);
    QPen ring(workbenchLookQColor(look.ring, palette));
    ring.setWidthF(1);
    painter.setPen(ring);
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen straddles its path, so insetting by half a pixel keeps the whole ring inside the
    // 14 px circle.
    painter.drawEllipse(indicator.adjusted(0.5, 0.5, -0.5, -0.5));
    if (look.dot) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(designQColor("#FFFFFF"));
        // This overload takes radii, hence half of the dot's diameter.
        painter.drawEllipse(indicator.center(), kRadioDot / 2.0, kRadioDot / 2.0);
    }

    painter.setFont(radioFont());
    // The caption keeps this ink in every state; a disabled option differs only in losing its
    // hover feedback.
    painter.setPen(m_ink);
    const double textLeft = indicator.right() + kRadioSpacing;
    painter.drawText(QRectF(textLeft, 0, bounds.width() - textLeft, bounds.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

// MARK: - Stepper and icon buttons

FormalWorkbenchStepperButton::FormalWorkbenchStepperButton(std::string systemName, Action action, QWidget* parent)
    : FormalWorkbenchButtonBase(std::move(action), parent), m_systemName(std::move(systemName)) {
    setFixedSize(16, 15);
}

void FormalWorkbenchStepperButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The palette can stay empty because this fill is either a fixed hex colour or clear.
    fillRounded(painter, QRectF(rect()), 2, workbenchLookQColor(formalWorkbenchStepperFill(isHovered(), isEnabled()), {}));
    paintFormalWorkbenchSymbol(painter, QRectF(rect()), m_systemName, 7, true, hexColor(kSymbolGrey));
}

FormalWorkbenchIconButton::FormalWorkbenchIconButton(std::string systemName, Action action, QWidget* parent)
    : FormalWorkbenchButtonBase(std::move(action), parent), m_systemName(std::move(systemName)) {
    setFixedSize(34, 34);
}

void FormalWorkbenchIconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRounded(painter, QRectF(rect()), 6, workbenchLookQColor(formalWorkbenchIconFill(isHovered(), isEnabled()), {}));
    paintFormalWorkbenchSymbol(painter, QRectF(rect()), m_systemName, 13, false, hexColor(kSymbolGrey));
}

// MARK: - Path button

namespace {
constexpr int kPathPadding = 8;
constexpr int kPathMinimumHeight = 34;
} // namespace

FormalWorkbenchPathButton::FormalWorkbenchPathButton(const QString& title, bool isPlaceholder,
                                                     Qt::TextElideMode truncationMode, const QColor& titleInk,
                                                     Action action, QWidget* parent)
    : FormalWorkbenchButtonBase(std::move(action), parent), m_isPlaceholder(isPlaceholder),
      m_truncationMode(truncationMode), m_titleInk(titleInk) {
    setPlainTitle(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void FormalWorkbenchPathButton::setTitle(const QString& title, bool isPlaceholder) {
    m_isPlaceholder = isPlaceholder;
    setPlainTitle(title);
    // Needed on top of setPlainTitle, which returns early for an unchanged caption even though the
    // placeholder flag, and with it the text colour, may have changed.
    update();
}

void FormalWorkbenchPathButton::setTitleInk(const QColor& titleInk) {
    m_titleInk = titleInk;
    update();
}

void FormalWorkbenchPathButton::setTruncationMode(Qt::TextElideMode truncationMode) {
    m_truncationMode = truncationMode;
    update();
}

QString FormalWorkbenchPathButton::shownTitle() const {
    // A width of 100 leaves 84 for text; below 16 the result would be negative, so it stops at 0.
    // Cutting always starts from the full title, so widening the button brings the text back.
    const int room = std::max(0, width() - 2 * kPathPadding);
    return QFontMetricsF(pathFont()).elidedText(title(), m_truncationMode, room);
}

QSize FormalWorkbenchPathButton::sizeHint() const {
    return {ceilWidth(pathFont(), title()) + 2 * kPathPadding, kPathMinimumHeight};
}

// Asks only for room for an ellipsis, so a long path never stops the layout from shrinking the
// button.
QSize FormalWorkbenchPathButton::minimumSizeHint() const {
    return {ceilWidth(pathFont(), QStringLiteral("…")) + 2 * kPathPadding, kPathMinimumHeight};
}

void FormalWorkbenchPathButton::paintEvent(QPaintEvent*) {
    const WorkbenchLookPalette palette{{}, {}, m_titleInk, {}};
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    fillRounded(painter, bounds, 6, workbenchLookQColor(formalWorkbenchPathFill(isHovered(), isEnabled()), palette));
    painter.setFont(pathFont());
    painter.setPen(workbenchLookQColor(formalWorkbenchPathTitle(m_isPlaceholder), palette));
    // The inset equals the padding shownTitle subtracts, so the shortened text fits this
    // rectangle.
    painter.drawText(bounds.adjusted(kPathPadding, 0, -kPathPadding, 0),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}

// MARK: - Check box

namespace {
constexpr int kBoxSide = 16;
constexpr int kBoxSpacing = 8;
constexpr int kCheckboxMinimumHeight = 30;
} // namespace

FormalWorkbenchCheckBox::FormalWorkbenchCheckBox(const QString& label, const FormalWorkbenchCheckboxStyle& style,
                                                 QWidget* parent)
    : FormalWorkbenchButtonBase({}, parent), m_style(style) {
    // nextCheckState is not overridden here, so unlike tabs and radio options a click really
    // toggles the state.
    setCheckable(true);
    setPlainTitle(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void FormalWorkbenchCheckBox::setCheckboxStyle(const FormalWorkbenchCheckboxStyle& style) {
    m_style = style;
    update();
}

void FormalWorkbenchCheckBox::setLabelPixelSize(double pixelSize) {
    m_labelPixelSize = pixelSize;
    // The label size feeds sizeHint, whereas a style change affects colours only and needs just a
    // repaint.
    updateGeometry();
    update();
}

QSize FormalWorkbenchCheckBox::sizeHint() const {
    // Without a label the gap goes too, leaving a bare 16 px box; a 50 px label gives 16 + 8 + 50
    // = 74.
    const int label = title().isEmpty() ? 0 : kBoxSpacing + ceilWidth(designFont(m_labelPixelSize), title());
    return {kBoxSide + label, kCheckboxMinimumHeight};
}

void FormalWorkbenchCheckBox::paintEvent(QPaintEvent*) {
    const FormalWorkbenchCheckboxLook look = formalWorkbenchCheckboxLook(isChecked(), isHovered(), isEnabled());
    // Called colors because a local named palette would hide the widget's own palette(), which the
    // label needs below.
    const WorkbenchLookPalette colors{m_style.accent, {}, {}, m_style.border};
    QPainter painter(this);
    // Applies to everything drawn afterwards, so box, check mark and label fade together.
    painter.setOpacity(look.opacity);
    const QRectF bounds = QRectF(rect());
    fillRounded(painter, bounds, 4, workbenchLookQColor(look.background, colors));

    const QRectF box(0, (bounds.height() - kBoxSide) / 2, kBoxSide, kBoxSide);
    fillRounded(painter, box, 2, workbenchLookQColor(look.box, colors));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen outline(workbenchLookQColor(look.outline, colors));
    outline.setWidthF(1);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    // Same half-pixel inset as the radio ring, to keep the outline within the box.
    painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    painter.restore();
    if (look.checkmark) paintFormalWorkbenchSymbol(painter, box, "checkmark", 10, true, designQColor("#FFFFFF"));

    if (!title().isEmpty()) {
        painter.setFont(designFont(m_labelPixelSize));
        // Reads the Active group even when disabled; the Disabled group's colour would be dimmed
        // once more by the painter's opacity.
        painter.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        const double left = box.right() + kBoxSpacing;
        painter.drawText(QRectF(left, 0, bounds.width() - left, bounds.height()),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
    }
}

} // namespace LQBatchRename
