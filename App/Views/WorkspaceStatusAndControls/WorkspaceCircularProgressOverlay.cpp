/*
 * Paints a translucent progress card with an optional notice, a ring or spinner, and a caption. A
 * new presentation passes through relayout(), which derives the card's layout, size and accessible
 * texts, sets the spinner going or stops it, and asks for a repaint no sooner than a frame after
 * the last one. Painting in turn records when it ran, for that pacing, and where the spinner
 * landed, so that the spinner's frames can redraw just that spot. The factory at the end builds
 * cards that can fetch their own presentation and theme through refresh().
 */
#include "App/Views/WorkspaceStatusAndControls/WorkspaceCircularProgressOverlay.h"

#include "App/Views/WorkspaceStatusAndControls/WorkspaceStatusText.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignSpinner.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace LQBatchRename {

namespace {

using Layout = WorkspaceProgressOverlayLayout;

// Room around the card for its shadow (radius 6, 3 down), the same on every side so that the card
// stays centred where the caller centres the widget.
constexpr double kShadowMargin = Layout::shadowRadius + Layout::shadowOffsetY;
// The small spinner shown while the total is unknown.
constexpr double kSpinnerSide = 16;
constexpr int kCaptionLines = 2;

// Made on first use and then shared by measuring and painting, so that both work with the same
// font.
const QFont& textFont() {
    static const QFont font = designFont(Layout::textPixelSize);
    return font;
}

const QFont& percentFont() {
    static const QFont font = designFont(Layout::percentPixelSize);
    return font;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A soft shadow: the card's shape grown step by step, each step fainter, adding up to the shadow's
// opacity under the card.
void paintShadow(QPainter& painter, const QRectF& card) {
    const QRectF shadow = card.translated(0, Layout::shadowOffsetY);
    const int steps = static_cast<int>(Layout::shadowRadius);
    painter.save();
    painter.setPen(Qt::NoPen);
    // Goes from the widest shape to the narrowest. With six steps, a point 4 outside a straight
    // edge of the shadow is covered only by the shapes grown by 6, 5 and 4, which makes the shadow
    // fade outwards.
    for (int step = steps; step >= 1; --step) {
        const double grow = step;
        QPainterPath path;
        path.addRoundedRect(shadow.adjusted(-grow, -grow, grow, grow), Layout::cornerRadius + grow,
                            Layout::cornerRadius + grow);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, static_cast<float>(Layout::shadowOpacity / (steps + 1))));
        painter.drawPath(path);
    }
    painter.restore();
}

} // namespace

WorkspaceCircularProgressOverlay::WorkspaceCircularProgressOverlay(WorkspaceProgressPresentation presentation,
                                                                   const DesignTheme& theme, QWidget* parent)
    : QWidget(parent), m_presentation(std::move(presentation)), m_theme(theme) {
    setObjectName(QStringLiteral("workspace-circular-progress"));
    // Clicks and wheel turns go to whatever lies under the card, so the list stays usable while
    // progress is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_spinner = makeDesignSpinnerAnimation(this, [this](double angle) {
        m_spinnerAngle = angle;
        // Each frame of the spinner redraws the spinner alone, and so only that much of the list
        // under the translucent card; a card still fading or scaling is drawn whole.
        if (m_spinnerArea.isEmpty() || m_fadeOpacity < 1.0) {
            update();
        } else {
            update(m_spinnerArea);
        }
    });
    m_repaint = new QTimer(this);
    // One pending shot stands for any number of changes made in the meantime; the paint reads the
    // state as it is then.
    m_repaint->setSingleShot(true);
    connect(m_repaint, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Has to come last: it reaches updateSpinner() and scheduleRepaint(), which use the animation
    // and the timer made above.
    relayout();
}

void WorkspaceCircularProgressOverlay::setPresentation(WorkspaceProgressPresentation presentation) {
    // Progress that repeats the same values costs neither a layout nor a repaint.
    if (presentation == m_presentation) return;
    m_presentation = std::move(presentation);
    relayout();
}

void WorkspaceCircularProgressOverlay::setTheme(const DesignTheme& theme) {
    if (theme == m_theme) return;
    m_theme = theme;
    update();
}

