// The shell's update record: what each check result leaves in it, how a direct installation is
// claimed and finished, what its observers are told, and the relay of process states.

#include "UpdateTestPrinting.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateEventRelay.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateState.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using State = UtilityUpdateProcessState;
using Result = UtilityUpdateCheckResult;
using Property = UtilityUpdateStateProperty;
using Phase = UtilityUpdateStateChangePhase;

// Its version text, "2.1", is what the tests expect back as `latestVersion` when a result carries
// this prompt.
const UtilityUpdatePromptInfo kPrompt{"2.1", "Faster renames", "12.3 MB", true};

// Holds the five properties together, so one comparison also catches a field that a call should
// have left alone.
struct Snapshot {
    bool isUpdateAvailable;
    std::optional<std::string> latestVersion;
    std::optional<UtilityUpdatePromptInfo> updatePromptInfo;
    bool lastCheckFailed;
    State processState;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
    // GoogleTest finds this through argument-dependent lookup when a comparison fails. Only the
    // version of the prompt is printed, so two snapshots that differ just in its other fields look
    // the same in the output.
    friend void PrintTo(const Snapshot& s, std::ostream* out) {
        *out << "{available=" << s.isUpdateAvailable << " latest=" << s.latestVersion.value_or("(nil)")
             << " prompt=" << (s.updatePromptInfo ? s.updatePromptInfo->version : "(nil)")
             << " failed=" << s.lastCheckFailed << " process=" << s.processState.debugDescription() << "}";
    }
};

// The getters fill the aggregate by position and must follow the field order. The two bools could
// be swapped without a compile error.
Snapshot snapshot(const UtilityUpdateStateReadable& state) {
    return {state.isUpdateAvailable(), state.latestVersion(), state.updatePromptInfo(), state.lastCheckFailed(),
            state.processState()};
}

// Also the expected result after checks that find nothing and after an installation that ends
// without a failure.
const Snapshot kInitial{false, std::nullopt, std::nullopt, false, State::available()};

// A state with an update found and an installation showing `process`.
void prepare(UtilityUpdateState& state, const State& process) {
    // This has to come first: recording a result puts the process state back to `available` and
    // would wipe out `process`.
    state.recordCheckResult(Result::updateAvailable(kPrompt));
    state.setProcessState(process);
}

TEST(UtilityUpdateState, StartsIdleWithNothingKnown) {
    UtilityUpdateState state;
    EXPECT_EQ(snapshot(state), kInitial);
    EXPECT_EQ(state.processState().progress(), 0);
}

TEST(UtilityUpdateState, RecordingACheckResultSetsAllFivePropertiesAndClearsAnInstallationDisplay) {
    const AppStoreUpdateRoute route{"https://store.example/app/id1", "1", AppStoreUpdateRoute::Source::appStoreURL};
    struct Case {
        const char* name;
        Result result;
        Snapshot expected;
    };
    // `latestVersion` comes from the prompt, so an update without info is available with no
    // version. A store route counts neither as an available update nor as a failure.
    const Case cases[] = {
        {"updateAvailable", Result::updateAvailable(kPrompt), {true, "2.1", kPrompt, false, State::available()}},
        {"updateAvailable without info", Result::updateAvailable(std::nullopt), {true, std::nullopt, std::nullopt, false, State::available()}},
        {"appStoreRoute", Result::appStoreRoute(route), kInitial},
        {"appStoreUnavailable", Result::appStoreUnavailable("no route"), {false, std::nullopt, std::nullopt, true, State::available()}},
        {"failed", Result::failed("HTTP 500"), {false, std::nullopt, std::nullopt, true, State::available()}},
        {"noUpdateAvailable", Result::noUpdateAvailable(), kInitial},
    };
    for (const auto& c : cases) {
        // A fresh state for each row keeps one result from hiding what the next one fails to
        // reset.
        UtilityUpdateState state;
        // Start from the opposite of everything: an update shown mid-download after a failed check.
        prepare(state, State::downloading(0.4));
        // Set after `prepare`, whose recorded result clears this flag.
        state.setLastCheckFailed(true);
        state.recordCheckResult(c.result);
        EXPECT_EQ(snapshot(state), c.expected) << c.name;
    }
}

