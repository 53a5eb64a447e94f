/*
 * Assembles a coordinator whose surroundings a test can steer and inspect. The fixture's
 * constructor subscribes to the shell commands and registers the home window; a test then adjusts
 * the configuration or the fakes and calls build(), which passes them on through environment().
 * From there the coordinator's effects come back as log entries, recorded commands and the state
 * of the fakes, while work posted to the main executor waits until the test runs it. The
 * coordinator and several fakes refer to members of the fixture, so the order in which those are
 * declared matters.
 */
#pragma once

// One coordinator over fakes: the real service graph, window manager, launch client and update
// service; the desktop's windows, alerts, application and status area, the client service, the
// menu chrome and the browser faked; the start-up store in a temporary folder; a manual main
// executor the test drains. The windows, the application and the status area write one event log.

#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphFakes.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/Utility/Startup/StartupConfigStore.h"
#include "UtilityPackage/Utility/Storage/StorageFileURL.h"
#include "UtilityPackage/Utility/Tray/UtilityStatusBar.h"
#include "UtilityPackage/Utility/Windows/WindowsFakes.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Utility::TestSupport {

// A status icon that logs when it is made and removed; `onRemoved` runs as it goes.
class FakeStatusItem final : public UtilityStatusItem {
public:
    FakeStatusItem(WindowEventLog& log, std::function<void()> onRemoved) : m_log(log), m_onRemoved(std::move(onRemoved)) {
        m_log.add("statusItem.made");
    }
    ~FakeStatusItem() override {
        m_log.add("statusItem.removed");
        // The removal is logged first, so whatever the callback logs comes after it.
        if (m_onRemoved) m_onRemoved();
    }

    bool hasButton() const override { return true; }
    void setIdentifier(const std::string&) override {}
    UtilityStatusBarAppearance appearance() const override { return UtilityStatusBarAppearance::light; }
    bool setImage(const ImageSource&, UtilityStatusBarAppearance, double) override { return true; }
    // The callback is dropped and the token is empty, so a test cannot simulate an appearance
    // change through this item.
    UtilityObservationToken observeAppearance(std::function<void()>) override { return {}; }
    void setMenu(std::optional<TrayMenu>) override {}
    void setClickHandler(std::function<void(UtilityStatusItemClick)>) override {}
    std::unique_ptr<UtilityStatusPanel> makePanel(UtilitySize) override { return nullptr; }

private:
    // Held by reference: the log has to outlive the item, whose destructor still writes to it.
    WindowEventLog& m_log;
    std::function<void()> m_onRemoved;
};

class FakeStatusBar final : public UtilityStatusBar {
public:
    explicit FakeStatusBar(WindowEventLog& log) : m_log(log) {}
    std::function<void()> onItemRemoved;
    std::unique_ptr<UtilityStatusItem> makeStatusItem() override {
        // The item looks up onItemRemoved when it goes, not when it is made, so a test may set or
        // change the callback while the icon exists. In return, the bar must outlive its items.
        return std::make_unique<FakeStatusItem>(m_log, [this] {
            if (onItemRemoved) onItemRemoved();
        });
    }
    bool isAvailable() const override { return available; }
    // Can be switched while an icon exists; making an item does not check it.
    bool available = true;

private:
    WindowEventLog& m_log;
};

// The desktop request being answered; none by default.
class FakeApplicationEvents final : public UtilityApplicationEventReading {
public:
    std::optional<UtilityApplicationEvent> event;
    std::map<std::int32_t, std::string> bundleIdentifiers;

    std::optional<UtilityApplicationEvent> currentEvent() const override { return event; }
    std::optional<std::string> bundleIdentifierOfProcess(std::int32_t processID) const override {
        // Uses find because the method is const; an unknown process gives nullopt rather than an
        // empty identifier.
        const auto found = bundleIdentifiers.find(processID);
        if (found == bundleIdentifiers.end()) return std::nullopt;
        return found->second;
    }
};

// Must stay at the address where it was constructed: the observers capture its this pointer, and
// several fakes hold references to its log or executor.
struct CoordinatorFixture {
    // Within the body, the name configuration means the parameter, which has already been moved
    // from; code added there must use this->configuration.
    explicit CoordinatorFixture(UtilityConfiguration configuration = validDirectConfiguration())
        : configuration(std::move(configuration)) {
        clientService->doLoadInfo.olVersion = "1.0.0";
        for (std::string_view name : {utilityOpenAboutCommand, utilityOpenFeedbackCommand, utilityOpenContactCommand,
                                      utilityOpenUpdatePromptCommand, utilityExitApplicationCommand}) {
            // The lambda keeps only a view of the name, so the command constants must outlive the
            // observations. The command is recorded before onCommand runs, so a handler finds its
            // own command last in the list.
            observations.emplace_back(centre, std::string(name), [this, name] {
                commands.emplace_back(name);
                if (onCommand) onCommand(name);
            });
        }
        windows->applicationWindows.push_back(home);
    }

