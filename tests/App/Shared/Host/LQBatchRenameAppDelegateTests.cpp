/*
 * Drives the application delegate through window building, launch, file-manager URLs and quitting,
 * with time, the desktop and the end of the process replaced by fakes. One fixture joins a real
 * shell coordinator to a real workbench view model, and its vectors collect what the delegate asks
 * of the running batch and of the process. The tests play the runtime themselves by setting an
 * operation phase, and queued or timed work goes on when they turn or advance the shell's main
 * executor. Many checks therefore sit between two such turns, and moving a turn changes what they
 * prove.
 */
#include "App/Shared/Host/LQBatchRenameAppDelegate.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "DesignSystem/Views/DesktopSurface.h"

#include "App/Shared/Composition/LQBatchRenameCloseConfirmationState.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/WorkspaceRememberedParameters.h"
#include "UtilityPackage/Utility/Shell/CoordinatorTestSupport.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityServiceImageLoader.h"
#include "UtilityPackage/UtilityViews/Shell/UtilityShellView.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using namespace std::chrono_literals;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Phase = WorkspaceOperationPhase::Case;

// Service images never arrive.
class SilentImageLoader final : public Utility::UtilityServiceImageLoading {
public:
    // The completion is neither called nor kept, so no late image can reach a view after its test
    // has ended.
    std::shared_ptr<void> load(const QString&, Completion) override { return nullptr; }
};

// Records what the delegate hands to the file-manager intake, and whether the home window existed
// at that moment.
class RecordingIntake final : public FinderCommandReceiving {
public:
    // Until the fixture sets this it is empty, and an empty function counts as no window.
    std::function<bool()> hasWindow;
    // One entry per call, in order of arrival. Comparing the whole vector therefore checks order
    // and count together.
    std::vector<std::string> calls;

    // All URLs of one call go into one entry, so a test can tell a call with two URLs from two
    // calls: {"a", "b"} is recorded as "open a b".
    void openURLs(const std::vector<std::string>& urls) override {
        std::string call = "open";
        for (const auto& url : urls) call += " " + url;
        record(call);
    }
    void setReady() override { record("ready"); }
    void consumeLatestFinderHandoff() override { record("latest"); }

private:
    // The prefix makes a call that comes too early differ from the expected text, so each
    // comparison of entries also checks that the window existed.
    void record(std::string call) { calls.push_back((hasWindow && hasWindow() ? "" : "[no window] ") + call); }
};

// The delegate over a real coordinator (its desktop faked), a real workbench view model whose
// operation side is a recording action table, and the shell's views in an offscreen window.
// A 1920 × 1080 desktop, roomy enough for every reference size (the offscreen screen is smaller).
class RoomyDesktop final : public DesktopSurfaceQuery {
public:
    std::optional<QRect> availableArea(const QWidget&) const override { return QRect(0, 0, 1920, 1080); }
    bool isCompositing(const QWidget&) const override { return true; }
};