void WorkspaceCircularProgressOverlay::refresh() {
    if (m_themeSource) setTheme(m_themeSource());
    // Without a source, or when the source answers nothing, the card keeps showing its last
    // presentation.
    if (!m_source) return;
    if (auto presentation = m_source()) setPresentation(std::move(*presentation));
}

void WorkspaceCircularProgressOverlay::setFadeOpacity(double opacity) {
    // NaN needs its own case because std::clamp would hand it through, and as NaN equals nothing,
    // the check below would then repaint on every call.
    const double clamped = std::isnan(opacity) ? 0.0 : std::clamp(opacity, 0.0, 1.0);
    if (clamped == m_fadeOpacity) return;
    m_fadeOpacity = clamped;
    // The card with its shadow is the whole widget: a step repaints it, and under it only what
    // it covers.
    update(rect());
}

double WorkspaceCircularProgressOverlay::appearanceScale() const { return Layout::appearanceScale(m_fadeOpacity); }

QSize WorkspaceCircularProgressOverlay::sizeHint() const {
    // The shadow's margin of 6 + 3 = 9 is added on both sides: a card 100 wide makes a widget 118
    // wide.
    return {static_cast<int>(m_layout.width + 2 * kShadowMargin), static_cast<int>(m_layout.height + 2 * kShadowMargin)};
}

void WorkspaceCircularProgressOverlay::relayout() {
    m_layout = Layout::make(m_presentation);
    m_spinnerArea = QRect(); // found again by the next paint
    setAccessibleName(qt(m_layout.accessibilityLabel));
    setAccessibleDescription(qt(m_layout.accessibilityValue));
    updateGeometry();
    // The size follows the new m_layout directly, so the card also fits when no parent layout
    // manages it.
    resize(sizeHint());
    updateSpinner();
    scheduleRepaint();
}

void WorkspaceCircularProgressOverlay::scheduleRepaint() {
    if (m_repaint->isActive()) return;
    // Before the first paint the timer is not valid; a full frame is assumed to have passed, so
    // the first request is served at once.
    const qint64 since = m_lastPainted.isValid() ? m_lastPainted.elapsed() : kFrameMilliseconds;
    if (since >= kFrameMilliseconds) {
        update();
        return;
    }
    // Waits only for what is left of the frame: a third of a frame after the last paint, the timer
    // runs for the other two thirds.
    m_repaint->start(static_cast<int>(kFrameMilliseconds - since));
}

void WorkspaceCircularProgressOverlay::updateSpinner() {
    // Visibility counts too, hence the calls from showEvent() and hideEvent(): a hidden card must
    // not keep an animation running, and one shown again must resume it.
    const bool spins = !m_layout.showsRing && isVisible();
    if (spins && m_spinner->state() != QAbstractAnimation::Running) m_spinner->start();
    if (!spins && m_spinner->state() == QAbstractAnimation::Running) m_spinner->stop();
}

void WorkspaceCircularProgressOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateSpinner();
}

void WorkspaceCircularProgressOverlay::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateSpinner();
}

