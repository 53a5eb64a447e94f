/*
 * Drives the settings view model from start to saving, cancelling and removal of folder grants,
 * with its collaborators replaced by in-memory stores and fakes. Settings live in the `standard`
 * store, while the menu flag lives in `suite` and is stored inverted, as "hidden". The model keeps
 * a saved side and a draft, and most tests check which of the two a step moves. Guide and
 * installer keep their completions, and main-executor work waits for runAll(), so a test decides
 * when each asynchronous step finishes. The last test uses a real suite file and its watcher
 * thread instead.
 */
#include "App/Settings/AppSettingsViewModel.h"

#include "App/Settings/LQBatchRenameFinderExtensionEnableGuide.h"
#include "App/Settings/UserDefaultsAppSettingsStore.h"
#include "FileManagerIntegration/MenuContracts/LQBatchRenameFinderMenuVisibilityObserver.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "Infrastructure/FileAccess/UserDefaultsFileStore.h"
#include "Packages/Support/FileSystemCalling.h"
#include "Packages/Support/NotificationBroadcasting.h"
#include "Resources/Localization/AppLocalization.h"
#include "support/ManualMainExecutor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using BatchRenameCore::UUID;
using Infrastructure::WorkspacePersistedDirectoryAuthorization;
using Infrastructure::Testing::FakeDirectoryAuthorizationStore;
using Infrastructure::Testing::InMemoryKeyValueStore;

// The keys are spelled out here, so a key changed in the application breaks these tests instead of
// silently orphaning stored values. kHiddenKey belongs to the suite; the settings, the parameters
// and the guide mark are in the standard store.
constexpr std::string_view kSettingsKey = "lqbatchrename.settings.v1";
constexpr std::string_view kHiddenKey = "finder-menu-hidden";
constexpr std::string_view kParametersKey = "lqbatchrename.workbench-parameters.v1";
constexpr std::string_view kParametersChanged = "lqbatchrename.remember-parameters.did-change";
constexpr std::string_view kGuidePresentedKey = "finder-extension-enable-guide-presented.direct.v1";
const std::string kSavedText = AppLocalization::text(AppLocalizationKey::settingsSaved);
const std::string kSaveFailedText = AppLocalization::text(AppLocalizationKey::settingsSaveFailed);

// The cross-process notifier: the test fires it as a change of the suite file would.
class FakeMenuVisibilityObserver final : public FinderMenuVisibilityObserving {
public:
    bool start(Observer observer) override {
        // Keeps one callback, so a second start would replace the first.
        m_observer = std::move(observer);
        return true;
    }
    void stop() override {
        m_observer = nullptr;
        ++stops;
    }
    // Calls the observer directly on the test's thread, and does nothing before start() or after
    // stop().
    void fire() const {
        if (m_observer) m_observer();
    }
    // Returns a copy, which stays callable after stop() has cleared the fake's own; that is how a
    // test imitates a delivery that was already under way.
    Observer current() const { return m_observer; }
    int stops = 0;

private:
    Observer m_observer;
};

// Never answers by itself. The alert and the completion of one presentation have the same index,
// and the user's choice is made by calling that completion with true or false.
class FakeGuidePresenter final : public FinderExtensionGuidePresenting {
public:
    void present(const FinderExtensionGuideAlert& alert, std::function<void(bool)> completion) override {
        alerts.push_back(alert);
        completions.push_back(std::move(completion));
    }
    std::vector<FinderExtensionGuideAlert> alerts;
    std::vector<std::function<void(bool)>> completions;
};

// Requests are only collected; neither install() nor sync() changes `installed`. A test that needs
// the flag to follow an install sets it itself before it calls the completion.
class FakeIntegrationInstaller final : public FinderIntegrationInstalling {
public:
    bool isInstalled() override { return installed; }
    void install(std::function<void(FinderIntegrationOutcome)> completion) override {
        completions.push_back(std::move(completion));
    }
    void sync(std::function<void(FinderIntegrationOutcome)> completion) override {
        syncs.push_back(std::move(completion));
    }
    bool installed = false;
    std::vector<std::function<void(FinderIntegrationOutcome)>> completions;
    std::vector<std::function<void(FinderIntegrationOutcome)>> syncs;
};

