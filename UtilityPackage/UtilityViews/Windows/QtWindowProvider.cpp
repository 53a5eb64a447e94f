/*
 * Wraps the application's top-level widgets in shell window handles and prepares the launch
 * window, named and positioned. Both paths go through QtShellWindow::forWidget, so a widget keeps
 * one handle for as long as somebody holds it.
 */
#include "UtilityPackage/UtilityViews/Windows/QtWindowProvider.h"

#include "UtilityPackage/UtilityViews/Windows/ActivateLoadingView.h"
#include "UtilityPackage/UtilityViews/Windows/QtShellWindow.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>

namespace Utility {

QtWindowProvider::QtWindowProvider(LaunchViewFactory makeLaunchView) : m_makeLaunchView(std::move(makeLaunchView)) {
    if (!m_makeLaunchView) {
        m_makeLaunchView = [](const UtilityConfiguration& configuration) -> QWidget* {
            return new ActivateLoadingView(configuration);
        };
    }
}

std::vector<std::shared_ptr<UtilityShellWindow>> QtWindowProvider::windows() const {
    std::vector<std::shared_ptr<UtilityShellWindow>> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) windows.push_back(QtShellWindow::forWidget(widget));
    return windows;
}

std::shared_ptr<UtilityShellWindow> QtWindowProvider::makeLaunchWindow(const UtilityConfiguration& configuration,
                                                                       DistributionMode) {
    QWidget* view = m_makeLaunchView(configuration);
    if (view == nullptr) return nullptr;
    // The returned handle does not own the view, so closing is what frees it; the handle's
    // widget() is null from then on.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setObjectName(view->objectName().isEmpty() ? QStringLiteral("utility.window.launch") : view->objectName());
    QScreen* screen = view->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // The area's own origin is added because it need not be 0 on a second screen or beside a
        // panel. With x 0, width 1920 and a 576 wide view, the left edge is 960 - 288 = 672.
        const QRect available = screen->availableGeometry();
        const QSize size = view->frameGeometry().size();
        view->move(qRound(available.x() + available.width() * 0.5 - size.width() * 0.5),
                   qRound(available.y() + available.height() * 0.5 - size.height() * 0.5));
    }
    return QtShellWindow::forWidget(view);
}

} // namespace Utility
