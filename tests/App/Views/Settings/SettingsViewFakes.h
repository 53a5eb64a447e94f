/*
 * Gives tests a settings card whose stores, guide alerts and installer live in memory or in a
 * temporary folder. A test prepares the fakes first and then calls build(), which makes the view
 * model, puts the card over it and drains the main executor. The model reaches the fakes through
 * the shared pointers and lambdas set in dependencies(), so a test can keep changing the same
 * objects and read back what the model did. TearDown() drops the card before the model and removes
 * the folder last.
 */
#pragma once

// Fakes of the settings view model's ports and a fixture that builds the card over a real view
// model: settings in memory, the menu flag in an app-group suite under a private XDG_CONFIG_HOME.

#include "App/Settings/AppSettingsPersisting.h"
#include "App/Settings/AppSettingsViewModel.h"
#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "App/Views/Settings/AppSettingsView.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuContracts.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Infrastructure/FileAccess/WorkspaceDirectoryAuthorizationPersistence.h"
#include "Packages/Support/FileSystemCalling.h"
#include "support/ManualMainExecutor.h"
#include "support/QtTestApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <ftw.h>
#include <unistd.h>

namespace LQBatchRename::SettingsViewTesting {

// The port declares load and save const, so the stored snapshot and the counters are mutable.
class FakeSettingsStore final : public AppSettingsPersisting {
public:
    AppSettingsSnapshot load() const override {
        // Counted before the throw, so a failed load still shows up in the count.
        ++loads;
        if (failLoads) throw AppSettingsPersistenceError(AppSettingsPersistenceError::Case::decodingFailed);
        return stored;
    }
    void save(const AppSettingsSnapshot& settings) const override {
        // Throws before stored is touched: after a failed save the old settings and the saves
        // count are unchanged.
        if (failSaves) throw AppSettingsPersistenceError(AppSettingsPersistenceError::Case::encodingFailed);
        stored = settings;
        ++saves;
    }

    mutable AppSettingsSnapshot stored;
    mutable int loads = 0;
    mutable int saves = 0;
    bool failLoads = false;
    bool failSaves = false;
};

class FakeGrantStore final : public Infrastructure::WorkspaceDirectoryAuthorizationPersisting {
public:
    std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> load() override { return grants; }
    void upsert(const Infrastructure::WorkspacePersistedDirectoryAuthorization& grant) override { grants.push_back(grant); }
    void remove(const BatchRenameCore::UUID& id) override {
        // Recorded even when no grant matches, so a test sees each request and not just the
        // successful removals.
        removed.push_back(id);
        std::erase_if(grants, [&](const auto& grant) { return grant.id == id; });
    }

    // Puts a grant in place without going through upsert and returns a copy, which gives the test
    // the random id. The model reads the grants when it is made, so a grant added after build()
    // shows up only once the model reloads its list.
    Infrastructure::WorkspacePersistedDirectoryAuthorization add(std::string path) {
        Infrastructure::WorkspacePersistedDirectoryAuthorization grant{BatchRenameCore::UUID::random(), std::move(path), "b"};
        grants.push_back(grant);
        return grant;
    }

    std::vector<Infrastructure::WorkspacePersistedDirectoryAuthorization> grants;
    std::vector<BatchRenameCore::UUID> removed;
};

// Keeps every alert with its completion; the test answers.
class RecordingGuidePresenter final : public FinderExtensionGuidePresenting {
public:
    void present(const FinderExtensionGuideAlert& alert, std::function<void(bool)> completion) override {
        alerts.push_back(alert);
        pending.push_back(std::move(completion));
    }
    // Answers the oldest open alert. The completion leaves the queue before it runs, so it may
    // present another alert without disturbing the one being answered; alerts keeps the full
    // record.
    void answer(bool accepted) {
        ASSERT_FALSE(pending.empty());
        auto completion = std::move(pending.front());
        pending.erase(pending.begin());
        completion(accepted);
    }