// Many callbacks below capture this, so a fixture has to stay where it was built; a copied or
// moved one would leave them pointing at the old object.
struct DelegateFixture {
    explicit DelegateFixture(Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration())
        : shell(std::move(configuration)) {
        // Qt needs its application object before the first widget is created, so this precedes
        // everything that can build the window.
        Testing::qtTestApplication();
        installDesktopSurfaceQuery(std::make_shared<RoomyDesktop>());
        // Starts from the harness's recording table and replaces four actions. None of the four
        // changes the phase, so a batch that was asked to stop stays busy until a test calls
        // setPhase().
        auto router = workbench.recordingActions();
        router.cancel = [this](const BatchRenameCore::UUID& requestID) { cancels.push_back(requestID); };
        router.interrupt = [this](const BatchRenameCore::UUID& requestID) { interrupts.push_back(requestID); };
        // Hold and release write to the same vector so that their order relative to each other can
        // be checked.
        router.hold = [this](const BatchRenameCore::UUID& requestID) { holds.push_back("hold " + requestID.lowercaseString()); };
        router.release = [this](const BatchRenameCore::UUID& requestID) { holds.push_back("release " + requestID.lowercaseString()); };
        workspace = std::make_shared<MainWorkspaceViewModel>(
            BatchRenameCore::RulePipelineProcessor(), std::move(router), BatchRenameCore::RenameDiagnosticsV1::disabled(),
            false, nullptr, std::nullopt, workbench.environment());
        coordinator = std::make_shared<Utility::UtilityAppCoordinator>(shell.configuration, shell.environment());

        LQBatchRenameAppDelegateEnvironment environment;
        // The executor is a member of the fixture, so the shared pointer gets a deleter that does
        // nothing. The default one would delete an object that was never allocated on its own.
        environment.mainExecutor = std::shared_ptr<MainExecutor>(&shell.main, [](MainExecutor*) {});
        environment.clock = &shell.clock;
        environment.shellViews.imageLoader = std::make_shared<SilentImageLoader>();
        // The quit tests count against this bound: 9 s is still inside it, and 9999 ms plus 1 ms
        // reaches it exactly.
        environment.quit.stopBound = 10s;
        environment.quit.flushDiagnosticLog = [this] { exits.push_back("flush"); };
        // Recording the status keeps the test program alive. Unlike a real process exit this
        // returns, so the code after the call in the delegate still runs here.
        environment.quit.exitProcess = [this](int status) { exits.push_back("exit " + std::to_string(status)); };
        delegate = std::make_unique<LQBatchRenameAppDelegate>(std::move(environment));
        // Can be set only now because it reads the delegate. It asks at the time of each intake
        // call, so it sees the window as soon as there is one.
        intake->hasWindow = [this] { return delegate->homeWindow() != nullptr; };
    }

    // Builds a new set on each call, so a test may change its copy without touching another. The
    // owner and the raw workspace pointer refer to the same object, which the fixture also keeps
    // alive.
    LQBatchRenameAppDelegateServices services() {
        LQBatchRenameAppDelegateServices services;
        services.owner = workspace;
        services.workspace = workspace.get();
        services.closeConfirmation = closeConfirmation;
        services.mainContent = [this](const Utility::UtilityShellContext&, QWidget* parent) {
            // Counts how often the content is really built, which shows whether a repeated
            // prepareHomeWindow() built it again.
            ++mainContentsBuilt;
            // The parent widget owns the content and deletes it, so no one else may.
            auto* content = new QWidget(parent);
            content->setObjectName(QStringLiteral("test.mainContent"));
            return content;
        };
        return services;
    }
    // Kept out of the constructor because some tests need the delegate unconfigured, and others
    // write settings before it is configured.
    void configure() { delegate->configure(shell.configuration, coordinator, services()); }

    // A batch of one listed file runs: the plan is bound and the runtime has been asked to execute.
    void startBatch() {
        // A fixed ID lets the tests write out the expected hold and release entries in full.
        const auto requestID = *BatchRenameCore::UUID::parse("11111111-1111-4111-8111-111111111111");
        const BatchRenameCore::OperationRequestV1 request(
            requestID, BatchRenameCore::OperationEntrypointV1::gui, "create", {}, BatchRenameCore::OperationModeV1::preview,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            BatchRenameCore::DigestV1(std::string(64, 'a')));
        const BatchRenameCore::BatchPlanV1 plan(requestID, BatchRenameCore::DigestV1(std::string(64, 'a')),
                                                BatchRenameCore::DigestV1(std::string(64, 'c')), {});
        workspace->setRows({WorkspaceFileRow("r0", WorkspaceFileImportMetadata{workbench.scratch.path() + "/a.txt"})});
        // The revision is read after the row has been set, so the binding carries the one that
        // belongs to this list.
        workspace->preview().setActivePlan(WorkspacePlanBinding(request, plan, workspace->sourceRevision()));
        setPhase(Phase::running);
        // A failing ASSERT leaves only this helper, not the calling test; the test is marked as
        // failed but runs on.
        ASSERT_TRUE(workspace->isBusy());
    }
    // The runtime's answer arrives: the batch has reached its safe point and ended.
    void setPhase(Phase phase) {
        // Works on a copy and changes only the phase, so the message and the other parts of the
        // status stay as they were.
        auto status = workspace->operationStatus();
        status.phase = WorkspaceOperationPhase::of(phase);
        workspace->setOperationStatus(status);
    }
    // Tests that expect saved parameters call this before configure(). The entry that matters to
    // them is rememberSettingParameters; the others complete the stored settings.
    void rememberParameters() {
        workbench.defaults->setValue("lqbatchrename.settings.v1",
                                     JSONValue(JSONObject{{"pressEnterToRename", false},
                                                          {"rememberSettingParameters", true},
                                                          {"createOutputFolder", false},
                                                          {"automaticallyResolveNameConflicts", false},
                                                          {"theme", "system"},
                                                          {"motion", "system"},
                                                          {"localeIdentifier", "zh-Hans"}}));
    }
    // Reads through a new store over the same defaults, so it reports what was really written and
    // not what some other object still holds in memory.
    bool parametersSaved() const { return WorkspaceRememberedParametersStore(workbench.defaults).load().has_value(); }
    int terminations() const { return shell.application->terminations; }