// Two of its callbacks capture `this`, so a harness must stay where it is and outlive the models
// made from it. The tests therefore declare it before the model, which is then destroyed first.
struct Harness {
    std::shared_ptr<Fakes::ManualMainExecutor> executor = std::make_shared<Fakes::ManualMainExecutor>();
    std::shared_ptr<InMemoryKeyValueStore> standard = std::make_shared<InMemoryKeyValueStore>();
    std::shared_ptr<InMemoryKeyValueStore> suite = std::make_shared<InMemoryKeyValueStore>();
    // Asked at every opening, not just at the start, so a test can make the suite unavailable
    // after the model was created.
    bool suiteOpens = true;
    std::shared_ptr<FakeDirectoryAuthorizationStore> grants = std::make_shared<FakeDirectoryAuthorizationStore>();
    std::shared_ptr<FakeMenuVisibilityObserver> observer = std::make_shared<FakeMenuVisibilityObserver>();
    std::shared_ptr<Infrastructure::InProcessNotificationBroadcaster> notifications =
        std::make_shared<Infrastructure::InProcessNotificationBroadcaster>();
    std::shared_ptr<FakeGuidePresenter> guide = std::make_shared<FakeGuidePresenter>();
    std::shared_ptr<FakeIntegrationInstaller> installer = std::make_shared<FakeIntegrationInstaller>();
    int parameterNotifications = 0;
    // Has to come after `notifications` and the counter, since it uses both and members are
    // initialized in declaration order.
    Infrastructure::NotificationObservation parameterObservation{notifications, std::string(kParametersChanged),
                                                                 [this] { ++parameterNotifications; }};

    // A new store over the same values, so a test reads what was really written and not what the
    // model remembers.
    UserDefaultsAppSettingsStore settingsStore() const { return UserDefaultsAppSettingsStore(standard); }

    AppSettingsViewModelDependencies dependencies() {
        AppSettingsViewModelDependencies d;
        d.executor = executor;
        d.store = std::make_shared<UserDefaultsAppSettingsStore>(standard);
        d.directoryAuthorizationStore = grants;
        d.isFinderExtensionEnabled = [installer = installer] { return installer->isInstalled(); };
        d.standardDefaults = standard;
        // A null result stands for a suite that cannot be opened.
        d.openAppGroupSuite = [this]() -> std::shared_ptr<Infrastructure::KeyValueStoring> {
            return suiteOpens ? suite : nullptr;
        };
        d.appGroupIdentifier = "com.qm.lqbatchrename.finder";
        d.finderMenuVisibilityObserver = observer;
        d.notifications = notifications;
        d.guidePresenter = guide;
        d.integrationInstaller = installer;
        d.productName = "LQBatchRename";
        return d;
    }
    std::shared_ptr<AppSettingsViewModel> make() { return AppSettingsViewModel::make(dependencies()); }
    // Three answers matter here: true, false, and nothing when the flag was never written or is
    // not a boolean. Tests use the last to show that a step wrote nothing.
    std::optional<bool> storedHidden() const {
        const auto value = suite->value(kHiddenKey);
        if (!value || !value->isBoolean()) return std::nullopt;
        return value->asBoolean();
    }
};

// Each grant gets a fresh ID, so two grants for the same path would still be different entries.
WorkspacePersistedDirectoryAuthorization grant(std::string path) {
    return WorkspacePersistedDirectoryAuthorization{UUID::random(), std::move(path), "bookmark"};
}

// Keeps the model's order, so the comparisons also check the sorting.
std::vector<std::string> paths(const AppSettingsViewModel& model) {
    std::vector<std::string> result;
    for (const auto& authorization : model.authorizedDirectories()) result.push_back(authorization.directoryPath);
    return result;
}

// MARK: - Start

TEST(AppSettingsViewModel, StartsFromTheStoredSettingsTheMenuFlagAndTheGrantsInFileManagerOrder) {
    Harness h;
    auto stored = AppSettingsSnapshot::defaults();
    stored.theme = DesignThemePreference::dark;
    h.settingsStore().save(stored);
    // Hidden false means that the menu is shown, so a ticked box corresponds to a stored false
    // throughout these tests.
    h.suite->setValue(kHiddenKey, JSONValue(false));
    // Added out of order on purpose. The expected order 1, 9, 10 ignores case and compares numbers
    // by value; a plain byte comparison would put "Folder 10" before "folder 9".
    for (const char* path : {"/p/Folder 10", "/p/folder 9", "/p/Folder 1"}) h.grants->upsert(grant(path));
    EXPECT_FALSE(h.make()->draftFinderMenuEnabled()) << "the flag alone installs nothing: the box stays empty";
    h.installer->installed = true;

    // The stores are the same as for the model above; only `installed` differs, which shows that
    // the box needs both the flag and the installation.
    const auto model = h.make();

    EXPECT_EQ(model->saved(), stored);
    EXPECT_EQ(model->draft(), stored);
    EXPECT_TRUE(model->savedFinderMenuEnabled());
    EXPECT_TRUE(model->draftFinderMenuEnabled());
    EXPECT_FALSE(model->isPresented());
    EXPECT_EQ(model->state(), DesignComponentState::default_);
    EXPECT_EQ(model->statusMessage(), std::nullopt);
    EXPECT_EQ(paths(*model), (std::vector<std::string>{"/p/Folder 1", "/p/folder 9", "/p/Folder 10"}));
    EXPECT_TRUE(model->showsDirectoryAuthorizationManagement());
}

