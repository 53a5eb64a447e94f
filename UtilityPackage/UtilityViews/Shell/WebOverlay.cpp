/*
 * Shows a web page in a card over its parent, with a loading or an error card in front when the
 * page is not ready. WebOverlay asks its load watch which card is current, and refresh() turns
 * that answer into geometry, visibility and mask. Writes to the presentation state by the page
 * come back through the executor to presentationChanged(), which tells the page and the watch
 * before it redraws. CentredInParent keeps the overlay, the hit shield and the modal surface
 * placed as their parent resizes. Closing is left to the shell's actions; retrying replaces the
 * page and restarts the watch.
 */
#include "UtilityPackage/UtilityViews/Shell/WebOverlay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>
#include <utility>

// Outside any namespace: the resource's initialiser is a global function.
static void initUtilityShellPagesResource() { Q_INIT_RESOURCE(UtilityShellPages); }

namespace LQBatchRename::Views {

namespace {

using Utility::UtilityWebOverlayCard;

QFont webOverlayShellFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("sans-serif")});
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A fixed text of the shell: the application's translation when it has one, else the text itself.
QString localized(const char* key) { return QCoreApplication::translate("Utility", key); }

QColor webOverlaySecondaryText(const QWidget& widget) {
    QColor color = widget.palette().color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

// The card background shared by the loading and error cards: the window colour, nearly opaque,
// with continuous-looking corners of radius 10 and a hairline edge.
void paintCardBackground(QWidget& widget) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = widget.palette().color(QPalette::Window);
    fill.setAlphaF(0.97f);
    QColor edge = widget.palette().color(QPalette::WindowText);
    edge.setAlphaF(0.12f);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // The half-pixel inset centres the 1 px pen inside the widget: at a width of 130 the outline
    // runs from 0.5 to 129.5 and covers whole pixels at both edges.
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

// The curve is flattened to a polygon with whole-number corners, as a region holds whole pixels;
// its edge is therefore not antialiased. A radius of zero or less gives the plain rectangle.
QRegion roundedRegion(QSize size, double radius) {
    if (radius <= 0 || size.isEmpty()) return QRegion(QRect(QPoint(0, 0), size));
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

QSize toSize(const Utility::UtilitySize& size) {
    return {static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height))};
}

} // namespace

void registerUtilityShellPages() {
    static const bool registered = [] {
        initUtilityShellPagesResource();
        return true;
    }();
    (void)registered;
}

// ---- placement ----

CentredInParent::CentredInParent(QWidget& widget, std::function<QRect(QSize)> frame)
    : QObject(&widget), m_widget(widget), m_frame(std::move(frame)) {
    // The filter goes on the parent the widget has now, so the widget must have its final parent
    // before this object is made. Being the widget's child, this object and its filter go away
    // with it.
    if (QWidget* parent = widget.parentWidget()) parent->installEventFilter(this);
}

void CentredInParent::apply() {
    if (QWidget* parent = m_widget.parentWidget()) m_widget.setGeometry(m_frame(parent->size()));
}

bool CentredInParent::eventFilter(QObject* watched, QEvent* event) {
    // The parent already has its new size when the event arrives. The event is passed on, so the
    // parent still handles its own resize.
    if (watched == m_widget.parentWidget() && event->type() == QEvent::Resize) apply();
    return QObject::eventFilter(watched, event);
}

// ---- close button ----

WebViewCloseButton::WebViewCloseButton(Utility::UtilityWebViewCloseButtonStyle, std::function<void()> action,
                                       QWidget* parent)
    : QAbstractButton(parent) {
    setObjectName(QStringLiteral("utility.webView.closeButton"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(localized("关闭"));
    setAccessibleName(localized("关闭"));
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action) action();
    });
}

void WebViewCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 59, 48)); // the system red
    // The dot is 12 px wide in a 28 px button, so it covers 8 to 20 on each axis, while clicks and
    // hovering count over the full square.
    painter.drawEllipse(centre, 6.0, 6.0);
    if (!m_isHovering) return;
    // The cross: about the size of a 7-pixel bold glyph.
    painter.setPen(QPen(QColor(0, 0, 0, 166), 1.4, Qt::SolidLine, Qt::RoundCap));
    const double arm = 2.2;
    painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
    painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
}

