/*
 * Exercises the application's runtime composition as a whole, on a fake clock, a hand-driven main
 * executor and a temporary home, together with the small channel, surface and view types beside
 * it. The asynchronous cases act on a view model or centre taken from the composition, then turn
 * the main executor until the outcome shows, because answers are posted there from other threads.
 * The fixture shares its clock, executor, defaults store and file manager with the composition, so
 * a test works on the same objects. Cases that need a different environment, such as one without a
 * defaults store, set it up by hand.
 */
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"

#include "App/Account/AppAccountCenter.h"
#include "App/Diagnostics/AppDiagnosticsCenter.h"
#include "App/Entrypoints/ProductEntrypointRuntimeV1.h"
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Shared/Composition/AppShellInformationViews.h"
#include "App/Shared/Composition/AppShellSurface.h"
#include "App/Updates/AppUpdateCenter.h"
#include "App/ViewModels/AppOperationWorkspaceViewModel/AppOperationWorkspaceViewModel.h"
#include "App/Views/Account/AccountStatusView.h"
#include "App/Views/Diagnostics/DiagnosticsConsentView.h"
#include "App/Views/Updates/AppUpdateView.h"
#include "App/Views/Web/PendingWebSurfaceView.h"
#include "App/Web/AppWebSurfaceCenter.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceUndoPart.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "UtilityPackage/Utility/Shell/CoordinatorTestSupport.h"
#include "UtilityPackage/Utility/Windows/WindowPorts.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"
#include "support/ScopedHome.h"
#include "support/TemporaryFolder.h"
#include "support/UnnamedFiles.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

using Infrastructure::TelemetryConsent;

using TestSupport::ScopedHome;

// Owns everything the composition is given and the composition itself. Members are initialised in
// declaration order before the constructor body runs, so the environment can be filled from
// finished objects.
class Composition {
public:
    // The defaults give the direct channel with no shell coordinator; a test names a channel or
    // passes a coordinator only when its outcome depends on it.
    explicit Composition(AppDistributionChannelV1 channel = AppDistributionChannelV1::dmg,
                         std::shared_ptr<Utility::UtilityAppCoordinator> coordinator = nullptr) {
        AppRuntimeCompositionEnvironment environment;
        environment.mainExecutor = main;
        environment.dataDirectory = home / "data";
        environment.stateDirectory = home / "state";
        environment.standardDefaults = defaults;
        environment.clock = clock;
        environment.fileManager = fileManager;
        // Built on the heap so that a test can destroy the composition early while the executor,
        // home and stores it used live on.
        composition = std::make_unique<AppRuntimeCompositionV1>(channel, std::move(coordinator), environment);
    }

    // Runs the main executor until `done` holds; the session adapter and the update check answer
    // from threads of their own.
    bool driveUntil(const std::function<bool()>& done) {
        // Real time, not the fake clock: the other threads take real time to answer. The minute is
        // only an upper bound, as the loop leaves as soon as the condition holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            // Queued work runs before the condition is tested, so a result posted by another
            // thread counts in the same turn.
            main->runAll();
            if (alsoDrive) alsoDrive();
            if (done()) return true;
            // Gives the other threads time to work instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Timed out. Callers wrap the call in ASSERT_TRUE where later lines depend on the result.
        return false;
    }

    // Declared first so that the Qt application exists before anything below is made.
    QApplication& application = Testing::qtTestApplication();
    // Runs with every turn of the main executor (another executor the test drives).
    std::function<void()> alsoDrive;
    // Must stay above the defaults store, whose path is built from it.
    ScopedHome home;
    std::shared_ptr<Fakes::FakeClock> clock = std::make_shared<Fakes::FakeClock>();
    // Takes the clock by dereferencing the member above, so the two cannot change places.
    std::shared_ptr<Fakes::ManualMainExecutor> main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    std::shared_ptr<Infrastructure::UserDefaultsFileStore> defaults =
        std::make_shared<Infrastructure::UserDefaultsFileStore>(home / "defaults.json", Infrastructure::LinuxFileSystemCalls::shared());
    std::shared_ptr<Fakes::RecordingFileManager> fileManager = std::make_shared<Fakes::RecordingFileManager>();
    // Declared last and therefore destroyed first, while the home, clock, executor and stores are
    // still there.
    std::unique_ptr<AppRuntimeCompositionV1> composition;
};