TEST(AppSettingsViewModel, WhatCannotBeReadAtStartIsReplacedWithoutAMessage) {
    Harness h;
    // A record with a theme and nothing else. The model is expected to start from the complete
    // defaults, not from a mixture of the two.
    h.standard->setValue(kSettingsKey, JSONValue(JSONObject{{"theme", "dark"}}));
    h.suiteOpens = false;
    h.grants->failLoad = true;

    auto d = h.dependencies();
    const auto model = AppSettingsViewModel::make(d);

    EXPECT_EQ(model->saved(), AppSettingsSnapshot::defaults());
    EXPECT_FALSE(model->savedFinderMenuEnabled()) << "a suite that cannot be opened reads as hidden";
    EXPECT_TRUE(model->authorizedDirectories().empty());
    EXPECT_EQ(model->statusMessage(), std::nullopt);

    // Without a grant store there is nothing to manage, so the section is not offered.
    d.directoryAuthorizationStore = nullptr;
    EXPECT_FALSE(AppSettingsViewModel::make(d)->showsDirectoryAuthorizationManagement());
}

// MARK: - Saving

TEST(AppSettingsViewModel, SavingStoresTheDraftPublishesTheMenuFlagAndReports) {
    Harness h;
    h.installer->installed = true;
    auto model = h.make();
    std::vector<AppSettingsPublishedProperty> changes;
    const auto token = model->observe([&](AppSettingsPublishedProperty p) { changes.push_back(p); });

    auto draft = model->draft();
    draft.pressEnterToRename = true;
    model->setDraft(draft);
    // The integration counts as installed, so the tick lands in the draft at once and no guide
    // appears.
    model->requestFinderMenuEnabled(true);
    EXPECT_TRUE(model->hasUnsavedChanges());
    // Nothing at all is stored yet, which is more than the flag still reading hidden.
    EXPECT_EQ(h.storedHidden(), std::nullopt) << "edits stay in the draft";

    EXPECT_TRUE(model->save());
    ASSERT_EQ(h.installer->syncs.size(), 1u);
    // The sync was only requested by save(); the success state checked below appears once this
    // completion reports it.
    h.installer->syncs[0](FinderIntegrationOutcome{});

    EXPECT_TRUE(h.settingsStore().load().pressEnterToRename);
    EXPECT_EQ(h.storedHidden(), false);
    EXPECT_EQ(model->saved(), model->draft());
    EXPECT_TRUE(model->savedFinderMenuEnabled());
    EXPECT_FALSE(model->hasUnsavedChanges());
    EXPECT_EQ(model->state(), DesignComponentState::success);
    EXPECT_EQ(model->statusMessage(), kSavedText);
    EXPECT_TRUE(h.guide->alerts.empty());
    // The first two entries come from the edits, the next six from save(), and the last two from
    // the sync: loading, then success. The status message is published once, because the sync's
    // success leaves the text as it was.
    EXPECT_EQ(changes, (std::vector<AppSettingsPublishedProperty>{
                           AppSettingsPublishedProperty::draft, AppSettingsPublishedProperty::draftFinderMenuEnabled,
                           AppSettingsPublishedProperty::state,
                           // the workspace's output-folder choices go with the draft
                           AppSettingsPublishedProperty::draft, AppSettingsPublishedProperty::saved,
                           AppSettingsPublishedProperty::savedFinderMenuEnabled, AppSettingsPublishedProperty::state,
                           AppSettingsPublishedProperty::statusMessage,
                           // the static menus follow the stored flag, then the outcome
                           AppSettingsPublishedProperty::state, AppSettingsPublishedProperty::state}));

    // Switching the menu off again stores it hidden.
    model->requestFinderMenuEnabled(false);
    EXPECT_TRUE(model->save());
    // This second sync is never completed: the flag is written before the static menus follow, so
    // it can be checked straight after save().
    EXPECT_EQ(h.storedHidden(), true);
}

