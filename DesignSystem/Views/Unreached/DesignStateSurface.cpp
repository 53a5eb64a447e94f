/*
 * Draws a rounded card for a component state: an icon or spinner, a label and, where the style
 * calls for them, a detail line, a progress bar and retry or undo buttons. The surface's
 * constructor creates the child widgets once in build(), then refresh() computes the style from
 * the theme in force and recolours them, and does so again on palette changes, parent changes and
 * each show. Texts, layout and the set of children are thus fixed at construction, while colours
 * follow the theme. The compact buttons look up their own colours at every paint and animate only
 * their opacity.
 */
#include "DesignSystem/Views/Unreached/DesignStateSurface.h"

#include "DesignSystem/Views/DesignSpinner.h"

#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"
#include "DesignSystem/Views/DesignThemeEnvironment.h"
#include "Resources/Localization/AppLocalization.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace LQBatchRename {

namespace {

// QProgressBar counts in integers, so a fraction is scaled to this many steps: 0.456 becomes 456.
constexpr int kProgressSteps = 1000;

QString qText(const std::string& text) { return QString::fromStdString(text); }

QPainterPath roundedPath(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The card's state icon: the catalogue symbol in the tone colour, or an indeterminate spinner in
// the accent colour while loading.
class DesignStateIcon final : public QWidget {
public:
    explicit DesignStateIcon(QWidget* parent)
        : QWidget(parent), m_spin(makeDesignSpinnerAnimation(this, [this](double angle) {
              m_angle = angle;
              update();
          })) {
        const int side = static_cast<int>(DesignStateSurfaceStyle::iconSide);
        setFixedSize(side, side);
    }

    // Keeps one rule together with the show and hide handlers: the animation runs only while the
    // icon is a spinner and visible. A spinner set on a hidden icon waits for showEvent(). Calling
    // this again on a turning spinner does not restart the turn, since start() does nothing on a
    // running animation.
    void setLook(bool spinner, std::string symbol, QColor color) {
        m_spinner = spinner;
        m_symbol = std::move(symbol);
        m_color = color;
        if (!m_spinner) m_spin->stop();
        else if (isVisible()) m_spin->start();
        update();
    }

    bool isSpinning() const { return m_spin->state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent*) override {
        if (m_spinner) m_spin->start();
    }
    // Stops the timer ticks while nothing can be seen; m_spinner stays set, so the next show
    // resumes the spinner.
    void hideEvent(QHideEvent*) override { m_spin->stop(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), height());
        if (!m_spinner) {
            paintDesignSymbol(painter, box, m_symbol, m_color);
            return;
        }
        // A small control-size ring: a faint track and a turning arc.
        paintDesignSpinner(painter, box.adjusted(3, 3, -3, -3), m_color, m_angle);
    }

private:
    QVariantAnimation* m_spin;
    bool m_spinner = false;
    std::string m_symbol;
    QColor m_color;
    double m_angle = 0;
};

// Starts from the widget's present palette so that its other colour roles are kept. The change is
// made on the child, so it does not send a PaletteChange to the surface itself.
void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

} // namespace

// MARK: - Compact action button

DesignCompactActionButton::DesignCompactActionButton(const QString& title, bool prominent, QWidget* parent)
    : QAbstractButton(parent), m_prominent(prominent), m_animation(new QVariantAnimation(this)) {
    setText(title);
    setFont(designFont(DesignCompactActionButtonLook::labelPixelSize, QFont::Medium));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setEasingCurve(QEasingCurve::OutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        update();
    });
    // Both signals share one slot, because isDown() already has its new value when either is
    // emitted.
    connect(this, &QAbstractButton::pressed, this, &DesignCompactActionButton::pressedChanged);
    connect(this, &QAbstractButton::released, this, &DesignCompactActionButton::pressedChanged);
}

QSize DesignCompactActionButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = metrics.horizontalAdvance(text()) + 2 * static_cast<int>(DesignCompactActionButtonLook::horizontalPadding);
    // The font's height wins when it exceeds the minimum, so tall text is not cut off. The size
    // policy is Fixed, so layouts use this hint as the button's actual size.
    const int height = std::max(static_cast<int>(DesignCompactActionButtonLook::minimumHeight), metrics.height());
    return {width, height};
}

QSize DesignCompactActionButton::minimumSizeHint() const { return sizeHint(); }

