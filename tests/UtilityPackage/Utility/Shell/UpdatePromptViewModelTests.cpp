/*
 * Drives the update prompt's view model over a real update state and checks what the card shows,
 * what its keys and buttons do, and when it closes. A test builds the model, records an offer and
 * then changes the state; the model's texts and buttons follow at once, whereas change notices,
 * automatic closing and the start of an update wait in the manual executor until runAll().
 * Starting an update and dismissing the prompt only raise counters in the fixture, so the model
 * lives on after being dismissed. The reminder time is read back from a store in a temporary
 * folder.
 */
#include "UtilityPackage/Utility/Shell/UpdatePromptViewModel.h"

#include "UtilityPackage/Utility/Configuration/ConfigurationFixtures.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"
#include "support/FakeClock.h"
#include "support/ManualMainExecutor.h"
#include "UpdatePromptTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Fakes::FakeClock;
using LQBatchRename::Fakes::ManualMainExecutor;
using UpdatePromptTestSupport::kMandatory;
using UpdatePromptTestSupport::kOptional;
using UpdatePromptTestSupport::ReminderStore;
using UpdatePromptTestSupport::seconds;
using Phase = UpdatePromptViewModel::Phase;
using State = UtilityUpdateProcessState;

// The prompt over a real update state, as the content shell builds it.
class UpdatePrompt : public ::testing::Test {
protected:
    // Calling it again replaces only the model; the update state, the store and the counters carry
    // over. Without a store the model receives a null pointer.
    void build(UtilityConfiguration configuration = TestSupport::validDirectConfiguration(), bool withStore = true) {
        UtilityShellActions actions;
        actions.performUpdate = [this](const UtilityShellCompletion&) { ++performUpdateCalls; };
        model = std::make_unique<UpdatePromptViewModel>(std::move(configuration), state, actions,
                                                        withStore ? &reminder.store : nullptr,
                                                        [this] { ++dismissCalls; }, executor, clock);
    }
    void offer(const UtilityUpdatePromptInfo& info) {
        state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(info));
        // Drains the notices the offer caused, so that they do not mix with those of the change a
        // test makes next.
        executor.runAll();
    }

    FakeClock clock;
    ManualMainExecutor executor{clock};
    UtilityUpdateState state;
    ReminderStore reminder;
    // Declared after the clock, executor, state and store it works with, so it is destroyed before
    // them.
    std::unique_ptr<UpdatePromptViewModel> model;
    int performUpdateCalls = 0;
    int dismissCalls = 0;
};

// ---- What the card shows for each process state

