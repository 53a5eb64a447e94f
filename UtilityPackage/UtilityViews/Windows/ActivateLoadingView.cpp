/*
 * Draws the launch card and moves its progress bar. The progress model runs on the caller's
 * executor or on one the view makes, starts when the card is shown and reports to an observer. The
 * observer starts a short animation from the share drawn now to the new one, and each animation
 * step stores the share and asks for a repaint. Painting reads this drawn share and not the model,
 * so the bar can lag behind progress(). The layout is in fixed pixels from the card's top-left
 * corner, and the images are loaded once, in the constructor, then reused by each paint.
 */
#include "UtilityPackage/UtilityViews/Windows/ActivateLoadingView.h"

#include "DesignSystem/Views/DesktopSurface.h"
#include "UtilityPackage/Utility/Windows/ActivateLoadingProgress.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVariantAnimation>

#include <algorithm>

namespace Utility {
namespace {

// Used both to prepare the window's surface and for the clip in paintEvent, so the two outlines
// agree.
constexpr double cornerRadius = 6;
constexpr int fillAnimationMilliseconds = 350;

// Brand panel placements (top-left corners within the panel).
constexpr QPointF titleRowOrigin{44, 95};
constexpr double logoSide = 52;
// The name starts at x = 44 + 52 + 13 = 109.
constexpr double titleSpacing = 13;
constexpr QPointF copyrightOrigin{44, 165};
constexpr QPointF taglineOrigin{44, 188};
constexpr double tagIconSide = 24;
// The tagline text starts at x = 44 + 24 + 8 = 76, right of its icon.
constexpr double taglineSpacing = 8;
// Illustration: fitted into 161 × 114 around this centre of the right panel.
constexpr QSizeF illustrationBox{161, 114};
// Relative to the right panel, not the card: the centre lands at 358 + 109.5 = 467.5, so the box
// spans x 387 to 548 and y 95 to 209.
constexpr QPointF illustrationCentre{109.5, 152};
constexpr QPointF loadingLabelOrigin{14, ActivateLoadingView::progressTop - ActivateLoadingView::progressHeight - 14};

const char* const loadingText = "加载中...";
const char* const taglineText = "全球都在用的AI生产力创意工具";

QColor srgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

// Sized in pixels, not points, because the layout around the texts is in pixels and must not shift
// with the screen's DPI. The families are tried in order, the Chinese ones first since the fixed
// texts are Chinese.
QFont cardFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

// A fixed text of the card: the application's translation when it has one, else the text itself.
QString localized(const char* key) {
    return QCoreApplication::translate("Utility", key);
}

// Draws `text` on one line at its full width with its top-left corner at `origin`.
void drawLine(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font, const QColor& color) {
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    painter.setPen(color);
    // drawText takes the baseline, not the top edge, so the ascent is added to keep `origin` the
    // top-left corner.
    painter.drawText(QPointF(origin.x(), origin.y() + metrics.ascent()), text);
}

// The top of a row of height `rowHeight` member `height` high, centred vertically in the row.
double centredTop(double rowTop, double rowHeight, double height) {
    // For example, a text 20 high in the 24 high tagline row at 188 starts at 188 + (24 - 20) / 2
    // = 190. Callers take the row height as the maximum of its members, so the offset is not
    // negative.
    return rowTop + (rowHeight - height) / 2;
}

} // namespace

ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, QWidget* parent)
    : ActivateLoadingView(std::move(configuration), nullptr, parent) {}

ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor& executor,
                                         QWidget* parent)
    : ActivateLoadingView(std::move(configuration), &executor, parent) {}

// The public constructors both end here; a null `executor` means that the view makes its own.
ActivateLoadingView::ActivateLoadingView(UtilityConfiguration configuration, LQBatchRename::MainExecutor* executor,
                                         QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration)) {
    registerUtilityWindowsResources();
    if (!executor) {
        m_ownExecutor = std::make_unique<LQBatchRename::Views::QtMainExecutor>(this);
        executor = m_ownExecutor.get();
    }
    m_progress = ActivateLoadingProgress::make(*executor);
    // Start from the model's current value, so that the first paint shows it without an animation.
    m_displayedProgress = m_progress->progress();

    setFixedSize(windowSize);
    // With a parent the card is an ordinary child widget: it keeps its fixed size but gets no
    // window flags, title or object name.
    if (!parent) {
        setObjectName(QStringLiteral("utility.window.launch"));
        setWindowTitle(QStringLiteral("Loading"));
        setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint);
        LQBatchRename::prepareRoundedSurface(*this, cornerRadius);
    }

    m_background = std::make_unique<UtilityImage>(UtilityImage::shellImage(QStringLiteral("splash_bg")));
    m_tagIcon = std::make_unique<UtilityImage>(UtilityImage::shellImage(QStringLiteral("pic_highcom")));
    m_illustration = std::make_unique<UtilityImage>(UtilityImage::shellImage(QStringLiteral("splash_slogan")));
    // A configured logo replaces the application's asset even if it yields no image; hasLogo()
    // then tells false, with no second try.
    const auto& logo = m_configuration.shellBranding.logo;
    m_logo = std::make_unique<UtilityImage>(logo ? UtilityImage::fromSource(*logo)
                                                 : UtilityImage::asset(QStringLiteral("AppLogo")));

    m_fillAnimation = new QVariantAnimation(this);
    m_fillAnimation->setDuration(fillAnimationMilliseconds);
    m_fillAnimation->setEasingCurve(QEasingCurve::Linear);
    // update() merely schedules a repaint, so several steps before the next paint cost one paint.
    connect(m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_displayedProgress = value.toDouble();
        update();
    });
    // Registered last, because animateTo uses m_fillAnimation without a check. The callback holds
    // the bare view pointer; the token is declared after m_progress and the executor, so it is
    // destroyed before both.
    m_progressToken = m_progress->observeProgress([this](double progress) { animateTo(progress); });
}