TEST(AppSettingsViewModel, SavingKeepsTheOutputFolderChoicesTheWorkspaceStoredLast) {
    Harness h;
    auto model = h.make();
    // Writes to the store behind the model's back, as the workspace does while the settings are
    // open. The model's draft still has the old output-folder choices from here on.
    auto workspace = h.settingsStore().load();
    workspace.setExtractionCreatesOutputFolder(true);
    h.settingsStore().save(workspace);

    auto draft = model->draft();
    draft.theme = DesignThemePreference::light;
    model->setDraft(draft);
    ASSERT_TRUE(model->save());

    const auto stored = h.settingsStore().load();
    // The extraction choice comes from the store and the theme from the draft. Saving the draft as
    // it stood would have reset the choice to false.
    EXPECT_TRUE(stored.extractionCreatesOutputFolder());
    EXPECT_FALSE(stored.creationCreatesOutputFolder());
    EXPECT_EQ(stored.theme, DesignThemePreference::light);
    // The saved side has to be the merged record that was written, or the next comparison with the
    // draft would start from stale choices.
    EXPECT_EQ(model->saved(), stored);
}

TEST(AppSettingsViewModel, AFailedSaveReportsAndChangesNothingElse) {
    Harness h;
    // The values set up here make unwanted writes visible: publishing the tick would turn the flag
    // to false, and dropping the remembered parameters would remove the empty record.
    h.suite->setValue(kHiddenKey, JSONValue(true));
    h.standard->setValue(kParametersKey, JSONValue(JSONObject{}));
    h.installer->installed = true;
    auto model = h.make();
    auto draft = model->draft();
    draft.pressEnterToRename = true;
    model->setDraft(draft);
    model->requestFinderMenuEnabled(true);

    // Switched on only now, because the set-up above needs working writes to the same store.
    h.standard->failWrites(true);
    EXPECT_FALSE(model->save());

    EXPECT_EQ(model->state(), DesignComponentState::error);
    EXPECT_EQ(model->statusMessage(), kSaveFailedText);
    EXPECT_EQ(model->saved(), AppSettingsSnapshot::defaults());
    EXPECT_FALSE(model->savedFinderMenuEnabled());
    EXPECT_TRUE(model->draft().pressEnterToRename) << "the edits stay for the next try";
    // The settings are written before anything else, so their failure must stop the steps after
    // it: the menu flag, the removal of the parameters and their notification.
    EXPECT_EQ(h.storedHidden(), true);
    EXPECT_TRUE(h.standard->value(kParametersKey).has_value());
    EXPECT_EQ(h.parameterNotifications, 0);
}

TEST(AppSettingsViewModel, AnUndecodableStoredRecordNoLongerFailsEverySave) {
    Harness h;
    auto model = h.make();
    // A string stands where a boolean belongs, so the record cannot be decoded. It is stored after
    // the model was made, so the save is what meets it, when it looks up the latest output-folder
    // choices.
    const JSONValue broken(JSONObject{{"pressEnterToRename", "yes"}});
    h.standard->setValue(kSettingsKey, broken);

    auto draft = model->draft();
    draft.motion = DesignMotionPreference::reduced;
    model->setDraft(draft);

    EXPECT_TRUE(model->save());
    EXPECT_EQ(h.settingsStore().load().motion, DesignMotionPreference::reduced);
    // The unreadable record is neither an obstacle nor lost: the save moves it unchanged to the
    // set-aside key and writes the new one in its place.
    EXPECT_EQ(h.standard->value(UserDefaultsAppSettingsStore::setAsideKey), broken);
}

TEST(AppSettingsViewModel, RememberingDecidesBetweenTheParametersNotificationAndTheirRemoval) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        Harness h;
        // Present in both runs, so that its removal in the second one can be seen.
        h.standard->setValue(kParametersKey, JSONValue(JSONObject{}));
        auto model = h.make();
        auto draft = model->draft();
        draft.rememberSettingParameters = remember;
        model->setDraft(draft);

        ASSERT_TRUE(model->save());
        // Checked without running the executor: the notification is delivered before save()
        // returns.
        EXPECT_EQ(h.parameterNotifications, remember ? 1 : 0);
        EXPECT_EQ(h.standard->value(kParametersKey).has_value(), remember);

        // Also when nothing changed.
        ASSERT_TRUE(model->save());
        // A save without edits is not skipped. With remembering on the count goes from 1 to 2;
        // with it off it stays at 0.
        EXPECT_EQ(h.parameterNotifications, remember ? 2 : 0);
    }
}

TEST(AppSettingsViewModel, ASuiteThatCannotBeOpenedLeavesTheFlagAndTheSaveStands) {
    Harness h;
    h.installer->installed = true;
    auto model = h.make();
    model->requestFinderMenuEnabled(true);
    // The suite is still available when the model starts and closes just before the save, so only
    // the writing of the flag is affected.
    h.suiteOpens = false;

    EXPECT_TRUE(model->save());
    h.installer->syncs.at(0)(FinderIntegrationOutcome{});
    EXPECT_EQ(h.storedHidden(), std::nullopt);
    EXPECT_EQ(model->state(), DesignComponentState::success);
    // The model takes the tick over as saved although the flag could not be written; the settings
    // themselves did reach the standard store.
    EXPECT_TRUE(model->savedFinderMenuEnabled());
}