TEST_F(UpdatePrompt, FollowsTheProcessStateInTitleStatusPercentageAndButtons) {
    struct Case {
        State state;
        Phase phase;
        std::string title;
        std::string status;
        std::string percent;
        std::vector<std::string> buttons;
    };
    // Downloading fills the range from 10% to 80%, so half done gives 10 + 0.5 * 70 = 45%.
    // Extracting continues from 80% to 98% and shows 80% while its progress is unknown. Cancelling
    // falls back to 8%, a failure to 0%. An empty button list means that the user cannot leave the
    // card in that state.
    const std::vector<Case> cases{
        {State::available(), Phase::offer, "检测到新版本！ 是否更新？", "", "0%", {"下次再说", "立即更新"}},
        {State::preparing(), Phase::installing, "版本更新中", "正在准备更新...", "4%", {}},
        {State::checking(), Phase::installing, "版本更新中", "正在检查更新...", "8%", {}},
        {State::downloading(0), Phase::installing, "版本更新中", "正在下载更新...", "10%", {}},
        {State::downloading(0.5), Phase::installing, "版本更新中", "正在下载更新...", "45%", {}},
        {State::downloading(1), Phase::installing, "版本更新中", "正在下载更新...", "80%", {}},
        {State::extracting(), Phase::installing, "版本更新中", "正在解压更新...", "80%", {}},
        {State::extracting(1), Phase::installing, "版本更新中", "正在解压更新...", "98%", {}},
        {State::readyToInstall(), Phase::installing, "版本更新中", "正在准备安装...", "100%", {}},
        {State::installing(), Phase::installing, "版本更新中", "正在安装更新...", "100%", {}},
        {State::cancelling(), Phase::installing, "版本更新中", "正在取消更新...", "8%", {}},
        {State::failed("磁盘空间不足"), Phase::failed, "更新失败", "磁盘空间不足", "0%", {"关闭"}},
    };
    build();
    offer(kOptional);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.state.debugDescription());
        // The executor is not run before the checks: the getters have to read the state at the
        // moment of the call rather than a copy refreshed by a notice.
        state.setProcessState(row.state);

        EXPECT_EQ(model->phase(), row.phase);
        const auto title = model->title();
        EXPECT_EQ(title.text + title.secondText, row.title);
        EXPECT_EQ(model->progressStatusText(), row.status);
        EXPECT_EQ(model->percentText(), row.percent);
        std::vector<std::string> buttons;
        for (const auto& button : model->buttons()) buttons.push_back(button.title);
        EXPECT_EQ(buttons, row.buttons);
        EXPECT_EQ(model->showsReminderToggle(), row.phase == Phase::offer);
        // The version line and the notes look the same in every state.
        EXPECT_EQ(model->versionText(), "V2.3.0");
        EXPECT_EQ(model->memoText(), "Faster renaming.");
    }
}

TEST_F(UpdatePrompt, TheOfferTitleIsTwoPartsWithTheBlankInTheSecond) {
    build();
    offer(kOptional);
    EXPECT_EQ(model->title(), (UpdatePromptViewModel::Title{"检测到新版本！", " 是否更新？"}));
}

TEST_F(UpdatePrompt, AFailureWithoutAMessageShowsTheFallback) {
    build();
    offer(kOptional);
    state.setProcessState(State::failed(""));
    EXPECT_EQ(model->failureMessage(), "更新时出现错误，请稍后重试。");
    // The fallback belongs to the failed state alone; once the state moves on, the message is
    // empty again instead of lingering.
    state.setProcessState(State::downloading(0.2));
    EXPECT_EQ(model->failureMessage(), "");
}

TEST_F(UpdatePrompt, ShowsTheStatesPromptOrAFallbackBuiltOnTheSpot) {
    struct Case {
        const char* name;
        std::optional<std::string> latestVersion;
        std::optional<UtilityUpdatePromptInfo> info;
        std::string version;
        std::string memo;
        std::optional<std::string> size;
    };
    // Each field falls back on its own: the second row keeps its version while the empty notes get
    // the default text and the empty size becomes nullopt. The version comes from the prompt
    // information, then from the latest version, then from the configuration's installed 1.2.0.
    const std::vector<Case> cases{
        {"prompt information", "2.3.0", kOptional, "V2.3.0", "Faster renaming.", "12.3 MB"},
        {"empty notes and size", "2.3.0", UtilityUpdatePromptInfo{"2.3.0", "", "", false}, "V2.3.0",
         "发现新版本，请立即更新。", std::nullopt},
        {"no information: the latest version", "2.4.0", std::nullopt, "V2.4.0", "发现新版本，请立即更新。", std::nullopt},
        {"no information, no version: the installed one", std::nullopt, std::nullopt, "V1.2.0",
         "发现新版本，请立即更新。", std::nullopt},
    };
    build();
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Both values are set for every row, even to nullopt, because the state is shared and
        // would otherwise keep those of the row before.
        state.setLatestVersion(row.latestVersion);
        state.setUpdatePromptInfo(row.info);

        EXPECT_EQ(model->versionText(), row.version);
        EXPECT_EQ(model->memoText(), row.memo);
        EXPECT_EQ(model->fileSizeText(), row.size);
        if (!row.info) {
            // An offer made up without information must never lock the user in, so it counts as
            // optional.
            EXPECT_FALSE(model->prompt().isMandatory);
        }
    }
}