    Utility::TestSupport::CoordinatorFixture shell;
    Testing::MainWorkspaceViewModelHarness workbench;
    std::shared_ptr<MainWorkspaceViewModel> workspace;
    std::shared_ptr<LQBatchRenameCloseConfirmationState> closeConfirmation =
        std::make_shared<LQBatchRenameCloseConfirmationState>();
    std::shared_ptr<Utility::UtilityAppCoordinator> coordinator;
    std::shared_ptr<RecordingIntake> intake = std::make_shared<RecordingIntake>();
    std::vector<BatchRenameCore::UUID> cancels;
    std::vector<BatchRenameCore::UUID> interrupts;
    std::vector<std::string> holds;
    std::vector<std::string> exits;
    // The desktop query is installed through a free function and would outlast the fixture. Taking
    // it out on destruction keeps RoomyDesktop from leaking into the next test.
    struct RestoreDesktop {
        ~RestoreDesktop() { installDesktopSurfaceQuery(nullptr); }
    } restoreDesktop;
    int mainContentsBuilt = 0;
    // Declared last so that it is destroyed first, while the executor, the clock, the workspace
    // and the vectors its callbacks use still exist. New members that the delegate refers to
    // belong above it.
    std::unique_ptr<LQBatchRenameAppDelegate> delegate;
};

// MARK: - The home window

TEST(LQBatchRenameAppDelegateHomeWindow, IsBuiltOnceAroundTheShellAndItsMainContent) {
    DelegateFixture fx;
    fx.configure();
    fx.delegate->prepareHomeWindow();
    QWidget* window = fx.delegate->homeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowTitle().toStdString(), fx.shell.configuration.appIdentity.displayName);
    EXPECT_EQ(window->minimumSize(), QSize(960, 677));
    EXPECT_NE(window->findChild<Utility::UtilityShellView*>(), nullptr);
    EXPECT_NE(window->findChild<QWidget*>(QStringLiteral("test.mainContent")), nullptr);
    EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose)) << "closing only hides the window";

    // The frame correction of the first turn puts the window at the home size; a second call
    // changes nothing of the window the user has since resized.
    fx.shell.main.runAll();
    EXPECT_EQ(window->size(), QSize(960, 677));
    window->resize(1100, 800);
    fx.delegate->prepareHomeWindow();
    fx.shell.main.runAll();
    EXPECT_EQ(fx.delegate->homeWindow(), window);
    EXPECT_EQ(window->size(), QSize(1100, 800));
    EXPECT_EQ(fx.mainContentsBuilt, 1);
}

