/*
 * Follows shell commands from a posted name to the action they trigger, and also checks message
 * boxes and the description of a quit request. `post` queues work on the main executor; once that
 * runs, the broadcaster notifies the observers, and `observeShellCommands` turns each name into a
 * call on the action table. The tests use a hand-driven executor, so they decide when delivery
 * happens. The message box and application event sources are replaced by recording fakes that show
 * what was asked of them.
 */
#include "UtilityPackage/Utility/Platform/MsgBox.h"
#include "UtilityPackage/Utility/App/UtilityApplicationTerminationRequest.h"
#include "UtilityPackage/Utility/App/UtilityShellCommandCenter.h"

#include "support/ManualMainExecutor.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Utility {
namespace {

using LQBatchRename::Infrastructure::InProcessNotificationBroadcaster;

// Each action appends its own name to `ran`, which is held by reference and must outlive the
// table. `performUpdate` needs its own lambda because it receives a completion, which it leaves
// uncalled.
UtilityShellActions utilityShellCommandCenterRecordingActions(std::vector<std::string>& ran) {
    const auto record = [&ran](std::string name) { return [&ran, name] { ran.push_back(name); }; };
    return {.openAbout = record("openAbout"),
            .performUpdate = [&ran](const UtilityShellCompletion&) { ran.push_back("performUpdate"); },
            .openUpdatePrompt = record("openUpdatePrompt"),
            .openFeedback = record("openFeedback"),
            .openContact = record("openContact"),
            .exitApplication = record("exitApplication")};
}

TEST(UtilityShellCommandCenter, PostsOnTheNextTurnOfTheMainExecutor) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto centre = std::make_shared<InProcessNotificationBroadcaster>();
    UtilityShellCommandCenter commands(executor, centre);
    int heard = 0;
    // The name is spelled out here while the post below uses the constant, so a change to the
    // constant's text fails the test.
    LQBatchRename::Infrastructure::NotificationObservation observation(centre, "utility.exitApplicationCommand",
                                                                       [&heard] { ++heard; });
    commands.post(utilityExitApplicationCommand);
    EXPECT_EQ(heard, 0);
    executor.runAll();
    EXPECT_EQ(heard, 1);
}

TEST(UtilityShellCommandCenter, EachCommandRunsTheActionOfTheSameName) {
    const std::vector<std::pair<std::string, std::string>> routes{
        {"utility.openAboutCommand", "openAbout"},
        {"utility.openFeedbackCommand", "openFeedback"},
        {"utility.openContactCommand", "openContact"},
        {"utility.openUpdatePromptCommand", "openUpdatePrompt"},
        {"utility.exitApplicationCommand", "exitApplication"},
    };
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto centre = std::make_shared<InProcessNotificationBroadcaster>();
    UtilityShellCommandCenter commands(executor, centre);
    std::vector<std::string> ran;
    // Keep the returned observations: the actions stay connected only as long as these live, as
    // the clearing below shows.
    auto observations = observeShellCommands(centre, utilityShellCommandCenterRecordingActions(ran));
    for (const auto& [name, action] : routes) {
        ran.clear();
        commands.post(name);
        executor.runAll();
        // Comparing the whole list rules out a second action running as well as a missing one.
        EXPECT_EQ(ran, std::vector<std::string>{action}) << name;
    }

    // Dropping the observations disconnects the actions, so the next post is still delivered but
    // reaches nobody.
    observations.clear();
    ran.clear();
    commands.post(utilityOpenAboutCommand);
    executor.runAll();
    EXPECT_TRUE(ran.empty());
}

TEST(UtilityShellCommandCenter, EmptyActionSlotsAreIgnored) {
    LQBatchRename::Fakes::ManualMainExecutor executor;
    auto centre = std::make_shared<InProcessNotificationBroadcaster>();
    auto observations = observeShellCommands(centre, {});
    // The command center is a temporary that is gone before `runAll`, so the queued post must work
    // without it. The count of 1 shows that the post did run and met an empty slot, instead of
    // never being queued.
    UtilityShellCommandCenter(executor, centre).post(utilityOpenContactCommand);
    EXPECT_EQ(executor.runAll(), 1u);
}

class RecordingMsgBox final : public MsgBox {
public:
    std::vector<MsgBoxAlert> shown;
    int runModal(const MsgBoxAlert& alert) override {
        shown.push_back(alert);
        // A recognisable result, so the test can tell that `show` and `showError` return what
        // `runModal` gave them.
        return 1000;
    }
};

TEST(MsgBox, ShowsOneOKButtonWithTheLogoAtTheModalPanelLevel) {
    RecordingMsgBox box;
    EXPECT_EQ(box.show("标题", "内容"), 1000);
    EXPECT_EQ(box.showError("出错", "原因"), 1000);
    ASSERT_EQ(box.shown.size(), 2u);
    EXPECT_EQ(box.shown[0], (MsgBoxAlert{"标题", "内容", MsgBoxStyle::informational, {"确定"}, "AppLogo", 8}));
    EXPECT_EQ(box.shown[1], (MsgBoxAlert{"出错", "原因", MsgBoxStyle::critical, {"确定"}, "AppLogo", 8}));
}

class FakeEvents final : public UtilityApplicationEventReading {
public:
    std::optional<UtilityApplicationEvent> event;
    std::map<std::int32_t, std::string> applications;
    // Mutable because the lookup is const in the interface yet has to record that it was called.
    mutable std::vector<std::int32_t> lookedUp;
    std::optional<UtilityApplicationEvent> currentEvent() const override { return event; }
    std::optional<std::string> bundleIdentifierOfProcess(std::int32_t processID) const override {
        lookedUp.push_back(processID);
        const auto found = applications.find(processID);
        return found == applications.end() ? std::nullopt : std::optional(found->second);
    }
};

TEST(UtilityApplicationTerminationRequest, NamesTheEventAndItsSenderWhenThereIsOne) {
    constexpr std::uint32_t aevt = 0x61657674; // 'aevt'
    constexpr std::uint32_t quit = 0x71756974; // 'quit'
    FakeEvents events;
    events.applications = {{42, "com.example.settings"}};
    EXPECT_EQ(UtilityApplicationTerminationRequest::current(events), UtilityApplicationTerminationRequest{});

    // The rows cover no process id, zero, a negative id, a valid id that belongs to no known
    // application, and one that is found. Only the last yields a bundle identifier, but the event
    // codes are reported for all of them.
    const std::vector<std::pair<std::optional<std::int32_t>, std::optional<std::string>>> senders{
        {std::nullopt, std::nullopt}, {0, std::nullopt}, {-7, std::nullopt}, {43, std::nullopt},
        {42, "com.example.settings"}};
    for (const auto& [pid, bundle] : senders) {
        events.lookedUp.clear();
        events.event = UtilityApplicationEvent{aevt, quit, pid};
        EXPECT_EQ(UtilityApplicationTerminationRequest::current(events),
                  (UtilityApplicationTerminationRequest{aevt, quit, bundle}))
            << pid.value_or(-999);
        // Only a positive id is worth a lookup: 43 is asked for once and not found, while 0 and -7
        // are never asked for. The equal results above could not show that difference.
        EXPECT_EQ(events.lookedUp.size(), pid && *pid > 0 ? 1u : 0u);
    }
}

} // namespace
} // namespace Utility