void WebViewCloseButton::enterEvent(QEnterEvent* event) {
    m_isHovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WebViewCloseButton::leaveEvent(QEvent* event) {
    m_isHovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- loading card ----

LoadingCard::LoadingCard(std::function<void()> close, QWidget* parent) : QWidget(parent), m_spin(new QTimer(this)) {
    setObjectName(QStringLiteral("utility.webOverlay.loadingCard"));
    setFixedSize(130, 130);
    m_spin->setInterval(50);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 30° every 50 ms makes a full turn in 12 steps, or about 600 ms; 330 + 30 wraps to 0.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    auto* closeButton = new WebViewCloseButton(Utility::UtilityWebViewCloseButtonStyle::standard, std::move(close), this);
    closeButton->setObjectName(QStringLiteral("utility.webOverlay.loadingCloseButton"));
    closeButton->move(4, 4);
}

void LoadingCard::paintEvent(QPaintEvent*) {
    // The helper's painter is finished when it returns; two painters may not be active on one
    // widget at once.
    paintCardBackground(*this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = webOverlayShellFont(12);
    const QFontMetricsF metrics(font);
    const double indicator = 20 * 1.2;
    // Ring, 12 px gap and one text line are centred as a block: with a line height of 16 the stack
    // is 24 + 12 + 16 = 52, so it starts at (130 − 52) / 2 = 39.
    const double stackHeight = indicator + 12 + metrics.height();
    const double top = (height() - stackHeight) / 2;
    // The indeterminate indicator: a faint ring with a turning arc.
    const QRectF ring(width() / 2.0 - indicator / 2 + 1.5, top + 1.5, indicator - 3, indicator - 3);
    QColor faint = webOverlaySecondaryText(*this);
    faint.setAlphaF(0.2f);
    painter.setPen(QPen(faint, 2.4));
    painter.drawEllipse(ring);
    painter.setPen(QPen(webOverlaySecondaryText(*this), 2.4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree and grow anticlockwise, so the minus sign makes the arc
    // turn clockwise; its length is a quarter circle.
    painter.drawArc(ring, -m_angle * 16, 90 * 16);
    painter.setFont(font);
    painter.setPen(webOverlaySecondaryText(*this));
    painter.drawText(QRectF(0, top + indicator + 12, width(), metrics.height()), Qt::AlignCenter, localized("页面加载中"));
}

// The timer runs only between showing and hiding, so a hidden card causes no repaints.
void LoadingCard::showEvent(QShowEvent* event) {
    m_spin->start();
    QWidget::showEvent(event);
}

void LoadingCard::hideEvent(QHideEvent* event) {
    m_spin->stop();
    QWidget::hideEvent(event);
}

// ---- error card ----

PageLoadErrorCard::PageLoadErrorCard(std::function<void()> close, std::function<void()> retry, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("utility.webOverlay.errorCard"));
    setFixedSize(130, 130);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 18, 10, 14);
    layout->setSpacing(12);
    auto* text = new QLabel(localized("页面加载失败"), this);
    text->setObjectName(QStringLiteral("utility.webOverlay.errorText"));
    text->setFont(webOverlayShellFont(12));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const auto addButton = [&](const char* title, const char* name, std::function<void()> action) {
        auto* button = new QPushButton(localized(title), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFont(webOverlayShellFont(12));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [action = std::move(action)] {
            if (action) action();
        });
        buttons->addWidget(button);
        return button;
    };
    addButton("关闭", "utility.webOverlay.errorCloseButton", std::move(close));
    addButton("重试", "utility.webOverlay.retryButton", std::move(retry))->setDefault(true);
    layout->addLayout(buttons);
}

void PageLoadErrorCard::paintEvent(QPaintEvent*) { paintCardBackground(*this); }

// ---- web overlay ----

WebOverlay::WebOverlay(MainExecutor& executor, const Clock& clock, Utility::UtilityWebViewPresentationBinding presentation,
                       Utility::UtilityShellActions actions, Utility::UtilityConfiguration configuration,
                       const Utility::WebPageModuleCalls& pages, QWidget* parent, std::chrono::milliseconds loadTimeout)
    : QWidget(parent), m_executor(executor), m_clock(clock), m_presentation(std::move(presentation)),
      m_actions(std::move(actions)), m_configuration(std::move(configuration)), m_pages(pages),
      m_alive(std::make_shared<WebOverlay*>(this)) {
    registerUtilityShellPages();
    setObjectName(QStringLiteral("utility.webOverlay"));
    setFocusPolicy(Qt::StrongFocus);
    m_pageLayer = new QWidget(this);
    m_pageLayer->setObjectName(QStringLiteral("utility.webOverlay.page"));
    m_loadingCard = new LoadingCard([this] { close(); }, this);
    m_errorCard = new PageLoadErrorCard([this] { close(); }, [this] { retry(); }, this);
    const auto current = m_presentation.get ? m_presentation.get() : std::nullopt;
    // Decided once, here: later changes to the options do not add or remove the button.
    if (current && current->options.showsCloseButton) {
        m_closeButton = new WebViewCloseButton(current->options.closeButtonStyle, [this] { close(); }, m_pageLayer);
        m_closeButton->move(4, 4);
    }
    // Made before the placement and the first refresh(), as both frameIn() and refresh() ask it
    // for the current card.
    m_watch = std::make_unique<Utility::UtilityWebOverlayLoadWatch>(executor, [this] { refresh(); }, loadTimeout);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { close(); });
    m_placement = new CentredInParent(*this, [this](QSize area) { return frameIn(area); });
    makeWebView();
    refresh();
}

// Callbacks still queued find the weak pointer expired; the null covers one that runs while the
// members are being destroyed.
WebOverlay::~WebOverlay() { *m_alive = nullptr; }

QWidget* WebOverlay::webView() const { return m_webView.data(); }

void WebOverlay::makeWebView() {
    // Every write of the page's state also refreshes this card, on the next turn (never inside
    // the web view's own call).
    std::weak_ptr<WebOverlay*> weak = m_alive;
    Utility::UtilityWebViewPresentationBinding binding{
        m_presentation.get,
        [set = m_presentation.set, weak, &executor = m_executor](const Utility::UtilityWebViewPresentation& value) {
            // The value is written first, so the posted call reads the new state. The executor is
            // captured by reference and must outlive the page.
            if (set) set(value);
            executor.post([weak] {
                if (const auto alive = weak.lock(); alive && *alive) (*alive)->presentationChanged();
            });
        },
    };
    // Only a failure is passed to the watch here; success shows up as isPageLoaded in the
    // presentation and reaches it through presentationChanged().
    Utility::WebPageRequest request{&m_executor, &m_clock, std::move(binding), m_actions, m_configuration,
                                    [weak](bool ok) {
                                        if (const auto alive = weak.lock(); alive && *alive && !ok)
                                            (*alive)->m_watch->loadFailed();
                                    }};
    m_page = m_pages.makePage(request, m_pageLayer);
    m_webView = m_page->widget();
    m_webView->lower(); // the close button stays above the page
    // Started last, so anything it reports finds m_page and m_webView already set.
    m_page->start();
}

void WebOverlay::presentationChanged() {
    const auto current = m_presentation.get ? m_presentation.get() : std::nullopt;
    if (!current) return;
    if (m_webView) m_page->presentationChanged();
    m_watch->pageLoadedChanged(current->isPageLoaded);
    refresh();
}

// The result is in the parent's coordinates, worked out from the current card, the preferred size
// if there is one, and the parent's size. Each value is rounded separately, halves away from zero:
// 10.5 becomes 11.
QRect WebOverlay::frameIn(QSize area) const {
    const auto current = m_presentation.get ? m_presentation.get() : std::nullopt;
    const auto preferred = current ? current->preferredSize : std::nullopt;
    const Utility::UtilityRect frame =
        Utility::webOverlayFrame(m_watch->card(), preferred, {double(area.width()), double(area.height())});
    return QRect(int(std::lround(frame.x)), int(std::lround(frame.y)), int(std::lround(frame.width)),
                 int(std::lround(frame.height)));
}

void WebOverlay::refresh() {
    const auto current = m_presentation.get ? m_presentation.get() : std::nullopt;
    const UtilityWebOverlayCard card = m_watch->card();
    // Placed first, because size() below must already be that of the current card.
    m_placement->apply();
    // The page keeps its own size beneath the cards (cut off by this widget), the overlay's once shown.
    QSize pageSize = size();
    // A page that prefers 800 × 600 is laid out at that size while a card still covers it; without
    // a preference it gets the cards' own 130 × 130.
    if (card != UtilityWebOverlayCard::page)
        pageSize = current && current->preferredSize ? toSize(*current->preferredSize) : QSize(130, 130);
    m_pageLayer->setGeometry(QRect(QPoint(0, 0), pageSize));
    if (m_webView) {
        m_webView->setGeometry(m_pageLayer->rect());
        if (parentWidget()) m_page->setContentArea(parentWidget()->width(), parentWidget()->height());
    }
    if (m_closeButton) m_closeButton->setVisible(card == UtilityWebOverlayCard::page);
    // Visibility also starts and stops the spinner, through the card's show and hide events.
    m_loadingCard->setVisible(card == UtilityWebOverlayCard::loading);
    m_errorCard->setVisible(card == UtilityWebOverlayCard::loadFailed);
    m_loadingCard->move((width() - m_loadingCard->width()) / 2, (height() - m_loadingCard->height()) / 2);
    m_errorCard->move((width() - m_errorCard->width()) / 2, (height() - m_errorCard->height()) / 2);
    m_loadingCard->raise();
    m_errorCard->raise();
    // The page is not clickable under a card.
    m_pageLayer->setAttribute(Qt::WA_TransparentForMouseEvents, card != UtilityWebOverlayCard::page);
    // Rebuilt at each refresh, since the mask depends on the overlay's size; with no presentation
    // the corners stay square.
    setMask(roundedRegion(size(), current ? current->options.clipCornerRadius : 0));
}

void WebOverlay::retry() {
    if (m_webView) {
        m_webView->hide();
        // deleteLater() waits for the event loop, so hide() has to take the old page off the
        // screen at once.
        m_webView->deleteLater();
        m_webView = nullptr;
        m_page = nullptr;
    }
    // The watch restarts before the new page does, so a failure reported at once counts for the
    // new attempt.
    m_watch->retry();
    makeWebView();
    refresh();
}

// The page's close button, both cards and Escape all end here. The overlay does not hide or delete
// itself; that is left to the action.
void WebOverlay::close() { m_actions.closeWebViewAfterPageDestroy(); }

void WebOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_placement->apply();
    // Focus inside the overlay is what makes the Escape shortcut work as soon as it is shown.
    setFocus(Qt::OtherFocusReason);
}

// ---- hit shield ----

WebViewModalHitShield::WebViewModalHitShield(QWidget* parent) : PointerSwallowingWidget(parent) {
    setObjectName(QString::fromUtf8(objectNameText));
    auto* placement = new CentredInParent(*this, [](QSize area) { return QRect(QPoint(0, 0), area); });
    // The filter reacts only to later resizes, so the first placement is made by hand.
    placement->apply();
}

void WebViewModalHitShield::paintEvent(QPaintEvent*) {
    // Black at 0.001 opacity: nothing to see.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0));
}


// ---- modal surface ----

ModalSurface::ModalSurface(const Utility::UtilityShellModal& modal, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("utility.modal"));
    setFixedWidth(320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(QString::fromStdString(modal.title), this);
    title->setObjectName(QStringLiteral("utility.modal.title"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(webOverlayShellFont(16, QFont::DemiBold));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    // A missing message and an empty one both leave out the label, so no empty row adds to the
    // spacing.
    if (modal.message && !modal.message->empty()) {
        auto* message = new QLabel(QString::fromStdString(*modal.message), this);
        message->setObjectName(QStringLiteral("utility.modal.message"));
        message->setTextFormat(Qt::PlainText);
        message->setFont(webOverlayShellFont(13));
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        QPalette palette = message->palette();
        palette.setColor(QPalette::WindowText, webOverlaySecondaryText(*this));
        message->setPalette(palette);
        layout->addWidget(message);
    }
    // Without the button the surface offers no way to close itself, and dismiss is not called.
    if (modal.isDismissible) {
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("utility.modal.dismissButton"));
        ok->setDefault(true);
        ok->setCursor(Qt::PointingHandCursor);
        connect(ok, &QPushButton::clicked, this, [dismiss = std::move(dismiss)] {
            if (dismiss) dismiss();
        });
        layout->addWidget(ok, 0, Qt::AlignHCenter);
    }
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 46));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 8);
    setGraphicsEffect(shadow);
    auto* placement = new CentredInParent(*this, [this](QSize area) {
        // Wrapped labels make the height depend on the width, so the layout is asked for it at
        // 320; it answers −1 when nothing in it depends on the width, and the size hint is used
        // instead. In an area of 1000 × 700 a height of 200 gives x = 340 and y = 250.
        const int height = this->layout()->heightForWidth(320) > 0 ? this->layout()->heightForWidth(320)
                                                                     : this->sizeHint().height();
        return QRect((area.width() - 320) / 2, (area.height() - height) / 2, 320, height);
    });
    placement->apply();
    // Without a parent apply() does nothing, so the surface sizes itself.
    if (!parent) adjustSize();
}

void ModalSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Window));
    // The shadow effect follows what is painted, so it takes these rounded corners too.
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace LQBatchRename::Views
