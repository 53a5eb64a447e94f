// Cancellation at every safe point of a run, and cancellations that race the run's own journal
// calls. Each test puts the cancel at an exact step through a hook of a fake (progress reporter,
// describer, diagnostics receiver, adapter, store) or a gate.

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionEngineV1.h"

#include "EngineTestSupport.h"

#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionRulesV1.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace BatchRenameCore {
namespace {

using namespace EngineTesting;
using ::testing::ElementsAre;
using Stage = RenameDiagnosticStageV1;
using ItemState = BatchExecutionItemStateV1;
using X = CoordinatorItemExecutionV1;

std::vector<std::string> codesOf(const BatchExecutionReportV1& report) {
    std::vector<std::string> codes;
    for (const auto& item : report.items) codes.push_back(item.errorCode.value_or("-"));
    return codes;
}

// Cancels the request when the named event for the named item is emitted (on the run's thread).
void cancelOnEvent(EngineHarness& h, const UUID& id, Stage stage, const std::string& itemID, bool* answer = nullptr) {
    h.receiver->setHook([&h, id, stage, itemID, answer](const RenameDiagnosticEventV1& e) {
        if (e.stage() == stage && e.itemID() && e.itemID()->rawValue() == itemID) {
            const bool taken = h.engine.cancel(id);
            if (answer) *answer = taken;
        }
    });
}

TEST(EngineCancellation, BeforeTheJournalIsOpenNothingIsPrepared) {
    EngineHarness h;
    const auto s = makeSubmission(3);
    bool taken = false;
    h.progress->setHook([&](const BatchExecutionProgressV1& p) {
        if (p.completed == 0 && h.store->callCount() == 0) taken = h.engine.cancel(s.request.requestID());
    });
    const auto report = h.run(s);

    EXPECT_TRUE(taken);
    // A cancellation that arrives before the journal is open is not written; the run stops at its
    // first safe point and finishes the journal as cancelled.
    EXPECT_THAT(h.trace(), ElementsAre("created", "finished cancelled"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::cancelled);
    EXPECT_THAT(codesOf(report), ElementsAre("request-cancelled-before-start", "request-cancelled-before-start",
                                             "request-cancelled-before-start"));
    EXPECT_EQ(report.items[0].outcomeID, StableOutcomeIDV1::out007);
    EXPECT_TRUE(h.adapter->calls().empty());
    const auto terminal = h.receiver->events(Stage::engineRequestTerminal);
    ASSERT_EQ(terminal.size(), 1u);
    EXPECT_TRUE(terminal[0].flags()->cancellationRequested);
}

TEST(EngineCancellation, RecordedJustBeforeAPrepareEndsTheRunAsCancelledNotForRecovery) {
    // cancel() writes the journal's cancellation between safe point A and the prepare, so the
    // journal refuses the prepare: the item was never prepared and the batch is cancelled there.
    EngineHarness h;
    const auto s = makeSubmission(3);
    h.describer->hook = [&](const BatchPlanItemV1& item) {
        if (item.itemID() == "item-2") {
            EXPECT_TRUE(h.engine.cancel(s.request.requestID()));
        }
    };
    const auto report = h.run(s);

    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "committed item-1 identity-item-1",
                                       "cancellation-requested", "finished partial"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::partial);
    EXPECT_FALSE(report.envelope.recoveryAction());
    EXPECT_THAT(codesOf(report), ElementsAre("-", "request-cancelled-before-start", "request-cancelled-before-start"));
}

TEST(EngineCancellation, AtSafePointBThePreparedItemIsCancelledInTheJournal) {
    EngineHarness h;
    const auto s = makeSubmission(3);
    bool taken = false;
    cancelOnEvent(h, s.request.requestID(), Stage::journalItemPrepared, "item-2", &taken);
    const auto report = h.run(s);

    EXPECT_TRUE(taken);
    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "committed item-1 identity-item-1",
                                       "prepared item-2", "cancellation-requested", "cancelled item-2 request-cancelled",
                                       "finished partial"));
    EXPECT_EQ(report.items[1], (BatchExecutionItemResultV1{"item-2", ItemState::cancelled, StableOutcomeIDV1::out007,
                                                           std::nullopt, "request-cancelled", false, false, false}));
    EXPECT_EQ(report.items[2].errorCode, "request-cancelled-before-start");
    EXPECT_THAT(h.adapter->calls(), ElementsAre("item-1"));
    // The final snapshot differs from the last one sent (the cancelled item), so it goes out too.
    const auto snapshots = h.progress->snapshots();
    ASSERT_EQ(snapshots.size(), 3u);
    EXPECT_EQ(snapshots[1].completed, 1);
    EXPECT_EQ(snapshots[2], report.progress);
    EXPECT_EQ(report.progress.cancelled, 1);
    EXPECT_EQ(report.progress.notStarted, 1);
}