    // The executor, clock, defaults and random source go in as raw pointers to fixture members, so
    // nothing built from this environment may outlive the fixture.
    UtilityAppCoordinatorEnvironment environment() {
        UtilityAppCoordinatorEnvironment environment;
        environment.mainExecutor = &main;
        environment.clock = &clock;
        environment.windows = windows;
        environment.alerts = alerts;
        environment.application = application;
        environment.statusBar = statusBar;
        environment.applicationEvents = applicationEvents;
        environment.clientService = clientService;
        environment.menuController = menuController;
        environment.msgBox = msgBox;
        environment.browser = browser;
        environment.notificationCenter = centre;
        environment.defaults = &defaults;
        environment.random = &random;
        environment.files = &LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared();
        const UtilityStorageConfiguration storage(configuration.storage, configuration.distribution.mode);
        const std::string root = StorageFileURL::directoryURL(tmp / "");
        // Each call makes a new store object over the same temporary folder. The unset third
        // location has no folder; the other three share one root.
        environment.startupConfigStore = std::make_shared<StartupConfigStore>(
            storage, UtilityStoragePathProvider{root, root, std::nullopt, root}, LQBatchRename::Infrastructure::LinuxFileSystemCalls::shared());
        environment.systemInfoProvider = [] { return UtilityHardwareInfo::Facts{{"serial_number", "SN-42"}}; };
        environment.packageNameProvider = [] { return std::string("LQBatchRename_301_120"); };
        environment.installedPackageNameProvider = [](const std::string&) { return std::optional<std::string>(); };
        // Background work runs at once on the calling thread and is done when the runner returns,
        // so only what is posted to the main executor remains to be drained.
        environment.backgroundRunner = [](std::function<void()> work) { work(); };
        environment.usageDataConsent = [] { return true; };
        return environment;
    }

    UtilityAppCoordinator& build() {
        // On a second call the new coordinator is constructed before the old one is destroyed, so
        // both exist for a moment, and anything the new constructor logs precedes the old one's
        // removal entries.
        coordinator = std::make_unique<UtilityAppCoordinator>(configuration, environment());
        return *coordinator;
    }

    UtilityConfiguration configuration;
    LQBatchRename::Fakes::FakeClock clock;
    // Needs the clock, so it must stay below it: members are initialised in declaration order.
    LQBatchRename::Fakes::ManualMainExecutor main{clock};
    LQBatchRename::TestSupport::TemporaryFolder tmp;
    // Comes before the windows, alerts, application and status bar because each of those is
    // constructed with a reference to it.
    WindowEventLog log;
    std::shared_ptr<FakeShellWindow> home = std::make_shared<FakeShellWindow>(log, "home");
    std::shared_ptr<FakeWindowProvider> windows = std::make_shared<FakeWindowProvider>(log);
    std::shared_ptr<FakeAlerts> alerts = std::make_shared<FakeAlerts>(log);
    std::shared_ptr<FakeApplicationControl> application = std::make_shared<FakeApplicationControl>(log);
    std::shared_ptr<FakeStatusBar> statusBar = std::make_shared<FakeStatusBar>(log);
    std::shared_ptr<FakeApplicationEvents> applicationEvents = std::make_shared<FakeApplicationEvents>();
    std::shared_ptr<FakeClientService> clientService = std::make_shared<FakeClientService>();
    std::shared_ptr<LQBatchRename::Infrastructure::InProcessNotificationBroadcaster> centre =
        std::make_shared<LQBatchRename::Infrastructure::InProcessNotificationBroadcaster>();
    std::vector<LQBatchRename::Infrastructure::NotificationObservation> observations;
    // The shell commands delivered, in order; `onCommand` answers them as the root shell view would.
    std::vector<std::string> commands;
    std::function<void(std::string_view)> onCommand;
    std::shared_ptr<CountingMenuPresenter> presenter = std::make_shared<CountingMenuPresenter>();
    std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>(main);
    // Built from the executor, presenter and browser, which therefore have to be declared above
    // it.
    std::shared_ptr<ApplicationMenuController> menuController =
        std::make_shared<ApplicationMenuController>(main, presenter, browser);
    std::shared_ptr<RecordingMsgBox> msgBox = std::make_shared<RecordingMsgBox>();
    MemoryDefaults defaults;
    CountingRandom random;

    // Last, so that it is destroyed first: while it shuts down, the clock, executor, log and fakes
    // it was given are still alive.
    std::unique_ptr<UtilityAppCoordinator> coordinator;
};

} // namespace Utility::TestSupport
