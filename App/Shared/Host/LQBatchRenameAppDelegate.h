#pragma once

#include "UtilityPackage/Utility/Configuration/UtilityConfiguration.h"
#include "UtilityPackage/Utility/Shell/UtilityShellRootModel.h"
#include "UtilityPackage/UtilityViews/Shell/DefaultContentShellViewFactories.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
class UtilityAppCoordinator;
struct UtilityShellContext;
} // namespace Utility

namespace LQBatchRename {

class AppRuntimeCompositionV1;
class Clock;
class LQBatchRenameCloseConfirmationState;
class LQBatchRenameFinderIntake;
class MainExecutor;
class MainWorkspaceViewModel;

// What the delegate reaches of the application's own services. Made from the composition by
// configure(); tests hand in their own. `owner` keeps the workspace alive (the composition in the
// application); the delegate holds it weakly where a late step must not extend its life.
struct LQBatchRenameAppDelegateServices {
    std::shared_ptr<void> owner;
    // The workbench's view model, owned by `owner`. Null: the home size applies and nothing is busy.
    MainWorkspaceViewModel* workspace = nullptr;
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeConfirmation;
    // Builds the window's main content for the shell's context, as a child of `parent`.
    std::function<QWidget*(const Utility::UtilityShellContext& context, QWidget* parent)> mainContent;
};

// How a quit confirmed during a batch ends: the running batch is asked to stop and the quit waits
// for it up to `stopBound`; past the bound `flushDiagnosticLog` runs and `exitProcess` ends the
// process at once (the journal's lines are durable; recovery runs at the next launch).
struct LQBatchRenameQuitPolicy {
    std::chrono::milliseconds stopBound{10'000};
    std::function<void()> flushDiagnosticLog;
    // Ends the process with the status; by default std::_Exit.
    std::function<void(int status)> exitProcess;
};

// Port: the file-manager command intake as the delegate drives it. URLs handed over before the
// window exists are held by the delegate and arrive in one call once it does.
class FinderCommandReceiving {
public:
    virtual ~FinderCommandReceiving() = default;
    // Command URLs and file URLs (grants), in arrival order.
    virtual void openURLs(const std::vector<std::string>& urls) = 0;
    // The main window and the workbench exist.
    virtual void setReady() = 0;
    // Reads the newest hand-over left by the file manager.
    virtual void consumeLatestFinderHandoff() = 0;
};

// The application's intake behind the port.
std::shared_ptr<FinderCommandReceiving> finderCommandReceiver(std::shared_ptr<LQBatchRenameFinderIntake> intake);

// What the delegate runs on. The executor is required; the shell's root model and its views take
// the rest (their executor and clock are filled from `mainExecutor` and `clock` when left null).
struct LQBatchRenameAppDelegateEnvironment {
    std::shared_ptr<MainExecutor> mainExecutor;
    // Required for the home window's shell views; must outlive the delegate.
    const Clock* clock = nullptr;
    Utility::UtilityShellRootModelEnvironment shell;
    Utility::ContentShellViewEnvironment shellViews;
    LQBatchRenameQuitPolicy quit;
};

// The application's delegate: owns the home window and the file-manager intake, starts the shell
// once launching is done, routes reopen, activation and quit requests to the shell coordinator and
// connects the shell's exit question to the workbench's close confirmation. Main thread only.
class LQBatchRenameAppDelegate final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* notConfiguredMessage = "LQBatchRenameAppDelegate must be configured before launch.";
    static constexpr const char* homeWindowObjectName = "lqbatchrename.homeWindow";
    // The process status after a quit whose batch did not stop within the bound: not a normal end
    // (the batch is left to recovery at the next start).
    static constexpr int unstoppedBatchExitStatus = 2;

    // The executor runs the frame corrections and the quit's deadline.
    explicit LQBatchRenameAppDelegate(LQBatchRenameAppDelegateEnvironment environment, QObject* parent = nullptr);
    ~LQBatchRenameAppDelegate() override;