    std::vector<FinderExtensionGuideAlert> alerts;
    std::vector<std::function<void(bool)>> pending;
};

// Completes synchronously, inside the call, with a default outcome. Installing flips
// isInstalled(), which dependencies() also uses as the extension check, while sync is merely
// counted.
class FakeIntegrationInstaller final : public FinderIntegrationInstalling {
public:
    bool isInstalled() override { return installed; }
    void install(std::function<void(FinderIntegrationOutcome)> completion) override {
        ++installs;
        installed = true;
        if (completion) completion(FinderIntegrationOutcome{});
    }
    void sync(std::function<void(FinderIntegrationOutcome)> completion) override {
        ++syncs;
        if (completion) completion(FinderIntegrationOutcome{});
    }
    int syncs = 0;
    bool installed = false;
    int installs = 0;
};

// Used both by suite() and by the model's appGroupIdentifier; the two must agree for test and
// model to mean the same suite.
inline constexpr const char* kAppGroup = "lqbatchrename-settings-view-tests";

// A private configuration folder for the app-group suite, removed afterwards; HOME is left alone.
class SettingsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        // A writable array, because mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/lq-settings-view-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        // Left empty when the variable was not set, so that TearDown() can tell "unset it" from
        // "restore an empty value".
        if (const char* previous = std::getenv("XDG_CONFIG_HOME")) m_previousConfigHome = previous;
        ::setenv("XDG_CONFIG_HOME", m_folder.c_str(), 1);
    }
    // The view goes first because it was built over the model, and both go before the environment
    // changes back. FTW_DEPTH visits children before their folder, since remove() fails on a
    // folder that still has entries; FTW_PHYS keeps the walk from following symbolic links out of
    // the folder.
    void TearDown() override {
        view.reset();
        viewModel.reset();
        if (m_previousConfigHome) {
            ::setenv("XDG_CONFIG_HOME", m_previousConfigHome->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        ::nftw(m_folder.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
               FTW_DEPTH | FTW_PHYS);
    }

    // Makes a new store object on each call, so test and model share the flag through the file and
    // not through a common object.
    std::shared_ptr<Infrastructure::KeyValueStoring> suite() const {
        return std::make_shared<Infrastructure::UserDefaultsFileStore>(
            Infrastructure::UserDefaultsFileStore::suitePath(kAppGroup), Infrastructure::LinuxFileSystemCalls::shared());
    }
    // The flag as the file-manager helper (or another copy of the application) would write it.
    void storeMenuFlag(bool enabled) {
        // The stored key says "hidden", hence the negation: enabled true is written as false.
        suite()->setValue(LQBatchRenameFinderMenuVisibility::hiddenKey, BatchRenameCore::JSONValue(!enabled));
    }
    // Returns the raw hidden value, not the enabled one. Empty means absent or not a boolean,
    // which lets a test tell "never written" from "written as false".
    std::optional<bool> storedMenuHidden() const {
        const auto value = suite()->value(LQBatchRenameFinderMenuVisibility::hiddenKey);
        if (!value || !value->isBoolean()) return std::nullopt;
        return value->asBoolean();
    }

    // The lambdas capture the fixture, so the model must not outlive it. No revoke function is
    // set, so removals go through the grant store.
    AppSettingsViewModelDependencies dependencies(bool withGrants) {
        AppSettingsViewModelDependencies d;
        d.executor = executor;
        d.store = store;
        // Without the store the model has an empty directory list and reports removals as failed.
        if (withGrants) d.directoryAuthorizationStore = grants;
        d.isFinderExtensionEnabled = [this] { return installer->isInstalled(); };
        d.standardDefaults = std::make_shared<Infrastructure::UserDefaultsFileStore>(m_folder + "/standard.json", Infrastructure::LinuxFileSystemCalls::shared());
        d.openAppGroupSuite = [this] { return suite(); };
        d.appGroupIdentifier = kAppGroup;
        d.guidePresenter = guide;
        d.integrationInstaller = installer;
        d.productName = "批量重命名";
        return d;
    }

    // Builds the card over a real view model, shown as the main window content shows it.
    void build(bool withGrants) {
        // Settings, grants and the menu flag are read here, so a test sets them up before calling
        // build().
        viewModel = AppSettingsViewModel::make(dependencies(withGrants));
        view = std::make_unique<AppSettingsView>(viewModel, [this] { ++dismissals; });
        view->show();
        executor->runAll();
    }

    std::shared_ptr<Fakes::ManualMainExecutor> executor = std::make_shared<Fakes::ManualMainExecutor>();
    std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>();
    std::shared_ptr<FakeGrantStore> grants = std::make_shared<FakeGrantStore>();
    std::shared_ptr<RecordingGuidePresenter> guide = std::make_shared<RecordingGuidePresenter>();
    std::shared_ptr<FakeIntegrationInstaller> installer = std::make_shared<FakeIntegrationInstaller>();
    std::shared_ptr<AppSettingsViewModel> viewModel;
    std::unique_ptr<AppSettingsView> view;
    int dismissals = 0;

private:
    std::string m_folder;
    std::optional<std::string> m_previousConfigHome;
};

} // namespace LQBatchRename::SettingsViewTesting
