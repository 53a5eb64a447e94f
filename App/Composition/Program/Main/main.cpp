// LQBatchRename: the application program.

#include "App/Composition/Program/InstalledVersionStart.h"
#include "App/Composition/Program/LQBatchRenameDMGApp.h"
#include "App/Composition/Program/LQBatchRenameDesktopServices.h"
#include "App/Composition/Program/LQBatchRenameDesktopStart.h"
#include "App/Composition/Program/LQBatchRenameStartupStop.h"
#include "App/Composition/Program/Main/FinderIntakeWiring.h"
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Configuration/LQBatchRenameUtilityConfiguration.h"
#include "App/Shared/Host/LQBatchRenameAppDelegate.h"
#include "App/Shared/Host/LQBatchRenameHost.h"
#include "DesignSystem/Views/DesignWindowThemes.h"
#include "Infrastructure/Bundle/AppGroupContainer.h"
#include "Infrastructure/Entrypoints/LocalInstanceChannel.h"
#include "Infrastructure/Entrypoints/LocalSocketCalling.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "Infrastructure/Scheduling/FreedMemoryReturning.h"
#include "Packages/Support/DiagnosticLogFileSink.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/Logger.h"
#include "Packages/Support/ProcessEnvironment.h"
#include "UtilityPackage/Updater/ProcessProgramVersionProbe.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtMainExecutor.h"
#include "UtilityPackage/UtilityViews/QtSupport/QtUtilityBrowser.h"
#include "UtilityPackage/UtilityViews/Tray/QtStatusBar.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"
#include "UtilityPackage/UtilityViews/Windows/QtQuitSources.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace LQBatchRename;

// A drill for the watch over a start: a copy of the program with the digit of this stamp patched to
// 1–9 aborts that many seconds after its window is up. The program as built (0) never does.
[[gnu::used]] const char kAbortAfterWindowStamp[] = "LQBatchRename-abort-after-window:0";

int abortAfterWindowSeconds() {
    const char* stamp = kAbortAfterWindowStamp;
    // Read through the image, never folded at build time.
    asm volatile("" : "+r"(stamp));
    const char digit = stamp[sizeof(kAbortAfterWindowStamp) - 2];
    return digit >= '1' && digit <= '9' ? digit - '0' : 0;
}

// The instance channel while main() holds it.
std::unique_ptr<LQBatchRename::LocalInstanceChannel>* instanceChannelAtExit = nullptr;

// What the running instance is asked: to open the URL it was started with, else to come forward.
LocalInstanceMessage instanceMessage(const std::vector<std::string>& arguments) {
    if (!arguments.empty() && !arguments.front().empty()) return LocalInstanceMessage::openURL(arguments.front());
    return LocalInstanceMessage::activate();
}

// Ends a start that cannot go on: the reason on standard error and, on a display the user can
// see, in an alert that the event loop shows until the user closes it. Answers the exit status.
int stopStartup(QApplication& application, const StartupStop& stop) {
    // A start that says why it stops is no failure of this version: a launcher watching it must not
    // start another one in its place.
    reportHandOverStopped();
    if (!startupStopsCanBeShown()) {
        presentStartupStop(stop, nullptr, {});
        return 1;
    }
    Utility::QtAlertPresenter alerts;
    presentStartupStop(stop, &alerts, [] { QCoreApplication::exit(1); });
    application.exec();
    return 1;
}

StartupStop runtimeFolderStop(const Infrastructure::PrivateFolderCheck& check) {
    using Infrastructure::PrivateFolderRefusal;
    switch (check.refusal) {
    case PrivateFolderRefusal::notAFolder: return {StartupStopReason::runtimeFolderNotAFolder, check.path};
    case PrivateFolderRefusal::otherOwner: return {StartupStopReason::runtimeFolderOtherOwner, check.path};
    case PrivateFolderRefusal::unusable: return {StartupStopReason::runtimeFolderUnusable, check.path};
    case PrivateFolderRefusal::none:
    case PrivateFolderRefusal::unavailable: break;
    }
    if (check.path.empty()) return {StartupStopReason::runtimeFolderMissing, {}};
    return {StartupStopReason::runtimeFolderUnusable, check.path};
}

