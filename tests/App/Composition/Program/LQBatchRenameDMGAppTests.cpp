#include "App/Composition/Program/LQBatchRenameDMGApp.h"

#include "App/Composition/Program/LQBatchRenameDesktopServices.h"
#include "App/Shared/Composition/AppRuntimeCompositionV1.h"
#include "App/Shared/Host/LQBatchRenameMainContent.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/Scheduling/Clock.h"
#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Shell/UtilityAppCoordinator.h"
#include "UtilityPackage/Utility/App/ApplicationMenuController.h"
#include "UtilityPackage/UtilityViews/Windows/QtAlertPresenter.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include "UtilityPackage/Updater/ProcessUpdateApplicationLauncher.h"
#include "UtilityPackage/Updater/VersionedUpdateInstaller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace LQBatchRename {
namespace {

namespace fs = std::filesystem;

// The user's folders in a temporary place, the desktop services over a manual executor, and host
// hooks that record the order in which the entry reaches them.
struct EntryFixture {
    TestSupport::TemporaryFolder home;
    QApplication& application = Testing::qtTestApplication();
    std::shared_ptr<Fakes::FakeClock> clock = std::make_shared<Fakes::FakeClock>();
    std::shared_ptr<Fakes::ManualMainExecutor> main = std::make_shared<Fakes::ManualMainExecutor>(*clock);
    std::vector<std::string> steps;

    EntryFixture() {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const std::string folder = home / name;
            fs::create_directories(folder);
            ::setenv(name, (std::string(name) == "HOME" ? home.path() : folder).c_str(), 1);
        }
    }

    LQBatchRenameDMGAppHost host(Utility::UtilityConfiguration configuration) {
        LQBatchRenameDMGAppHost host;
        host.makeConfiguration = [this, configuration] {
            steps.push_back("configuration");
            return configuration;
        };
        host.trayMenuItems = [this](const Utility::UtilityConfiguration& given) {
            steps.push_back("trayMenuItems " + given.appIdentity.displayName);
            return std::vector<Utility::UtilityTrayMenuItem>{{"官方网站", {}}, {"在线客服", {}}};
        };
        host.makeComposition = [this](std::shared_ptr<Utility::UtilityAppCoordinator> coordinator) {
            steps.push_back(coordinator ? "composition with coordinator" : "composition without coordinator");
            return std::shared_ptr<AppRuntimeCompositionV1>();
        };
        host.configureDelegate = [this](Utility::UtilityConfiguration given,
                                        std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                        std::shared_ptr<AppRuntimeCompositionV1>) {
            steps.push_back("delegate " + given.appIdentity.displayName + (coordinator ? " with coordinator" : ""));
        };
        return host;
    }
};

TEST(LQBatchRenameDMGApp, BuildsInOrderAndHandsTheSameCoordinatorToCompositionAndDelegate) {
    EntryFixture fx;
    LQBatchRenameDesktopServices services(fx.main, fx.clock);
    std::shared_ptr<Utility::UtilityAppCoordinator> seenByDelegate;
    LQBatchRenameDMGAppHost host = fx.host(Utility::TestSupport::validDirectConfiguration());
    const auto record = host.configureDelegate;
    host.configureDelegate = [&](Utility::UtilityConfiguration configuration,
                                 std::shared_ptr<Utility::UtilityAppCoordinator> coordinator,
                                 std::shared_ptr<AppRuntimeCompositionV1> composition) {
        seenByDelegate = coordinator;
        record(std::move(configuration), std::move(coordinator), std::move(composition));
    };
    LQBatchRenameDMGApp app(std::move(host), services);

    EXPECT_EQ(fx.steps, (std::vector<std::string>{"configuration", "trayMenuItems LQBatchRename",
                                                  "composition with coordinator", "delegate LQBatchRename with coordinator"}));
    ASSERT_NE(app.coordinator(), nullptr);
    EXPECT_EQ(seenByDelegate, app.coordinator());
    EXPECT_EQ(app.configuration(), Utility::TestSupport::validDirectConfiguration());
    // The coordinator was built over the entry's services: its application menu is the desktop's.
    ASSERT_TRUE(services.menuController->configuration().has_value());
    EXPECT_EQ(*services.menuController->configuration(), Utility::TestSupport::validDirectConfiguration());
}

