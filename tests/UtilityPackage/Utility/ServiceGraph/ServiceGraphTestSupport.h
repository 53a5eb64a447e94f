/*
 * Wires a UtilityServiceGraph for a test and keeps everything the graph touches in one fixture.
 * The fields set before build() are bundled into the graph's services; afterwards the test reads
 * results from the shared log, the recorded commands and the fakes. A test that drives updates
 * calls makeUpdateService() first and passes the result to build(). Callbacks posted to the main
 * executor wait until the test drains it, so a result is visible only after that.
 */
#pragma once

// One service graph over fakes: a real launch client and update service, the client service,
// window layer, application, tray, menu chrome, alerts and browser faked, the start-up store in a
// temporary folder, and a manual main executor the test drains.

#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Runtime/UtilityRuntimeState.h"
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphFakes.h"
#include "UtilityPackage/Utility/ServiceGraph/UtilityServiceGraph.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateService.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace Utility::TestSupport {

using Runner = std::function<void(std::function<void()>)>;

// Runs the work on the calling thread before returning, so requests are finished when the call
// comes back. Only what they posted to the main executor is still pending.
inline Runner inlineRunner() {
    return [](std::function<void()> work) { work(); };
}

// An update-set answer with everything a direct installation needs, offering 2.0.0.
inline ClientUpdateInfo completeUpdateSet() {
    ClientUpdateInfo info;
    info.downloadURLString = "https://downloads.example.com/LQBatchRename-2.0.0.zip";
    info.onlineVersion = "2.0.0";
    info.onlineVersionDisplay = "2.0.0";
    info.updateMemo = "Faster renames";
    // The opposite of the "1" that FakeClientService answers by default, so this set announces
    // something newer.
    info.isHighest = "0";
    info.briscoEdSignature = "c2lnbmF0dXJl";
    info.briscoInstallationType = "application";
    // Equals the 4096 that makeUpdateService's contentLengthFetcher answers, so the announced and
    // the fetched length agree. Change both together.
    info.briscoFileSize = 4096;
    return info;
}

// Launch information naming the newest version and, when given, the packed settings.
inline DoLoadInfoData launchInformation(std::optional<std::string> olVersion,
                                        std::optional<std::string> loadUrl = std::nullopt) {
    // An omitted loadUrl leaves loadUrlRaw empty; the remaining fields keep their defaults.
    DoLoadInfoData info;
    info.olVersion = std::move(olVersion);
    info.loadUrlRaw = std::move(loadUrl);
    return info;
}

// Member order matters. The log, clock and main executor come before the fakes that hold
// references to them, and the graph comes last, so it is destroyed before the objects it was
// handed.
struct GraphFixture {
    explicit GraphFixture(UtilityConfiguration configuration = validDirectConfiguration(), Runner runner = inlineRunner())
        : configuration(std::move(configuration)), runner(std::move(runner)) {
        // The launch answer names 2.0.0, but the fake's update set still says nothing is newer. A
        // test that wants an offer must also replace clientService->updateSet, for instance with
        // completeUpdateSet().
        clientService->doLoadInfo.olVersion = "2.0.0";
        for (std::string_view name : {utilityOpenContactCommand, utilityExitApplicationCommand}) {
            // The callback keeps a view of the name and copies it into commands on each
            // notification, so a command sent twice is listed twice.
            observations.emplace_back(centre, std::string(name), [this, name] { commands.emplace_back(name); });
        }
    }