TEST(EngineCancellation, AtSafePointCTheAuthorizedItemIsCancelledBeforeItsSideEffect) {
    EngineHarness h;
    const auto s = makeSubmission(3);
    cancelOnEvent(h, s.request.requestID(), Stage::journalSideEffectAuthorized, "item-1");
    const auto report = h.run(s);

    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "cancellation-requested",
                                       "cancelled item-1 request-cancelled", "finished cancelled"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::cancelled);
    EXPECT_TRUE(h.adapter->calls().empty());
    EXPECT_TRUE(h.receiver->events(Stage::journalItemTerminal).empty()); // safe-point cancellations emit none
}

TEST(EngineCancellation, WhileAnItemIsInsideItsAdapterTheRestIsNotStarted) {
    EngineHarness h;
    const auto s = makeSubmission(5);
    Gate entered, release;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            entered.open();
            release.wait();
        }
        return X::committed("identity-" + item.itemID(), "name");
    });
    h.engine.submit(s.request, s.plan);
    entered.wait();

    // The cancel does not wait for the adapter: the journal has its record while the item runs.
    EXPECT_TRUE(h.engine.cancel(s.request.requestID()));
    EXPECT_EQ(h.trace().back(), "cancellation-requested");
    EXPECT_TRUE(h.engine.cancel(s.request.requestID())); // again: still running, nothing more written
    release.open();
    const auto report = *h.engine.result(s.request.requestID());

    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "cancellation-requested",
                                       "committed item-1 identity-item-1", "finished partial"));
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::partial);
    EXPECT_FALSE(report.envelope.recoveryAction());
    EXPECT_EQ(report.items[0].state, ItemState::succeeded);
    for (std::size_t i = 1; i < 5; ++i) EXPECT_EQ(report.items[i].errorCode, "request-cancelled-before-start");
    EXPECT_FALSE(h.engine.cancel(s.request.requestID()));
}

TEST(EngineCancellation, CancelWhoseJournalWriteIsInFlightNeverBreaksTheRunsNextJournalCall) {
    // The cancellation record is held open in the store while the item's adapter returns and the
    // run goes on to record the item's outcome; the run's call waits its turn instead of failing.
    EngineHarness h;
    const auto s = makeSubmission(3);
    Gate adapterEntered, releaseAdapter, cancelWriting, releaseCancelWrite, adapterReturning;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            adapterEntered.open();
            releaseAdapter.wait();
            adapterReturning.open();
        }
        return X::committed("identity-" + item.itemID(), "name");
    });
    h.store->setHook([&](std::size_t call) {
        if (call == 3) { // the cancellation-requested record
            cancelWriting.open();
            releaseCancelWrite.wait();
        }
    });
    h.engine.submit(s.request, s.plan);
    adapterEntered.wait();
    std::jthread canceller([&] { EXPECT_TRUE(h.engine.cancel(s.request.requestID())); });
    cancelWriting.wait();
    releaseAdapter.open();
    adapterReturning.wait();
    releaseCancelWrite.open();
    canceller.join();
    const auto report = *h.engine.result(s.request.requestID());

    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::partial);
    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "cancellation-requested",
                                       "committed item-1 identity-item-1", "finished partial"));
}