TEST(AppRuntimeComposition, StartsOnceHoweverOftenItIsAsked) {
    Composition c;
    AppRuntimeCompositionV1& root = *c.composition;
    // Consent comes before start(), since the launch event counted at the end has to be accepted
    // into the queue.
    root.diagnostics()->setConsent(TelemetryConsent::granted, c.clock->now());
    int restores = 0;
    auto token = root.account()->observe([&](AppAccountProperty property) {
        // The property is reported when work begins and when it ends; testing its value counts
        // only the beginnings, so one restore adds one.
        if (property == AppAccountProperty::isWorking && root.account()->isWorking()) ++restores;
    });
    EXPECT_FALSE(root.didStart());
    // Registering the file-manager services entry queues its three delayed clean-up passes.
    c.main->runAll();
    // The baseline is taken after the construction's own timers are queued, so the difference
    // further down holds only what start() added.
    const std::size_t timersBefore = c.main->pendingTimers();

    int completions = 0;
    // The executor is not turned between these two calls, so the second finds the first still
    // unfinished.
    root.start([&] { ++completions; });
    root.start([&] { ++completions; }); // while the first one runs
    EXPECT_EQ(completions, 0) << "completions run on the main executor, never inside start()";
    // Also waits for the account to stop working; otherwise the restore could still be under way
    // when it is counted.
    ASSERT_TRUE(c.driveUntil([&] { return completions == 2 && !root.account()->isWorking(); }));
    root.start([&] { ++completions; }); // after it ended
    // A start after the end does no work again but must still answer its caller.
    ASSERT_TRUE(c.driveUntil([&] { return completions == 3; }));

    EXPECT_TRUE(root.didStart());
    // The services entry's three passes, and the operation side's one wait for quiet when one of its
    // runtime calls answered after the count above.
    const std::size_t added = c.main->pendingTimers() - timersBefore;
    // A second registration would add three more passes, giving at least 6, so 3 or 4 proves a
    // single one.
    EXPECT_TRUE(added == 3 || added == 4) << "the services entry is registered once: " << added << " timers added";
    EXPECT_EQ(restores, 1);
    // Three calls to start() were made, yet the queue holds a single event.
    EXPECT_EQ(root.diagnostics()->queuedCount(c.clock->now()), 1) << "one launch event";
}

// The fixture's default coordinator is null, so the flush has nowhere to deliver. It must still
// call its completion, end as deferred and keep the event.
TEST(AppRuntimeComposition, WithoutACoordinatorTelemetryFailsClosed) {
    Composition c;
    AppRuntimeCompositionV1& root = *c.composition;
    root.diagnostics()->setConsent(TelemetryConsent::granted, c.clock->now());
    ASSERT_TRUE(root.diagnostics()->record(AppTelemetryEvent::appLaunch, "started", c.clock->now()));
    bool flushed = false;
    root.diagnostics()->flush(c.clock->now(), [&] { flushed = true; });
    ASSERT_TRUE(c.driveUntil([&] { return flushed; }));
    EXPECT_EQ(root.diagnostics()->state(), AppDiagnosticsState::deferred());
    EXPECT_EQ(root.diagnostics()->queuedCount(c.clock->now()), 1) << "the refused event stays queued";
}

