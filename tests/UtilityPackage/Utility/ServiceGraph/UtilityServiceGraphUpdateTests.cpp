/*
 * Covers the graph's update checks, direct installations, cancellation, the store route and the
 * answer to a termination request. A check stores its result in the update state before the caller
 * hears of it; a later performUpdate acts on what that check left in the service. While a direct
 * installation runs, the test plays the installer: it publishes states through the relay and ends
 * the hand-off itself. Tables cover the cases where the edition, the current state or the sender
 * of a request decides the outcome.
 */
#include "UtilityPackage/Utility/ServiceGraph/ServiceGraphTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Utility {
namespace {

using TestSupport::GraphFixture;
using Disposition = UtilityDirectUpdateCancellationDisposition;
using State = UtilityUpdateProcessState;

struct ContextCase {
    const char* name;
    UtilityRuntimeState::SystemInfo systemInfo;
    std::string expectedMachineID;
};
void PrintTo(const ContextCase& row, std::ostream* out) { *out << row.name; }

class UtilityServiceGraphRequestContext : public ::testing::TestWithParam<ContextCase> {};

// Fills the runtime state by hand and compares the whole context that reaches the fetch. The
// launch information names 2.0.0 because the service fetches only when that version is newer than
// its own.
TEST_P(UtilityServiceGraphRequestContext, ComesFromTheRuntimeStateWithTheMachineIdentifierOnlyWhenKnown) {
    GraphFixture fx;
    fx.build();
    fx.runtime.setUserId("2002");
    fx.runtime.setPackageName("LQBatchRename_301_120");
    fx.runtime.setVersionInfo("1311202301");
    fx.runtime.setSystemInfo(GetParam().systemInfo);
    fx.runtime.setDoLoadInfo(TestSupport::launchInformation("2.0.0"));

    std::optional<UtilityUpdateCheckResult> result;
    fx.graph->checkForUpdates([&](UtilityUpdateCheckResult answer) { result = std::move(answer); });
    fx.main.runAll();

    ASSERT_EQ(fx.clientService->updateContexts().size(), 1u);
    EXPECT_EQ(fx.clientService->updateContexts()[0],
              (UtilityUpdateRequestContext{"3", "2002", GetParam().expectedMachineID, "LQBatchRename_301_120", "1311202301"}));
    // The fetch did run, so this answer comes from the update set that came back and not from the
    // version comparison.
    EXPECT_EQ(result, UtilityUpdateCheckResult::noUpdateAvailable());
}

// Only a serial_number entry supplies the machine identifier. A machine name does not stand in for
// it, and without either the field stays empty.
INSTANTIATE_TEST_SUITE_P(Table, UtilityServiceGraphRequestContext,
                         ::testing::Values(ContextCase{"SerialNumber", {{"serial_number", "SN-7"}, {"os", "Linux"}}, "SN-7"},
                                           ContextCase{"NoSerialNumber", {{"machine_name", "desk"}}, ""},
                                           ContextCase{"NoMachineFacts", {}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityServiceGraphUpdates, RecordsEveryCheckResultBeforeAnsweringIt) {
    GraphFixture fx;
    fx.build();
    fx.runtime.setDoLoadInfo(TestSupport::launchInformation("2.0.0"));
    // A response without an update set: clientUpdateInfo throws its message, and the check answers
    // failed.
    fx.clientService->updateSet = APIResponse<ClientUpdateInfo>{"500", std::nullopt, "维护中", std::nullopt, std::nullopt};
    // A leftover state, so that the later return to available shows that recording a result also
    // resets the progress.
    fx.updates.setProcessState(State::downloading(0.4));

    bool recordedFirst = false;
    std::optional<UtilityUpdateCheckResult> result;
    fx.graph->checkForUpdates([&](UtilityUpdateCheckResult answer) {
        // Read inside the completion: the failure must already be recorded when the caller is
        // told.
        recordedFirst = fx.updates.lastCheckFailed();
        result = std::move(answer);
    });
    fx.main.runAll();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind(), UtilityUpdateCheckResult::Kind::failed);
    EXPECT_TRUE(recordedFirst);
    EXPECT_EQ(fx.updates.processState(), State::available());

    // A success needs both the update set and a success code, so both are replaced before the
    // second check.
    fx.clientService->updateSet.res = TestSupport::completeUpdateSet();
    fx.clientService->updateSet.errno_ = "1000";
    fx.graph->checkForUpdates();
    fx.main.runAll();
    EXPECT_TRUE(fx.updates.isUpdateAvailable());
    EXPECT_FALSE(fx.updates.lastCheckFailed());
    ASSERT_TRUE(fx.updates.updatePromptInfo());
    EXPECT_EQ(fx.updates.updatePromptInfo()->version, "2.0.0");
}

// A direct edition whose last check found 2.0.0, with the test's own update service.
struct DirectUpdateFixture : GraphFixture {
    // The update set and the launch information must be in place before the check. That check
    // leaves the pending update in the service, without which performUpdate would hand nothing
    // off.
    DirectUpdateFixture() {
        clientService->updateSet.res = TestSupport::completeUpdateSet();
        build(makeUpdateService());
        runtime.setDoLoadInfo(TestSupport::launchInformation("2.0.0"));
        graph->checkForUpdates();
        main.runAll();
    }
};

// Follows one installation from the request to its end. The state turns to preparing within the
// call, the hand-off waits for the next turn, and the running flag stays up until the hand-off is
// finished.
TEST(UtilityServiceGraphDirectUpdate, RunsOneInstallationAtATimeAndRecordsItsStatesAndItsEnd) {
    DirectUpdateFixture fx;
    ASSERT_TRUE(fx.updates.isUpdateAvailable());

    int finished = 0;
    fx.graph->performUpdate([&] { ++finished; });
    EXPECT_EQ(fx.updates.processState(), State::preparing());
    EXPECT_TRUE(fx.graph->isDirectUpdateRunning());
    EXPECT_TRUE(fx.handedOff.empty()) << "the installation runs as a task of its own";
    fx.main.runAll();
    EXPECT_EQ(fx.handedOff, std::vector<std::string>{"2.0.0"});

    fx.relay->publish(State::downloading(0.5));
    EXPECT_EQ(fx.updates.processState(), State::downloading(0.5));

    // A second request while one runs does nothing.
    fx.graph->performUpdate([&] { ++finished; });
    fx.main.runAll();
    // This is the second request's completion. The first request is still waiting for its hand-off
    // to end, which brings the count to 2 further down.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(fx.handedOff.size(), 1u);
    EXPECT_EQ(fx.updates.processState(), State::downloading(0.5));

    // States that arrive once no update is marked available are dropped.
    fx.updates.setIsUpdateAvailable(false);
    fx.relay->publish(State::checking());
    EXPECT_EQ(fx.updates.processState(), State::downloading(0.5));
    // Put back so that the following states are taken again and the end of the installation is
    // seen to clear the flag itself.
    fx.updates.setIsUpdateAvailable(true);

    fx.relay->publish(State::installing());
    // No drain follows: ending the hand-off runs the completion directly, so the checks below can
    // read the result at once.
    fx.finishHandoff();
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(fx.graph->isDirectUpdateRunning());
    EXPECT_FALSE(fx.updates.isUpdateAvailable());
    EXPECT_FALSE(fx.updates.updatePromptInfo());
    EXPECT_EQ(fx.updates.processState(), State::available());
}

TEST(UtilityServiceGraphDirectUpdate, AFailedInstallationStaysShown) {
    DirectUpdateFixture fx;
    fx.graph->performUpdate();
    fx.main.runAll();
    // The published message must survive the end of the hand-off. The exception below carries
    // another text, \"signature\", which must not replace it.
    fx.relay->publish(State::failed("The package signature is invalid."));
    fx.finishHandoff(std::make_exception_ptr(std::runtime_error("signature")));

    EXPECT_EQ(fx.updates.processState(), State::failed("The package signature is invalid."));
    EXPECT_TRUE(fx.updates.lastCheckFailed());
    EXPECT_FALSE(fx.updates.isUpdateAvailable());
    EXPECT_FALSE(fx.graph->isDirectUpdateRunning());
}

TEST(UtilityServiceGraphDirectUpdate, AnInstallationCancelledBeforeItsTurnHandsNothingOff) {
    DirectUpdateFixture fx;
    bool finished = false;
    fx.graph->performUpdate([&] { finished = true; });
    // Comes before the executor is drained, while the installation is still only queued. The
    // cancel hook is asked all the same, and when the queued task gets its turn it completes
    // without a hand-off.
    EXPECT_TRUE(fx.graph->cancelActiveDirectUpdate());
    EXPECT_EQ(fx.updates.processState(), State::cancelling());
    EXPECT_EQ(fx.cancelRequests, 1);
    EXPECT_TRUE(fx.graph->isDirectUpdateRunning()) << "present while it is being cancelled";

    fx.main.runAll();
    EXPECT_TRUE(fx.handedOff.empty());
    EXPECT_TRUE(finished);
    EXPECT_FALSE(fx.graph->isDirectUpdateRunning());
    EXPECT_EQ(fx.updates.processState(), State::available());
}

// One cancellation: the edition, the state it meets and the hook's disposition, followed by the
// expected answer, the state afterwards and how often the hook was called.
struct CancelCase {
    const char* name;
    bool appStore;
    State state;
    Disposition disposition;
    bool expectedAnswer;
    State expectedState;
    int expectedHookCalls;
};
void PrintTo(const CancelCase& row, std::ostream* out) { *out << row.name; }

class UtilityServiceGraphCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(UtilityServiceGraphCancel, AnswersWhetherTheRequestWasTakenAndMarksTheCancellation) {
    const CancelCase& row = GetParam();
    GraphFixture fx(row.appStore ? TestSupport::validAppStoreConfiguration() : TestSupport::validDirectConfiguration());
    fx.cancelDisposition = row.disposition;
    // This service has the fixture's cancel hook, which answers with the row's disposition and
    // counts its calls.
    fx.build(fx.makeUpdateService());
    fx.updates.setProcessState(row.state);

    EXPECT_EQ(fx.graph->cancelActiveDirectUpdate(), row.expectedAnswer);
    EXPECT_EQ(fx.updates.processState(), row.expectedState);
    EXPECT_EQ(fx.cancelRequests, row.expectedHookCalls);
}

// The first three rows end before the hook, hence a count of 0 and an unchanged state. In the rest
// the request is taken; only a committed installation keeps its state, while even an inactive
// installer leads to cancelling.
INSTANTIATE_TEST_SUITE_P(
    Table, UtilityServiceGraphCancel,
    ::testing::Values(
        CancelCase{"AppStoreEdition", true, State::downloading(0.4), Disposition::requested, false,
                   State::downloading(0.4), 0},
        CancelCase{"NothingRunning", false, State::available(), Disposition::requested, false, State::available(), 0},
        CancelCase{"AfterAFailure", false, State::failed("x"), Disposition::requested, false, State::failed("x"), 0},
        CancelCase{"InstallationCommitted", false, State::installing(), Disposition::installationCommitted, true,
                   State::installing(), 1},
        CancelCase{"Requested", false, State::downloading(0.3), Disposition::requested, true, State::cancelling(), 1},
        CancelCase{"Deferred", false, State::preparing(), Disposition::deferred, true, State::cancelling(), 1},
        CancelCase{"InstallerInactive", false, State::readyToInstall(), Disposition::inactive, true, State::cancelling(),
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UtilityServiceGraphCancel, WithoutACancelHookStillMarksTheCancellation) {
    GraphFixture fx;
    // Built without hooks, so the service answers inactive. The outcome must match the
    // InstallerInactive row.
    fx.build(std::make_shared<UtilityUpdateService>(fx.configuration, fx.main));
    fx.updates.setProcessState(State::checking());
    EXPECT_TRUE(fx.graph->cancelActiveDirectUpdate());
    EXPECT_EQ(fx.updates.processState(), State::cancelling());
}

// The store edition opens the product page through the graph's own update service and the browser.
TEST(UtilityServiceGraphAppStoreUpdate, OpensTheStorePageAndShowsTheInstallationAsReadyWhileTheUpdateStands) {
    struct Row {
        const char* name;
        bool updateStillAvailable;
        std::optional<State> whileOpening;
        State after;
    };
    for (const Row& row : {Row{"UpdateAvailable", true, State::downloading(0.08), State::readyToInstall()},
                           Row{"NoUpdateAvailable", false, State::available(), State::available()}}) {
        SCOPED_TRACE(row.name);
        GraphFixture fx(TestSupport::validAppStoreConfiguration());
        fx.build();
        fx.runtime.setDoLoadInfo(TestSupport::launchInformation("2.0.0"));
        fx.graph->checkForUpdates();
        fx.main.runAll();
        ASSERT_TRUE(fx.updates.isUpdateAvailable());
        // Changes only the update state. The route kept by the service's last check is still
        // there, so the page opens in both rows and only the displayed progress differs.
        fx.updates.setIsUpdateAvailable(row.updateStillAvailable);

        bool finished = false;
        fx.graph->performUpdate([&] { finished = true; });
        // Checked before the drain: with an update standing, progress already shows 0.08 when
        // performUpdate returns. Without one it stays at available.
        EXPECT_EQ(fx.updates.processState(), row.whileOpening);
        fx.main.runAll();

        EXPECT_TRUE(finished);
        EXPECT_EQ(fx.browser->opened, (std::vector<std::pair<std::string, std::string>>{
                                          {"https://apps.example.com/app/id1234567890", "shell.update.appStore"}}));
        EXPECT_EQ(fx.updates.processState(), row.after);
    }
}

// Each code packs four ASCII letters with the first in the highest byte: 0x61, 0x65, 0x76, 0x74
// spell a, e, v, t.
constexpr std::uint32_t aevt = 0x61657674; // 'aevt'
constexpr std::uint32_t quit = 0x71756974; // 'quit'
constexpr std::uint32_t oapp = 0x6F617070; // 'oapp'
const std::string privacyPane = "com.apple.settings.PrivacySecurity.extension";

struct TerminationCase {
    const char* name;
    bool appStore;
    bool exiting;
    UtilityApplicationTerminationRequest request;
    State state;
    UtilityTerminateReply expected;
};
void PrintTo(const TerminationCase& row, std::ostream* out) { *out << row.name; }

class UtilityServiceGraphTermination : public ::testing::TestWithParam<TerminationCase> {};

// A reply of terminateNow must leave no trace, neither a window nor a command. With
// terminateCancel the system's request is refused, and the application's own exit flow starts
// instead: the home window opens and the exit command is posted, which is why the queue is drained
// before the commands are read.
TEST_P(UtilityServiceGraphTermination, QuitsAtOnceOnlyByTheRulesAndOtherwiseRunsTheExitFlow) {
    const TerminationCase& row = GetParam();
    GraphFixture fx(row.appStore ? TestSupport::validAppStoreConfiguration() : TestSupport::validDirectConfiguration());
    fx.build();
    fx.windowManager->exiting = row.exiting;
    fx.updates.setProcessState(row.state);

    EXPECT_EQ(fx.graph->handleApplicationTerminationRequest(row.request), row.expected);
    fx.main.runAll();
    if (row.expected == UtilityTerminateReply::terminateNow) {
        EXPECT_TRUE(fx.log.take().empty());
        EXPECT_TRUE(fx.commands.empty());
    } else {
        EXPECT_EQ(fx.log.take(), std::vector<std::string>{"windowManager.openHome"});
        EXPECT_EQ(fx.commands, std::vector<std::string>{"utility.exitApplicationCommand"});
    }
}

using Request = UtilityApplicationTerminationRequest;
constexpr auto now = UtilityTerminateReply::terminateNow;
constexpr auto cancel = UtilityTerminateReply::terminateCancel;

// Quitting at once on an event takes the event class, the quit code and the privacy pane as sender
// together; rows with another sender, no sender or another event code are refused. An installing
// update lets only the direct edition quit at once, and a download does not.
INSTANTIATE_TEST_SUITE_P(
    Table, UtilityServiceGraphTermination,
    ::testing::Values(
        TerminationCase{"AlreadyExiting", false, true, Request{}, State::available(), now},
        TerminationCase{"PrivacyPaneQuit", true, false, Request{aevt, quit, privacyPane}, State::available(), now},
        TerminationCase{"QuitFromAnotherSender", false, false, Request{aevt, quit, "com.example.mover"},
                        State::available(), cancel},
        TerminationCase{"QuitWithoutSender", false, false, Request{aevt, quit, std::nullopt}, State::available(), cancel},
        TerminationCase{"OtherEventFromThePrivacyPane", false, false, Request{aevt, oapp, privacyPane},
                        State::available(), cancel},
        TerminationCase{"NoCurrentEvent", false, false, Request{}, State::available(), cancel},
        TerminationCase{"DirectEditionInstalling", false, false, Request{}, State::installing(), now},
        TerminationCase{"StoreEditionInstalling", true, false, Request{}, State::installing(), cancel},
        TerminationCase{"DirectEditionDownloading", false, false, Request{}, State::downloading(0.5), cancel}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace Utility