TEST(EngineCancellation, AdapterCancellationThatCannotBeRecordedLeavesTheItemExecuting) {
    // The journal refuses "item-cancelled" without a cancellation request, so when the request
    // cannot be recorded nothing is written for the item and the run stops for recovery.
    EngineHarness h;
    h.store->failAt(3, Fakes::StoreFailure(1)); // the cancellation-requested record
    h.adapter->setScript([](const BatchPlanItemV1&, const JournalSideEffectAuthorizationV1&) { return X::cancelled(); });
    const auto report = h.run(makeSubmission(2));

    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
    // The adapter ran: its item needs recovery, the next one never started.
    EXPECT_THAT(codesOf(report),
                ElementsAre("recovery-required-journal-cancellation-failed", "journal-cancellation-failed"));
    EXPECT_EQ(report.items[0].state, BatchExecutionItemStateV1::failed);
    EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1"));
    EXPECT_EQ(h.store->callCount(), 4u);
}

TEST(EngineCancellation, FailingToRecordTheCancellationStopsAtSafePointBButNotAtD) {
    {
        // B: cancel()'s own attempt and the run's retry both fail.
        EngineHarness h;
        h.store->failAt(5, Fakes::StoreFailure(1));
        h.store->failAt(6, Fakes::StoreFailure(2));
        const auto s = makeSubmission(3);
        cancelOnEvent(h, s.request.requestID(), Stage::journalItemPrepared, "item-2");
        const auto report = h.run(s);

        EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
        EXPECT_THAT(codesOf(report), ElementsAre("-", "journal-cancellation-failed", "journal-cancellation-failed"));
        EXPECT_EQ(h.trace().back(), "prepared item-2");
    }
    {
        // D: the outcome is durable and nothing is active, so the run still finishes its journal.
        EngineHarness h;
        h.store->failAt(4, Fakes::StoreFailure(1));
        h.store->failAt(5, Fakes::StoreFailure(2));
        const auto s = makeSubmission(3);
        cancelOnEvent(h, s.request.requestID(), Stage::journalItemTerminal, "item-1");
        const auto report = h.run(s);

        EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::partial);
        EXPECT_THAT(codesOf(report), ElementsAre("-", "request-cancelled-before-start", "request-cancelled-before-start"));
        EXPECT_EQ(h.trace().back(), "finished partial");
    }
}

TEST(EngineCancellation, ACancelRacingALongBatchEndsItAtASafePointEveryTime) {
    // A real race, from another thread, at a different point of the batch each round. Whatever
    // step it lands on, the run ends at a safe point with a finished journal, never in recovery.
    constexpr int kItems = 12;
    for (int round = 0; round < 60; ++round) {
        EngineHarness h;
        const auto s = makeSubmission(kItems);
        Gate reached;
        std::atomic<int> calls{0};
        const int cancelAfter = round % kItems;
        h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
            if (calls++ == cancelAfter) reached.open();
            return X::committed("identity-" + item.itemID(), "name");
        });
        h.engine.submit(s.request, s.plan);
        bool taken = false;
        std::jthread canceller([&] {
            reached.wait();
            taken = h.engine.cancel(s.request.requestID());
        });
        const auto report = *h.engine.result(s.request.requestID());
        canceller.join();

        // A cancel taken after the run's last safe point changes nothing; one refused after the end
        // neither.
        const auto state = report.envelope.state();
        if (!taken) {
            ASSERT_EQ(state, ResultEnvelopeStateV1::succeeded) << round;
        }
        ASSERT_NE(state, ResultEnvelopeStateV1::recoveryRequired) << round;
        ASSERT_EQ(h.trace().back(), "finished " + std::string(rawValue(BatchExecutionRulesV1::journalTerminalState(state))))
            << round;
        ASSERT_FALSE(report.envelope.recoveryAction()) << round;
    }
}