TEST(AppRuntimeComposition, WithACoordinatorTelemetryGoesToTheShellsBehaviourLog) {
    // Declared before the composition so that it is destroyed after it; the composition holds only
    // a borrowed pointer to this fixture's coordinator.
    Utility::TestSupport::CoordinatorFixture shell;
    // Set before build(), so the shell is put together with this answer already in place.
    shell.clientService->doLoadInfo.loadUrlRaw = "logpost:1"; // the service lets behaviour logs through
    shell.build();
    bool shellStarted = false;
    shell.coordinator->start([&] { shellStarted = true; });
    // The deleter does nothing because the shell fixture owns the coordinator. An ordinary deleter
    // would destroy it a second time.
    Composition c(AppDistributionChannelV1::dmg,
                  std::shared_ptr<Utility::UtilityAppCoordinator>(shell.coordinator.get(), [](Utility::UtilityAppCoordinator*) {}));
    // The shell has an executor of its own. Without turning it as well, its start and its log
    // posts would never finish and the waits below would run out.
    c.alsoDrive = [&] { shell.main.runAll(); };
    // The shell's start must be over before the posts are counted, or its own log could fall into
    // the difference measured at the end.
    ASSERT_TRUE(c.driveUntil([&] { return shellStarted; }));
    const int postsAtStart = shell.clientService->logPosts; // the launch's system-data log
    AppDiagnosticsCenter& diagnostics = *c.composition->diagnostics();
    diagnostics.setConsent(TelemetryConsent::granted, c.clock->now());
    ASSERT_TRUE(diagnostics.record(AppTelemetryEvent::appLaunch, "started", c.clock->now()));
    ASSERT_TRUE(diagnostics.record(AppTelemetryEvent::updateCheck, "current", c.clock->now()));
    bool flushed = false;
    diagnostics.flush(c.clock->now(), [&] { flushed = true; });
    ASSERT_TRUE(c.driveUntil([&] { return flushed; }));
    EXPECT_EQ(diagnostics.state(), AppDiagnosticsState::sent(2));
    // Compares against the count taken after the start, so only posts caused by the flush are
    // seen: two events recorded, two posts.
    EXPECT_EQ(shell.clientService->logPosts - postsAtStart, 2) << "one behaviour-log event per telemetry event";
}

TEST(AppRuntimeComposition, TheWorkbenchExportsThroughTheInstalledDocumentRouter) {
    Composition c;
    MainWorkspaceViewModel& workspace = c.composition->workspace();
    // Input and output are separate folders, so the search for .txt files below cannot mistake an
    // input for the exported document.
    const std::string input = c.home / "in";
    const std::string output = c.home / "out";
    std::filesystem::create_directories(input);
    std::filesystem::create_directories(output);
    workspace.setSelectedFeature(WorkspaceFeature::fileExtraction);
    std::vector<WorkspaceFileRow> rows;
    for (const std::string name : {"alpha.txt", "beta.txt"}) {
        // Each file contains its own name, which lets the exported text be traced back to its
        // input.
        std::ofstream(input + "/" + name) << name;
        rows.emplace_back("row-" + name, input + "/" + name);
    }
    workspace.importedAccess().retain({input + "/alpha.txt", input + "/beta.txt"});
    workspace.setRows(std::move(rows));

    // The output folder is granted by the installed document store, not the empty table.
    workspace.extraction().applyAuthorizedOutputDirectory(output);
    // A copy taken after the folder was authorised, so it already carries the grant. The whole
    // draft is written back below, and one copied earlier would put the empty grant back.
    auto draft = workspace.extractionDraft();
    ASSERT_FALSE(draft.targetGrantID.empty());
    draft.setOutputFormat(Infrastructure::ExtractionOutputFormat::txt);
    workspace.setExtractionDraft(draft);

    workspace.startPrimaryAction();
    auto documents = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(output)) {
            if (entry.path().extension() == ".txt") found.push_back(entry.path());
        }
        return found;
    };
    // The file can appear before it is completely written, so the wait also needs the progress to
    // be gone.
    ASSERT_TRUE(c.driveUntil([&] { return !documents().empty() && !workspace.extraction().extractionProgress(); }));
    // Both names are looked for in this one document, so the two rows must have been exported
    // together.
    std::ifstream document(documents().front());
    const std::string text((std::istreambuf_iterator<char>(document)), {});
    EXPECT_NE(text.find("alpha"), std::string::npos);
    EXPECT_NE(text.find("beta"), std::string::npos);
}