// MARK: - The menu flag

TEST(AppSettingsViewModel, AnyChangeOfTheSuiteReadsTheFlagAgainAndDropsAnUnsavedTick) {
    Harness h;
    h.installer->installed = true;
    auto model = h.make();
    model->requestFinderMenuEnabled(true);

    // The stored flag now says hidden while the draft has an unsaved tick, so reading it again has
    // to clear the box.
    h.suite->setValue(kHiddenKey, JSONValue(true));
    h.observer->fire();
    EXPECT_TRUE(model->draftFinderMenuEnabled()) << "read on the main executor, not on the notifier's thread";
    // The notifier's callback only queued the reading; it happens here. Reading directly would
    // touch the model from whichever thread the notifier uses.
    h.executor->runAll();
    EXPECT_FALSE(model->draftFinderMenuEnabled());

    h.suite->setValue(kHiddenKey, JSONValue(false)); // another copy of the application showed the menu
    h.observer->fire();
    h.executor->runAll();
    // A change from outside moves the saved side and the draft together, so it does not show up as
    // an unsaved edit.
    EXPECT_TRUE(model->savedFinderMenuEnabled());
    EXPECT_TRUE(model->draftFinderMenuEnabled());
}

TEST(AppSettingsViewModel, TheObservationEndsWithTheViewModel) {
    Harness h;
    auto model = h.make();
    // Copied before the model goes, since stop() clears the fake's own callback.
    const auto late = h.observer->current();
    ASSERT_TRUE(late);

    model.reset();
    EXPECT_EQ(h.observer->stops, 1);
    late(); // a delivery already under way when the model went
    // The late call still queues one task, so the count is 1. That task runs after the model is
    // gone and must find that out instead of using it.
    EXPECT_EQ(h.executor->runAll(), 1u);
}

// MARK: - The guide

struct MenuRequestCase {
    // Also becomes the last part of the test's name, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    bool installed;
    std::optional<bool> answer; // the guide's answer; nothing: no guide expected
    // The box right after the request and all its answers, before any save.
    bool expectedDraft;
};

class MenuRequest : public ::testing::TestWithParam<MenuRequestCase> {};

TEST_P(MenuRequest, TurnsTheCheckboxOnDirectlyOrThroughTheGuide) {
    const auto& c = GetParam();
    Harness h;
    h.installer->installed = c.installed;
    auto model = h.make();

    model->requestFinderMenuEnabled(true);
    if (!c.answer) {
        EXPECT_TRUE(h.guide->alerts.empty());
    } else {
        ASSERT_EQ(h.guide->alerts.size(), 1u);
        EXPECT_EQ(h.guide->alerts[0], LQBatchRenameFinderExtensionEnableGuide::alert("LQBatchRename"));
        EXPECT_FALSE(model->draftFinderMenuEnabled()) << "unchanged until the answer";
        h.guide->completions[0](*c.answer);
        // The guide's answer is handled on the main executor, so nothing happens until the queue
        // is run.
        h.executor->runAll();
        if (*c.answer) {
            EXPECT_FALSE(model->draftFinderMenuEnabled()) << "unchanged until the install succeeded";
            ASSERT_EQ(h.installer->completions.size(), 1u);
            // The installer's outcome, in contrast, takes effect within this call, and the box is
            // compared below without another run of the queue.
            h.installer->completions[0](FinderIntegrationOutcome{});
        }
    }
    EXPECT_EQ(model->draftFinderMenuEnabled(), c.expectedDraft);
    // A request moves the draft alone, even when it led to an installation; only save() touches
    // the saved side.
    EXPECT_FALSE(model->savedFinderMenuEnabled());
    const bool accepted = c.answer.value_or(false);
    EXPECT_EQ(h.installer->completions.size(), accepted ? 1u : 0u);
    // The guide is marked as presented only when it was accepted. After a cancelled guide the mark
    // stays absent, just as when no guide was needed.
    EXPECT_EQ(h.standard->value(kGuidePresentedKey), accepted ? std::optional(JSONValue(true)) : std::nullopt);
}

