/*
 * Builds the views of the shell's home layer through the builders it was given and places them in
 * the frames that homeShellLayoutFrames() returns. update() rebuilds them when the chrome style
 * differs from the one last built. A new style, new insets and a resize all end in layOut(), which
 * measures the bars and the panel, asks for the frames and applies them. The views are held by
 * QPointer, so one that was deleted elsewhere reads as null and counts as absent in the next
 * layout. Before the first update() there is no built style and layOut() returns at once.
 */
#include "UtilityPackage/UtilityViews/Shell/HomeShellView.h"

#include <QResizeEvent>

#include <cmath>

namespace Utility {
namespace {

// Position and size are rounded separately, halves away from zero: x 10.5 with width 20.5 becomes
// 11 and 21.
QRect homeShellViewToRect(const ShellRect& rect) {
    return QRect(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                 static_cast<int>(std::lround(rect.width)), static_cast<int>(std::lround(rect.height)));
}

// A missing frame hides the view but keeps it alive, so a later layout can show it again.
void place(QWidget* widget, const std::optional<ShellRect>& rect) {
    if (widget == nullptr) return;
    if (!rect) {
        widget->hide();
        return;
    }
    widget->setGeometry(homeShellViewToRect(*rect));
    widget->show();
}

// A view's own size: its size hint, at least its minimum size, never negative.
QSize ownSize(const QWidget& view) {
    return view.sizeHint().expandedTo(view.minimumSize()).expandedTo(QSize(0, 0));
}

} // namespace

HomeShellView::HomeShellView(Builders builders, QWidget* parent) : QWidget(parent), m_builders(std::move(builders)) {
    setObjectName(QString::fromUtf8(objectNameText));
}

void HomeShellView::update(const UtilityShellContext& context, UtilityShellChromeStyle chromeStyle) {
    // An empty m_builtStyle differs from every style, so the first call builds. A new context with
    // the same style does not rebuild the views.
    if (m_builtStyle != chromeStyle) {
        for (QPointer<QWidget>* view : {&m_titleBar, &m_slidePanel, &m_mainContent, &m_bottomBar}) {
            delete view->data();
            *view = nullptr;
        }
        m_builtStyle = chromeStyle;
        // The bars and the panel stay null under the host's chrome and then measure 0 in layOut().
        // Views made later stack above their earlier siblings.
        if (chromeStyle == UtilityShellChromeStyle::fixed) {
            if (m_builders.titleBar) m_titleBar = m_builders.titleBar(context, this);
            if (m_builders.slidePanel) m_slidePanel = m_builders.slidePanel(context, this);
        }
        if (m_builders.mainContent) m_mainContent = m_builders.mainContent(context, this);
        if (chromeStyle == UtilityShellChromeStyle::fixed && m_builders.bottomBar)
            m_bottomBar = m_builders.bottomBar(context, this);
    }
    // Runs even when nothing was rebuilt, which picks up size hints that have changed since.
    layOut();
}

void HomeShellView::setSafeAreaInsets(QMargins insets) {
    m_safeArea = insets;
    layOut();
}

void HomeShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void HomeShellView::layOut() {
    if (!m_builtStyle) return;
    HomeShellLayoutInput input;
    input.isHostOwnedChrome = *m_builtStyle == UtilityShellChromeStyle::hostOwned;
    input.windowWidth = width();
    input.windowHeight = height();
    input.safeArea = ShellInsets{double(m_safeArea.top()), double(m_safeArea.left()), double(m_safeArea.bottom()),
                                 double(m_safeArea.right())};
    input.titleBarHeight = m_titleBar ? ownSize(*m_titleBar).height() : 0;
    input.bottomBarHeight = m_bottomBar ? ownSize(*m_bottomBar).height() : 0;
    input.slidePanelWidth = m_slidePanel ? ownSize(*m_slidePanel).width() : 0;
    const HomeShellLayoutFrames frames = homeShellLayoutFrames(input);
    place(m_titleBar, frames.titleBar);
    place(m_slidePanel, frames.slidePanel);
    place(m_mainContent, frames.mainContent);
    place(m_bottomBar, frames.bottomBar);
}

} // namespace Utility