void WorkspaceCircularProgressOverlay::paintEvent(QPaintEvent*) {
    // Noted before the early return, so a paint of a fully faded card counts for the pacing as
    // well.
    m_lastPainted.start();
    if (m_fadeOpacity <= 0.0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_fadeOpacity);
    // Growing in with the fade, about the centre.
    const double scale = appearanceScale();
    const QPointF centre = QRectF(rect()).center();
    // Qt applies the last transform first: the centre is moved to the origin, scaled there and
    // moved back, so the centre itself stays put at every scale.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);

    const QRectF card(kShadowMargin, kShadowMargin, m_layout.width, m_layout.height);
    paintShadow(painter, card);
    QPainterPath shape;
    shape.addRoundedRect(card, Layout::cornerRadius, Layout::cornerRadius);
    painter.fillPath(shape, QColor::fromRgbF(0, 0, 0, static_cast<float>(Layout::backgroundOpacity)));

    // The stack: notice, indicator, caption, 7 apart, centred in the card.
    const double textWidth = m_layout.width - 2 * Layout::textHorizontalPadding;
    const QString notice = m_layout.showsNotice ? qt(std::string(Layout::pleaseWaitNotice)) : QString();
    const QString caption = qt(m_layout.caption);
    const double noticeHeight = m_layout.showsNotice ? workspaceStatusTextSize(notice, textFont(), textWidth).height() : 0;
    const double captionHeight = workspaceStatusTextSize(caption, textFont(), textWidth, kCaptionLines).height();
    // The caption's height must be measured with the same font, width and line limit it is painted
    // with below, or the stack would be off centre. A stack 80 high in a card 100 high starts 10
    // below the card's top.
    double total = Layout::ringSide + Layout::stackSpacing + captionHeight;
    if (m_layout.showsNotice) total += noticeHeight + Layout::stackSpacing;
    double top = card.top() + (card.height() - total) / 2.0;

    painter.setPen(Qt::white);
    if (m_layout.showsNotice) {
        paintWorkspaceStatusText(painter, QRectF(card.left() + Layout::textHorizontalPadding, top, textWidth, noticeHeight),
                                 notice, textFont());
        top += noticeHeight + Layout::stackSpacing;
    }

    const QRectF ring(card.center().x() - Layout::ringSide / 2.0, top, Layout::ringSide, Layout::ringSide);
    if (m_layout.showsRing) {
        // With the ring showing there is no spinner spot to redraw alone.
        m_spinnerArea = QRect();
        QPen track(Qt::white, Layout::ringLineWidth, Qt::SolidLine, Qt::FlatCap);
        painter.setPen(track);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        const double fraction = m_presentation.fractionCompleted();
        // At 0 the white track stands alone. A quarter done gives 0.25 × 360 × 16 = 1440 units of
        // arc.
        if (fraction > 0) {
            QPen arc(designQColor(m_theme.accent), Layout::ringLineWidth, Qt::SolidLine, Qt::RoundCap);
            painter.setPen(arc);
            // From twelve o'clock, clockwise (Qt's angles run anticlockwise in 1/16 degree).
            painter.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(fraction * 360.0 * 16.0)));
        }
        // The arc left the accent colour in the pen; the percentage is written in white.
        painter.setPen(Qt::white);
        painter.setFont(percentFont());
        painter.drawText(ring, Qt::AlignCenter | Qt::TextSingleLine, qt(m_layout.percentText));
    } else {
        const QRectF spinner(ring.center().x() - kSpinnerSide / 2.0, ring.center().y() - kSpinnerSide / 2.0,
                             kSpinnerSide, kSpinnerSide);
        paintDesignSpinner(painter, spinner, Qt::white, m_spinnerAngle);
        // update() takes widget coordinates, so the spinner's square is mapped through the current
        // scale. It is then rounded outwards and widened by 2 on each side to take in softened
        // edges.
        m_spinnerArea = painter.transform().mapRect(spinner).toAlignedRect().adjusted(-2, -2, 2, 2);
    }
    top += Layout::ringSide + Layout::stackSpacing;

    painter.setPen(Qt::white);
    paintWorkspaceStatusText(painter, QRectF(card.left() + Layout::textHorizontalPadding, top, textWidth, captionHeight),
                             caption, textFont(), kCaptionLines);
}

// The returned function copies both callbacks into each card it makes, so it can be called
// repeatedly, and the cards do not depend on it afterwards. Whatever the callbacks refer to must
// outlive the cards.
std::function<QWidget*(QWidget* parent)> workspaceProgressOverlayFactory(
    std::function<std::optional<WorkspaceProgressPresentation>()> currentPresentation,
    std::function<DesignTheme()> currentTheme) {
    return [currentPresentation = std::move(currentPresentation),
            currentTheme = std::move(currentTheme)](QWidget* parent) -> QWidget* {
        // Either callback may be empty; calling an empty std::function would throw, so defaults
        // stand in: no presentation here, the light theme below.
        std::optional<WorkspaceProgressPresentation> presentation =
            currentPresentation ? currentPresentation() : std::nullopt;
        const DesignTheme theme =
            currentTheme ? currentTheme() : DesignTheme::resolve(DesignColorScheme::light, false);
        // Qt's parent deletes the card; with a null `parent` that falls to the caller. When there
        // is no progress to show yet, the card starts in the processing stage with the placeholder
        // values given here.
        auto* widget = new WorkspaceCircularProgressOverlay(
            presentation ? std::move(*presentation)
                         : WorkspaceProgressPresentation(WorkspaceProgressStage::processing, 0, true, std::nullopt),
            theme, parent);
        widget->m_source = currentPresentation;
        widget->m_themeSource = currentTheme;
        return widget;
    };
}

} // namespace LQBatchRename