TEST(LQBatchRenameAppDelegateHomeWindow, TakesTheReferenceSizeOfWhatTheWorkbenchShows) {
    DelegateFixture fx;
    fx.configure();
    fx.delegate->prepareHomeWindow();
    fx.shell.main.runAll();
    QWidget* window = fx.delegate->homeWindow();

    fx.workspace->setIsHomeVisible(false);
    fx.delegate->scheduleReferenceWindowFrameCorrection();
    EXPECT_EQ(window->size(), QSize(960, 677)) << "the correction waits for the next turn";
    fx.shell.main.runAll();
    EXPECT_EQ(window->size(), QSize(1280, 768));
    EXPECT_EQ(window->minimumSize(), QSize(1024, 768));

    // Without the workbench's owner the home size applies.
    fx.workspace->setIsHomeVisible(false);
    // Only the owner is removed. The workspace pointer stays set and the workbench still hides its
    // home, which gave 1280 × 768 above, so the return to 960 × 677 comes from the missing owner.
    LQBatchRenameAppDelegateServices orphaned = fx.services();
    orphaned.owner.reset();
    fx.delegate->configure(fx.shell.configuration, fx.coordinator, orphaned);
    fx.delegate->scheduleReferenceWindowFrameCorrection();
    fx.shell.main.runAll();
    EXPECT_EQ(window->size(), QSize(960, 677));
}

TEST(LQBatchRenameAppDelegateHomeWindow, ReopenShowsTheHiddenHomeWindowAndAlwaysAnswersTrue) {
    DelegateFixture fx;
    fx.configure();
    // The test never calls prepareHomeWindow(), so the launch itself has to build the window.
    fx.delegate->applicationDidFinishLaunching();
    fx.shell.main.runAll();
    QWidget* window = fx.delegate->homeWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible()) << "the launch opens the home window when no launch window is due";

    window->hide();
    EXPECT_TRUE(fx.delegate->reopen());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(fx.delegate->reopen()) << "also with the window visible";
}

// MARK: - Launch and file-manager commands

TEST(LQBatchRenameAppDelegateLaunch, URLsReceivedBeforeLaunchReachTheIntakeOnceTheWindowExistsInOrder) {
    DelegateFixture fx;
    fx.configure();
    fx.delegate->setFinderIntake(fx.intake);
    fx.delegate->openURLs({"lqbatchrename://finder/command?request_id=A", "file:///tmp/a.txt"});
    fx.delegate->openURLs({"lqbatchrename://finder/command?request_id=B"});
    fx.delegate->applicationDidBecomeActive();
    EXPECT_TRUE(fx.intake->calls.empty()) << "nothing reaches the intake before the window exists";

    fx.delegate->applicationDidFinishLaunching();
    // The two early calls arrive as one, with their three URLs in order of receipt. The activation
    // before launch adds no entry of its own: there is a single "latest", after the URLs. No entry
    // has the prefix, so the window came first.
    EXPECT_EQ(fx.intake->calls,
              (std::vector<std::string>{"ready",
                                        "open lqbatchrename://finder/command?request_id=A file:///tmp/a.txt "
                                        "lqbatchrename://finder/command?request_id=B",
                                        "latest"}));

    fx.delegate->openURLs({"lqbatchrename://finder/command?request_id=C"});
    fx.delegate->applicationDidBecomeActive();
    // Three entries from the launch, then one for the URL and one for the activation; both arrive
    // without a turn of the executor.
    EXPECT_EQ(fx.intake->calls.size(), 5U);
    EXPECT_EQ(fx.intake->calls[3], "open lqbatchrename://finder/command?request_id=C");
    EXPECT_EQ(fx.intake->calls[4], "latest") << "every activation reads the newest hand-over";
}

// Setting the intake is enough to deliver what waited: "ready" comes first, then the URLs, with no
// turn of the executor in between.
TEST(LQBatchRenameAppDelegateLaunch, AnIntakeSetAfterLaunchGetsWhatWaited) {
    DelegateFixture fx;
    fx.configure();
    fx.delegate->applicationDidFinishLaunching();
    fx.delegate->openURLs({"lqbatchrename://finder/command?request_id=A"});
    fx.delegate->setFinderIntake(fx.intake);
    EXPECT_EQ(fx.intake->calls, (std::vector<std::string>{"ready", "open lqbatchrename://finder/command?request_id=A"}));
}

