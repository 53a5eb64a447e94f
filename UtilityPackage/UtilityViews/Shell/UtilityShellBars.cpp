/*
 * Lays out the strips along the top and bottom of the window and the drag surface behind the top
 * one. The title bar stacks a row of controls over a drag area that sits outside the layout, so a
 * press that no control takes reaches the drag area and moves the window. The bottom bar arranges
 * three action buttons around an optional strip and paints a colour worked out once at
 * construction. Its refresh() passes straight on to the three buttons.
 */
#include "UtilityPackage/UtilityViews/Shell/UtilityShellBars.h"

#include "UtilityPackage/UtilityViews/Shell/UtilityShellColorAssets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace Utility {

WindowDragArea::WindowDragArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowDragArea"));
}

// windowHandle() is null until the top-level window has a native window, and startSystemMove()
// returns false where the platform offers no such move. In both cases, as for other mouse buttons,
// the press goes on to the base class.
void WindowDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (QWindow* handle = window()->windowHandle()) {
            if (handle->startSystemMove()) {
                event->accept();
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
}

TitleBarView::TitleBarView(ShellBranding branding, UtilityShellContext context,
                           std::shared_ptr<UtilityServiceImageLoading> imageLoader, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("titleBarView"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_dragArea = new WindowDragArea(this);
    // Lowest in the stack, so the controls made after it stay on top and get their presses first.
    m_dragArea->lower();

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 16, 0);
    row->setSpacing(0);
    row->addSpacing(UtilityTitleBrand::trafficLightReservedWidth);
    m_brand = new UtilityTitleBrand(std::move(branding), this);
    // Presses on the brand move the window like the rest of the bar.
    m_brand->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_brand->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_brand, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_avatar = new UtilityUserAvatarButton(std::move(context), std::move(imageLoader), Qt::AlignBottom | Qt::AlignRight, this);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
}

void TitleBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // No layout sizes the drag area, so without this line it would keep its old size when the
    // window grows.
    m_dragArea->setGeometry(rect());
}

void TitleBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor hairline = palette().color(QPalette::Mid);
    hairline.setAlphaF(0.18f);
    painter.fillRect(QRect(0, height() - 1, width(), 1), hairline);
}

QColor utilityBarBackgroundColor(const ColorSource& source, double opacity) {
    QColor color = utilityColor(source);
    // An alpha of 0.8 with opacity 0.5 gives 0.4; an opacity of 1.5 counts as 1 and leaves the
    // alpha as it was.
    const double factor = std::clamp(opacity, 0.0, 1.0);
    color.setAlphaF(static_cast<float>(color.alphaF() * factor));
    return color;
}

BottomBarView::BottomBarView(ShellBranding branding, std::optional<std::string> versionText, std::string homepageURL,
                             UtilityShellContext context, QWidget* adStrip, QWidget* parent)
    : QWidget(parent),
      m_background(utilityBarBackgroundColor(branding.bottomBarBackgroundColor, branding.bottomBarBackgroundOpacity)) {
    setObjectName(QStringLiteral("bottomBarView"));
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 14, 0);
    row->setSpacing(0);
    m_website = new UtilityOfficialWebsiteButton(context, std::move(homepageURL), "官方网站", this);
    m_contact = new UtilityCustomerServiceButton(context, "在线客服", this);
    m_version = new UtilityVersionUpdateButton(context, std::move(versionText), this);
    row->addWidget(m_website, 0, Qt::AlignVCenter);
    row->addSpacing(24);
    row->addWidget(m_contact, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    // Both stretches have factor 1, so the spare width is split evenly on either side of the
    // strip. It is centred between the contact and version buttons, not in the bar as a whole.
    if (adStrip) {
        adStrip->setParent(this);
        row->addWidget(adStrip, 0, Qt::AlignVCenter);
    }
    row->addSpacing(8);
    row->addStretch(1);
    row->addWidget(m_version, 0, Qt::AlignVCenter);
}

void BottomBarView::refresh() {
    m_website->refresh();
    m_contact->refresh();
    m_version->refresh();
}

void BottomBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

} // namespace Utility