StartupStop instanceChannelStop(const LocalInstanceChannelError& error, const std::string& folder) {
    switch (error.kind) {
    case LocalInstanceChannelError::Case::instanceUnreachable: return {StartupStopReason::instanceUnreachable, folder};
    case LocalInstanceChannelError::Case::refused:
    case LocalInstanceChannelError::Case::messageTooLarge: return {StartupStopReason::instanceRefused, folder};
    case LocalInstanceChannelError::Case::socketPathTooLong:
    case LocalInstanceChannelError::Case::callFailed: break;
    }
    return {StartupStopReason::instanceFilesUnusable, folder};
}

} // namespace

int main(int argc, char** argv) {
    // Asked by an update before it installs this program: its own version, and nothing else.
    if (argc == 2 && argv[1] == Utility::programVersionArgument) {
        std::printf("%s\n", LQBatchRenameUtilityConfiguration::builtVersion().c_str());
        return 0;
    }
    // Shown by the launcher while a version it started has no window yet.
    if (argc == 3 && argv[1] == startingWindowArgument) return runStartingWindow(argc, argv, argv[2]);
    Infrastructure::configureAllocatorForLongSessions();
    // An installed update runs in place of this program from its first start on; when it cannot
    // start, this program goes on and says so once its window is up.
    std::optional<InstalledVersionFailure> installedVersionFailure =
        handOverToInstalledVersion(argv, [] { return LQBatchRenameUtilityConfiguration::builtVersion(); });
    // The application object makes no graphics context (Qt::AA_ShareOpenGLContexts stays off), so
    // no graphics driver is loaded at start; the web-page module's loader makes the shared context
    // when the first page is shown.
    QApplication application(argc, argv);
    // Names, icons, Qt's own texts and the desktop's appearance, before any window exists.
    LQBatchRenameDesktopStart desktop(application);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Started by an update: the replaced version is still quitting and holds the instance.
    const bool startedByUpdate = !arguments.empty() && arguments.front() == startedByUpdateArgument;
    if (startedByUpdate) arguments.erase(arguments.begin());

    auto mainExecutor = std::make_shared<Views::QtMainExecutor>(&application);

    // One instance per user: a second start hands its URL (or a plain "come forward") to the one
    // that runs and ends here, before anything of the application is built or read.
    std::unique_ptr<LocalInstanceChannel> channel;
    QPointer<LQBatchRenameAppDelegate> router;
    {
        Infrastructure::XDGAppGroupContainers containers(Infrastructure::LinuxFileSystemCalls::shared());
        const Infrastructure::PrivateFolderCheck located =
            LocalInstanceChannel::locateRuntimeFolder(containers, Infrastructure::LinuxFileSystemCalls::shared());
        if (!located.folder) return stopStartup(application, runtimeFolderStop(located));
        const std::optional<std::string> folder = located.folder;
        try {
            channel = (startedByUpdate ? LocalInstanceChannel::startAfterRelease : LocalInstanceChannel::startOrForward)(
                *folder, instanceMessage(arguments),
                // On the channel's thread: the message goes to the main thread before anything sees it.
                [mainExecutor, &router](const LocalInstanceMessage& message) {
                    mainExecutor->post([&router, message] {
                        if (!router) return;
                        if (message.kind == LocalInstanceMessage::Kind::openURL) router->openURLs({message.url});
                        else router->reopen();
                    });
                },
                LinuxLocalSocketCalls::shared(), LocalInstanceChannel::Limits{});
        } catch (const LocalInstanceChannelError& error) {
            return stopStartup(application, instanceChannelStop(error, *folder));
        } catch (const std::exception&) {
            return stopStartup(application, {StartupStopReason::instanceFilesUnusable, *folder});
        }
        if (!channel) {
            reportHandOverForwarded();
            return 0;
        }
    }
    // A start that ends the process on its own (std::exit with a failure message) stops the
    // channel's thread first, before the objects it uses are destroyed with the program.
    instanceChannelAtExit = &channel;
    std::atexit([] {
        if (instanceChannelAtExit) instanceChannelAtExit->reset();
    });

    // The log file of the state folder; nothing is logged without one.
    std::shared_ptr<Infrastructure::DiagnosticLogFileSink> logFile;
    if (const auto folder = Infrastructure::DiagnosticLogFileSink::defaultDirectory(Infrastructure::processEnvironment)) {
        logFile = std::make_shared<Infrastructure::DiagnosticLogFileSink>(*folder);
        BatchRenameCore::Logger::installSink(logFile);
    }

    const auto clock = std::make_shared<const SystemClock>();
    auto services = std::make_unique<LQBatchRenameDesktopServices>(mainExecutor, clock);
    // The status icon is drawn for the desktop's panel, which follows the desktop's scheme.
    services->statusBar->setPanelScheme(&desktop.panelScheme());

    // The delegate first: the entry hands it everything it builds.
    LQBatchRenameAppDelegateEnvironment delegateEnvironment;
    delegateEnvironment.mainExecutor = mainExecutor;
    delegateEnvironment.clock = clock.get();
    delegateEnvironment.shell.browser = services->browser;
    delegateEnvironment.shell.menuController = services->menuController;
    delegateEnvironment.shell.notificationCenter = services->notificationCenter;
    delegateEnvironment.shellViews.browser = services->browser;
    // The process then ends through _Exit: the log writers' queued lines are written first.
    delegateEnvironment.quit.flushDiagnosticLog = [] {
        // A quit the user asked for, even when the batch does not stop in time.
        reportHandOverEnded(0);
        BatchRenameCore::Logger::installSink(nullptr);
        Infrastructure::DiagnosticLogFileSink::flushAll();
    };
    auto delegate = std::make_unique<LQBatchRenameAppDelegate>(std::move(delegateEnvironment));
    services->homeWindow = [delegate = QPointer<LQBatchRenameAppDelegate>(delegate.get())]() -> QWidget* {
        return delegate ? delegate->homeWindow() : nullptr;
    };

    LQBatchRenameDMGAppHost host;
    host.relaunchArguments = {std::string(startedByUpdateArgument)};
    // A shell.json that was there but ignored is told once, when the window is up.
    std::optional<std::string> ignoredShellNotice;
    // An address in the user's configuration that does not parse ends the start with what to fix.
    host.makeConfiguration = [&ignoredShellNotice, &application] {
        try {
            return LQBatchRenameUtilityConfiguration::make(LQBatchRenameUtilityConfiguration::Channel::dmg,
                                                           Infrastructure::LinuxFileSystemCalls::shared(),
                                                           &ignoredShellNotice);
        } catch (const LQBatchRenameUtilityConfiguration::InvalidAddress& invalid) {
            static const BatchRenameCore::Logger configurationLog(std::string(BatchRenameCore::Logger::applicationSubsystem),
                                                                  "configuration");
            configurationLog.logWith(BatchRenameCore::LogLevel::error,
                                     [&] { return "invalid address key=" + invalid.key() + " file=" + invalid.file(); });
            std::exit(stopStartup(application, {StartupStopReason::configurationInvalid, invalid.userMessage()}));
        }
    };
    host.trayMenuItems = [](const Utility::UtilityConfiguration& configuration) {
        return LQBatchRenameHost::trayMenuItems(configuration.appIdentity.homepageURL);
    };
    host.makeComposition = [&services](std::shared_ptr<Utility::UtilityAppCoordinator> coordinator) {
        return std::make_shared<AppRuntimeCompositionV1>(AppDistributionChannelV1::dmg, std::move(coordinator),
                                                         services->compositionEnvironment());
    };
    // The saved theme and motion preferences over the desktop's appearance, followed as they are saved.
    std::optional<AppSettingsObservationToken> themePreferences;
    host.configureDelegate = [&delegate, &services, &desktop, &themePreferences, logFile](
                                 Utility::UtilityConfiguration configuration,
                                 std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                 std::shared_ptr<AppRuntimeCompositionV1> composition) {
        // Untitled dialogs and the status-area item name the product as the user knows it.
        QGuiApplication::setApplicationDisplayName(QString::fromStdString(configuration.appIdentity.displayName));
        if (composition && composition->settings()) {
            const std::weak_ptr<AppSettingsViewModel> weakSettings = composition->settings();
            const auto apply = [&desktop, weakSettings] {
                if (const auto settings = weakSettings.lock()) {
                    desktop.windowThemes().setPreferences(settings->saved().theme, settings->saved().motion);
                }
            };
            apply();
            themePreferences = composition->settings()->observe([apply](AppSettingsPublishedProperty property) {
                if (property == AppSettingsPublishedProperty::saved) apply();
            });
        }
        if (composition) {
            delegate->setFinderIntake(makeFinderCommandReceiver(*composition, *delegate, *services, logFile));
            // A file-manager selection handed to the workbench brings the main window to the front.
            composition->setMainWindowActivation(
                [window = QPointer<LQBatchRenameAppDelegate>(delegate.get())] {
                    if (window) window->presentFinderCommandWindow();
                });
        }
        delegate->configure(std::move(configuration), std::move(coordinator), std::move(composition));
    };
    // A configuration that breaks a rule ends the start with its message and remedy on screen.
    host.stop = [&application](const std::string& message) {
        std::exit(stopStartup(application, {StartupStopReason::configurationInvalid, message}));
    };
    auto app = std::make_unique<LQBatchRenameDMGApp>(std::move(host), *services);

    // Every way of asking the application to end goes through the delegate's question; signals
    // and a session end without interaction end it without asking.
    Utility::QtQuitSources quitSources({
        .requestQuit = [&delegate] { return delegate->shouldTerminate(); },
        // exit(), not quit(): a final quit is not a request a window may turn down. A running batch
        // is stopped at its next safe point first, as after a confirmed quit.
        .finalQuit =
            [&delegate] {
                if (!delegate) return QCoreApplication::exit(0);
                delegate->quitAfterStoppingBatch([] { QCoreApplication::exit(0); });
            },
    });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, delegate.get(),
                     [&delegate] { delegate->applicationWillTerminate(); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, delegate.get(),
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) delegate->applicationDidBecomeActive();
                     });

    // The URL this process was started with waits in the delegate until the window exists; later
    // instances' messages arrive through the channel from here on.
    if (!arguments.empty() && !arguments.front().empty()) delegate->openURLs({arguments.front()});
    router = delegate.get();
    // The launch's alerts belong to the main window and stay above it.
    Utility::QtAlertPresenter launchAlerts([&delegate]() -> QWidget* { return delegate ? delegate->homeWindow() : nullptr; });
    mainExecutor->post([&delegate, &quitSources, &ignoredShellNotice, &launchAlerts, &installedVersionFailure] {
        // Ctrl+Q is the quit sources' before the launch puts the application menu's keys on the
        // window, so the menu leaves that key alone.
        delegate->prepareHomeWindow();
        if (QWidget* window = delegate->homeWindow()) quitSources.installShortcut(window);
        // The window is up: a launcher that handed over to this version follows it through its start.
        reportHandOverStarted();
        if (const int seconds = abortAfterWindowSeconds()) QTimer::singleShot(std::chrono::seconds(seconds), [] { std::abort(); });
        delegate->applicationDidFinishLaunching();
        if (installedVersionFailure) {
            const InstalledVersionFailure failure = *std::exchange(installedVersionFailure, std::nullopt);
            static const BatchRenameCore::Logger updateLog(std::string(BatchRenameCore::Logger::applicationSubsystem), "update");
            updateLog.logWith(BatchRenameCore::LogLevel::error, [&] {
                return "installed version failed to start version=" + failure.version +
                       (failure.justNow ? " found=now" : " found=earlier") + " running=" +
                       LQBatchRenameUtilityConfiguration::builtVersion() + (failure.runningShipped ? " shipped" : " worked") +
                       " detail=" + failure.detail;
            });
            launchAlerts.present({installedVersionFailureTitle(),
                                  installedVersionFailureText(failure, LQBatchRenameUtilityConfiguration::builtVersion()),
                                  {"好"}, Utility::UtilityWindowAlertStyle::warning},
                                 {});
        }
        if (ignoredShellNotice) {
            launchAlerts.present({"配置文件未被使用", *std::exchange(ignoredShellNotice, std::nullopt), {"好"},
                                  Utility::UtilityWindowAlertStyle::warning},
                                 {});
        }
    });

    const int status = application.exec();

    // The end, in order: no more messages, no more background work, then the windows and their
    // views, the application's objects, and the desktop services they were lent.
    router = nullptr;
    themePreferences.reset();
    channel.reset();
    instanceChannelAtExit = nullptr;
    app->shutdown();
    delegate.reset();
    app.reset();
    services.reset();
    BatchRenameCore::Logger::installSink(nullptr);
    reportHandOverEnded(status);
    return status;
}