// Installed: ticked at once, without a guide. Accepted: guide, then install, then ticked.
// Cancelled: guide, no install, box left empty.
INSTANTIATE_TEST_SUITE_P(Table, MenuRequest,
                         ::testing::Values(MenuRequestCase{"Installed", true, std::nullopt, true},
                                           MenuRequestCase{"GuideAccepted", false, true, true},
                                           MenuRequestCase{"GuideCancelled", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppSettingsViewModel, SwitchingTheMenuOffNeverShowsTheGuide) {
    Harness h;
    h.installer->installed = true;
    h.suite->setValue(kHiddenKey, JSONValue(false));
    auto model = h.make();
    model->requestFinderMenuEnabled(false);
    EXPECT_FALSE(model->draftFinderMenuEnabled());
    // Unticking is an edit like any other, so the saved side keeps the menu on until a save.
    EXPECT_TRUE(model->savedFinderMenuEnabled());
    EXPECT_TRUE(h.guide->alerts.empty());
}

TEST(AppSettingsViewModel, TheCheckboxFollowsTheInstallsOutcomeAndAFailureSaysWhy) {
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded);
        Harness h;
        auto model = h.make();
        // `installed` stays false in both runs, so the box can only follow the outcome passed to
        // the completion, not a second look at the installation.
        model->requestFinderMenuEnabled(true);
        h.guide->completions.at(0)(true);
        h.executor->runAll();
        EXPECT_EQ(model->state(), DesignComponentState::loading);
        // A default outcome means success. The failed one brings its own text, which has to reach
        // the status message unchanged.
        h.installer->completions.at(0)(succeeded ? FinderIntegrationOutcome{}
                                                 : FinderIntegrationOutcome{false, "无法写入“/x”"});
        EXPECT_EQ(model->draftFinderMenuEnabled(), succeeded);
        EXPECT_EQ(model->state(), succeeded ? DesignComponentState::success : DesignComponentState::error);
        EXPECT_EQ(model->statusMessage(),
                  succeeded ? std::string(AppSettingsViewModel::integrationInstalledMessage) : "无法写入“/x”");
    }
}

TEST(AppSettingsViewModel, SavingBringsTheStaticMenusInStepAndReportsAFailure) {
    for (const bool succeeded : {true, false}) {
        SCOPED_TRACE(succeeded);
        Harness h;
        h.installer->installed = true;
        auto model = h.make();
        model->requestFinderMenuEnabled(true);
        ASSERT_TRUE(model->save());
        EXPECT_EQ(h.storedHidden(), false) << "the flag is stored before the menus follow it";
        ASSERT_EQ(h.installer->syncs.size(), 1u);
        // save() has already returned true here; the state stays at loading until the menus have
        // followed.
        EXPECT_EQ(model->state(), DesignComponentState::loading);
        h.installer->syncs[0](succeeded ? FinderIntegrationOutcome{} : FinderIntegrationOutcome{false, "无法写入"});
        // A failed sync turns the state to error although the settings and the flag are stored by
        // then, and its text replaces the message about the successful save.
        EXPECT_EQ(model->state(), succeeded ? DesignComponentState::success : DesignComponentState::error);
        EXPECT_EQ(model->statusMessage(), succeeded ? kSavedText : std::string("无法写入"));
    }
}

TEST(AppSettingsViewModel, SavingWithTheMenuOnButNotInstalledPublishesFirstThenGuides) {
    Harness h;
    h.installer->installed = true;
    auto model = h.make();
    model->requestFinderMenuEnabled(true);
    // Has to be changed after the tick: with the integration missing earlier, the request itself
    // would have opened the guide and left the box empty.
    h.installer->installed = false; // removed by hand meanwhile

    // The save does not wait for the guide: the flag is stored and true is returned while the
    // guide is still open.
    EXPECT_TRUE(model->save());
    EXPECT_EQ(h.storedHidden(), false);
    ASSERT_EQ(h.guide->alerts.size(), 1u);

    // Even a refusal keeps the saved menu on, unlike the guide opened by a request, where refusing
    // leaves the box empty.
    h.guide->completions[0](false);
    h.executor->runAll();
    EXPECT_TRUE(model->savedFinderMenuEnabled()) << "the answer changes nothing that was saved";
    EXPECT_TRUE(model->draftFinderMenuEnabled());
    EXPECT_EQ(h.storedHidden(), false);
}

TEST(AppSettingsViewModel, ALateAnswerAfterTheViewModelWentDoesNothing) {
    Harness h;
    auto model = h.make();
    model->requestFinderMenuEnabled(true);
    // The guide is still open at this point, and its waiting completion must not keep the model
    // alive.
    model.reset();

    h.guide->completions.at(0)(true);
    h.executor->runAll();
    // The answer was yes, so a model still at work would have asked for an install and stored the
    // mark; neither may happen.
    EXPECT_TRUE(h.installer->completions.empty());
    EXPECT_EQ(h.standard->value(kGuidePresentedKey), std::nullopt);
}

// MARK: - Folder grants

struct RemovalCase {
    const char* name;
    // How the model can withdraw a grant: the revoke values supply a callback, the store values
    // leave it to the grant store, and `none` supplies neither.
    enum class Means { revokeSucceeds, revokeFails, storeSucceeds, storeFails, none } means;
    // Whether the grant is expected to be gone, which also decides between the success and the
    // failure message.
    bool removed;
};