TEST(UpdatePromptProgressBar, TheFillIsNeverNarrowerThanADot) {
    EXPECT_EQ(UpdatePromptViewModel::progressFillWidth(400, 0), 6);
    // 1% of 400 would be 4, which is raised to the minimum of 6.
    EXPECT_EQ(UpdatePromptViewModel::progressFillWidth(400, 0.01), 6);
    EXPECT_EQ(UpdatePromptViewModel::progressFillWidth(400, 0.5), 200);
    // Comparisons with NaN are false, so a careless clamp could let it through as a width; the
    // minimum is expected instead.
    EXPECT_EQ(UpdatePromptViewModel::progressFillWidth(400, std::numeric_limits<double>::quiet_NaN()), 6);
}

// ---- Mandatory and optional updates, the keyboard and the buttons

TEST_F(UpdatePrompt, AMandatoryUpdateOffersOnlyUpdateNow) {
    build();
    offer(kMandatory);

    const auto buttons = model->buttons();
    // An assertion that ends the test, because the next check reads buttons[0].
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0], (UpdatePromptViewModel::Button{"立即更新", UpdatePromptViewModel::ButtonKind::primary,
                                                        UpdatePromptViewModel::KeyboardShortcut::defaultAction,
                                                        UpdatePromptViewModel::ButtonAction::updateNow}));
    EXPECT_FALSE(model->showsReminderToggle());
    // False means that no button answered the key.
    EXPECT_FALSE(model->pressEscape()); // Escape does nothing
    EXPECT_EQ(dismissCalls, 0);

    EXPECT_TRUE(model->pressReturn());
    EXPECT_EQ(performUpdateCalls, 0); // started in a task of its own
    executor.runAll();
    EXPECT_EQ(performUpdateCalls, 1);
    EXPECT_EQ(dismissCalls, 0); // the prompt stays open and follows the state
}

TEST_F(UpdatePrompt, KeysTriggerTheButtonsOfEachPhase) {
    build();
    offer(kOptional);
    EXPECT_TRUE(model->pressEscape()); // "下次再说"
    EXPECT_EQ(dismissCalls, 1);
    // Still possible after the dismissal above, which only raised a counter; in this phase Return
    // belongs to the update button.
    EXPECT_TRUE(model->pressReturn()); // "立即更新"
    executor.runAll();
    EXPECT_EQ(performUpdateCalls, 1);

    state.setProcessState(State::downloading(0.3));
    // There are no buttons during installation, so neither key has anything to trigger.
    EXPECT_FALSE(model->pressReturn());
    EXPECT_FALSE(model->pressEscape());

    state.setProcessState(State::failed("x"));
    // Closing answers to Escape only. Return does not retry the update, which is why the count at
    // the end is still 1.
    EXPECT_FALSE(model->pressReturn());
    EXPECT_TRUE(model->pressEscape()); // "关闭"
    EXPECT_EQ(dismissCalls, 2);
    executor.runAll();
    EXPECT_EQ(performUpdateCalls, 1);
}

// ---- "近期不再提醒"

TEST_F(UpdatePrompt, LaterRecordsTheReminderTimeOnlyWhenTicked) {
    build();
    offer(kOptional);
    // The later checks for 0 mean something only if the store starts without a reminder time.
    ASSERT_EQ(reminder.lastTipUpdateTime(), 0);

    model->later();
    EXPECT_EQ(dismissCalls, 1);
    EXPECT_EQ(reminder.lastTipUpdateTime(), 0);

    EXPECT_FALSE(model->noReminderRecently());
    model->setNoReminderRecently(true);
    EXPECT_EQ(reminder.lastTipUpdateTime(), 0); // ticking alone records nothing
    model->later();
    EXPECT_EQ(dismissCalls, 2);
    // Exact equality works because the model takes its time from the fake clock; the store keeps
    // whole seconds.
    EXPECT_EQ(reminder.lastTipUpdateTime(), seconds(clock.now()));

    // Shown anew, the prompt starts unticked.
    build();
    EXPECT_FALSE(model->noReminderRecently());
}

