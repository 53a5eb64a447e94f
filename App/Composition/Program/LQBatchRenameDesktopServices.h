#pragma once

#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"

#include <functional>
#include <memory>

class QWidget;

namespace LQBatchRename {

class AppDiagnosticsCenter;
struct AppRuntimeCompositionEnvironment;
class Clock;
class MainExecutor;

namespace Infrastructure {
class InProcessNotificationBroadcaster;
class UserDefaultsFileStore;
} // namespace Infrastructure

namespace Views {
class JoinedBackgroundRunner;
class QtStatusBar;
class QtUtilityBrowser;
} // namespace Views

} // namespace LQBatchRename

namespace Utility {
class QtAlertPresenter;
class QtApplicationActivation;
class QtApplicationMenuPresenter;
class QtMsgBox;
class QtWindowProvider;
} // namespace Utility

namespace LQBatchRename {

// The desktop the application runs on, made once by main() before anything that uses it and let go
// after everything that does: the main executor and clock, the standard defaults, the background
// threads, the application's presence and windows, alerts, status area, browser, application menu
// and the notification centre the shell's commands travel through. The shell coordinator, the
// delegate's shell views and the composition are all lent these same objects.
//
// The application menu goes on the home window that `homeWindow` answers (set once the delegate
// that owns the window exists). Main thread only; the destructor joins the background threads.
class LQBatchRenameDesktopServices {
public:
    LQBatchRenameDesktopServices(std::shared_ptr<MainExecutor> mainExecutor, std::shared_ptr<const Clock> clock);
    ~LQBatchRenameDesktopServices();
    LQBatchRenameDesktopServices(const LQBatchRenameDesktopServices&) = delete;
    LQBatchRenameDesktopServices& operator=(const LQBatchRenameDesktopServices&) = delete;

    std::shared_ptr<MainExecutor> mainExecutor;
    std::shared_ptr<const Clock> clock;
    // $XDG_CONFIG_HOME/LQBatchRename/defaults.json: the program's one store of that file, which
    // tells the user once when unreadable settings were set aside.
    std::shared_ptr<Infrastructure::UserDefaultsFileStore> standardDefaults;
    std::unique_ptr<Views::JoinedBackgroundRunner> backgroundRunner;
    std::shared_ptr<Utility::QtApplicationActivation> application;
    std::shared_ptr<Utility::QtWindowProvider> windows;
    std::shared_ptr<Utility::QtAlertPresenter> alerts;
    std::shared_ptr<Views::QtStatusBar> statusBar;
    std::shared_ptr<Utility::QtMsgBox> msgBox;
    std::shared_ptr<Views::QtUtilityBrowser> browser;
    std::shared_ptr<Utility::QtApplicationMenuPresenter> menuPresenter;
    std::shared_ptr<Utility::ApplicationMenuController> menuController;
    std::shared_ptr<Infrastructure::InProcessNotificationBroadcaster> notificationCenter;
    // The window the application menu's shortcuts go on; null while there is none.
    std::function<QWidget*()> homeWindow;
    // The diagnostics centre once the composition made it. Until then the shell's behaviour logs
    // and launch system data leave the machine only when the stored diagnostics consent is
    // "granted"; afterwards only while the centre allows sharing.
    std::weak_ptr<AppDiagnosticsCenter> diagnostics;

    // Whether usage data may leave the machine now (see `diagnostics`).
    bool isUsageDataSharingAllowed() const;

    // The coordinator's environment over these services and the configuration's client service.
    Utility::UtilityAppCoordinatorEnvironment coordinatorEnvironment(const Utility::UtilityConfiguration& configuration) const;
    // The composition root's environment over these services: their executor, clock, notification
    // centre and alerts, and the one standard defaults store every reader of that file shares.
    AppRuntimeCompositionEnvironment compositionEnvironment() const;
};

} // namespace LQBatchRename