// Defined here, where UtilityImage is a complete type, as the unique_ptr members need for
// deletion.
ActivateLoadingView::~ActivateLoadingView() = default;

double ActivateLoadingView::progress() const {
    return m_progress->progress();
}

bool ActivateLoadingView::hasLogo() const {
    return !m_logo->isNull();
}

// Repeats the title row geometry of paintLeftPanel, including the font size 21; change both
// together or the logo and the name no longer share a centre line.
QRectF ActivateLoadingView::logoRect() const {
    const QFontMetricsF nameMetrics(cardFont(21));
    const double rowHeight = std::max(logoSide, nameMetrics.height());
    const QRectF box(titleRowOrigin.x(), centredTop(titleRowOrigin.y(), rowHeight, logoSide), logoSide, logoSide);
    return m_logo->fittedRect(box);
}

// Restarts from the share on screen, not from the previous target. If the bar has reached 0.3 on
// its way to 0.4 when 0.5 arrives, it runs from 0.3 to 0.5 in a fresh 350 ms, without a jump.
void ActivateLoadingView::animateTo(double progress) {
    m_fillAnimation->stop();
    m_fillAnimation->setStartValue(m_displayedProgress);
    m_fillAnimation->setEndValue(progress);
    m_fillAnimation->start();
}

void ActivateLoadingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each time the card comes on screen (not when the system merely restores the window).
    if (!event->spontaneous()) m_progress->startProgress();
}

void ActivateLoadingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    QPainterPath card;
    const double radius = LQBatchRename::roundedSurfaceRadius(*this, cornerRadius);
    card.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(windowSize)), radius, radius);
    // The clip stays set during the panel calls below, so their square-cornered fills, the bar's
    // ends included, cannot paint outside the card's outline.
    painter.setClipPath(card);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(windowSize)), Qt::white);
    // Back to front: the brand panel, the illustration panel (over any overflow of the brand
    // panel's one-line texts) and the progress area.
    paintLeftPanel(painter);
    paintRightPanel(painter);
    paintProgressArea(painter);
}

void ActivateLoadingView::paintLeftPanel(QPainter& painter) const {
    m_background->paint(painter, QRectF(0, 0, leftPanelWidth, contentHeight));

    const QFont nameFont = cardFont(21);
    const QFontMetricsF nameMetrics(nameFont);
    // The row is as high as its taller member: 52 while the name's font is lower than the logo,
    // more if the font is higher. Logo and name are each centred in it.
    const double titleRowHeight = std::max(logoSide, nameMetrics.height());
    m_logo->paint(painter, logoRect());
    drawLine(painter,
             QPointF(titleRowOrigin.x() + logoSide + titleSpacing,
                     centredTop(titleRowOrigin.y(), titleRowHeight, nameMetrics.height())),
             QString::fromStdString(m_configuration.appIdentity.displayName), nameFont, srgb(0.05, 0.05, 0.06));

    drawLine(painter, copyrightOrigin, QString::fromStdString(m_configuration.appIdentity.copyright), cardFont(16),
             srgb(0.32, 0.32, 0.34));

    const QFont taglineFont = cardFont(16);
    const QFontMetricsF taglineMetrics(taglineFont);
    const double taglineRowHeight = std::max(tagIconSide, taglineMetrics.height());
    const QRectF iconBox(taglineOrigin.x(), centredTop(taglineOrigin.y(), taglineRowHeight, tagIconSide), tagIconSide,
                         tagIconSide);
    m_tagIcon->paint(painter, m_tagIcon->fittedRect(iconBox));
    drawLine(painter,
             QPointF(taglineOrigin.x() + tagIconSide + taglineSpacing,
                     centredTop(taglineOrigin.y(), taglineRowHeight, taglineMetrics.height())),
             localized(taglineText), taglineFont, srgb(0.34, 0.34, 0.36));
}

void ActivateLoadingView::paintRightPanel(QPainter& painter) const {
    const QRectF panel(leftPanelWidth, 0, rightPanelWidth, contentHeight);
    painter.fillRect(panel, Qt::white);
    const QPointF centre = panel.topLeft() + illustrationCentre;
    const QRectF box(centre.x() - illustrationBox.width() / 2, centre.y() - illustrationBox.height() / 2,
                     illustrationBox.width(), illustrationBox.height());
    m_illustration->paint(painter, m_illustration->fittedRect(box));
}

void ActivateLoadingView::paintProgressArea(QPainter& painter) const {
    drawLine(painter, loadingLabelOrigin, localized(loadingText), cardFont(13), srgb(0.42, 0.42, 0.44));
    const double width = this->width();
    painter.fillRect(QRectF(0, progressTop, width, progressHeight), QColor::fromRgbF(0.88f, 0.88f, 0.88f));
    // At a share of 0.25 the fill is 576 × 0.25 = 144 pixels wide. The clamp keeps a value outside
    // 0 to 1 from giving a negative width or one beyond the track.
    const double filled = width * std::clamp(m_displayedProgress, 0.0, 1.0);
    painter.fillRect(QRectF(0, progressTop, filled, progressHeight), srgb(0.212, 0.506, 1.0));
}

} // namespace Utility