    // Stores the three (replacing earlier ones) and installs the exit-confirmation handler on the
    // coordinator. The second form takes the services directly.
    void configure(Utility::UtilityConfiguration configuration, std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                   std::shared_ptr<AppRuntimeCompositionV1> composition);
    void configure(Utility::UtilityConfiguration configuration, std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                   LQBatchRenameAppDelegateServices services);

    // The launch: builds the home window, opens it (unless the shell shows its launch window), hands
    // the command URLs that came early to the intake, takes the latest hand-over and starts the
    // shell. Without configure() it writes notConfiguredMessage to stderr and aborts.
    void applicationDidFinishLaunching();
    // Command URLs and file URLs, from the command line or from a second launch. Before launch they
    // wait and are handed to the intake in arrival order once the window exists.
    void openURLs(const std::vector<std::string>& urls);
    // An "activate" request from a second launch or a tray click: opens the home window. Always true.
    bool reopen();
    // The application became the active one (QGuiApplication::applicationStateChanged to active, as
    // the entry wires it): refreshes the menu and takes the latest hand-over.
    void applicationDidBecomeActive();
    // The quit sources' question: true ends now; false hands the quit to the shell's exit flow.
    bool shouldTerminate();
    // The process ends (QCoreApplication::aboutToQuit, as the entry wires it): saves the remembered
    // workbench parameters (when enabled) and cancels the shell start. Runs once; later calls do
    // nothing.
    void applicationWillTerminate();

    // The intake the command URLs, the launch and every activation go to; URLs held so far follow
    // once the window exists. Its window presenter is presentFinderCommandWindow().
    void setFinderIntake(std::shared_ptr<FinderCommandReceiving> intake);
    // Opens the home window, brings it to the front and corrects its size on the next turn.
    void presentFinderCommandWindow();

    // A quit that asks nothing (a signal, a session end without interaction): runs `quit` at once
    // while the workbench is idle; during a batch it stops the batch first, as a confirmed quit does.
    // While a stop is under way the newest `quit` replaces the earlier one.
    void quitAfterStoppingBatch(std::function<void()> quit);

    // Builds the home window once; later calls leave it untouched.
    void prepareHomeWindow();
    // On the next turn, puts the home window at the reference size for the workbench's state.
    void scheduleReferenceWindowFrameCorrection();

    QWidget* homeWindow() const { return m_homeWindow.data(); }
    const std::shared_ptr<FinderCommandReceiving>& finderIntake() const { return m_finderIntake; }
    // A confirmed quit is waiting for the running batch to stop.
    bool isStoppingForQuit() const { return m_quitStop != nullptr; }

private:
    struct QuitStop;

    void installExitConfirmationHandler();
    void confirmQuit(std::function<void()> proceed);
    void finishQuitStop(bool stopped);
    bool isHomeVisible() const;
    void startShell();
    void handPendingFinderURLs();
    void persistRememberedParameters();

    LQBatchRenameAppDelegateEnvironment m_environment;
    std::optional<Utility::UtilityConfiguration> m_configuration;
    std::shared_ptr<Utility::UtilityAppCoordinator> m_coordinator;
    std::shared_ptr<AppRuntimeCompositionV1> m_composition;
    LQBatchRenameAppDelegateServices m_services;
    bool m_isConfigured = false;
    QPointer<QWidget> m_homeWindow;
    std::shared_ptr<FinderCommandReceiving> m_finderIntake;
    // URLs received before launch (or before an intake was set), in arrival order.
    std::vector<std::string> m_pendingFinderURLs;
    bool m_hasLaunched = false;
    bool m_hasTerminated = false;
    // The shell start: the completion checks this flag, which termination clears.
    std::shared_ptr<bool> m_startupTask;
    std::unique_ptr<QuitStop> m_quitStop;
};

} // namespace LQBatchRename
