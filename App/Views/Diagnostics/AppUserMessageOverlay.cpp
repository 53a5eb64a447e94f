/*
 * Shows the centre's current message as a card above the wrapped content. The overlay subscribes
 * to the centre on construction and draws once; after that a finished change in the centre leads
 * to refresh, which compares the card's message with the current one and replaces the card when
 * they differ. The close button does not remove the card itself: it asks the centre to dismiss the
 * message, and the card goes when refresh next runs. Resizing refits the content first and then
 * the card, whose width and height both depend on the overlay's width.
 */
#include "App/Views/Diagnostics/AppUserMessageOverlay.h"

#include "App/Views/Diagnostics/AppUserMessageBannerLook.h"
#include "DesignSystem/Views/DesignAssets.h"
#include "DesignSystem/Views/DesignQt.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace LQBatchRename {

namespace {

namespace Metrics = AppUserMessageBannerMetrics;

// The size is passed along because a string_view need not end in a null character.
QString qString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The card of one message: the tone's symbol, the title over the body, and the close control.
class AppUserMessageBanner final : public QWidget {
public:
    AppUserMessageBanner(AppUserMessage message, std::function<void()> dismiss, QWidget* parent)
        : QWidget(parent), m_message(std::move(message)) {
        // From here on the code reads m_message, since the parameter was moved from in the
        // initialiser list.
        setObjectName(qString(appUserMessageAccessibilityIdentifier(m_message)));
        setAccessibleName(qString(appUserMessageAccessibilityLabel(m_message)));

        const AppUserMessageToneLook look = appUserMessageToneLook(m_message.tone);
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("app-user-message-icon"));
        icon->setFixedSize(Metrics::iconSize, Metrics::iconSize);
        icon->setPixmap(designSymbolPixmap(look.symbol, QSize(Metrics::iconSize, Metrics::iconSize),
                                           designQColor(look.colorHex), devicePixelRatioF()));

        auto* title = new QLabel(qString(m_message.title), this);
        title->setObjectName(QStringLiteral("app-user-message-title"));
        title->setFont(designFont(Metrics::titlePixelSize, QFont::DemiBold));
        title->setWordWrap(true);
        // Without this QLabel guesses the format, and a message containing something like "<b>"
        // would be rendered as markup instead of shown literally.
        title->setTextFormat(Qt::PlainText);

        auto* body = new QLabel(qString(m_message.message), this);
        body->setObjectName(QStringLiteral("app-user-message-body"));
        body->setFont(designFont(Metrics::bodyPixelSize, QFont::Normal));
        body->setWordWrap(true);
        body->setTextFormat(Qt::PlainText);
        // The palette is a copy changed for this label alone, so the title keeps the full text
        // colour while the body is drawn at 60 percent opacity.
        QPalette secondary = body->palette();
        QColor secondaryText = secondary.color(QPalette::WindowText);
        secondaryText.setAlphaF(0.6f);
        secondary.setColor(QPalette::WindowText, secondaryText);
        body->setPalette(secondary);