class GrantRemoval : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(GrantRemoval, ReportsTheOutcomeAndReloadsTheList) {
    const auto& c = GetParam();
    using Means = RemovalCase::Means;
    Harness h;
    const auto kept = grant("/p/b");
    const auto gone = grant("/p/a");
    h.grants->upsert(kept);
    h.grants->upsert(gone);
    auto d = h.dependencies();
    std::vector<UUID> revoked;
    if (c.means == Means::revokeSucceeds || c.means == Means::revokeFails) {
        d.revokeDirectoryAuthorization = [&, succeeds = c.means == Means::revokeSucceeds](const UUID& id) {
            revoked.push_back(id);
            // The callback takes the grant out of the store itself; the model then merely reads
            // the list again.
            if (succeeds) h.grants->remove(id);
            return succeeds;
        };
    }
    // The revoke rows leave this off, so a failure there can come only from the callback.
    h.grants->failRemove = c.means == Means::storeFails;
    auto model = AppSettingsViewModel::make(d);
    if (c.means == Means::none) {
        // Nothing to withdraw a grant with: the list the store had before is dropped.
        d.directoryAuthorizationStore = nullptr;
        // Made again because the model above was given its dependencies while the store was still
        // among them.
        model = AppSettingsViewModel::make(d);
    }

    // Another grant appeared meanwhile: the list is read again either way.
    h.grants->upsert(grant("/p/c"));
    model->removeDirectoryAuthorization(gone.id);

    const bool viaRevoke = c.means == Means::revokeSucceeds || c.means == Means::revokeFails;
    // When there is a callback it is asked exactly once, with the ID of the grant to remove; in
    // the other rows it does not exist.
    EXPECT_EQ(revoked, viaRevoke ? std::vector<UUID>{gone.id} : std::vector<UUID>{});
    EXPECT_EQ(model->state(), c.removed ? DesignComponentState::success : DesignComponentState::error);
    EXPECT_EQ(model->statusMessage(), std::string(c.removed ? AppSettingsViewModel::removalSucceededMessage
                                                            : AppSettingsViewModel::removalFailedMessage));
    std::vector<std::string> expected;
    // "/p/c" was added after the model was made, so finding it proves the list was read again. A
    // success leaves b and c, a failure a, b and c, and without a store the list is empty.
    if (c.means != Means::none) {
        expected = c.removed ? std::vector<std::string>{"/p/b", "/p/c"} : std::vector<std::string>{"/p/a", "/p/b", "/p/c"};
    }
    EXPECT_EQ(paths(*model), expected);
}

