/*
 * Implements an icon with a tooltip, a dark message bubble with a painted shadow, and a flat text
 * button. Icon and bubble avoid showing one text twice: the icon swallows its tooltip event while
 * a linked bubble displays the same message, and the bubble hides a matching tooltip as it
 * appears. The bubble's size and its painting come from the same line layout, so they agree. Icon
 * and button report hovering outwards, and the button's hover colour changes only when its owner
 * hands back a new style.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchHelp.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchSymbols.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/WorkbenchCursorHover.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace LQBatchRename {

namespace {

constexpr std::string_view kHelpIconGrey = "#606266";
constexpr std::string_view kBubbleFill = "#2F3035";
const QString kHelpIconName = QStringLiteral("根据分割符对调内容说明");

constexpr double kBubbleTextSize = 12;
constexpr double kBubbleLineSpacing = 2;
constexpr double kBubbleCorner = 4;
constexpr double kShadowBlur = 7;
constexpr double kShadowOffsetY = 3;
constexpr double kShadowOpacity = 0.2;
constexpr int kBubbleFadeMilliseconds = 150;

QFont bubbleFont() { return designFont(kBubbleTextSize); }

// The message laid out in lines no wider than `width`, each line 2 px further apart than the font
// alone would set them; the size the lines take.
QSizeF layoutBubbleText(const QString& message, double width, QTextLayout& layout) {
    // The layout belongs to the caller, so paintEvent() can draw the lines exactly as they were
    // broken here.
    layout.setText(message);
    layout.setFont(bubbleFont());
    QTextOption option(Qt::AlignLeft);
    // Breaks between words where possible and inside a word otherwise, so a long unbroken name
    // cannot run out of the bubble.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(bubbleFont());
    double y = 0;
    double widest = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The gap goes before each line except the first: three lines of height 15 start at 0, 17
        // and 34 and take 49 in all.
        if (y > 0) y += kBubbleLineSpacing;
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // The font height is the minimum, so an empty message still yields a card one line high.
    return {widest, std::max(y, metrics.height())};
}

// Taking both paddings off here lets cardSize() add them back without passing maximumWidth.
constexpr double kTextWidth = FormalWorkbenchHelpBubble::maximumWidth - 2 * FormalWorkbenchHelpBubble::horizontalPadding;

} // namespace

// MARK: - Help icon

FormalWorkbenchHelpIcon::FormalWorkbenchHelpIcon(const QString& message, std::function<void(bool)> setHovered,
                                                 QWidget* parent)
    : QWidget(parent), m_setHovered(std::move(setHovered)) {
    setObjectName(QStringLiteral("workbench-help-icon"));
    setAccessibleName(kHelpIconName);
    setFixedSize(18, 18);
    setMessage(message);
}

void FormalWorkbenchHelpIcon::setMessage(const QString& message) {
    // Kept beside the tooltip text because showsTooltip() compares it with the bubble's message.
    m_message = message;
    setToolTip(message);
    setAccessibleDescription(message);
}

void FormalWorkbenchHelpIcon::setCompanionBubble(FormalWorkbenchHelpBubble* bubble) { m_bubble = bubble; }

bool FormalWorkbenchHelpIcon::showsTooltip() const {
    if (m_message.isEmpty()) return false;
    // A bubble that is fading out is still visible, so the tooltip stays held back until the
    // bubble is really hidden. A bubble with another message does not suppress it.
    return !(m_bubble && m_bubble->isVisible() && m_bubble->message() == m_message);
}

bool FormalWorkbenchHelpIcon::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !showsTooltip()) {
        // The bubble already says it: no second copy of the same text under the pointer.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void FormalWorkbenchHelpIcon::enterEvent(QEnterEvent* event) {
    // The callback is optional; calling an empty std::function would throw.
    if (m_setHovered) m_setHovered(true);
    QWidget::enterEvent(event);
}

void FormalWorkbenchHelpIcon::leaveEvent(QEvent* event) {
    if (m_setHovered) m_setHovered(false);
    QWidget::leaveEvent(event);
}

void FormalWorkbenchHelpIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFormalWorkbenchSymbol(painter, QRectF(rect()), "questionmark.circle", 13, false, designQColor(kHelpIconGrey));
}

// MARK: - Help bubble

FormalWorkbenchHelpBubble::FormalWorkbenchHelpBubble(const QString& message, QWidget* parent) : QWidget(parent) {
    // Without this a bubble lying over the help icon would take the pointer from it and cause a
    // leaveEvent there.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setMessage(message);
}

void FormalWorkbenchHelpBubble::setMessage(const QString& message) {
    m_message = message;
    resize(sizeHint());
    updateGeometry();
    update();
}

QSize FormalWorkbenchHelpBubble::cardSize() const {
    QTextLayout layout;
    const QSizeF text = layoutBubbleText(m_message, kTextWidth, layout);
    // Rounded up, since a text width of 100.3 cut to 100 could lose the edge of a glyph. Short
    // messages shrink the card, long ones stop at maximumWidth.
    const int width = std::min(maximumWidth, static_cast<int>(std::ceil(text.width())) + 2 * horizontalPadding);
    const int height = static_cast<int>(std::ceil(text.height())) + 2 * verticalPadding;
    return {width, height};
}

// The widget is larger than the visible card by shadowMargin on each side, to leave room for the
// shadow. Code that places the bubble has to allow for that offset.
QRect FormalWorkbenchHelpBubble::cardRect() const { return QRect(QPoint(shadowMargin, shadowMargin), cardSize()); }

QSize FormalWorkbenchHelpBubble::sizeHint() const { return cardSize() + QSize(2 * shadowMargin, 2 * shadowMargin); }

void FormalWorkbenchHelpBubble::fadeIn() {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(this);
        // The widget takes ownership of the effect, and later fades find it again through
        // graphicsEffect().
        setGraphicsEffect(effect);
    }
    // Read before show(), which would make the answer true every time the parent is visible.
    const bool wasVisible = isVisible();
    show();
    raise();
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(kBubbleFadeMilliseconds);
    // A bubble caught at opacity 0.4 while fading out rises from 0.4 instead of flashing back to
    // 0.
    animation->setStartValue(wasVisible ? effect->opacity() : 0.0);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FormalWorkbenchHelpBubble::fadeOut() {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    // Nothing to animate without an effect or on a bubble that is not showing. hide() still
    // matters when just an ancestor is hidden, because it keeps the bubble from returning together
    // with that ancestor.
    if (!effect || !isVisible()) {
        hide();
        return;
    }
    auto* animation = new QPropertyAnimation(effect, "opacity", this);
    animation->setDuration(kBubbleFadeMilliseconds);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(0.0);
    const QPointer<FormalWorkbenchHelpBubble> self(this);
    // Hiding waits for the end of the fade; hiding at once would leave nothing to see of it.
    connect(animation, &QPropertyAnimation::finished, this, [self] {
        if (self) self->hide();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FormalWorkbenchHelpBubble::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The icon can block only tooltips still to come, so one already open with this text is
    // removed here.
    if (QToolTip::isVisible() && QToolTip::text() == m_message) QToolTip::hideText();
}

void FormalWorkbenchHelpBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF card = QRectF(cardRect());

    // A soft shadow: rings of falling opacity around the card moved 3 px down.
    painter.setPen(Qt::NoPen);
    const QRectF shadow = card.translated(0, kShadowOffsetY);
    const int rings = static_cast<int>(kShadowBlur);
    for (int ring = rings; ring >= 1; --ring) {
        const double spread = ring;
        // Weights fall from 0.875 for ring 1 to 0.125 for ring 7 and sum to 3.5, half the ring
        // count. Dividing by the count and doubling therefore makes the ring alphas sum to
        // kShadowOpacity, 0.2. The rings are filled shapes that overlap, so the shadow darkens
        // towards the card.
        const double weight = 1.0 - static_cast<double>(ring) / (rings + 1);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(kShadowOpacity * weight / rings * 2)));
        // The widest ring reaches 7 px past the card and, with the offset, 10 px below it;
        // shadowMargin has to cover that, or the widget's edge cuts the shadow.
        painter.drawRoundedRect(shadow.adjusted(-spread, -spread, spread, spread), kBubbleCorner + spread,
                                kBubbleCorner + spread);
    }

    painter.setBrush(designQColor(kBubbleFill));
    painter.drawRoundedRect(card, kBubbleCorner, kBubbleCorner);

    QTextLayout layout;
    // Uses the same width as cardSize(), so the lines break where they did when the card was
    // measured.
    layoutBubbleText(m_message, kTextWidth, layout);
    painter.setPen(designQColor("#FFFFFF"));
    layout.draw(&painter, card.topLeft() + QPointF(horizontalPadding, verticalPadding));
}

// MARK: - Sample help button

RuleFileSampleHelpLabelLook ruleFileSampleHelpLabelLook(const RuleFileSampleHelpButtonStyle& style, bool pressed) {
    // Pressing gives the active colour even without hover and also dims the label to 0.82;
    // hovering alone changes just the colour.
    return {style.isHovered || pressed ? style.activeOrange : style.accent, pressed ? 0.82 : 1.0};
}

RuleFileSampleHelpButton::RuleFileSampleHelpButton(const QString& text, const RuleFileSampleHelpButtonStyle& style,
                                                   QWidget* parent)
    : QAbstractButton(parent), m_style(style) {
    QString escaped = text;
    // QAbstractButton reads a single & as a shortcut mark, so "A & B" is stored as "A && B".
    // sizeHint() and paintEvent() turn it back.
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    setText(escaped);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    WorkbenchCursorHover::install(this, QCursor(Qt::PointingHandCursor));
}

void RuleFileSampleHelpButton::setButtonStyle(const RuleFileSampleHelpButtonStyle& style) {
    m_style = style;
    // A repaint is enough here, because the size hint depends on the text and pixel size and not
    // on the style.
    update();
}

void RuleFileSampleHelpButton::setLabelPixelSize(double pixelSize) {
    m_labelPixelSize = pixelSize;
    updateGeometry();
    update();
}

RuleFileSampleHelpLabelLook RuleFileSampleHelpButton::currentLook() const {
    return ruleFileSampleHelpLabelLook(m_style, isDown());
}

QSize RuleFileSampleHelpButton::sizeHint() const {
    const QFontMetricsF metrics(designFont(m_labelPixelSize));
    QString plain = text();
    // Measures the text as it is painted; counting the doubled & would make the button too wide.
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(plain))), static_cast<int>(std::ceil(metrics.height()))};
}

void RuleFileSampleHelpButton::enterEvent(QEnterEvent* event) {
    // Nothing is stored here: the look reads isHovered from the style, so the owner has to answer
    // through setButtonStyle().
    Q_EMIT hoverChanged(true);
    QAbstractButton::enterEvent(event);
}

void RuleFileSampleHelpButton::leaveEvent(QEvent* event) {
    Q_EMIT hoverChanged(false);
    QAbstractButton::leaveEvent(event);
}

void RuleFileSampleHelpButton::paintEvent(QPaintEvent*) {
    const RuleFileSampleHelpLabelLook look = currentLook();
    QPainter painter(this);
    painter.setOpacity(look.opacity);
    painter.setFont(designFont(m_labelPixelSize));
    painter.setPen(look.color);
    QString plain = text();
    // Drawn without mnemonic handling, the doubled & would otherwise appear as two characters.
    plain.replace(QStringLiteral("&&"), QStringLiteral("&"));
    painter.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, plain);
}

} // namespace LQBatchRename
