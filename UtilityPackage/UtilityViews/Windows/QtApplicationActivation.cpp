/*
 * Keeps the activation policy as a plain value, brings one window to the front on request, and
 * ends the application through a replaceable quit function with status 0 or the failure status.
 */
#include "UtilityPackage/UtilityViews/Windows/QtApplicationActivation.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace Utility {

QtApplicationActivation::QtApplicationActivation(std::function<void(int exitStatus)> quit) : m_quit(std::move(quit)) {
    if (!m_quit) {
        // Queued so that the calling handler finishes first; a call made before exec() also takes
        // effect once the loop runs.
        m_quit = [](int exitStatus) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [exitStatus] { QCoreApplication::exit(exitStatus); }, Qt::QueuedConnection);
        };
    }
}

void QtApplicationActivation::setActivationPolicy(UtilityActivationPolicy policy) { m_policy = policy; }

void QtApplicationActivation::activateIgnoringOtherApps() {
    QWidget* target = QApplication::activeWindow();
    if (target == nullptr) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // The exact type match leaves out dialogs, tool windows, popups and splash screens.
            if (widget->isVisible() && widget->windowType() == Qt::Window) {
                target = widget;
                break;
            }
        }
    }
    if (target == nullptr) return;
    target->raise();
    target->activateWindow();
}

void QtApplicationActivation::terminate() { m_quit(0); }

void QtApplicationActivation::terminateWithFailure() { m_quit(failureExitStatus); }

} // namespace Utility