// One row for each value of Means; a new value needs its own row here.
INSTANTIATE_TEST_SUITE_P(Table, GrantRemoval,
                         ::testing::Values(RemovalCase{"RevokeSucceeds", RemovalCase::Means::revokeSucceeds, true},
                                           RemovalCase{"RevokeFails", RemovalCase::Means::revokeFails, false},
                                           RemovalCase{"StoreRemoves", RemovalCase::Means::storeSucceeds, true},
                                           RemovalCase{"StoreFails", RemovalCase::Means::storeFails, false},
                                           RemovalCase{"NoMeans", RemovalCase::Means::none, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AppSettingsViewModel, PresentingReadsTheGrantsAgain) {
    Harness h;
    auto model = h.make();
    // Added after the model read its list, so the path can appear only if present() reads the
    // store again.
    h.grants->upsert(grant("/p/new"));
    model->present();
    EXPECT_TRUE(model->isPresented());
    EXPECT_EQ(paths(*model), std::vector<std::string>{"/p/new"});
    model->dismiss();
    EXPECT_FALSE(model->isPresented());
}

// MARK: - Cancel and reset

TEST(AppSettingsViewModel, CancelRestoresTheSavedSideAndResetTheBuiltInSettingsWritingNothing) {
    Harness h;
    h.installer->installed = true;
    auto stored = AppSettingsSnapshot::defaults();
    // Makes the stored settings differ from the defaults, so that cancelling, which returns to the
    // stored ones, and resetting, which returns to the defaults, cannot be mistaken for each
    // other.
    stored.automaticallyResolveNameConflicts = true;
    h.settingsStore().save(stored);
    h.suite->setValue(kHiddenKey, JSONValue(false));
    auto model = h.make();

    auto draft = model->draft();
    draft.theme = DesignThemePreference::highContrast;
    model->setDraft(draft);
    model->requestFinderMenuEnabled(false);
    model->removeDirectoryAuthorization(UUID::random()); // leaves a message behind
    // Has to undo three things at once: the edited settings, the unticked box and the state and
    // message of the removal.
    model->cancelChanges();
    EXPECT_EQ(model->draft(), stored);
    EXPECT_TRUE(model->draftFinderMenuEnabled());
    EXPECT_EQ(model->state(), DesignComponentState::default_);
    EXPECT_EQ(model->statusMessage(), std::nullopt);

    // Changes the draft only. The menu is off by default, so the box empties too, while the store
    // and the flag keep their values until a save.
    model->resetToDefaults();
    EXPECT_EQ(model->draft(), AppSettingsSnapshot::defaults());
    EXPECT_FALSE(model->draftFinderMenuEnabled());
    EXPECT_TRUE(model->hasUnsavedChanges());
    EXPECT_EQ(h.settingsStore().load(), stored);
    EXPECT_EQ(h.storedHidden(), false);
}

// The guide installs the integration before the change is saved: cancelled instead, the menu stays
// off, and what the guide installed goes again (off leaves nothing behind).
TEST(AppSettingsViewModel, CancellingAfterTheGuideInstalledTakesTheIntegrationAwayAgain) {
    Harness h;
    auto model = h.make();
    model->requestFinderMenuEnabled(true);
    ASSERT_EQ(h.guide->completions.size(), 1u);
    h.guide->completions[0](true);
    h.executor->runAll();
    ASSERT_EQ(h.installer->completions.size(), 1u);
    // Set by hand before the completion, because the fake installer does not do it and the model
    // may ask again.
    h.installer->installed = true;
    h.installer->completions[0](FinderIntegrationOutcome{});
    EXPECT_TRUE(model->draftFinderMenuEnabled());
    // The guide's install asks for no sync; the one expected further down therefore comes from the
    // cancelling.
    EXPECT_TRUE(h.installer->syncs.empty());

    model->cancelChanges();
    EXPECT_FALSE(model->draftFinderMenuEnabled());
    // Compared with "not false" because an absent flag and a stored true both read as hidden, and
    // either is right here.
    EXPECT_NE(h.storedHidden(), false);
    ASSERT_EQ(h.installer->syncs.size(), 1u) << "the sync that removes it, the flag reading hidden";
    h.installer->syncs[0](FinderIntegrationOutcome{});
    // The clean-up reports no success of its own: after a cancel the state ends at the default.
    EXPECT_EQ(model->state(), DesignComponentState::default_);
}

// MARK: - Across processes (threaded: the suite file's watcher runs on its own thread)

TEST(AppSettingsViewModel, AFlagSavedByOneCopyReachesAnotherThroughTheSuiteFile) {
    TestSupport::TemporaryFolder folder;
    const std::string suitePath = folder / "com.qm.lqbatchrename.finder/defaults.json";
    // Each copy has its own harness, so settings, grants and executor are separate. The suite file
    // at `suitePath` is all they share.
    auto copy = [&](Harness& h) {
        h.installer->installed = true;
        auto d = h.dependencies();
        // Every opening creates a new store over the file, so a value cannot pass between the
        // copies through memory. The harness's own suite is not used, which is why storedHidden()
        // would tell nothing here.
        d.openAppGroupSuite = [suitePath]() -> std::shared_ptr<Infrastructure::KeyValueStoring> {
            return std::make_shared<Infrastructure::UserDefaultsFileStore>(suitePath, Infrastructure::LinuxFileSystemCalls::shared());
        };
        d.finderMenuVisibilityObserver = std::make_shared<InotifyFinderMenuVisibilityObserver>(suitePath);
        return AppSettingsViewModel::make(d);
    };
    Harness first;
    Harness second;
    auto writer = copy(first);
    auto reader = copy(second);
    ASSERT_FALSE(reader->savedFinderMenuEnabled());

    writer->requestFinderMenuEnabled(true);
    // The sync that follows is left unanswered, since the flag is in the file before it is
    // requested.
    ASSERT_TRUE(writer->save());

    // An upper limit, not a waiting time: the loop ends as soon as the flag arrives, and a change
    // that never comes fails the check below instead of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reader->savedFinderMenuEnabled() && std::chrono::steady_clock::now() < deadline) {
        // The watcher's thread only queues the reading. Running the queue here keeps the reader's
        // changes on the test's thread, where the loop also looks at them. The writer's executor
        // is not needed.
        second.executor->runAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reader->savedFinderMenuEnabled());
    EXPECT_TRUE(reader->draftFinderMenuEnabled());
    // Read through a fresh store, to show that the flag is in the file itself and not merely in
    // the two models.
    EXPECT_EQ(Infrastructure::UserDefaultsFileStore(suitePath, Infrastructure::LinuxFileSystemCalls::shared()).value(kHiddenKey), JSONValue(false));
}

} // namespace
} // namespace LQBatchRename