// Moves the opacity to the value for the pressed or released look. The animation sets out from
// m_opacity as it stands, so a release halfway through a press fades back from there without a
// jump.
void DesignCompactActionButton::pressedChanged() {
    const DesignRuntimeTheme& theme = designRuntimeTheme(this);
    const DesignCompactActionButtonLook look = DesignCompactActionButtonLook::make(theme, m_prominent, isDown());
    m_animation->stop();
    // The look gives seconds and Qt wants whole milliseconds; rounding keeps 0.15 s at 150 where
    // truncation could lose one.
    const int milliseconds = static_cast<int>(std::lround(look.pressAnimationDuration * 1000));
    // With no duration, or with the button hidden, there is nothing to animate, so the final
    // opacity is taken at once.
    if (milliseconds <= 0 || !isVisible()) {
        m_opacity = look.opacity;
        update();
        return;
    }
    m_animation->setDuration(milliseconds);
    m_animation->setStartValue(m_opacity);
    m_animation->setEndValue(look.opacity);
    m_animation->start();
}

void DesignCompactActionButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // No colours are cached, so a repaint is enough to pick up the new theme.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) update();
}

// The colours switch at once with isDown(), whereas the opacity comes from m_opacity and may still
// be on its way to the look's value.
void DesignCompactActionButton::paintEvent(QPaintEvent*) {
    const DesignCompactActionButtonLook look =
        DesignCompactActionButtonLook::make(designRuntimeTheme(this), m_prominent, isDown());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    // A stroke is centred on its path, so the path is moved in by half the border. With a border 1
    // wide the inset is 0.5, and the stroke's outer edge falls on the widget's edge instead of
    // being clipped.
    const double inset = DesignCompactActionButtonLook::borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path = roundedPath(box, DesignCompactActionButtonLook::cornerRadius);
    painter.fillPath(path, designQColor(look.background));
    painter.setPen(QPen(designQColor(look.border), DesignCompactActionButtonLook::borderWidth));
    painter.drawPath(path);
    painter.setPen(designQColor(look.foreground));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

// MARK: - State surface

DesignStateSurface::DesignStateSurface(DesignComponentState state, std::optional<std::string> detail,
                                       std::optional<double> progress, std::function<void()> retryAction,
                                       std::function<void()> undoAction, QWidget* parent)
    : QWidget(parent), m_state(state), m_detail(std::move(detail)), m_progress(progress),
      m_retryAction(std::move(retryAction)), m_undoAction(std::move(undoAction)) {
    // The order matters: refresh() dereferences the icon and label that build() creates.
    build();
    refresh();
}

// Creates the children and everything about them that does not depend on colour. It is meant to
// run once, since it installs the widget's layout and a second run would add a second set of
// children.
void DesignStateSurface::build() {
    // The style learns only whether each action exists; the callbacks themselves stay here.
    m_style = DesignStateSurfaceStyle::make(designRuntimeTheme(this), m_state, m_detail, m_progress,
                                            static_cast<bool>(m_retryAction), static_cast<bool>(m_undoAction));
    const int padding = static_cast<int>(DesignStateSurfaceStyle::padding);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(static_cast<int>(DesignStateSurfaceStyle::iconSpacing));
    row->setAlignment(Qt::AlignTop);

    auto* icon = new DesignStateIcon(this);
    icon->setObjectName(QStringLiteral("design-state-icon"));
    m_icon = icon;
    row->addWidget(icon, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout();
    lines->setSpacing(static_cast<int>(DesignStateSurfaceStyle::lineSpacing));
    lines->setContentsMargins(0, 0, 0, 0);
    m_label = new QLabel(qText(m_style.presentation.label), this);
    m_label->setObjectName(QStringLiteral("design-state-label"));
    m_label->setFont(designFont(DesignStateSurfaceStyle::labelPixelSize, QFont::DemiBold));
    lines->addWidget(m_label);

    if (m_style.detail) {
        m_detailLabel = new QLabel(qText(*m_style.detail), this);
        m_detailLabel->setObjectName(QStringLiteral("design-state-detail"));
        m_detailLabel->setFont(designFont(DesignStateSurfaceStyle::detailPixelSize));
        m_detailLabel->setWordWrap(true);
        // Without this QLabel guesses the format, and a detail text that looks like markup would
        // be rendered as rich text instead of shown literally.
        m_detailLabel->setTextFormat(Qt::PlainText);
        lines->addWidget(m_detailLabel);
    }
    if (m_style.progressBar) {
        m_progressBar = new QProgressBar(this);
        m_progressBar->setObjectName(QStringLiteral("design-state-progress"));
        m_progressBar->setRange(0, kProgressSteps);
        // A value of 0.45 gives step 450. QProgressBar ignores a value outside its range, so the
        // fraction has to lie between 0 and 1 to show.
        m_progressBar->setValue(static_cast<int>(std::lround(m_style.progressBar->value * kProgressSteps)));
        // The text is the readout ("45%"), not Qt's rounded percentage; it is what assistive
        // technologies read, the bar itself shows no text.
        m_progressBar->setFormat(qText(m_style.progressBar->accessibilityValue));
        m_progressBar->setTextVisible(false);
        m_progressBar->setFixedHeight(6);
        lines->addWidget(m_progressBar);
    }
    if (!m_style.buttons.empty()) {
        auto* buttons = new QHBoxLayout();
        buttons->setSpacing(static_cast<int>(DesignStateSurfaceStyle::buttonSpacing));
        buttons->setContentsMargins(0, static_cast<int>(DesignStateSurfaceStyle::buttonRowTopPadding), 0, 0);
        buttons->setAlignment(Qt::AlignVCenter);
        // Each button depends on its own callback: an empty one gets no button, and its pointer
        // must be checked before use.
        if (m_retryAction) {
            m_retryButton = new DesignCompactActionButton(qText(AppLocalization::text("action.retry")), true, this);
            m_retryButton->setObjectName(QStringLiteral("design-state-retry"));
            connect(m_retryButton, &QAbstractButton::clicked, this, [this] {
                if (m_retryAction) m_retryAction();
            });
            buttons->addWidget(m_retryButton);
        }
        if (m_undoAction) {
            m_undoButton = new DesignCompactActionButton(qText(AppLocalization::text("action.undo")), false, this);
            m_undoButton->setObjectName(QStringLiteral("design-state-undo"));
            connect(m_undoButton, &QAbstractButton::clicked, this, [this] {
                if (m_undoAction) m_undoAction();
            });
            buttons->addWidget(m_undoButton);
        }
        // Takes up the spare width, so the buttons stay together at the start of the row.
        buttons->addStretch(1);
        lines->addLayout(buttons);
    }
    row->addLayout(lines, 1);

    // One accessible element: the state's label and hint.
    setAccessibleName(qText(m_style.presentation.label));
    setAccessibleDescription(qText(m_style.presentation.accessibilityHint));
    // The effect fades the whole card, children included. It is installed only when needed,
    // because an effect makes Qt render the widget through an offscreen pixmap;
    // setGraphicsEffect() takes ownership of it.
    if (m_style.opacity < 1) {
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(m_style.opacity);
        setGraphicsEffect(effect);
    }
}

// Recomputes the style and pushes its colours into the existing children. It adds and removes no
// widgets and changes no texts, so it can be repeated at any time after build().
void DesignStateSurface::refresh() {
    m_style = DesignStateSurfaceStyle::make(designRuntimeTheme(this), m_state, m_detail, m_progress,
                                            static_cast<bool>(m_retryAction), static_cast<bool>(m_undoAction));
    // The cast relies on build() having stored a DesignStateIcon in m_icon; another widget type
    // there would make it undefined behaviour.
    static_cast<DesignStateIcon*>(m_icon)->setLook(m_style.showsSpinner, m_style.presentation.systemSymbol,
                                                   designQColor(m_style.toneColor));
    setTextColor(*m_label, designQColor(m_style.labelColor));
    // The detail label and the progress bar exist only when the style asked for them in build(),
    // hence the null checks.
    if (m_detailLabel) setTextColor(*m_detailLabel, designQColor(m_style.detailColor));
    if (m_progressBar) {
        QPalette palette = m_progressBar->palette();
        // Highlight is the role from which Qt's common styles paint the filled part of the bar.
        palette.setColor(QPalette::Highlight, designQColor(m_style.progressTint));
        m_progressBar->setPalette(palette);
    }
    update();
}

void DesignStateSurface::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The theme environment repaints its subtree by giving the root a new palette; the surface
    // follows by reading the theme in force again. Its own palette is never set, so this cannot loop.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) refresh();
}

void DesignStateSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // ParentChange reaches only the widget that is itself reparented. Reading the theme again on
    // show also covers a surface whose ancestor was moved since the last refresh.
    refresh();
}

// Paints from the m_style that refresh() stored, without asking for the theme here, so the card
// and its children show the same one.
void DesignStateSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = m_style.borderWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    const QPainterPath path = roundedPath(box, DesignStateSurfaceStyle::cornerRadius);
    // The fill takes the full rectangle while the border path is inset by half its width, so the
    // background reaches under the whole stroke. With a border 2 wide, the fill starts at 0 and
    // the path at 1.
    painter.fillPath(roundedPath(QRectF(rect()), DesignStateSurfaceStyle::cornerRadius), designQColor(m_style.background));
    QPen pen(designQColor(m_style.borderColor), m_style.borderWidth);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(path);
}

} // namespace LQBatchRename