TEST_F(UpdatePrompt, WithoutAStoreLaterStillCloses) {
    build(TestSupport::validDirectConfiguration(), false);
    offer(kOptional);
    model->setNoReminderRecently(true);
    model->later();
    EXPECT_EQ(dismissCalls, 1);
    // Reads the fixture's own store, which this model was never given, so the tick must have left
    // it untouched.
    EXPECT_EQ(reminder.lastTipUpdateTime(), 0);
}

// ---- Following the update state

TEST_F(UpdatePrompt, ClosesItselfInTheDirectEditionWhenNothingIsOfferedAnyMore) {
    build();
    offer(kOptional);
    // Has to succeed, or the finish recorded below would not end a running update.
    ASSERT_TRUE(state.beginDirectUpdateExecution());
    state.setProcessState(State::installing());
    executor.runAll();
    // Draining while the installation runs must not close the prompt; only the end of the update
    // does.
    EXPECT_EQ(dismissCalls, 0);

    state.recordDirectUpdateFinished();
    EXPECT_EQ(dismissCalls, 0); // after the change has been applied, not during it
    executor.runAll();
    EXPECT_EQ(dismissCalls, 1);
}

TEST_F(UpdatePrompt, StaysOpenAfterAFailureAndInTheStoreEdition) {
    for (const bool appStore : {false, true}) {
        SCOPED_TRACE(appStore ? "store edition, nothing found" : "direct edition, failed installation");
        // Both passes share one fixture, so the count must not carry over from the first.
        dismissCalls = 0;
        // Recorded before build(), so the model starts with an offer already in place. In the
        // second pass the check results also have to replace the failure left by the first, as the
        // expected offer phase shows.
        state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kOptional));
        build(appStore ? TestSupport::validAppStoreConfiguration() : TestSupport::validDirectConfiguration());
        if (appStore) {
            state.recordCheckResult(UtilityUpdateCheckResult::noUpdateAvailable());
        } else {
            ASSERT_TRUE(state.beginDirectUpdateExecution());
            state.setProcessState(State::failed("签名校验失败"));
            // The same call closes the prompt after a successful installation; here the failure
            // recorded just before keeps it open so that the message can be read.
            state.recordDirectUpdateFinished();
        }
        executor.runAll();

        EXPECT_EQ(dismissCalls, 0);
        EXPECT_EQ(model->phase(), appStore ? Phase::offer : Phase::failed);
    }
}

TEST_F(UpdatePrompt, RenewsItsRevisionOncePerChangeOfTheState) {
    build();
    int notified = 0;
    // Kept in a named variable so that it lives until the end of the test; an ignored return value
    // would be destroyed at once.
    const auto token = model->observe([&] { ++notified; });
    // Read after build() and compared only by difference, so the starting value does not matter.
    const auto before = model->stateRevision();

    state.recordCheckResult(UtilityUpdateCheckResult::updateAvailable(kOptional)); // five properties at once
    executor.runAll();

    // The changes made by one result are gathered into a single notice: the revision rises by one,
    // not once per property.
    EXPECT_EQ(model->stateRevision(), before + 1);
    EXPECT_EQ(notified, 1);
    state.setProcessState(State::downloading(0.1));
    executor.runAll();
    EXPECT_EQ(model->stateRevision(), before + 2);
}

TEST_F(UpdatePrompt, AStateChangeAfterThePromptIsGoneReachesNothing) {
    build();
    offer(kOptional);
    state.setProcessState(State::preparing());
    // The change to preparing has not been drained yet, so one notice may still be queued when the
    // model goes, and another change follows. Neither may reach the destroyed model; a stray
    // dismissal would show in the fixture's counter.
    model.reset();
    state.recordDirectUpdateFinished();
    executor.runAll();
    EXPECT_EQ(dismissCalls, 0);
}

} // namespace
} // namespace Utility