    // Each call makes a separate store over the same temporary folder. The distribution mode goes
    // into the storage configuration, so the store follows the edition under test.
    std::shared_ptr<StartupConfigStore> makeStore() const {
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        const std::string root = StorageFileURL::directoryURL(tmp / "");
        return std::make_shared<StartupConfigStore>(
            storage, UtilityStoragePathProvider{root, root, std::nullopt, StorageFileURL::directoryURL(tmp / "")}, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
    }

    // Builds the graph; without an update service the graph makes its own.
    UtilityServiceGraph& build(std::shared_ptr<UtilityUpdateService> updateService = nullptr) {
        UtilityServiceGraphServices services;
        services.windowManager = windowManager;
        services.application = application;
        // The graph calls this factory itself, so tray, trayConfiguration and trayPresentationMode
        // stay empty until it does. Keeping the pointer lets the test fire the hooks the graph
        // supplied.
        services.makeTrayManager = [this](const UtilityConfiguration& config, const UtilityTrayPresentation& presentation,
                                          UtilityTrayHooks hooks) {
            trayConfiguration = config;
            trayPresentationMode = presentation.mode();
            tray = std::make_shared<FakeTray>(log, std::move(hooks));
            return tray;
        };
        services.trayPresentation = UtilityTrayPresentation::customPanel({});
        services.clientService = clientService;
        services.startupConfigStore = makeStore();
        services.updateService = std::move(updateService);
        services.menuController = menuController;
        services.msgBox = msgBox;
        services.browser = browser;
        services.notificationCenter = centre;
        // Passed as plain pointers to fixture members, which the graph does not own.
        services.defaults = &defaults;
        services.random = &random;
        services.files = &LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared();
        // The launch client reads its machine number from this fact, so its requests carry
        // "SN-42".
        services.systemInfoProvider = [] { return UtilityHardwareInfo::Facts{{"serial_number", "SN-42"}}; };
        services.packageNameProvider = [] { return std::string("LQBatchRename_301_120"); };
        services.installedPackageNameProvider = [](const std::string&) { return std::optional<std::string>(); };
        // The runner is copied here; assigning another one to the fixture after build() does not
        // reach this graph.
        services.backgroundRunner = runner;
        // Reads the field at each call, so a test can withdraw or give consent after the graph is
        // built.
        services.usageDataConsent = [this] { return usageDataConsent; };
        graph = std::make_unique<UtilityServiceGraph>(configuration, runtime, updates, std::move(services), main, clock);
        // Drops the events logged during construction, so the first take() in a test starts with
        // what the test itself caused.
        log.take();
        return *graph;
    }

    // An update service of the configuration's edition whose hand-off, cancel hook and store
    // opener the test drives.
    std::shared_ptr<UtilityUpdateService> makeUpdateService() {
        // Uses the fixture's runner and main executor, as the graph does, so one drain of main
        // serves both.
        UtilityUpdateService::Hooks hooks;
        hooks.fetchClientUpdateSet = UtilityUpdateService::fetchingClientUpdateSet(
            [service = clientService](const UtilityUpdateRequestContext& context) { return service->fetchClientUpdateSet(context); });
        hooks.contentLengthFetcher = [](const UtilityURL&) { return std::optional<std::int64_t>(4096); };
        // Keeps the completion instead of calling it, which holds the hand-off open until
        // finishHandoff(). A further hand-off replaces the stored completion.
        hooks.appcastHandoff = [this](const UtilityDirectUpdateState& state, std::function<void(std::exception_ptr)> done) {
            handedOff.push_back(state.appcast.version);
            handoffDone = std::move(done);
        };
        hooks.directUpdateEventRelay = relay;
        // Counts the request and answers with the disposition set at that moment, so a test can
        // change it between calls.
        hooks.cancelDirectUpdate = [this] {
            ++cancelRequests;
            return cancelDisposition;
        };
        hooks.appStoreRouteOpener = [this](const AppStoreUpdateRoute& route, std::function<void()> done) {
            openedRoutes.push_back(route.url);
            // Taken while the route is being opened and before the completion is posted, so a test
            // can check the state in between.
            processStateWhileOpening = updates.processState();
            main.post(std::move(done));
        };
        UtilityUpdateService::Environment environment;
        environment.backgroundRunner = runner;
        return std::make_shared<UtilityUpdateService>(configuration, main, std::move(hooks), std::move(environment));
    }

    // Finishes the hand-off under way.
    void finishHandoff(std::exception_ptr error = nullptr) {
        // Emptied before the call, so a new hand-off started from within the completion keeps its
        // own callback, and finishing twice fails the assertion.
        auto done = std::exchange(handoffDone, {});
        ASSERT_TRUE(done) << "no hand-off under way";
        done(error);
        main.runAll();
    }

    UtilityConfiguration configuration;
    Runner runner;
    // The user's answer to sharing usage data (given unless a test withholds it).
    bool usageDataConsent = true;
    LQBatchRename::Fakes::FakeClock clock;
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    UtilityRuntimeState runtime;
    UtilityUpdateState updates;
    EventLog log;
    std::shared_ptr<FakeWindowManager> windowManager = std::make_shared<FakeWindowManager>(log);
    std::shared_ptr<FakeApplication> application = std::make_shared<FakeApplication>(log);
    std::shared_ptr<FakeTray> tray;
    std::optional<UtilityConfiguration> trayConfiguration;
    std::optional<UtilityTrayPresentationMode> trayPresentationMode;
    std::shared_ptr<FakeClientService> clientService = std::make_shared<FakeClientService>();
    std::shared_ptr<LQBatchRename::Infrastructure::InProcessNotificationBroadcaster> centre =
        std::make_shared<LQBatchRename::Infrastructure::InProcessNotificationBroadcaster>();
    // Declared after the broadcaster, so the observations are released before it.
    std::vector<LQBatchRename::Infrastructure::NotificationObservation> observations;
    std::vector<std::string> commands;
    std::shared_ptr<CountingMenuPresenter> presenter = std::make_shared<CountingMenuPresenter>();
    std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>(main);
    std::shared_ptr<ApplicationMenuController> menuController =
        std::make_shared<ApplicationMenuController>(main, presenter, browser);
    std::shared_ptr<RecordingMsgBox> msgBox = std::make_shared<RecordingMsgBox>();
    MemoryDefaults defaults;
    CountingRandom random;

    // The update service of makeUpdateService.
    std::shared_ptr<UtilityDirectUpdateEventRelay> relay = std::make_shared<UtilityDirectUpdateEventRelay>();
    std::vector<std::string> handedOff;
    std::function<void(std::exception_ptr)> handoffDone;
    UtilityDirectUpdateCancellationDisposition cancelDisposition = UtilityDirectUpdateCancellationDisposition::deferred;
    int cancelRequests = 0;
    std::vector<std::string> openedRoutes;
    std::optional<UtilityUpdateProcessState> processStateWhileOpening;

    std::unique_ptr<UtilityServiceGraph> graph;
};

} // namespace Utility::TestSupport
