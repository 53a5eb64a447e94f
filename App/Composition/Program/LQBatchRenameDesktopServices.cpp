/*
 * Makes the desktop objects once and lends them to the shell coordinator and the composition
 * through two environment structures. The members are built in their order of declaration, since
 * later ones use earlier ones; the menu objects and the settings notice follow in the
 * constructor's body. Several callbacks capture this object and read its members when called, so
 * they see what is set later, such as the home window and the diagnostics centre. This also means
 * that whoever holds such a callback must not call it after this object is gone.
 */
#include "App/Composition/Program/LQBatchRenameDesktopServices.h"

#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Composition/SettingsResetNotice.h"

#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "Packages/Support/SecureRandom.h"
#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/Utility/ClientService/UtilityClientServiceFactory.h"
#include "UtilityPackage/UtilityViews/QtSupport/JoinedBackgroundRunner.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtUtilityBrowser.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusBar.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"
#include "UtilityPackage/UtilityViews/Windows/QtApplicationActivation.h"
#include "UtilityPackage/UtilityViews/Windows/QtApplicationMenuPresenter.h"
#include "UtilityPackage/UtilityViews/Windows/QtWindowProvider.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace LQBatchRename {

// The executor must not be null: the browser and the menu controller take it by reference. The
// members are initialized in the header's order, so moving a declaration there can break an
// initializer that reads another member.
LQBatchRenameDesktopServices::LQBatchRenameDesktopServices(std::shared_ptr<MainExecutor> executor,
                                                           std::shared_ptr<const Clock> systemClock)
    : mainExecutor(std::move(executor)), clock(std::move(systemClock)),
      standardDefaults(std::make_shared<Infrastructure::UserDefaultsFileStore>(
          Infrastructure::UserDefaultsFileStore::standardDomainPath(), Infrastructure::LinuxFileSystemCalls::shared())),
      backgroundRunner(std::make_unique<Views::JoinedBackgroundRunner>()),
      // The shell's end has closed its windows already; the loop ends on the next turn without asking
      // the windows again (QCoreApplication::quit would, and a window may refuse).
      application(std::make_shared<Utility::QtApplicationActivation>([](int exitStatus) {
          // The queued call runs on the application object's thread once its event loop gets to
          // it. QCoreApplication::exit does nothing while no loop runs, so a direct call made too
          // early would be lost.
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [exitStatus] { QCoreApplication::exit(exitStatus); }, Qt::QueuedConnection);
      })),
      windows(std::make_shared<Utility::QtWindowProvider>()), alerts(std::make_shared<Utility::QtAlertPresenter>()),
      statusBar(std::make_shared<Views::QtStatusBar>()), msgBox(std::make_shared<Utility::QtMsgBox>()),
      // A page no program could show (no browser installed) is told in a window, with its address.
      browser(std::make_shared<Views::QtUtilityBrowser>(
          *mainExecutor, Views::QtUtilityBrowser::Opener{},
          [this](const std::string& url) {
              if (!alerts) return;
              // The text says that no browser was found and asks the user to install one or to
              // open the address on another device. The address is appended as it stands, so that
              // it can be copied by hand.
              alerts->present({"无法打开网页",
                               "没有找到可以打开网页的浏览器。请安装浏览器（例如 Firefox）后重试，或在其他设备上访问：" + url,
                               {"好"},
                               Utility::UtilityWindowAlertStyle::warning},
                              {});
          })),
      notificationCenter(std::make_shared<Infrastructure::InProcessNotificationBroadcaster>()) {
    // homeWindow is still empty at this point; it is read at each call, so setting it later is
    // enough. Until then the presenter is given null.
    menuPresenter = std::make_shared<Utility::QtApplicationMenuPresenter>([this]() -> QWidget* {
        return homeWindow ? homeWindow() : nullptr;
    });
    menuController = std::make_shared<Utility::ApplicationMenuController>(*mainExecutor, menuPresenter, browser);
    // The presenter and the controller need each other: the presenter is made first so that the
    // controller can take it, and learns of the controller here.
    menuPresenter->setController(menuController);
    // Settings that could not be read start over from their defaults: the user is told once, and
    // where the old file was kept. Every reader of the file in the program goes through this store.
    installSettingsResetNotice(*standardDefaults, mainExecutor, alerts);
}

// The shutdown has to be explicit. Members are destroyed in reverse order of declaration, and the
// runner is declared before the windows, alerts, browser and notification centre, so leaving it to
// its own destructor would let those go while work still runs.
LQBatchRenameDesktopServices::~LQBatchRenameDesktopServices() {
    // Work still running reaches the services below; it ends first.
    backgroundRunner->shutdown();
}

// The executor, clock and defaults go in as raw pointers, and the consent callback captures this
// object, so these services must outlive the coordinator even though other entries are shared
// pointers. The random source and the file calls are shared instances that this object does not
// own.
Utility::UtilityAppCoordinatorEnvironment LQBatchRenameDesktopServices::coordinatorEnvironment(
    const Utility::UtilityConfiguration& configuration) const {
    Utility::UtilityAppCoordinatorEnvironment environment;
    environment.mainExecutor = mainExecutor.get();
    environment.clock = clock.get();
    environment.windows = windows;
    environment.alerts = alerts;
    environment.application = application;
    environment.statusBar = statusBar;
    // Made anew at each call from the given configuration, unlike the services around it, which
    // are the same objects each time.
    environment.clientService = Utility::makeUtilityClientService(configuration, nullptr);
    environment.menuController = menuController;
    environment.msgBox = msgBox;
    environment.browser = browser;
    environment.notificationCenter = notificationCenter;
    environment.defaults = standardDefaults.get();
    environment.random = &BatchRenameCore::SecureRandomNumberSource::shared();
    environment.files = &Infrastructure::LinuxFileSystemCalls::shared();
    environment.backgroundRunner = backgroundRunner->runner();
    // Consent is asked at each use, not copied, so a change of it, or the arrival of the
    // diagnostics centre, takes effect without a new environment.
    environment.usageDataConsent = [this] { return isUsageDataSharingAllowed(); };
    return environment;
}

// Hands over the shared pointers themselves, where the coordinator's environment gets raw ones for
// the executor, clock and defaults.
AppRuntimeCompositionEnvironment LQBatchRenameDesktopServices::compositionEnvironment() const {
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = mainExecutor;
    environment.standardDefaults = standardDefaults;
    environment.clock = clock;
    environment.notifications = notificationCenter;
    environment.alerts = alerts;
    return environment;
}

bool LQBatchRenameDesktopServices::isUsageDataSharingAllowed() const {
    // While the centre exists its answer is final, even when the stored consent says otherwise.
    // The locked pointer keeps the centre alive for the length of the call.
    if (const auto centre = diagnostics.lock()) return centre->isSharingAllowed();
    // Any stored state other than granted counts as a refusal, so a user who has not yet decided
    // shares nothing.
    return UserDefaultsTelemetryConsentStore(standardDefaults).loadConsent() == Infrastructure::TelemetryConsent::granted;
}

} // namespace LQBatchRename
