#include "UtilityPackage/UtilityViews/Shell/UtilityClientAdStrip.h"

#include "UtilityPackage/UtilityViews/Windows/UtilityImage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace Utility {
namespace {

constexpr int iconSide = 14;
constexpr int iconTrailingGap = 8;
constexpr int itemLeadingGap = 12;
constexpr int horizontalPadding = 10;
constexpr int verticalPadding = 5;
constexpr int loudspeakerPixelSize = 12;

// The text colour when the first item names none: the platform's muted text colour.
QColor mutedTextColor(const QPalette& palette) {
    return palette.color(QPalette::PlaceholderText);
}

// One item: its name on one line after a 12-point gap, the pointing hand over it. Plain: no bezel,
// no focus of its own; it draws in the strip's font and colour.
class ClientAdItemButton final : public QAbstractButton {
public:
    ClientAdItemButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setText(text);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {itemLeadingGap + metrics.horizontalAdvance(text()), metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(font());
        painter.drawText(rect().adjusted(itemLeadingGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
};

// The image scaled to fit a square of `side` points, centred, at the screen's pixel ratio.
QPixmap fittedIcon(const QImage& image, int side, qreal ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF fitted = QSizeF(image.size()).scaled(QSizeF(side, side), Qt::KeepAspectRatio);
    painter.drawImage(QRectF((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted.width(), fitted.height()), image);
    return pixmap;
}

// The loudspeaker glyph, 12 pixels, tinted in `color`, centred in the square.
QPixmap loudspeakerIcon(const QColor& color, qreal ratio) {
    QPixmap pixmap(QSize(iconSide, iconSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    const UtilityImage symbol = UtilityImage::systemSymbol(QStringLiteral("speaker.wave.2"));
    QPainter painter(&pixmap);
    const qreal inset = (iconSide - loudspeakerPixelSize) / 2.0;
    symbol.paint(painter, symbol.fittedRect(QRectF(inset, inset, loudspeakerPixelSize, loudspeakerPixelSize)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, iconSide, iconSide), color);
    return pixmap;
}

} // namespace

UtilityClientAdStrip::UtilityClientAdStrip(UtilityShellContext context, std::optional<std::vector<UtilityClientAdInfo>> itemsOverride,
                                           UtilityClientAdIconFetch fetchIcon, QWidget* parent)
    : QWidget(parent), m_context(std::move(context)), m_itemsOverride(std::move(itemsOverride)), m_fetchIcon(std::move(fetchIcon)) {
    setObjectName(QStringLiteral("client-ad-strip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The notice comes before the value is stored: rebuild on the next turn of the event loop, so
    // the strip sees the state after the change.
    if (m_context.runtimeState) {
        QPointer<UtilityClientAdStrip> self(this);
        m_observation = m_context.runtimeState->observe([self](const UtilityRuntimeStateChange& change) {
            if (change.phase != UtilityRuntimeStateChangePhase::willChange || !self) return;
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (!self) return;
                    ++self->m_revision;
                    self->rebuild();
                },
                Qt::QueuedConnection);
        });
    }
    rebuild();
}

UtilityClientAdStrip::~UtilityClientAdStrip() = default;

void UtilityClientAdStrip::rebuild() {
    m_iconFetch.reset(); // an icon still loading for the earlier build is never shown
    delete m_row;
    m_row = nullptr;
    m_icon = nullptr;
    m_style.reset();

    static const std::vector<UtilityClientAdInfo> none;
    const auto& items = m_context.runtimeState ? clientAdStripItems(m_itemsOverride, *m_context.runtimeState)
                                               : (m_itemsOverride ? *m_itemsOverride : none);
    if (items.empty()) {
        updateGeometry();
        update();
        return;
    }
    // The strip keeps its own copy for the clicks of this build only; a new build reads afresh.
    const auto shown = std::make_shared<const std::vector<UtilityClientAdInfo>>(items);
    m_style = clientAdStripStyle(shown->front());

    QFont font = QWidget::font();
    font.setPixelSize(m_style->fontSize);
    QPalette palette = QWidget::palette();
    palette.setColor(QPalette::WindowText,
                     m_style->textColor ? utilityColor(*m_style->textColor) : mutedTextColor(QWidget::palette()));

    m_row = new QWidget(this);
    m_row->setObjectName(QStringLiteral("client-ad-row"));
    m_row->setFont(font);
    m_row->setPalette(palette);
    auto* layout = new QHBoxLayout(m_row);
    layout->setContentsMargins(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
    layout->setSpacing(0);

    if (m_style->iconURL) {
        m_icon = new QLabel(m_row);
        m_icon->setObjectName(QStringLiteral("client-ad-icon"));
        m_icon->setFixedSize(iconSide, iconSide);
        layout->addWidget(m_icon, 0, Qt::AlignVCenter);
        layout->addSpacing(iconTrailingGap);
        showLoudspeaker();
        if (m_fetchIcon) {
            QPointer<UtilityClientAdStrip> self(this);
            const int revision = m_revision;
            m_iconFetch = m_fetchIcon(QString::fromStdString(*m_style->iconURL), [self, revision](QImage image) {
                if (!self || self->m_revision != revision || !self->m_icon) return;
                if (image.isNull()) self->showLoudspeaker();
                else self->showIcon(image);
            });
        }
    }

    auto* label = new QLabel(QCoreApplication::translate("UtilityClientAdStrip", clientAdStripLabel.data()), m_row);
    label->setObjectName(QStringLiteral("client-ad-label"));
    label->setWordWrap(false);
    layout->addWidget(label, 0, Qt::AlignVCenter);

    for (std::size_t index = 0; index < shown->size(); ++index) {
        auto* button = new ClientAdItemButton(QString::fromStdString((*shown)[index].goodsName), m_row);
        button->setObjectName(QStringLiteral("client-ad-item-%1").arg(index));
        connect(button, &QAbstractButton::clicked, this, [this, shown, index] { openItem((*shown)[index]); });
        layout->addWidget(button, 0, Qt::AlignVCenter);
    }

    m_row->adjustSize();
    m_row->move(0, 0);
    // Placed now rather than when first shown, so the items sit where they will be drawn.
    layout->setGeometry(m_row->rect());
    m_row->show();
    resize(m_row->size());
    updateGeometry();
    update();
}

void UtilityClientAdStrip::showIcon(const QImage& image) {
    m_icon->setPixmap(fittedIcon(image, iconSide, devicePixelRatioF()));
    m_icon->setProperty("iconKind", QStringLiteral("image"));
}

void UtilityClientAdStrip::showLoudspeaker() {
    m_icon->setPixmap(loudspeakerIcon(m_row->palette().color(QPalette::WindowText), devicePixelRatioF()));
    m_icon->setProperty("iconKind", QStringLiteral("loudspeaker"));
}

void UtilityClientAdStrip::openItem(const UtilityClientAdInfo& item) const {
    if (const auto url = clientAdClickURL(item)) m_context.actions.openExternalURL(*url);
}

QSize UtilityClientAdStrip::sizeHint() const {
    return m_row ? m_row->sizeHint() : QSize(0, 0);
}

QSize UtilityClientAdStrip::minimumSizeHint() const {
    return sizeHint();
}

void UtilityClientAdStrip::paintEvent(QPaintEvent*) {
    if (!m_style) return;
    QPainter painter(this);
    const QRectF whole = rect();
    // Behind the body, unclipped: shows in the corners outside the rounded body.
    if (m_style->backgroundColor) painter.fillRect(whole, utilityColor(*m_style->backgroundColor));
    if (m_style->bodyColor) {
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal radius = std::min({m_style->cornerRadius, whole.width() / 2, whole.height() / 2});
        QPainterPath body;
        body.addRoundedRect(whole, radius, radius);
        painter.fillPath(body, utilityColor(*m_style->bodyColor));
    }
}

} // namespace Utility
