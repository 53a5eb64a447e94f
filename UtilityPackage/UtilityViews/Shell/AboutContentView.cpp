/*
 * Builds and paints a fixed-size about panel: a close dot, and a card with logo, product name and
 * link, version and company. The constructor creates the child widgets and places them by hand,
 * top to bottom, each row starting from the measured height of the one above. Clicks go out
 * through the close action and the browser, and either may be absent. The small widget classes
 * before the view paint themselves from the palette or fixed colours.
 */
#include "UtilityPackage/UtilityViews/Shell/AboutContentView.h"

#include "UtilityPackage/Utility/Platform/UtilityBrowser.h"
#include "UtilityPackage/UtilityViews/Shell/ShellPanelDrawing.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Utility {
namespace {


using ShellPanelDrawing::srgb;

// Card-relative insets of the content rows.
constexpr int contentLeading = 24;
// The Top values are gaps below the row above, except this one, which counts from the card's top
// edge.
constexpr int logoTop = 12;
constexpr int nameRowTop = 6;
constexpr int nameRowSpacing = 8;
constexpr int linkSide = 16;
constexpr int versionTop = 1;
constexpr int companyTop = 14;
constexpr int companyTrailing = 16;

// Makes a black drop shadow that falls straight down by `offsetY`. The widget it is set on takes
// ownership of it.
QGraphicsDropShadowEffect* shadow(QObject* owner, double opacity, double blur, double offsetY) {
    auto* effect = new QGraphicsDropShadowEffect(owner);
    effect->setColor(srgb(0, 0, 0, opacity));
    effect->setBlurRadius(blur);
    effect->setOffset(0, offsetY);
    return effect;
}

// A label of one line whose text ends in an ellipsis when it is wider than the label.
class ElidedLabel : public QWidget {
public:
    // The full text is the accessible name, so a screen reader gets it even when the painted text
    // is cut.
    ElidedLabel(QString text, QFont textFont, QWidget* parent) : QWidget(parent), m_text(std::move(text)) {
        setFont(textFont);
        setAccessibleName(m_text);
    }
    const QString& text() const { return m_text; }
    // Rounded up with one pixel to spare, so a label of this width shows its text whole: an
    // advance of 80.2 gives 82.
    int naturalWidth() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_text))) + 1; }
    // Measured as naturalWidth measures: the whole text wherever its fractional width fits.
    QString shownText() const {
        const QFontMetricsF metrics(font());
        if (metrics.horizontalAdvance(m_text) <= width()) return m_text;
        return metrics.elidedText(m_text, Qt::ElideRight, width());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownText());
    }

private:
    QString m_text;
};

// The red dot: a 12 × 12 disc, no glyph, no hover effect.
class CloseDot : public QAbstractButton {
public:
    // Takes no keyboard focus, so the dot shows no focus state and is left out of the tab order.
    explicit CloseDot(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(srgb(1.00, 0.34, 0.30));
        painter.setPen(QPen(srgb(0, 0, 0, 0.12), 0.5));
        // The 0.5 wide outline is centred on the ellipse's edge. Moving the edge in by 0.25 keeps
        // the stroke inside the widget: at 12 wide the ellipse is 11.5 and the outline reaches
        // exactly 12.
        painter.drawEllipse(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    }
};

// The product link: the symbol "arrow.up.right" in the accent colour; the pointing hand over it.
class ProductLink : public QAbstractButton {
public:
    explicit ProductLink(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        m_symbol = UtilityImage::systemSymbol(QStringLiteral("arrow.up.right"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 14-pixel glyph centred in its 16 × 16 frame.
        const QRectF glyph(1, 1, 14, 14);
        ShellPanelDrawing::paintTinted(painter, m_symbol, glyph, palette().color(QPalette::Highlight));
    }

private:
    UtilityImage m_symbol;
};

// The card inside the panel: the control background at 92 %, corners of radius 8.
class ContentCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::Base);
        // Replaces the palette colour's own alpha, so the panel behind shows through by 8 %.
        fill.setAlphaF(0.92f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }
};


} // namespace