TEST(LQBatchRenameAppDelegateLaunch, WithoutConfigurationTheProcessStopsWithTheWiringMessage) {
    // The threadsafe style starts the test program anew for the child process instead of only
    // forking it, which matters when Qt may already have started threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            DelegateFixture fx;
            fx.delegate->applicationDidFinishLaunching();
        },
        "LQBatchRenameAppDelegate must be configured before launch\\.");
}

// MARK: - Quitting

TEST(LQBatchRenameAppDelegateQuit, TheShellsExitQuestionIsTheCloseConfirmationWithTheBusyFlag) {
    // Each round gets its own fixture, so the second starts without the question left open by the
    // first.
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        DelegateFixture fx;
        fx.configure();
        if (busy) fx.startBatch();
        fx.coordinator->exitApplication();
        fx.shell.main.runAll();
        EXPECT_TRUE(fx.closeConfirmation->isPresented());
        EXPECT_EQ(fx.closeConfirmation->isBusy(), busy);
        EXPECT_TRUE(fx.closeConfirmation->hasConfirmAction());
        EXPECT_EQ(fx.terminations(), 0) << "the exit waits for the answer";
    }
}

// With nothing running, the confirmation leads straight to the shell's termination. The empty
// exits show that neither the log flush nor the forced exit of the bounded path was used.
TEST(LQBatchRenameAppDelegateQuit, QuittingWhileIdleProceedsAtOnce) {
    DelegateFixture fx;
    fx.configure();
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();
    fx.shell.main.runAll();
    EXPECT_EQ(fx.terminations(), 1);
    EXPECT_FALSE(fx.delegate->isStoppingForQuit());
    EXPECT_TRUE(fx.exits.empty());
}

// A confirmed quit during a folder import stops the walk and ends at once: nothing is added, no
// bound is waited for and the process ends through its normal teardown.
TEST(LQBatchRenameAppDelegateQuit, AQuitDuringAnImportStopsItAndEndsAtOnce) {
    DelegateFixture fx;
    fx.configure();
    const std::string root = fx.workbench.scratch.path() + "/import";
    // Spreads 3000 files over 30 folders, 100 in each: file 31 goes to d1, since 31 % 30 is 1. The
    // number keeps the walk busy long enough to be interrupted.
    for (int i = 0; i < 3000; ++i) {
        const std::string folder = root + "/d" + std::to_string(i % 30);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i) + ".txt") << i;
    }
    std::vector<std::string> messages;
    auto observation = fx.workspace->observe([&](const WorkspacePropertyChange&) {
        const std::string& message = fx.workspace->operationStatus().message;
        // Repeats of the same message are dropped, so the size counts changes of the message and
        // not notifications.
        if (messages.empty() || messages.back() != message) messages.push_back(message);
    });
    int ended = 0;
    fx.workspace->imports().addURLsWithProgress({root}, [&] { ++ended; });
    ASSERT_TRUE(Testing::driveUntil(fx.workbench, [&] { return messages.size() >= 3; })) << "the walk is under way";
    ASSERT_TRUE(fx.workspace->isBusy());
    // If the import had already ended here, the quit would have nothing to stop and the checks
    // below would prove nothing.
    ASSERT_EQ(ended, 0);

    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();
    fx.shell.main.runAll();
    EXPECT_EQ(ended, 1) << "the import was stopped";
    EXPECT_FALSE(fx.workspace->imports().isImporting());
    EXPECT_EQ(fx.terminations(), 1) << "the quit ends at once";
    EXPECT_FALSE(fx.delegate->isStoppingForQuit());
    Testing::driveUntil(fx.workbench, [] { return true; });
    EXPECT_TRUE(fx.workspace->rows().empty()) << "nothing of the walk was added";
    EXPECT_TRUE(fx.exits.empty()) << "no exit at the bound";
}

// A preview writes nothing: a quit during one neither waits for it nor lets a start that waits
// for it begin.
TEST(LQBatchRenameAppDelegateQuit, AQuitDuringAPreviewEndsAtOnce) {
    DelegateFixture fx;
    fx.configure();
    // Previewing makes the workbench busy just as a batch does, so this shows that being busy
    // alone does not make a quit wait.
    fx.setPhase(Phase::previewing);
    ASSERT_TRUE(fx.workspace->isBusy());
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();
    fx.shell.main.runAll();
    EXPECT_EQ(fx.terminations(), 1);
    EXPECT_FALSE(fx.delegate->isStoppingForQuit());
    EXPECT_TRUE(fx.cancels.empty());
    EXPECT_FALSE(fx.workspace->pendingExecuteAfterPreview());
}

