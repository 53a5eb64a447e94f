#include "App/Operation/Runtime/AppOperationRelaunchRecoveryV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "App/Operation/Runtime/UnavailableAppOperationRelaunchRecoveryInspectorV1.h"
#include "App/Operation/Runtime/UnavailableAppOperationRuntimeV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace LQBatchRename;
using namespace BatchRenameCore;
using Action = AppOperationRelaunchRecoveryActionV1;
using State = AppOperationRelaunchRecoveryStateV1;

namespace {

// The parse result is dereferenced without a check, so the literal must remain a valid UUID.
const UUID kJournal = *UUID::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Sets just the fields these tests vary; whatever else the plan holds keeps its default.
RelaunchRecoveryPlanV1 plan(RelaunchRecoveryClassificationV1 classification, std::optional<UUID> journalID,
                            std::vector<std::string> resumable) {
    RelaunchRecoveryPlanV1 result;
    result.classification = classification;
    result.journalID = journalID;
    result.resumableItemIDs = std::move(resumable);
    return result;
}

TEST(UnavailableAppOperationRuntime, RefusesEveryRequestWithRuntimeNotConfigured) {
    UnavailableAppOperationRuntimeV1 runtime;
    const UUID id = UUID::random();
    int progressCalls = 0;
    // The lambdas capture locals by reference and run within this test. Execute appears with a
    // counting callback and with an empty one, as the refusal must not depend on either.
    const std::vector<std::pair<const char*, std::function<void()>>> calls{
        {"preview", [&] { runtime.preview({AppOperationFamilyV1::fileRename, {{"a", "/w/a", false}}, std::nullopt, std::nullopt, {}}); }},
        {"execute", [&] { runtime.execute(id, DigestV1::sha256("any"), [&](const BatchExecutionProgressV1&) { ++progressCalls; }); }},
        {"executeWithoutCallback", [&] { runtime.execute(id, DigestV1::sha256("other"), {}); }},
        {"retryFailed", [&] { runtime.retryFailed(id); }},
        {"undo", [&] { runtime.undo(id); }},
        {"redo", [&] { runtime.redo(id); }},
    };
    for (const auto& [name, call] : calls) {
        try {
            call();
            // Records the failure without leaving the test, so the remaining calls are still
            // tried.
            ADD_FAILURE() << name << " did not throw";
        } catch (const AppOperationRuntimeErrorV1& error) {
            EXPECT_EQ(error, AppOperationRuntimeErrorV1::runtimeNotConfigured()) << name;
            EXPECT_EQ(error.errorDescription(), "操作运行时尚未接入");
        }
    }
    EXPECT_EQ(progressCalls, 0);
    // Cancel is the exception: it answers false instead of throwing, even for a default UUID.
    EXPECT_FALSE(runtime.cancel(id));
    EXPECT_FALSE(runtime.cancel(UUID()));
}

TEST(UnavailableAppOperationRelaunchRecoveryInspector, AlwaysAnswersUnavailable) {
    UnavailableAppOperationRelaunchRecoveryInspectorV1 inspector;
    // Asked repeatedly, to show that the first answer does not change the later ones.
    for (int n = 0; n < 3; ++n) {
        const State state = inspector.inspectAtLaunch();
        EXPECT_EQ(state, State::unavailable());
        EXPECT_NE(state, State::noPendingJournal());
        // The plan is reached through a pointer, which is null for a state that carries none.
        EXPECT_EQ(state.plan(), nullptr);
    }
}

TEST(AppOperationRelaunchRecoveryState, EqualityComparesPlans) {
    const auto a = State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::stalePlan, kJournal, {}));
    EXPECT_EQ(a, State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::stalePlan, kJournal, {})));
    // A missing journal ID alone makes the states differ, and so does the classification alone on
    // the next line.
    EXPECT_NE(a, State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::stalePlan, std::nullopt, {})));
    EXPECT_NE(a, State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::abandoned, kJournal, {})));
    EXPECT_NE(State::noPendingJournal(), State::unavailable());
}

TEST(AppOperationRelaunchRecoveryAction, EqualityComparesCaseAndValues) {
    EXPECT_NE(Action::confirm(std::nullopt, "stale-plan"), Action::confirm(kJournal, "stale-plan"));
    EXPECT_EQ(Action::confirm(std::nullopt, "stale-plan"), Action::confirm(std::nullopt, "stale-plan"));
    EXPECT_NE(Action::confirm(kJournal, "stale-plan"), Action::confirm(kJournal, "abandoned"));
    // The order of the item IDs counts, so resuming a then b is not the same action as b then a.
    EXPECT_NE(Action::resume(kJournal, {"a", "b"}), Action::resume(kJournal, {"b", "a"}));
    // The same text in two different cases does not make them equal.
    EXPECT_NE(Action::blocked("x"), Action::confirm(std::nullopt, "x"));
    EXPECT_EQ(Action::none(), Action::none());
}

TEST(AppOperationRelaunchRecoveryDecision, TurnsEachStateIntoAnActionAndMessage) {
    struct Case {
        const char* name;
        State state;
        AppOperationRelaunchRecoveryDecisionV1 expected;
    };
    const std::string confirmText = "检测到未完成操作，需要确认后才能恢复";
    // Resuming is expected just for the plan that has both a journal ID and resumable items, with
    // the item order i2, i1 kept. Take away the journal ID and the same classification falls back
    // to confirmation. A confirmation carries the classification as a hyphenated reason, such as
    // "stale-plan", and passes on the journal ID or its absence.
    const std::vector<Case> cases{
        {"Unavailable", State::unavailable(),
         {Action::blocked("恢复检查尚未接入，未执行任何恢复操作"), "恢复检查尚未接入，未执行任何恢复操作"}},
        {"NoPendingJournal", State::noPendingJournal(), {Action::none(), std::nullopt}},
        {"Resumable", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::recoveryAvailable, kJournal, {"i2", "i1"})),
         {Action::resume(kJournal, {"i2", "i1"}), "检测到可安全恢复的安全点，可继续未完成项目"}},
        {"ResumableButNoJournalID",
         State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::recoveryAvailable, std::nullopt, {"i1"})),
         {Action::confirm(std::nullopt, "recovery-available"), confirmText}},
        {"NothingResumable", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::partialRecovery, kJournal, {})),
         {Action::confirm(kJournal, "partial-recovery"), confirmText}},
        {"Corrupt", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::corruptJournal, std::nullopt, {})),
         {Action::confirm(std::nullopt, "corrupt-journal"), confirmText}},
        {"StalePlan", State::recoveryPlan(plan(RelaunchRecoveryClassificationV1::stalePlan, kJournal, {})),
         {Action::confirm(kJournal, "stale-plan"), confirmText}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppOperationRelaunchRecoveryDecisionV1::forState(c.state), c.expected) << c.name;
    }
}

} // namespace