TEST(UtilityUpdateState, ObserversHearEachAssignmentInItsDocumentedOrder) {
    UtilityUpdateState state;
    std::vector<UtilityUpdateStateChange> changes;
    // The token is declared after `state` and `changes`, so it is destroyed before the objects the
    // callback refers to.
    const auto token = state.observe([&](const UtilityUpdateStateChange& change) {
        // The value is not yet stored on willChange and is stored on didChange.
        if (change.property == Property::isUpdateAvailable) {
            // This works because the one assignment goes from false to true: the getter gives
            // false on `willChange` and true on `didChange`.
            EXPECT_EQ(state.isUpdateAvailable(), change.phase == Phase::didChange);
        }
        changes.push_back(change);
    });
    state.recordCheckResult(Result::updateAvailable(kPrompt));
    // `lastCheckFailed` and `processState` keep their old values here yet are still announced, so
    // observers hear assignments, not differences.
    const std::vector<UtilityUpdateStateChange> expected{
        {Property::isUpdateAvailable, Phase::willChange}, {Property::isUpdateAvailable, Phase::didChange},
        {Property::latestVersion, Phase::willChange},     {Property::latestVersion, Phase::didChange},
        {Property::updatePromptInfo, Phase::willChange},  {Property::updatePromptInfo, Phase::didChange},
        {Property::lastCheckFailed, Phase::willChange},   {Property::lastCheckFailed, Phase::didChange},
        {Property::processState, Phase::willChange},      {Property::processState, Phase::didChange},
    };
    EXPECT_EQ(changes, expected);

    changes.clear();
    EXPECT_TRUE(state.beginDirectUpdateExecution());
    EXPECT_EQ(changes, (std::vector<UtilityUpdateStateChange>{{Property::processState, Phase::willChange},
                                                              {Property::processState, Phase::didChange}}));
    changes.clear();
    EXPECT_FALSE(state.beginDirectUpdateExecution());
    EXPECT_TRUE(changes.empty()) << "a refused claim changes nothing";
}

// A claim needs an available update and a process state of `available` or `failed`; it then moves
// to `preparing`, which blocks the next claim.
TEST(UtilityUpdateState, ADirectInstallationIsClaimedOnceWhileItRuns) {
    UtilityUpdateState state;
    EXPECT_FALSE(state.beginDirectUpdateExecution()) << "no update available";
    EXPECT_EQ(snapshot(state), kInitial);

    state.recordCheckResult(Result::updateAvailable(kPrompt));
    EXPECT_TRUE(state.beginDirectUpdateExecution());
    EXPECT_EQ(state.processState(), State::preparing());
    EXPECT_FALSE(state.beginDirectUpdateExecution()) << "already preparing";

    // Availability stays true from the recorded result, so each refusal comes from the process
    // state alone.
    for (const State& running : {State::checking(), State::downloading(0.3), State::extracting(), State::readyToInstall(),
                                 State::installing(), State::cancelling()}) {
        state.setProcessState(running);
        EXPECT_FALSE(state.beginDirectUpdateExecution()) << running.debugDescription();
        // A refused claim must not reset the display, for example from 0.3 downloaded back to
        // `preparing`.
        EXPECT_EQ(state.processState(), running);
    }

    // A failure shown while the update is still marked available may be retried.
    state.setProcessState(State::failed("disk full"));
    EXPECT_TRUE(state.beginDirectUpdateExecution());
    EXPECT_EQ(state.processState(), State::preparing());
}

TEST(UtilityUpdateState, FinishingAfterAFailureKeepsItShownUntilANewCheckFindsTheUpdate) {
    UtilityUpdateState state;
    prepare(state, State::failed("Signature does not match"));
    state.recordDirectUpdateFinished();
    // Finishing drops availability and sets `lastCheckFailed`, which was false before, while the
    // version, prompt and failure text stay.
    EXPECT_EQ(snapshot(state), (Snapshot{false, "2.1", kPrompt, true, State::failed("Signature does not match")}));

    // The process state is `failed`, as in the retry that succeeds in the test above; only
    // availability differs.
    EXPECT_FALSE(state.beginDirectUpdateExecution()) << "the failure cleared availability";
    state.recordCheckResult(Result::updateAvailable(kPrompt));
    EXPECT_TRUE(state.beginDirectUpdateExecution());
}

TEST(UtilityUpdateState, FinishingAfterAnythingButAFailureClearsBackToTheStart) {
    for (const State& last : {State::installing(), State::cancelling(), State::preparing(), State::available(),
                              State::downloading(0.9)}) {
        UtilityUpdateState state;
        prepare(state, last);
        // Raised after `prepare` so that the comparison with `kInitial` shows finishing clears it.
        state.setLastCheckFailed(true);
        state.recordDirectUpdateFinished();
        EXPECT_EQ(snapshot(state), kInitial) << last.debugDescription();
    }
}

TEST(UtilityDirectUpdateEventRelay, DeliversToTheCurrentHandlerOnlyAndKeepsNothing) {
    UtilityDirectUpdateEventRelay relay;
    relay.publish(State::checking()); // no handler: dropped

    std::vector<State> received;
    relay.stateHandler = [&](const State& state) { received.push_back(state); };
    relay.publish(State::downloading(0.5));
    relay.publish(State::failed("x"));
    // The earlier `checking` is absent, so a handler set later gets no replay.
    EXPECT_EQ(received, (std::vector<State>{State::downloading(0.5), State::failed("x")}));

    relay.stateHandler = nullptr;
    relay.publish(State::installing());
    EXPECT_EQ(received.size(), 2U);

    // A handler may end its own connection while it runs.
    int calls = 0;
    // Clearing the member drops the stored handler while its body is still running, so `publish`
    // must cope with that. The body uses its captures only before the assignment finishes.
    relay.stateHandler = [&](const State&) {
        ++calls;
        relay.stateHandler = nullptr;
    };
    relay.publish(State::preparing());
    // Finds no handler any more, so the count stays at 1.
    relay.publish(State::preparing());
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace Utility