TEST(LQBatchRenameAppDelegateQuit, ShouldTerminateFollowsTheShellsRulesOrEndsAtOnceWithoutACoordinator) {
    DelegateFixture fx;
    EXPECT_TRUE(fx.delegate->shouldTerminate()) << "nothing configured";
    fx.configure();
    // False does not refuse the quit. It hands it over: after the next turn the shell has received
    // one exit command, while nothing has terminated yet.
    EXPECT_FALSE(fx.delegate->shouldTerminate()) << "the quit becomes the shell's exit flow";
    fx.shell.main.runAll();
    EXPECT_EQ(fx.shell.commands, (std::vector<std::string>{std::string(Utility::utilityExitApplicationCommand)}));
    EXPECT_EQ(fx.terminations(), 0);
}

TEST(LQBatchRenameAppDelegateQuit, AConfirmedQuitDuringABatchStopsItFirstAndThenProceeds) {
    DelegateFixture fx;
    fx.rememberParameters();
    fx.configure();
    fx.startBatch();
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();

    // Checked before the executor runs again, so the interrupt has to go out within confirm()
    // itself.
    EXPECT_EQ(fx.interrupts.size(), 1U) << "the running batch is asked to stop, for the next start to finish";
    EXPECT_TRUE(fx.cancels.empty()) << "a batch a quit ends is not cancelled: it stays finishable";
    EXPECT_EQ(fx.workspace->operationStatus().phase.kind, Phase::cancelling) << "the workbench shows it stopping";
    EXPECT_TRUE(fx.delegate->isStoppingForQuit());
    fx.shell.main.advance(9s);
    EXPECT_EQ(fx.terminations(), 0) << "the quit waits for the batch's safe point";
    EXPECT_FALSE(fx.parametersSaved());

    // The test answers in place of the runtime. Leaving the busy phase is what lets the waiting
    // quit go on and the parameters be saved.
    fx.setPhase(Phase::cancelled);
    fx.shell.main.runAll();
    EXPECT_EQ(fx.terminations(), 1);
    EXPECT_TRUE(fx.parametersSaved());
    EXPECT_FALSE(fx.delegate->isStoppingForQuit());
    // 9 s and 5 s make 14 s, past the bound of 10 s, so a timer still left from the stop would
    // show up here as a flush and an exit.
    fx.shell.main.advance(5s);
    EXPECT_TRUE(fx.exits.empty()) << "the bound passing later does nothing";
    EXPECT_EQ(fx.terminations(), 1);
}

TEST(LQBatchRenameAppDelegateQuit, WhileTheQuestionIsAskedTheBatchWaitsAtItsSafePointAndGoesOnAfterCancel) {
    DelegateFixture fx;
    fx.configure();
    fx.startBatch();
    const std::string id = "11111111-1111-4111-8111-111111111111";
    fx.coordinator->exitApplication();
    ASSERT_TRUE(fx.closeConfirmation->isPresented());
    EXPECT_TRUE(fx.closeConfirmation->isBusy());
    // The hold is sent while the question is being put, before any answer and without a turn of
    // the executor.
    EXPECT_EQ(fx.holds, std::vector<std::string>{"hold " + id}) << "the batch waits while the user is asked";

    fx.closeConfirmation->cancel();
    EXPECT_EQ(fx.holds, (std::vector<std::string>{"hold " + id, "release " + id})) << "取消: the batch goes on";
    EXPECT_TRUE(fx.interrupts.empty());
    EXPECT_TRUE(fx.cancels.empty());
    EXPECT_FALSE(fx.delegate->isStoppingForQuit());
    EXPECT_EQ(fx.workspace->operationStatus().phase.kind, Phase::running);

    // Asked again and confirmed: the held batch ends at its safe point for the next start.
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();
    // The three entries are hold, release and hold. A release sent on confirming would be a
    // fourth.
    EXPECT_EQ(fx.holds.size(), 3U);
    EXPECT_EQ(fx.interrupts.size(), 1U);
    EXPECT_EQ(fx.holds.back(), "hold " + id) << "a confirmed quit does not let the batch go on first";
}