// Three rename batches through the workbench as composed: what undo reads of the two older ones
// (the runtime's plan and request, the kept items, the workbench's rows) goes to unnamed files of
// the data folder, and three undos in a row still put every file and row back.
TEST(AppRuntimeComposition, OlderBatchesAreUndoneFromTheDataFolder) {
    Composition c;
    MainWorkspaceViewModel& workspace = c.composition->workspace();
    const std::string folder = c.home / "files";
    std::filesystem::create_directories(folder);
    std::vector<WorkspaceFileRow> rows;
    std::vector<std::string> paths;
    for (const std::string name : {"alpha.txt", "beta.txt"}) {
        std::ofstream(folder + "/" + name) << name;
        // The same strings go to the access store and to the rows, so each row has its file's
        // access retained.
        paths.push_back(folder + "/" + name);
        rows.emplace_back("row-" + name, paths.back());
    }
    workspace.importedAccess().retain(paths);
    workspace.setRows(std::move(rows));
    WorkspaceRuleDraft draft = workspace.ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "-x";
    draft.insertPosition = WorkspaceRulePosition::end;
    // With numbering off the insertion is the only change, so each batch adds exactly "-x" before
    // the extension: alpha.txt, alpha-x.txt, alpha-x-x.txt and so on.
    draft.sequenceEnabled = false;
    workspace.setRuleDraft(draft);
    // Read from the disk each time, and as a set because directory iteration has no fixed order.
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().filename());
        return found;
    };
    using Case = WorkspaceOperationPhase::Case;
    for (const std::set<std::string> expected : {std::set<std::string>{"alpha-x.txt", "beta-x.txt"},
                                                 std::set<std::string>{"alpha-x-x.txt", "beta-x-x.txt"},
                                                 std::set<std::string>{"alpha-x-x-x.txt", "beta-x-x-x.txt"}}) {
        // The next batch builds on the names the last one left, so the preview has to catch up
        // with them first.
        ASSERT_TRUE(c.driveUntil([&] { return !workspace.isBusy() && !workspace.preview().isLocalPreviewUnderWay(); }));
        workspace.startPrimaryAction();
        ASSERT_TRUE(c.driveUntil([&] {
            // The phase may still say succeeded from the batch before, so only the names on disk
            // tell that this batch is done.
            return !workspace.isBusy() && workspace.operationStatus().phase.kind == Case::succeeded && names() == expected;
        })) << workspace.operationStatus().message;
    }
    const std::string data = std::filesystem::path(c.home / "data").lexically_normal().string();
    // Two older batches times four files makes 8; the newest of the three batches is not among
    // them. Waits, because the files may be written after the batch reports success.
    EXPECT_TRUE(c.driveUntil([&] { return TestSupport::unnamedFilesOpenIn(data).size() == 8; }))
        << "two batches, each with its plan and request, its report, kept items and rows: "
        << TestSupport::unnamedFilesOpenIn(data).size();

    // The expected names run backwards because undo takes the newest batch first; the third undo
    // arrives at the names the files were created with.
    for (const std::set<std::string> expected : {std::set<std::string>{"alpha-x-x.txt", "beta-x-x.txt"},
                                                 std::set<std::string>{"alpha-x.txt", "beta-x.txt"},
                                                 std::set<std::string>{"alpha.txt", "beta.txt"}}) {
        // Checked before every undo: each of the first two must leave the next older batch
        // available.
        ASSERT_TRUE(workspace.undoHistory().isUndoEnabled()) << workspace.operationStatus().message;
        workspace.undoHistory().undo();
        ASSERT_TRUE(c.driveUntil([&] { return !workspace.isBusy() && names() == expected; }))
            << workspace.operationStatus().message;
        // The disk was checked by the wait; this checks that the rows shown to the user followed
        // it.
        std::set<std::string> listed;
        for (const WorkspaceFileRow& row : workspace.rows()) listed.insert(row.originalName);
        EXPECT_EQ(listed, expected) << "every row shows its file's name again";
    }
}