// Settings that cannot be read start over from their defaults: the user reads it once, shown on the
// main thread, with the place the old file was kept.
TEST(LQBatchRenameDesktopServices, TellsTheUserOnceWhereUnreadableSettingsWereKept) {
    EntryFixture fx;
    const std::string folder = std::string(fx.home / "XDG_CONFIG_HOME") + "/LQBatchRename";
    fs::create_directories(folder);
    std::ofstream(folder + "/defaults.json") << "{not json";
    LQBatchRenameDesktopServices services(fx.main, fx.clock);
    QMessageBox* const before = Utility::QtAlertPresenter::openAlert();

    std::thread([&] { EXPECT_FALSE(services.standardDefaults->value("a").has_value()); }).join();
    EXPECT_EQ(Utility::QtAlertPresenter::openAlert(), before) << "nothing is shown off the main thread";
    fx.main->runAll();
    QMessageBox* const notice = Utility::QtAlertPresenter::openAlert();
    ASSERT_NE(notice, nullptr);
    ASSERT_NE(notice, before);
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    const std::string shown = (notice->text() + "\n" + notice->informativeText()).toStdString();
    EXPECT_NE(shown.find(aside[0]), std::string::npos) << shown;
    EXPECT_EQ(shown.find("settings."), std::string::npos) << "no key reaches the user: " << shown;

    // Another unreadable file in the same run adds no second notice.
    std::ofstream(folder + "/defaults.json") << "[]";
    services.standardDefaults->setValue("b", BatchRenameCore::JSONValue(1));
    fx.main->runAll();
    EXPECT_EQ(Utility::QtAlertPresenter::openAlert(), notice);
    notice->close();
}

// The program's composition over its desktop services: the rule editor reads the same settings
// store as the rest of the program, so settings it finds unreadable first are set aside once and
// told once.
TEST(LQBatchRenameDesktopServices, SettingsTheRuleEditorFindsUnreadableFirstAreToldOnce) {
    EntryFixture fx;
    const std::string folder = std::string(fx.home / "XDG_CONFIG_HOME") + "/LQBatchRename";
    LQBatchRenameDesktopServices services(fx.main, fx.clock);
    AppRuntimeCompositionV1 composition(AppDistributionChannelV1::dmg, nullptr, services.compositionEnvironment());
    const LQBatchRenameMainContentInputs inputs = mainContentInputs(
        composition, fx.main, Utility::UtilityShellContext{},
        Utility::ShellBranding(std::nullopt, "批量助手", Utility::ColorSource::hex("#F7F7F8"), 0.96,
                               Utility::ColorSource::hex("#F7F7F8"), 0.96));
    fx.main->runAll();
    QMessageBox* const before = Utility::QtAlertPresenter::openAlert();
    fs::create_directories(folder);
    std::ofstream(folder + "/defaults.json") << "{torn";

    ASSERT_NE(inputs.ruleEditor.userDefaults, nullptr);
    EXPECT_FALSE(inputs.ruleEditor.userDefaults->value("a").has_value());
    // The rest of the program reads after it: the settings panel, the workbench, the consent.
    EXPECT_FALSE(composition.standardDefaults()->value("a").has_value());
    services.standardDefaults->setValue("b", BatchRenameCore::JSONValue(1));
    fx.main->runAll();

    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("defaults.json.corrupt-", 0) == 0) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    QMessageBox* const notice = Utility::QtAlertPresenter::openAlert();
    ASSERT_NE(notice, nullptr) << "the reset was not told";
    ASSERT_NE(notice, before);
    const std::string shown = (notice->text() + "\n" + notice->informativeText()).toStdString();
    EXPECT_NE(shown.find(aside[0]), std::string::npos) << shown;
    int shownNotices = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible()) ++shownNotices;
    }
    EXPECT_EQ(shownNotices, 1);
    notice->close();
}

// A configuration the coordinator rejects stops the start before the composition and the delegate.
TEST(LQBatchRenameDMGApp, ARejectedConfigurationStopsWithTheEntryMessageBeforeTheHostIsReached) {
    EntryFixture fx;
    LQBatchRenameDesktopServices services(fx.main, fx.clock);
    Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
    configuration.appIdentity.bundleIdentifier = "";
    LQBatchRenameDMGAppHost host = fx.host(configuration);
    std::vector<std::string> stops;
    host.stop = [&](const std::string& message) { stops.push_back(message); };

    EXPECT_THROW(LQBatchRenameDMGApp(std::move(host), services), std::runtime_error);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0], "LQBatchRename could not create DMG UtilityAppCoordinator: "
                        "Invalid UtilityConfiguration value at appIdentity.bundleIdentifier. "
                        "Provide a non-empty value for appIdentity.bundleIdentifier.");
    EXPECT_EQ(fx.steps, (std::vector<std::string>{"configuration", "trayMenuItems LQBatchRename"}));
}