TEST(LQBatchRenameAppDelegateQuit, ABatchThatNeverStopsEndsTheProcessAtTheBound) {
    DelegateFixture fx;
    fx.rememberParameters();
    fx.configure();
    fx.startBatch();
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();

    fx.shell.main.advance(9999ms);
    EXPECT_TRUE(fx.exits.empty());
    fx.shell.main.advance(1ms);
    // The order matters: the log has to be flushed first because nothing can be written once the
    // process has ended.
    EXPECT_EQ(fx.exits, (std::vector<std::string>{"flush", "exit 2"})) << "an abandoned batch is no normal end";
    // This path bypasses the shell's termination, so the parameters have to be saved before the
    // forced exit.
    EXPECT_TRUE(fx.parametersSaved());
    EXPECT_EQ(fx.terminations(), 0) << "the shell's quit, which would wait on the engine, is not taken";
    EXPECT_EQ(fx.interrupts.size(), 1U);
}

TEST(LQBatchRenameAppDelegateQuit, AnotherQuitWhileStoppingAsksNothingAndTheNewestProceedEndsIt) {
    DelegateFixture fx;
    fx.configure();
    fx.startBatch();
    fx.coordinator->exitApplication();
    fx.closeConfirmation->confirm();
    EXPECT_FALSE(fx.closeConfirmation->isPresented());

    fx.coordinator->exitApplication();
    fx.shell.main.runAll();
    EXPECT_FALSE(fx.closeConfirmation->isPresented()) << "no second question while the batch stops";
    EXPECT_EQ(fx.interrupts.size(), 1U);

    fx.setPhase(Phase::cancelled);
    fx.shell.main.runAll();
    // Two exits were requested, yet the end of the batch leads to one termination.
    EXPECT_EQ(fx.terminations(), 1);
}

TEST(LQBatchRenameAppDelegateQuit, AQuitThatAsksNothingAlsoStopsTheBatchFirst) {
    DelegateFixture fx;
    fx.configure();
    std::vector<std::string> quits;
    fx.delegate->quitAfterStoppingBatch([&] { quits.push_back("idle"); });
    // The callback has run by the time the call returns; with no batch there is no wait for the
    // executor.
    EXPECT_EQ(quits, std::vector<std::string>{"idle"}) << "nothing runs: at once";

    fx.startBatch();
    fx.delegate->quitAfterStoppingBatch([&] { quits.push_back("first"); });
    fx.delegate->quitAfterStoppingBatch([&] { quits.push_back("second"); });
    EXPECT_EQ(fx.interrupts.size(), 1U);
    fx.setPhase(Phase::cancelled);
    fx.shell.main.runAll();
    // The second callback replaced the first while the batch was stopping, so "first" never runs.
    // The single interrupt above shows that the second request did not ask the batch to stop
    // again.
    EXPECT_EQ(quits, (std::vector<std::string>{"idle", "second"}));
    EXPECT_FALSE(fx.closeConfirmation->isPresented()) << "nothing is asked";
}

TEST(LQBatchRenameAppDelegateQuit, WillTerminateSavesTheRememberedParametersOnce) {
    DelegateFixture fx;
    fx.rememberParameters();
    fx.configure();
    fx.delegate->applicationDidFinishLaunching();
    fx.delegate->applicationWillTerminate();
    EXPECT_TRUE(fx.parametersSaved());

    // Removing the stored value makes a second save visible: if the next call wrote again,
    // parametersSaved() would find a value.
    fx.workbench.defaults->removeValue("lqbatchrename.workbench-parameters.v1");
    fx.delegate->applicationWillTerminate();
    EXPECT_FALSE(fx.parametersSaved()) << "a second call does nothing";
}

} // namespace
} // namespace LQBatchRename