// One row of the channel table: the label used in the test name, the channel, and the failure its
// update check must end with.
struct ChannelCase {
    const char* name;
    AppDistributionChannelV1 channel;
    UpdateFailure failure;
};

// Runs each TEST_P below once per channel.
class CompositionChannel : public ::testing::TestWithParam<ChannelCase> {};

// With no working update source in the tests, both channels must fail rather than report being up
// to date. The direct one reports an invalid configuration, the store one that checks are
// unavailable.
TEST_P(CompositionChannel, UpdateChecksFailClosed) {
    Composition c(GetParam().channel);
    AppUpdateCenter& updates = *c.composition->updates();
    updates.checkForUpdates(c.clock->now());
    // Waits for the failure itself; any other final state runs into the time limit.
    ASSERT_TRUE(c.driveUntil([&] { return updates.state().kind() == AppUpdateState::Case::failed; }));
    EXPECT_EQ(updates.state(), AppUpdateState::failed(GetParam().failure));
}

TEST_P(CompositionChannel, KeepsDiagnosticsForAWeekAtMostAHundred) {
    // The policy is a static function of the channel, so no composition is built here.
    const AppDiagnosticsPolicy policy = AppRuntimeCompositionV1::diagnosticsPolicy(GetParam().channel);
    EXPECT_EQ(policy.queueCapacity, 100);
    // Seven days in seconds: 7 × 24 × 3,600 = 604,800.
    EXPECT_EQ(policy.retention, 604'800);
}

// The last argument turns the label into the test's suffix, which GoogleTest allows to hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Channels, CompositionChannel,
                         ::testing::Values(ChannelCase{"Direct", AppDistributionChannelV1::dmg,
                                                       UpdateFailure::invalidConfiguration()},
                                           ChannelCase{"Store", AppDistributionChannelV1::appStore,
                                                       UpdateFailure::unavailable()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppRuntimeComposition, APlainHTTPLogsOverrideLeavesTelemetryOnTheBuiltInDestination) {
    ScopedHome home;
    // The override has to be in place before the policy is asked for; without it the built-in
    // destination would be no surprise and the test would prove nothing.
    const std::string folder = home / "XDG_CONFIG_HOME/LQBatchRename";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/shell.json") << R"({"UtilityLogsURL":"http://127.0.0.1:8080/logs"})";
    std::filesystem::permissions(folder + "/shell.json",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The shell accepts a loopback service over plain http; telemetry goes to https only.
    const AppDiagnosticsPolicy policy = AppRuntimeCompositionV1::diagnosticsPolicy(AppDistributionChannelV1::dmg);
    EXPECT_EQ(policy.destination.url(), "https://client-service.invalid");
}

TEST(AppRuntimeComposition, StoreEditionKeepsFolderGrantsAndTheDirectOneDoesNot) {
    // The temporary lives until the end of the statement, long enough for the workspace reference
    // taken from it.
    EXPECT_FALSE(Composition(AppDistributionChannelV1::dmg).composition->workspace().requiresSourceParentAuthorization());
    EXPECT_FALSE(Composition(AppDistributionChannelV1::dmg).composition->settings()->showsDirectoryAuthorizationManagement());
    Composition store(AppDistributionChannelV1::appStore);
    EXPECT_TRUE(store.composition->workspace().requiresSourceParentAuthorization());
    EXPECT_TRUE(store.composition->settings()->showsDirectoryAuthorizationManagement());
}

TEST(AppRuntimeComposition, SurfaceViewsOutliveTheComposition) {
    Composition c;
    // A shared pointer of the test's own, which keeps the view factories after the composition is
    // destroyed.
    auto surfaces = c.composition->surfaces();
    ASSERT_TRUE(surfaces->isInstalled());
    auto parent = std::make_unique<QWidget>();
    // Each surface is a factory: the first call fetches it, the second builds the view under the
    // given parent.
    QWidget* account = surfaces->accountSurface()(parent.get());
    QWidget* web = surfaces->webSurface()(parent.get());
    QWidget* update = surfaces->updateSurface()(parent.get());
    QWidget* diagnostics = surfaces->diagnosticsSurface()(parent.get());
    EXPECT_NE(dynamic_cast<AccountStatusView*>(account), nullptr);
    EXPECT_NE(dynamic_cast<PendingWebSurfaceView*>(web), nullptr);
    EXPECT_NE(dynamic_cast<AppUpdateView*>(update), nullptr);
    EXPECT_NE(dynamic_cast<DiagnosticsConsentView*>(diagnostics), nullptr);
    // The parent owns the four views and deletes them with itself, so the test never deletes one
    // directly.
    for (QWidget* view : {account, web, update, diagnostics}) EXPECT_EQ(view->parentWidget(), parent.get());

    // With the composition gone the views still reach their services (no use after free under
    // the sanitizer), and the pending page's retry still sets its web centre loading.
    std::weak_ptr<AppWebSurfaceCenter> center = c.composition->web();
    c.composition.reset();
    parent->show();
    auto* retry = web->findChild<QPushButton*>(QStringLiteral("pending-web-surface-retry"));
    ASSERT_NE(retry, nullptr);
    // The composition is gone by now, so the centre is alive only through the factories or the
    // view.
    ASSERT_FALSE(center.expired());
    // click() does nothing on a disabled button, so the retry is enabled by hand first.
    retry->setEnabled(true);
    retry->click();
    EXPECT_EQ(center.lock()->state(), AppWebSurfaceState::loading());
    // Drops every remaining holder in turn: the factories, then the parent with its views, then
    // whatever is still queued on the executor. Only after all three can the centre be expected
    // gone.
    surfaces.reset();
    parent.reset();
    c.main->runAll();
    EXPECT_TRUE(center.expired()) << "the last view releases it";
}

// Given no store, the composition keeps the user's defaults file through one store of its own that
// every part reads, and tells the user once when it set unreadable settings aside.
TEST(AppRuntimeComposition, ItsOwnDefaultsStoreTellsAResetOnce) {
    // Keeps the alerts instead of showing them, so no dialog waits for an answer; the callback is
    // left uncalled.
    struct RecordingAlerts final : Utility::UtilityAlertPresenting {
        void present(const Utility::UtilityWindowAlert& alert, Answer) override { shown.push_back(alert); }
        std::vector<Utility::UtilityWindowAlert> shown;
    };
    QApplication& application = Testing::qtTestApplication();
    (void)application;
    ScopedHome home;
    auto clock = std::make_shared<Fakes::FakeClock>();
    auto main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    auto alerts = std::make_shared<RecordingAlerts>();
    // standardDefaults stays unset, which is what makes the composition create its own store. The
    // shared fixture always sets it and so cannot serve here.
    AppRuntimeCompositionEnvironment environment;
    environment.mainExecutor = main;
    environment.dataDirectory = home / "data";
    environment.stateDirectory = home / "state";
    environment.clock = clock;
    environment.fileManager = std::make_shared<Fakes::RecordingFileManager>();
    environment.alerts = alerts;
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, environment);
    // Finishes the work queued by construction before the damaged file is put in place, so the
    // read below is the one that meets it.
    main->runAll();
    const std::filesystem::path file = Infrastructure::UserDefaultsFileStore::standardDomainPath();
    // Makes sure the path lies inside the temporary home before anything is overwritten, so that a
    // real user's settings can't be hit.
    ASSERT_EQ(file.parent_path().parent_path(), std::filesystem::path(home / "XDG_CONFIG_HOME"));
    std::filesystem::create_directories(file.parent_path());
    // Not valid JSON, so the store can't take it as settings.
    std::ofstream(file) << "[not an object]";

    ASSERT_NE(composition.standardDefaults(), nullptr);
    EXPECT_FALSE(composition.standardDefaults()->value("a").has_value());
    EXPECT_TRUE(alerts->shown.empty()) << "told on the main executor, not inside the read";
    // Damages the file a second time before the first alert is delivered, so there are two resets
    // but may be only one alert.
    std::ofstream(file) << "{again";
    // Reaches the defaults through another part of the composition, which has to meet the second
    // damaged file in the same store.
    composition.diagnostics()->setConsent(TelemetryConsent::denied, clock->now());
    main->runAll();

    ASSERT_EQ(alerts->shown.size(), 1u);
    EXPECT_EQ(alerts->shown[0].style, Utility::UtilityWindowAlertStyle::warning);
    int aside = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        // rfind with position 0 matches only at the start of the name, so the live defaults file
        // and anything else are passed over.
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) != 0) continue;
        ++aside;
        if (aside == 1) {
            // The alert must name the folder where the set-aside files can be found.
            EXPECT_NE(alerts->shown[0].informativeText.find(file.parent_path().string()), std::string::npos);
        }
    }
    EXPECT_EQ(aside, 2) << "each unreadable file is kept aside";
}