// Polls until `condition` holds (at most a minute).
template <class Condition>
bool waitUntil(Condition condition) {
    for (int i = 0; i < 60000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}

// A quit: while the user is asked, the run waits before its next item; answered 取消 it goes on,
// answered 确定 it ends there with its journal open, as a crash there would leave it.
TEST(EngineHold, AHeldRunWaitsBeforeItsNextItemAndGoesOnWhenReleased) {
    EngineHarness h;
    const auto s = makeSubmission(4);
    Gate entered, release;
    h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
        if (item.itemID() == "item-1") {
            entered.open();
            release.wait();
        }
        return X::committed("identity-" + item.itemID(), "name");
    });
    h.engine.submit(s.request, s.plan);
    entered.wait();
    EXPECT_TRUE(h.engine.hold(s.request.requestID()));
    release.open();
    // The item in flight ends; nothing of the next one is journaled while the hold lasts.
    ASSERT_TRUE(waitUntil([&] { return h.trace().back() == "committed item-1 identity-item-1"; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(h.trace().back(), "committed item-1 identity-item-1");

    h.engine.release(s.request.requestID());
    const auto report = *h.engine.result(s.request.requestID());
    EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(h.trace().back(), "finished succeeded");
    EXPECT_FALSE(h.engine.hold(s.request.requestID())) << "an ended run holds nothing";
}

TEST(EngineHold, AnInterruptedRunLeavesItsJournalOpenWithNoItemInFlight) {
    for (const bool heldFirst : {true, false}) {
        SCOPED_TRACE(heldFirst ? "held, then interrupted" : "interrupted while running");
        EngineHarness h;
        const auto s = makeSubmission(4);
        Gate entered, release;
        h.adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
            if (item.itemID() == "item-1") {
                entered.open();
                release.wait();
            }
            return X::committed("identity-" + item.itemID(), "name");
        });
        h.engine.submit(s.request, s.plan);
        entered.wait();
        if (heldFirst) EXPECT_TRUE(h.engine.hold(s.request.requestID()));
        EXPECT_TRUE(h.engine.interrupt(s.request.requestID()));
        release.open();
        const auto report = *h.engine.result(s.request.requestID());

        EXPECT_THAT(h.trace(), ElementsAre("created", "prepared item-1", "executing item-1", "committed item-1 identity-item-1"))
            << "no cancellation, no finish: the next start finds the batch as a crash there leaves it";
        EXPECT_EQ(report.envelope.state(), ResultEnvelopeStateV1::recoveryRequired);
        EXPECT_EQ(report.items[0].state, ItemState::succeeded);
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(report.items[i].state, ItemState::notStarted);
    }
}

TEST(EngineHold, ACancelOrTheEnginesEndLetsAHeldRunGo) {
    for (const bool cancels : {true, false}) {
        SCOPED_TRACE(cancels ? "cancelled while held" : "engine ends while held");
        auto h = std::make_unique<EngineHarness>();
        const auto s = makeSubmission(3);
        Gate entered, release;
        h->adapter->setScript([&](const BatchPlanItemV1& item, const JournalSideEffectAuthorizationV1&) {
            if (item.itemID() == "item-1") {
                entered.open();
                release.wait();
            }
            return X::committed("identity-" + item.itemID(), "name");
        });
        h->engine.submit(s.request, s.plan);
        entered.wait();
        EXPECT_TRUE(h->engine.hold(s.request.requestID()));
        release.open();
        ASSERT_TRUE(waitUntil([&] { return h->trace().back() == "committed item-1 identity-item-1"; }));
        if (cancels) {
            EXPECT_TRUE(h->engine.cancel(s.request.requestID()));
            EXPECT_EQ(h->engine.result(s.request.requestID())->envelope.state(), ResultEnvelopeStateV1::partial);
        }
        h.reset(); // joins the run: a hold never keeps the engine from ending
    }
}

} // namespace
} // namespace BatchRenameCore