// Without a stop of the host's own, the message goes to standard error and the process ends with 1.
TEST(LQBatchRenameDMGAppDeathTest, TheDefaultStopWritesTheMessageAndExitsWithOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            EntryFixture fx;
            LQBatchRenameDesktopServices services(fx.main, fx.clock);
            Utility::UtilityConfiguration configuration = Utility::TestSupport::validDirectConfiguration();
            configuration.appIdentity.displayName = " ";
            LQBatchRenameDMGAppHost host = fx.host(configuration);
            LQBatchRenameDMGApp app(std::move(host), services);
            std::fprintf(stderr, "the start went on\n");
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "LQBatchRename could not create DMG UtilityAppCoordinator: Invalid UtilityConfiguration value at "
        "appIdentity\\.displayName\\. Provide a non-empty value for appIdentity\\.displayName\\.\n");
}

// The installed layout: <root>/<version>/ folders and "current" naming one of them.
struct LQBatchRenameDMGAppInstallRoot {
    TestSupport::TemporaryFolder folder;
    fs::path root = fs::path(folder.path()) / "app";

    LQBatchRenameDMGAppInstallRoot() {
        for (const char* version : {"1.0.0", "1.1.0", "2.0.0"}) {
            fs::create_directories(root / version / "bin");
            std::ofstream(root / version / "bin" / "lqbatchrename") << "#!/bin/sh\n";
        }
        fs::create_directory_symlink("2.0.0", root / "current");
    }
};

TEST(RemoveSupersededVersions, OnlyTheInstalledCurrentVersionRemovesTheOthers) {
    {
        LQBatchRenameDMGAppInstallRoot install;
        EXPECT_TRUE(removeSupersededVersionsIfCurrent(install.root, "/usr/local/bin/LQBatchRename").empty())
            << "a program outside the install root removes nothing";
        EXPECT_TRUE(removeSupersededVersionsIfCurrent(install.root, install.root / "1.1.0" / "bin" / "lqbatchrename").empty())
            << "an older version that still runs removes nothing";
        EXPECT_TRUE(removeSupersededVersionsIfCurrent(install.root, install.root / "2.0.0-beta" / "bin").empty())
            << "a folder that only begins like the current one is not inside it";
        EXPECT_TRUE(fs::exists(install.root / "1.0.0") && fs::exists(install.root / "1.1.0"));
    }
    {
        LQBatchRenameDMGAppInstallRoot install;
        // Started through the link, as the launcher starts it.
        EXPECT_EQ(removeSupersededVersionsIfCurrent(install.root, install.root / "current" / "bin" / "lqbatchrename"),
                  (std::vector<std::string>{"1.0.0", "1.1.0"}));
        EXPECT_TRUE(fs::exists(install.root / "2.0.0" / "bin" / "lqbatchrename"));
        EXPECT_FALSE(fs::exists(install.root / "1.0.0"));
    }
    {
        // The newest other version that worked on this machine stays, to fall back to; an older one
        // that worked, and a newer one that worked and then failed, go.
        LQBatchRenameDMGAppInstallRoot install;
        const fs::path launcher = Utility::VersionedUpdateInstaller::builtLauncherRelativePath();
        for (const char* version : {"1.0.0", "1.1.0", "2.0.0"}) {
            fs::create_directories((install.root / version / launcher).parent_path());
            std::ofstream(install.root / version / launcher) << "#!/bin/sh\n";
            fs::permissions(install.root / version / launcher, fs::perms::owner_all, fs::perm_options::replace);
        }
        fs::create_directories((install.root / "1.2.0" / launcher).parent_path());
        std::ofstream(install.root / "1.2.0" / launcher) << "#!/bin/sh\n";
        fs::permissions(install.root / "1.2.0" / launcher, fs::perms::owner_all, fs::perm_options::replace);
        Utility::ProcessUpdateApplicationLauncher unused;
        Utility::VersionedUpdateInstaller installer({.installRoot = install.root, .limits = {}}, unused);
        for (const char* version : {"1.0.0", "1.1.0", "1.2.0", "2.0.0"}) installer.markWorked(version);
        installer.markFailedToStart("1.2.0");
        EXPECT_EQ(removeSupersededVersionsIfCurrent(install.root, install.root / "current" / launcher),
                  (std::vector<std::string>{"1.0.0", "1.2.0"}));
        EXPECT_TRUE(fs::exists(install.root / "1.1.0" / launcher));
        EXPECT_EQ(installer.newestWorkedVersion("2.0.0")->version, "1.1.0");
        EXPECT_FALSE(installer.hasWorked("1.0.0"));
    }
    {
        TestSupport::TemporaryFolder empty;
        EXPECT_TRUE(removeSupersededVersionsIfCurrent(fs::path(empty.path()) / "app", "/x").empty());
    }
}

} // namespace
} // namespace LQBatchRename
