#include "App/Shared/Host/LQBatchRenameAppDelegate.h"

#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceResultsPart.h"
#include "DesignSystem/Core/ReferenceWindowFrame.h"
#include "DesignSystem/Views/DesktopSurface.h"
#include "DesignSystem/Views/ReferenceWindowFrameInstaller.h"
#include "Infrastructure/Scheduling/MainExecutor.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellView.h"
#include "UtilityPackage/UtilityViews/Windows/QtShellWindow.h"

#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace LQBatchRename {

namespace {

QSize toQSize(WindowSize size) { return QSize(qRound(size.width), qRound(size.height)); }

// The workspace while its owner lives; null once it is gone.
MainWorkspaceViewModel* liveWorkspace(const std::weak_ptr<void>& owner, MainWorkspaceViewModel* workspace) {
    return owner.lock() ? workspace : nullptr;
}

} // namespace

// A confirmed quit waiting for the running batch to reach its safe point.
struct LQBatchRenameAppDelegate::QuitStop {
    std::function<void()> proceed;
    WorkspaceObservationToken observation;
    // A check of the workbench is queued; changes until it runs queue no other.
    bool isCheckQueued = false;
    // Cleared when the stop ends, so a deadline that comes later does nothing.
    std::shared_ptr<bool> isWaiting = std::make_shared<bool>(true);
};

LQBatchRenameAppDelegate::LQBatchRenameAppDelegate(LQBatchRenameAppDelegateEnvironment environment, QObject* parent)
    : QObject(parent), m_environment(std::move(environment)) {
    Q_ASSERT(m_environment.mainExecutor);
    if (!m_environment.shell.mainExecutor) m_environment.shell.mainExecutor = m_environment.mainExecutor.get();
    if (!m_environment.shell.clock) m_environment.shell.clock = m_environment.clock;
    if (!m_environment.shellViews.mainExecutor) m_environment.shellViews.mainExecutor = m_environment.mainExecutor.get();
    if (!m_environment.shellViews.clock) m_environment.shellViews.clock = m_environment.clock;
    if (!m_environment.quit.exitProcess) m_environment.quit.exitProcess = [](int status) { std::_Exit(status); };
}

LQBatchRenameAppDelegate::~LQBatchRenameAppDelegate() {
    m_quitStop.reset();
    delete m_homeWindow.data();
}

// MARK: - Configuration

void LQBatchRenameAppDelegate::configure(Utility::UtilityConfiguration configuration,
                                         std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                         LQBatchRenameAppDelegateServices services) {
    m_configuration = std::move(configuration);
    m_coordinator = std::move(coordinator);
    m_composition.reset();
    m_services = std::move(services);
    m_isConfigured = m_coordinator && m_services.owner;
    installExitConfirmationHandler();
}

void LQBatchRenameAppDelegate::installExitConfirmationHandler() {
    if (!m_coordinator) return;
    std::weak_ptr<LQBatchRenameCloseConfirmationState> weakConfirmation = m_services.closeConfirmation;
    std::weak_ptr<void> owner = m_services.owner;
    MainWorkspaceViewModel* workspace = m_services.workspace;
    QPointer<LQBatchRenameAppDelegate> self(this);
    m_coordinator->setApplicationExitConfirmationHandler(
        [self, weakConfirmation, owner, workspace](std::function<void()> proceed) {
            const auto confirmation = weakConfirmation.lock();
            if (!confirmation) return;
            if (self && self->m_quitStop) {
                // Already stopping for a quit: the newest proceed ends it, without asking again.
                self->m_quitStop->proceed = std::move(proceed);
                return;
            }
            MainWorkspaceViewModel* live = liveWorkspace(owner, workspace);
            const bool isBusy = live != nullptr && live->isBusy();
            // While the question is on screen the batch waits at its next safe point: answered
            // 确定 it is left there for the next start, answered 取消 it goes on.
            if (live != nullptr) live->results().holdForQuitQuestion();
            confirmation->present(
                isBusy,
                [self, proceed = std::move(proceed)] {
                    if (self) self->confirmQuit(proceed);
                },
                [owner, workspace] {
                    if (MainWorkspaceViewModel* held = liveWorkspace(owner, workspace)) held->results().releaseQuitQuestionHold();
                });
        });
}

// MARK: - Launch