        auto* close = new QToolButton(this);
        close->setObjectName(QStringLiteral("app-user-message-close"));
        close->setAutoRaise(true);
        // The button can be reached with the Tab key, but clicking it does not pull the focus out
        // of the content below.
        close->setFocusPolicy(Qt::TabFocus);
        close->setIcon(QIcon(designSymbolPixmap("xmark", QSize(Metrics::iconSize, Metrics::iconSize),
                                                close->palette().color(QPalette::ButtonText), devicePixelRatioF())));
        close->setAccessibleName(QStringLiteral("关闭"));
        close->setToolTip(QStringLiteral("关闭"));
        QObject::connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });

        auto* texts = new QVBoxLayout;
        texts->setContentsMargins(0, 0, 0, 0);
        texts->setSpacing(Metrics::lineSpacing);
        texts->addWidget(title);
        texts->addWidget(body);

        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(Metrics::innerMargin, Metrics::innerMargin, Metrics::innerMargin, Metrics::innerMargin);
        row->setSpacing(Metrics::rowSpacing);
        row->addWidget(icon, 0, Qt::AlignTop);
        // The stretch of 1 gives the texts all the width left over, which keeps the close button
        // at the trailing edge.
        row->addLayout(texts, 1);
        row->addWidget(close, 0, Qt::AlignTop);

        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, Metrics::shadowOpacity));
        shadow->setBlurRadius(Metrics::shadowBlurRadius);
        shadow->setOffset(0, Metrics::shadowOffsetY);
        setGraphicsEffect(shadow);
    }

    // Lets refresh tell whether this card already shows the current message.
    const AppUserMessage& message() const { return m_message; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), Metrics::cornerRadius, Metrics::cornerRadius);
        // A translucent sheet of the window colour stands for the desktop's regular material.
        QColor material = palette().color(QPalette::Window);
        // The widget draws its own background, so the corners outside the rounded path stay
        // unpainted and the content shows through them.
        material.setAlphaF(0.94f);
        painter.fillPath(card, material);
    }

private:
    AppUserMessage m_message;
};

} // namespace

AppUserMessageOverlay::AppUserMessageOverlay(AppUserMessageCenter& messages, QWidget* content, QWidget* parent)
    : QWidget(parent), m_messages(messages), m_content(content) {
    registerDesignSystemResources();
    // Null content is accepted. The QPointer member also turns null if the content is deleted
    // elsewhere, which resizeEvent checks for.
    if (m_content) m_content->setParent(this);
    // The observer holds a guarded pointer, so a notification that arrives after the overlay is
    // destroyed does nothing.
    QPointer<AppUserMessageOverlay> self(this);
    m_observation = m_messages.observe([self](AppUserMessageChangePhase phase) {
        if (self && phase == AppUserMessageChangePhase::didChange) self->refresh();
    });
    // Picks up a message that was already in the centre before the overlay began observing.
    refresh();
}

void AppUserMessageOverlay::refresh() {
    const std::optional<AppUserMessage> current = m_messages.current();
    // The cast is valid because m_banner is assigned in this method alone, and with an
    // AppUserMessageBanner.
    auto* shown = static_cast<AppUserMessageBanner*>(m_banner.data());
    // A change elsewhere in the centre's list leaves the current message equal, so the card stays
    // and is not rebuilt under the user's pointer.
    if (shown && current && shown->message() == *current) return;
    if (shown) {
        // The close control of this very card may be the caller: let it return before the card goes.
        shown->hide();
        shown->deleteLater();
        // deleteLater leaves the old card alive until the event loop runs, and the QPointer would
        // go on pointing to it. Clearing it now keeps placeBanner and banner() from using a card
        // on its way out.
        m_banner.clear();
    }
    if (!current) return;
    QPointer<AppUserMessageOverlay> self(this);
    // The id is copied because the close handler runs long after the local `current` is gone.
    // Dismissing by id also ties the click to this card's message, whatever the centre holds by
    // then.
    const BatchRenameCore::UUID id = current->id;
    auto* banner = new AppUserMessageBanner(*current, [self, id] {
        if (self) self->m_messages.dismiss(id);
    }, this);
    m_banner = banner;
    // Geometry is set before show, so the card first appears at its final place and size.
    placeBanner();
    banner->raise();
    banner->show();
}

void AppUserMessageOverlay::placeBanner() {
    if (!m_banner) return;
    // An overlay 500 wide gives a card of 380 at x = 500 - 16 - 380 = 104; one 300 wide gives 268
    // at x = 16.
    const int width = appUserMessageBannerWidth(this->width());
    // The wrapped labels make the layout's height depend on its width: a narrower card needs more
    // lines and so more height. The plain size hint serves when there is no such dependency.
    const int height = m_banner->hasHeightForWidth() ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
    m_banner->setGeometry(this->width() - Metrics::outerInset - width, Metrics::outerInset, width, height);
}

void AppUserMessageOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content) m_content->setGeometry(rect());
    placeBanner();
}

} // namespace LQBatchRename