// Nothing is laid out again after construction, so a row added here must also move the rows below
// it. The browser is not owned: it must outlive the view or be null.
AboutContentView::AboutContentView(ShellBranding branding, UtilityConfiguration configuration, UtilityBrowser* browser,
                                   std::function<void()> closeAction, QWidget* parent)
    : QWidget(parent), m_configuration(std::move(configuration)), m_browser(browser),
      m_closeAction(std::move(closeAction)) {
    ShellPanelDrawing::registerResources();
    setObjectName(QStringLiteral("utility.about"));
    setFixedSize(kWidth, kHeight);
    setGraphicsEffect(shadow(this, 0.18, 18, 8));

    // The about icon wins over the logo. If the chosen one gives a null image, the placeholder
    // symbol follows directly; an unusable about icon does not fall back to the logo.
    const auto& source = branding.aboutIcon ? branding.aboutIcon : branding.logo;
    if (source) m_logo = UtilityImage::fromSource(*source);
    if (!source || m_logo.isNull()) {
        m_logo = UtilityImage::systemSymbol(QStringLiteral("app"));
        m_logoIsPlaceholder = true;
    }

    auto* dot = new CloseDot(this);
    dot->setObjectName(QStringLiteral("utility.about.close"));
    dot->setAccessibleName(QStringLiteral("关闭"));
    dot->setGeometry(kCloseDotRect);
    connect(dot, &QAbstractButton::clicked, this, [this] {
        if (m_closeAction) m_closeAction();
    });

    auto* card = new ContentCard(this);
    card->setObjectName(QStringLiteral("utility.about.card"));
    card->setGeometry(kCardRect);
    card->setGraphicsEffect(shadow(card, 0.05, 15, 0));

    auto* logo = new ShellPanelDrawing::LogoView(m_logo, m_logoIsPlaceholder, card);
    logo->setObjectName(QStringLiteral("utility.about.logo"));
    logo->setGeometry(contentLeading, logoTop, kLogoSide, kLogoSide);

    // Read from the member, since the `configuration` parameter has already been moved from.
    const AppIdentity& identity = m_configuration.appIdentity;
    auto* name = new ElidedLabel(QString::fromStdString(identity.displayName), ShellPanelDrawing::font(14, QFont::Medium), card);
    name->setObjectName(QStringLiteral("utility.about.name"));
    auto* link = new ProductLink(card);
    link->setObjectName(QStringLiteral("utility.about.productLink"));
    link->setAccessibleName(QStringLiteral("打开产品官网"));
    connect(link, &QAbstractButton::clicked, this, [this] {
        // The answer is dropped: the panel shows nothing when the address is refused.
        if (m_browser) (void)m_browser->open(m_configuration.apiEndpoints.productURL, "about.product");
    });
    // The name takes what the row leaves beside the link, the link follows it 8 apart.
    const int rowTop = logoTop + kLogoSide + nameRowTop;
    const int nameHeight = QFontMetrics(name->font()).height();
    // The taller of text and link sets the row height, and the other is centred in it. A name 20
    // high gives a row of 20 with the link 2 lower; a name 14 high gives a row of 16 with the name
    // 1 lower.
    const int rowHeight = std::max(nameHeight, linkSide);
    // The gap and the link take 24 of the row's maximum width. A short name keeps its natural
    // width, so the link sits right beside it; a longer one is elided and the link stays within
    // the row.
    const int nameWidth = std::min(name->naturalWidth(), kNameRowMaxWidth - nameRowSpacing - linkSide);
    name->setGeometry(contentLeading, rowTop + (rowHeight - nameHeight) / 2, nameWidth, nameHeight);
    link->setGeometry(contentLeading + nameWidth + nameRowSpacing, rowTop + (rowHeight - linkSide) / 2, linkSide,
                      linkSide);

    auto* version = new QLabel(QCoreApplication::translate("Utility", "v %1").arg(QString::fromStdString(identity.marketingVersion)), card);
    version->setObjectName(QStringLiteral("utility.about.version"));
    // Plain text keeps a version string with markup characters from being read as rich text.
    version->setTextFormat(Qt::PlainText);
    version->setFont(ShellPanelDrawing::font(10, QFont::Medium));
    version->setWordWrap(true);
    const int versionWidth = kCardRect.width() - contentLeading;
    // The label may wrap, so its height is asked for at this width; the company row below then
    // moves down with each extra line.
    version->setGeometry(contentLeading, rowTop + rowHeight + versionTop, versionWidth, version->heightForWidth(versionWidth));

    auto* company = new ElidedLabel(QString::fromStdString(identity.companyName), ShellPanelDrawing::font(12, QFont::Medium), card);
    company->setObjectName(QStringLiteral("utility.about.company"));
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a label at 100 with
    // height 14 has bottom 113, so the company starts at 113 + 1 + 14 = 128.
    company->setGeometry(contentLeading, version->geometry().bottom() + 1 + companyTop,
                         kCardRect.width() - contentLeading - companyTrailing, QFontMetrics(company->font()).height());
}

void AboutContentView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the curve stay unpainted, and the drop shadow, which is made from the
    // painted pixels, follows the rounded shape.
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, palette().color(QPalette::Window));
}

} // namespace Utility