void LQBatchRenameAppDelegate::applicationDidFinishLaunching() {
    if (!m_isConfigured || !m_configuration) {
        std::fputs(notConfiguredMessage, stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        std::abort();
    }
    prepareHomeWindow();
    if (!m_configuration->featureFlags.isLaunchWindowEnabled) {
        m_coordinator->openHome();
        scheduleReferenceWindowFrameCorrection();
    }
    m_hasLaunched = true;
    handPendingFinderURLs();
    if (m_finderIntake) m_finderIntake->consumeLatestFinderHandoff();
    startShell();
}

// MARK: - File-manager commands

void LQBatchRenameAppDelegate::openURLs(const std::vector<std::string>& urls) {
    if (urls.empty()) return;
    if (!m_hasLaunched || !m_finderIntake) {
        m_pendingFinderURLs.insert(m_pendingFinderURLs.end(), urls.begin(), urls.end());
        return;
    }
    m_finderIntake->openURLs(urls);
}

void LQBatchRenameAppDelegate::setFinderIntake(std::shared_ptr<FinderCommandReceiving> intake) {
    m_finderIntake = std::move(intake);
    if (m_hasLaunched) handPendingFinderURLs();
}

void LQBatchRenameAppDelegate::handPendingFinderURLs() {
    if (!m_finderIntake || !m_homeWindow) return;
    // The intake presents the window once for everything that waited, then handles each in order.
    m_finderIntake->setReady();
    std::vector<std::string> pending = std::exchange(m_pendingFinderURLs, {});
    if (!pending.empty()) m_finderIntake->openURLs(pending);
}

void LQBatchRenameAppDelegate::presentFinderCommandWindow() {
    if (m_coordinator) m_coordinator->openHome();
    if (m_homeWindow) Utility::QtShellWindow::forWidget(m_homeWindow.data())->makeKeyAndOrderFront();
    scheduleReferenceWindowFrameCorrection();
}

void LQBatchRenameAppDelegate::startShell() {
    // An earlier start is dropped, not cancelled.
    auto isRunning = std::make_shared<bool>(true);
    m_startupTask = isRunning;
    m_coordinator->start([isRunning] {
        if (!*isRunning) return; // cancelled at termination
        *isRunning = false;
    });
}

// MARK: - The home window

void LQBatchRenameAppDelegate::prepareHomeWindow() {
    if (m_homeWindow || !m_configuration) return;
    const Utility::UtilityConfiguration& configuration = *m_configuration;

    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QString::fromLatin1(homeWindowObjectName));
    window->setWindowTitle(QString::fromStdString(configuration.appIdentity.displayName));
    // Closing only hides the window; the shell shows it again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto model = std::make_shared<Utility::UtilityShellRootModel>(configuration, m_coordinator,
                                                                  Utility::UtilityShellChromeStyle::hostOwned,
                                                                  m_environment.shell);
    auto* root = new Utility::UtilityShellView(std::move(model),
                                               Utility::defaultContentShellViewFactories(m_environment.shellViews),
                                               nullptr, m_services.mainContent, window);
    layout->addWidget(root);

    const ReferenceWindowSize home = referenceWindowSize(true);
    window->setMinimumSize(screenBoundedMinimumSize(*window, toQSize(home.minSize)));
    QSize size = toQSize(home.size);
    QRect frame(QPoint(0, 0), size);
    if (const std::optional<QRect> area = desktopSurfaceQuery().availableArea(*window)) {
        const QRect available = *area;
        size = size.boundedTo(available.size());
        frame = QRect(QPoint(0, 0), size);
        frame.moveCenter(available.center());
    }
    window->resize(size);
    window->move(frame.topLeft());

    m_homeWindow = window;
    if (m_coordinator) m_coordinator->registerHomeWindow(Utility::QtShellWindow::forWidget(window));

    QPointer<LQBatchRenameAppDelegate> self(this);
    QPointer<QWidget> weakWindow(window);
    m_environment.mainExecutor->post([self, weakWindow] {
        if (!weakWindow) return;
        const ReferenceWindowSize reference = referenceWindowSize(self ? self->isHomeVisible() : true);
        applyWindowFrame(*weakWindow, toQSize(reference.size), toQSize(reference.minSize), false);
    });
}

void LQBatchRenameAppDelegate::scheduleReferenceWindowFrameCorrection() {
    QPointer<LQBatchRenameAppDelegate> self(this);
    m_environment.mainExecutor->post([self] {
        if (!self || !self->m_homeWindow) return;
        const ReferenceWindowSize reference = referenceWindowSize(self->isHomeVisible());
        applyWindowFrame(*self->m_homeWindow, toQSize(reference.size), toQSize(reference.minSize), false);
    });
}

bool LQBatchRenameAppDelegate::isHomeVisible() const {
    const MainWorkspaceViewModel* workspace = liveWorkspace(m_services.owner, m_services.workspace);
    return workspace == nullptr || workspace->isHomeVisible();
}

// MARK: - Reopen, activation and termination

bool LQBatchRenameAppDelegate::reopen() {
    if (m_coordinator) m_coordinator->openHome();
    scheduleReferenceWindowFrameCorrection();
    if (m_coordinator) m_coordinator->refreshApplicationMenu();
    return true;
}

