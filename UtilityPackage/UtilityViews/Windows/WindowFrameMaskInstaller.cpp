#include "UtilityPackage/UtilityViews/Windows/WindowFrameMaskInstaller.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QWheelEvent>

namespace Utility {
namespace {

// The bottom edge of `child` in `frame`'s coordinates.
double bottomIn(const QWidget& frame, const QWidget& child) {
    return child.mapTo(&frame, QPointF(0, child.height())).y();
}

// The bottom of a standard window button of the window, when it has one placed and shown.
std::optional<double> buttonBottom(const QWidget& frame, const char* name) {
    const auto* button = frame.findChild<QWidget*>(QString::fromLatin1(name));
    if (!button || !button->isVisibleTo(&frame)) return std::nullopt;
    return bottomIn(frame, *button);
}

// Where the window's own content begins below its title-bar area.
double contentLayoutTop(const QWidget& frame) {
    if (const auto* mainWindow = qobject_cast<const QMainWindow*>(&frame)) {
        const QWidget* menu = mainWindow->menuWidget();
        return menu && menu->isVisibleTo(&frame) ? bottomIn(frame, *menu) : 0;
    }
    return frame.contentsRect().top();
}

// The window's standard buttons and title-bar controls, as the strip maths reads them.
TitlebarControls titlebarControls(const QWidget& frame) {
    TitlebarControls controls;
    controls.closeButtonBottom = buttonBottom(frame, titlebarCloseButtonName);
    controls.minimizeButtonBottom = buttonBottom(frame, titlebarMinimizeButtonName);
    controls.zoomButtonBottom = buttonBottom(frame, titlebarZoomButtonName);
    for (const QWidget* child : frame.findChildren<QWidget*>()) {
        if (!child->property(titlebarAccessoryProperty).toBool()) continue;
        if (child->isVisibleTo(&frame)) {
            controls.accessories.push_back({true, bottomIn(frame, *child), 0});
        } else {
            controls.accessories.push_back({false, 0, static_cast<double>(child->sizeHint().height())});
        }
    }
    return controls;
}

} // namespace

TitlebarFrameMaskView::TitlebarFrameMaskView(QWidget* parent) : PointerSwallowingWidget(parent) {
    setObjectName(QString::fromLatin1(objectNameText));
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
}


WindowFrameMaskSourceView::WindowFrameMaskSourceView(bool isMaskVisible, double maskOpacity, QWidget* parent)
    : QWidget(parent), m_isMaskVisible(isMaskVisible), m_maskOpacity(maskOpacity) {
    setObjectName(QStringLiteral("utility.window.frameMaskSource"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
}

WindowFrameMaskSourceView::~WindowFrameMaskSourceView() {
    removeMask();
}

void WindowFrameMaskSourceView::setMaskOpacity(double opacity) {
    m_maskOpacity = opacity;
    // The mask stays clear whatever the opacity: it never draws a tint.
    if (m_maskView) m_maskView->setAttribute(Qt::WA_NoSystemBackground);
}

QWidget* WindowFrameMaskSourceView::frameView() const {
    if (!parentWidget()) return nullptr;
    return window();
}

void WindowFrameMaskSourceView::syncMask() {
    if (!m_isMaskVisible) {
        removeMask();
        return;
    }
    QWidget* frame = frameView();
    if (!frame) return;
    if (!m_maskView) m_maskView = new TitlebarFrameMaskView();
    if (m_maskView->parentWidget() != frame) {
        m_maskView->setParent(frame); // above every child the window has now
        m_maskView->raise();
        m_maskView->show();
    }
    observeFrameChanges(frame);
    updateMaskFrame();
}

void WindowFrameMaskSourceView::observeFrameChanges(QWidget* frame) {
    if (m_observedFrameView == frame) return;
    if (m_observedFrameView) m_observedFrameView->removeEventFilter(this);
    m_observedFrameView = frame;
    // The filter goes with this view when it is destroyed, so a late resize reaches nothing.
    frame->installEventFilter(this);
}

void WindowFrameMaskSourceView::updateMaskFrame() {
    QWidget* frame = frameView();
    if (!frame || !m_maskView) return;
    const TitlebarRect strip = titlebarFrame(*frame);
    m_maskView->setGeometry(QRectF(strip.x, strip.y, strip.width, strip.height).toAlignedRect());
}

void WindowFrameMaskSourceView::removeMask() {
    if (m_observedFrameView) m_observedFrameView->removeEventFilter(this);
    m_observedFrameView = nullptr;
    if (m_maskView) delete m_maskView.data();
    m_maskView = nullptr;
}

TitlebarRect WindowFrameMaskSourceView::titlebarFrame(const QWidget& frame) {
    const QRect bounds = frame.rect();
    return TitlebarFrameMaskGeometry::titlebarFrame({static_cast<double>(bounds.x()), static_cast<double>(bounds.y()),
                                                     static_cast<double>(bounds.width()),
                                                     static_cast<double>(bounds.height())},
                                                    contentLayoutTop(frame), titlebarControls(frame));
}

double WindowFrameMaskSourceView::inferredTitlebarHeight(const QWidget& frame) {
    return TitlebarFrameMaskGeometry::inferredTitlebarHeight(frame.rect().top(), titlebarControls(frame));
}

bool WindowFrameMaskSourceView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) {
        // Taken out of its parent: the mask goes; moved into a (new) window: sync there.
        if (!parentWidget()) {
            removeMask();
        } else {
            syncMask();
        }
    } else if (event->type() == QEvent::Show) {
        // The window (or the part of the content holding the view) came on screen, possibly
        // after the view was placed into it together with its parents.
        syncMask();
    }
    return handled;
}

bool WindowFrameMaskSourceView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_observedFrameView && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        updateMaskFrame();
    }
    return QWidget::eventFilter(watched, event);
}

WindowFrameMaskSourceView* WindowFrameMaskInstaller::makeView(QWidget* parent) const {
    return new WindowFrameMaskSourceView(isVisible, opacity, parent);
}

void WindowFrameMaskInstaller::updateView(WindowFrameMaskSourceView& view) const {
    view.setMaskVisible(isVisible);
    view.syncMask();
    view.setMaskOpacity(opacity);
    view.syncMask();
}

} // namespace Utility
