/*
 * Paints and drives the small controls of the shell's bars: the brand, the user's avatar and the
 * footer's text buttons. Each constructor registers the image resources, so the symbols can be
 * found by the first paint. The avatar button reloads when its revision object reports a change,
 * shows a placeholder meanwhile and repaints when the picture arrives. The footer buttons share
 * one base, which asks face() afresh for every measurement, paint and click, while refresh()
 * copies the rest into the widget. Colours are derived from the widget's palette, so the controls
 * follow it.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBarControls.h"

#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>

#include <cmath>
#include <utility>

// Stays outside the namespace because Q_INIT_RESOURCE declares the resource function in the
// enclosing scope; inside Utility the linker would look for a namespaced function that does not
// exist.
static void initUtilityShellBarResources() { Q_INIT_RESOURCE(UtilityBarsResources); }

namespace Utility {

namespace {

constexpr int footerHeight = 28;
constexpr int footerSymbolSize = 14;
constexpr int footerGap = 6;
constexpr int avatarSize = 26;
// Five pixels wider than the avatar; avatarRect() decides on which side that spare room falls.
constexpr int avatarFrameWidth = 31;

// The families are tried in order, with the generic sans-serif as the last resort. The size is in
// pixels, so it does not change with the font DPI.
QFont shellFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QColor primaryColor(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }

QColor secondaryColor(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

// The bottom bar's links and version: the ink a little lighter than the bar's titles, still
// readable as text (4.5:1) on the light bar.
QColor footerColor(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.9f);
    return color;
}

// A symbol drawn in one colour: its shape filled with `color`, fitted into `target`.
void paintTinted(QPainter& painter, const UtilityImage& image, const QRectF& target, const QColor& color) {
    // An empty target would give a pixmap without pixels, on which no painter can work.
    if (image.isNull() || target.isEmpty()) return;
    const qreal ratio = painter.device()->devicePixelRatioF();
    // The layer is sized in device pixels to stay sharp: at a ratio of 2, a 14-pixel symbol gets a
    // 28-pixel layer, while the drawing below keeps to logical units.
    QPixmap layer((target.size() * ratio).toSize());
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // This painter lives in its own block so that it has ended before the layer is drawn.
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        image.paint(layerPainter, image.fittedRect(QRectF(QPointF(0, 0), target.size())));
        // SourceIn keeps the alpha already in the layer and replaces its colour. Done straight on
        // the widget, it would also recolour whatever was painted beneath the symbol, hence the
        // separate layer.
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layerPainter.fillRect(QRectF(QPointF(0, 0), target.size()), color);
    }
    painter.drawPixmap(target.topLeft(), layer);
}

} // namespace

// The static local makes the registration run once per process, however many controls are built.
void registerUtilityShellBarResources() {
    static const bool registered = [] {
        initUtilityShellBarResources();
        registerUtilityWindowsResources();
        return true;
    }();
    (void)registered;
}

// The brand.

UtilityTitleBrand::UtilityTitleBrand(ShellBranding branding, QWidget* parent)
    : QWidget(parent), m_branding(std::move(branding)) {
    registerUtilityShellBarResources();
    setObjectName(QStringLiteral("utilityTitleBrand"));
    setAccessibleName(QString::fromStdString(m_branding.titleText));
    setFont(shellFont(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The title is measured one way for the size hint and the elision: the fractional width the
// text is drawn at, so a brand at its own size hint shows the whole title. Its height is even,
// whatever the font's line height, so that centred in the bar its logo and text sit on whole pixels
// at the bar's middle.
QSize UtilityTitleBrand::sizeHint() const {
    const QFontMetricsF metrics(font());
    const double textWidth = metrics.horizontalAdvance(QString::fromStdString(m_branding.titleText));
    const int height = std::max(logoSize, QFontMetrics(font()).height());
    // Rounding up keeps the hint from falling a fraction short: a title 60.2 wide gets 61. A
    // height of 19 becomes 20.
    return {logoSize + 7 + static_cast<int>(std::ceil(textWidth)), height + height % 2};
}

// The brand may shrink to its logo alone; shownTitle() then works with a room of 0.
QSize UtilityTitleBrand::minimumSizeHint() const { return {logoSize, sizeHint().height()}; }

QString UtilityTitleBrand::shownTitle() const {
    const QFontMetricsF metrics(font());
    const QString title = QString::fromStdString(m_branding.titleText);
    // The 7 is the gap between logo and title. It must match the gap in sizeHint() and in
    // paintEvent(), or a brand at its own size hint would elide its title or draw it out of place.
    const double room = std::max(0, width() - logoSize - 7);
    if (metrics.horizontalAdvance(title) <= room) return title;
    return metrics.elidedText(title, Qt::ElideRight, room);
}

void UtilityTitleBrand::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF logoRect(0, (height() - logoSize) / 2.0, logoSize, logoSize);
    if (m_branding.logo) {
        const UtilityImage logo = UtilityImage::fromSource(*m_branding.logo);
        logo.paint(painter, logo.fittedRect(logoRect));
    } else {
        paintTinted(painter, UtilityImage::systemSymbol(QStringLiteral("app")), logoRect, secondaryColor(*this));
    }
    painter.setPen(primaryColor(*this));
    painter.setFont(font());
    const QRect textRect(logoSize + 7, 0, std::max(0, width() - logoSize - 7), height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}

// The avatar.

UtilityUserAvatarButton::UtilityUserAvatarButton(UtilityShellContext context,
                                                 std::shared_ptr<UtilityServiceImageLoading> loader,
                                                 Qt::Alignment avatarAlignment, QWidget* parent)
    : QAbstractButton(parent), m_context(std::move(context)), m_loader(std::move(loader)),
      m_avatarAlignment(avatarAlignment) {
    registerUtilityShellBarResources();
    setObjectName(QStringLiteral("utilityUserAvatarButton"));
    setAccessibleName(QStringLiteral("用户中心"));
    // Outside direct distribution the constructor stops here, leaving m_revision null. The other
    // methods take that as the sign of an inactive button: no size, no fetch, no painting.
    if (m_context.distributionMode != DistributionMode::directDistribution) {
        setFixedSize(0, 0);
        hide();
        return;
    }
    setFixedSize(avatarFrameWidth, avatarSize);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [this] { m_context.actions.openUserCenterOrLogin(); });
    m_revision = std::make_unique<UtilityAvatarRevision>(m_context.runtimeState, [this] { reload(); });
    // Starts the first fetch; later ones come through the callback given to the revision object.
    reload();
}

UtilityUserAvatarButton::~UtilityUserAvatarButton() = default;

QSize UtilityUserAvatarButton::sizeHint() const {
    return m_revision ? QSize(avatarFrameWidth, avatarSize) : QSize(0, 0);
}

std::int64_t UtilityUserAvatarButton::avatarStateRevision() const { return m_revision ? m_revision->revision() : 0; }

// With 31 by 26 pixels there are 5 to spare across: left gives x = 0, right gives 5, and without
// either flag 5 / 2 rounds down to 2. The height leaves nothing to spare, so y is 0 in each case.
QRect UtilityUserAvatarButton::avatarRect() const {
    const int x = (m_avatarAlignment & Qt::AlignRight) ? width() - avatarSize
                  : (m_avatarAlignment & Qt::AlignLeft) ? 0
                                                        : (width() - avatarSize) / 2;
    const int y = (m_avatarAlignment & Qt::AlignBottom) ? height() - avatarSize
                  : (m_avatarAlignment & Qt::AlignTop)  ? 0
                                                        : (height() - avatarSize) / 2;
    return {x, y, avatarSize, avatarSize};
}

void UtilityUserAvatarButton::reload() {
    // A new identity: what was shown or under way belongs to the old record.
    m_fetch.reset();
    // Cleared before the new fetch, so the placeholder shows until a picture arrives, and stays if
    // there is no loader or address.
    m_picture = QImage();
    update();
    if (!m_loader || !m_revision) return;
    const auto address = m_revision->pictureAddress();
    if (!address) return;
    // The tag ties the result to the revision it was asked for; if that has moved on by the time
    // the image comes, the image is dropped.
    const std::int64_t tag = m_revision->revision();
    QPointer<UtilityUserAvatarButton> self(this);
    // This relies on load() never completing inline: the completion resets m_fetch, and an inline
    // call would do so before the assignment stored the handle.
    m_fetch = m_loader->load(QString::fromStdString(*address), [self, tag](QImage image) {
        if (!self || !self->m_revision || self->m_revision->revision() != tag) return;
        self->m_fetch.reset();
        // A failed fetch delivers a null image, which brings back the placeholder.
        self->m_picture = std::move(image);
        self->update();
    });
}

void UtilityUserAvatarButton::paintEvent(QPaintEvent*) {
    if (!m_revision) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle = avatarRect();
    QPainterPath clip;
    clip.addEllipse(circle);
    if (!m_picture.isNull()) {
        // Scaled to fill the circle, the overflow cut off.
        painter.setClipPath(clip);
        // The shorter side fills the circle: a 200 × 100 picture becomes 52 × 26, and centring it
        // cuts 13 from each end.
        const QSizeF filled = QSizeF(m_picture.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(circle.center().x() - filled.width() / 2, circle.center().y() - filled.height() / 2,
                            filled.width(), filled.height());
        painter.drawImage(target, m_picture);
        return;
    }
    // Reached while loading, after a failure and when there is no address: a faint disc, about 8%
    // of the text colour, with an 11-pixel symbol at its centre.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.1f * 0.82f);
    painter.fillPath(clip, fill);
    const QRectF symbol(circle.center().x() - 5.5, circle.center().y() - 5.5, 11, 11);
    paintTinted(painter, UtilityImage::systemSymbol(QStringLiteral("person.fill")), symbol, secondaryColor(*this));
}

// The footer buttons.

UtilityFooterActionButton::UtilityFooterActionButton(QWidget* parent) : QAbstractButton(parent) {
    // refresh() is not called here, because the derived classes build m_model only after this
    // constructor has run; they call it themselves.
    registerUtilityShellBarResources();
    setCursor(Qt::PointingHandCursor);
    setFont(shellFont(12, QFont::Normal));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The widget's enabled flag dates from the last refresh(), so the current face is asked
        // again before acting.
        if (face().isEnabled) activate();
    });
}

void UtilityFooterActionButton::refresh() {
    const auto current = face();
    setToolTip(QString::fromStdString(current.tooltip));
    setAccessibleName(QString::fromStdString(current.title));
    setEnabled(current.isEnabled);
    // A new title or icon changes sizeHint(), and the fixed size policy makes the layout follow
    // that hint, so it has to be told.
    updateGeometry();
    update();
}

QSize UtilityFooterActionButton::sizeHint() const {
    const auto current = face();
    int width = QFontMetrics(font()).horizontalAdvance(QString::fromStdString(current.title));
    // A title 48 wide with an icon needs 48 + 14 + 6 = 68. paintEvent() starts the text at the
    // same offset of 20, so the two must change together.
    if (current.showsIcon) width += footerSymbolSize + footerGap;
    return {width, footerHeight};
}

void UtilityFooterActionButton::paintEvent(QPaintEvent*) {
    const auto current = face();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = footerColor(*this);
    // Halves the footer colour's alpha from 0.9 to 0.45. It goes by the widget's state, so a
    // disabled parent dims the button too.
    if (!isEnabled()) color.setAlphaF(color.alphaF() * 0.5f);
    int x = 0;
    if (current.showsIcon) {
        const QRectF symbol(0, (height() - footerSymbolSize) / 2.0, footerSymbolSize, footerSymbolSize);
        paintTinted(painter, UtilityImage::systemSymbol(QString::fromStdString(current.systemImage)), symbol, color);
        x = footerSymbolSize + footerGap;
    }
    painter.setPen(color);
    painter.setFont(font());
    painter.drawText(QRect(x, 0, std::max(0, width() - x), height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(current.title));
}

UtilityOfficialWebsiteButton::UtilityOfficialWebsiteButton(UtilityShellContext context,
                                                           std::optional<std::string> homepageURL, std::string title,
                                                           QWidget* parent)
    : UtilityFooterActionButton(parent), m_model(std::move(context), std::move(homepageURL), std::move(title)) {
    setObjectName(QStringLiteral("utilityOfficialWebsiteButton"));
    // Comes last, since face() can describe the button only once the model is in place.
    refresh();
}

UtilityCustomerServiceButton::UtilityCustomerServiceButton(UtilityShellContext context, std::string title,
                                                           QWidget* parent)
    : UtilityFooterActionButton(parent), m_model(std::move(context), std::move(title)) {
    setObjectName(QStringLiteral("utilityCustomerServiceButton"));
    refresh();
}

UtilityVersionUpdateButton::UtilityVersionUpdateButton(UtilityShellContext context,
                                                       std::optional<std::string> versionText, QWidget* parent)
    : UtilityFooterActionButton(parent), m_model(std::move(context), std::move(versionText)) {
    setObjectName(QStringLiteral("utilityVersionUpdateButton"));
    // Size, tooltip and enabled state are set from the face as it is now; when the face changes,
    // refresh() must run again, as a repaint alone updates only the drawn icon and text.
    refresh();
}

} // namespace Utility