void LQBatchRenameAppDelegate::applicationDidBecomeActive() {
    // Launch refreshes the menu and reads the hand-over itself.
    if (!m_hasLaunched) return;
    if (m_coordinator) m_coordinator->refreshApplicationMenu();
    if (m_finderIntake) m_finderIntake->consumeLatestFinderHandoff();
}

bool LQBatchRenameAppDelegate::shouldTerminate() {
    if (!m_coordinator) return true;
    return m_coordinator->handleApplicationTerminationRequest() == Utility::UtilityTerminateReply::terminateNow;
}

void LQBatchRenameAppDelegate::applicationWillTerminate() {
    if (m_hasTerminated) return;
    m_hasTerminated = true;
    persistRememberedParameters();
    if (m_startupTask) {
        *m_startupTask = false;
        m_startupTask.reset();
    }
}

void LQBatchRenameAppDelegate::persistRememberedParameters() {
    if (MainWorkspaceViewModel* workspace = liveWorkspace(m_services.owner, m_services.workspace)) {
        workspace->persistRememberedParametersIfEnabled();
    }
}

// MARK: - Quitting during a batch

namespace {

// Whether a quit waits for the workbench: busy with anything but a preview (which writes
// nothing and is stopped or left to the teardown), once its imports were stopped.
bool waitsForSafePoint(const MainWorkspaceViewModel& workspace) {
    return workspace.isBusy() && workspace.operationStatus().phase.kind != WorkspaceOperationPhase::Case::previewing;
}

} // namespace

void LQBatchRenameAppDelegate::quitAfterStoppingBatch(std::function<void()> quit) { confirmQuit(std::move(quit)); }

void LQBatchRenameAppDelegate::confirmQuit(std::function<void()> proceed) {
    if (m_quitStop) {
        m_quitStop->proceed = std::move(proceed);
        return;
    }
    MainWorkspaceViewModel* workspace = liveWorkspace(m_services.owner, m_services.workspace);
    // Imports and previews are stopped, not waited for; only a batch (or an undo) that writes
    // its journal is given the bound to reach its safe point.
    if (workspace != nullptr) workspace->stopWorkForQuit();
    if (workspace == nullptr || !waitsForSafePoint(*workspace)) {
        if (proceed) proceed();
        return;
    }
    // Ending the process under a running batch would make the engine's teardown wait for it with
    // no window left: ask the batch to stop, show the workbench's stopping state and wait for the
    // safe point, within a bound.
    auto stop = std::make_unique<QuitStop>();
    stop->proceed = std::move(proceed);
    QPointer<LQBatchRenameAppDelegate> self(this);
    // The safe point is reached when the workbench is idle again or only previews.
    static constexpr WorkspacePropertySet safePointChanges{WorkspacePublishedProperty::isBusy,
                                                           WorkspacePublishedProperty::operationStatus};
    stop->observation = workspace->observe(safePointChanges, [self](const WorkspacePropertyChange& change) {
        if (change.phase != WorkspaceChangePhase::didChange || !self || !self->m_quitStop) return;
        if (self->m_quitStop->isCheckQueued) return;
        self->m_quitStop->isCheckQueued = true;
        // Leave the observer's call before the stop (and this observation) goes.
        self->m_environment.mainExecutor->post([self] {
            if (!self || !self->m_quitStop) return;
            self->m_quitStop->isCheckQueued = false;
            const MainWorkspaceViewModel* live = liveWorkspace(self->m_services.owner, self->m_services.workspace);
            if (live == nullptr || !waitsForSafePoint(*live)) self->finishQuitStop(true);
        });
    });
    std::weak_ptr<bool> isWaiting = stop->isWaiting;
    m_quitStop = std::move(stop);
    m_environment.mainExecutor->postAfter(m_environment.quit.stopBound, [self, isWaiting] {
        const auto waiting = isWaiting.lock();
        if (!self || !waiting || !*waiting) return;
        self->finishQuitStop(false);
    });
    // Stopped at its safe point with its journal left open, the batch is offered at the next start
    // like one a crash cut off there: finished with 继续完成, then undone as a whole.
    workspace->results().interruptForQuit();
}

void LQBatchRenameAppDelegate::finishQuitStop(bool stopped) {
    std::unique_ptr<QuitStop> stop = std::move(m_quitStop);
    if (!stop) return;
    *stop->isWaiting = false;
    stop->observation.reset();
    persistRememberedParameters();
    if (stopped) {
        if (stop->proceed) stop->proceed();
        return;
    }
    // The batch did not reach a safe point in time: its journal lines are durable and recovery runs
    // at the next launch, so the process ends here rather than waiting on the engine.
    if (m_environment.quit.flushDiagnosticLog) m_environment.quit.flushDiagnosticLog();
    m_environment.quit.exitProcess(unstoppedBatchExitStatus);
}

} // namespace LQBatchRename