// Raw values are text of their own, not the enumerator names: appStore is "App Store" with a
// space, and "dmg" in lower case gives no channel.
TEST(AppDistributionChannel, RawValuesRoundTripExactly) {
    for (AppDistributionChannelV1 channel : {AppDistributionChannelV1::dmg, AppDistributionChannelV1::appStore}) {
        EXPECT_EQ(appDistributionChannel(rawValue(channel)), channel);
    }
    EXPECT_EQ(rawValue(AppDistributionChannelV1::appStore), "App Store");
    EXPECT_FALSE(appDistributionChannel("dmg").has_value());
}

TEST(AppShellSurface, RawValuesAreCaseSensitive) {
    // Goes through allCases, so a surface added later is covered without changing the test.
    for (AppShellSurface surface : BatchRenameCore::allCases<AppShellSurface>()) {
        EXPECT_EQ(BatchRenameCore::fromRawValue<AppShellSurface>(BatchRenameCore::rawValue(surface)), surface);
    }
    EXPECT_EQ(BatchRenameCore::fromRawValue<AppShellSurface>("account"), AppShellSurface::account);
    EXPECT_FALSE(BatchRenameCore::fromRawValue<AppShellSurface>("Account").has_value());
}

// The first install wins as a whole. A slot it left empty stays empty even when a later install
// offers a factory for it.
TEST(AppShellSurfaceRegistry, IsFilledOnce) {
    AppShellSurfaceRegistry registry;
    EXPECT_FALSE(registry.accountSurface());
    int built = 0;
    AppShellSurfaceRegistry::Surfaces first;
    first.accountSurface = [&](QWidget*) -> QWidget* {
        // Only the first factory counts, so a count of 1 after the call shows which of the two was
        // kept.
        ++built;
        return nullptr;
    };
    registry.install(first);
    AppShellSurfaceRegistry::Surfaces second;
    second.accountSurface = [](QWidget*) -> QWidget* { return nullptr; };
    second.webSurface = [](QWidget*) -> QWidget* { return nullptr; };
    registry.install(second);
    registry.accountSurface()(nullptr);
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(registry.webSurface()) << "a second install changes nothing";
}

// The object names are what the views are looked up by, so they are pinned here along with the
// texts and minimum sizes.
TEST(AppShellInformationViews, CarryTheirIdentifiersAndTexts) {
    QApplication& application = Testing::qtTestApplication();
    (void)application;
    AppShellUnavailableBoundaryView boundary("账户服务", "需要配置后才可使用");
    EXPECT_EQ(boundary.objectName(), "app-shell-unavailable-boundary");
    EXPECT_EQ(boundary.titleLabel()->text(), "账户服务");
    EXPECT_GE(boundary.minimumWidth(), 520);
    // The given channel name reappears at the start of the note checked below.
    AppEntrypointStatusView status("DMG");
    EXPECT_EQ(status.objectName(), "app-entrypoint-status");
    EXPECT_EQ(status.channelNoteLabel()->text(),
              QStringLiteral("DMG 组合根已纳入共享入口适配器；业务计划与执行仍由 OperationCore 唯一拥有。"));
    EXPECT_GE(status.minimumHeight(), 300);
}

} // namespace
} // namespace LQBatchRename
