/*
 * Pins down how the diagnostics facade filters events before they reach a receiver. Terminal
 * events are delivered once per key, where the key is the stage plus the request and, for item
 * stages, the item; other stages pass each time. The fixture sends events through a facade into a
 * recording receiver and reads back what arrived, so a missing entry means the facade dropped it.
 * Hand-written receivers that throw or emit again cover failures and re-entry, and one test races
 * many threads over the same keys.
 */
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RecordingRenameDiagnosticReceiverV1.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticsV1.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace BatchRenameCore;

namespace {

// With no item given, the event carries no item ID at all rather than an empty one. The tests for
// missing keys depend on that difference.
RenameDiagnosticEventV1 event(RenameDiagnosticStageV1 stage, std::optional<UUID> request,
                              std::optional<std::string> item = std::nullopt,
                              RenameDiagnosticOutcomeV1 outcome = RenameDiagnosticOutcomeV1::succeeded) {
    std::optional<RenameDiagnosticItemIDV1> itemID;
    if (item) itemID = RenameDiagnosticItemIDV1::fromStableID(*item);
    return RenameDiagnosticEventV1(
        {.stage = stage, .requestID = request, .itemID = std::move(itemID), .outcome = outcome});
}

// Counts its calls and throws from each of them.
class ThrowingReceiver final : public RenameDiagnosticReceivingV1 {
public:
    void receive(const RenameDiagnosticEventV1&) override {
        // Counted before the throw, so a delivery that fails still shows up in the total.
        ++calls;
        throw std::runtime_error("log unavailable");
    }
    std::atomic<int> calls{0};
};

// Emits from inside receive(): proves the facade does not hold its lock while calling out.
class ReentrantReceiver final : public RenameDiagnosticReceivingV1 {
public:
    // The event is stored before anything is emitted, so received keeps the outer event ahead of
    // the nested ones. The recursion ends because the nested item terminal repeats a key already
    // taken, and the nested journal terminal comes back here with a stage that does not match the
    // condition.
    void receive(const RenameDiagnosticEventV1& e) override {
        received.push_back(e);
        if (facade && e.stage() == RenameDiagnosticStageV1::engineItemTerminal) {
            facade->emit(event(RenameDiagnosticStageV1::engineItemTerminal, e.requestID(), "item-1"));
            facade->emit(event(RenameDiagnosticStageV1::journalTerminal, e.requestID()));
        }
    }
    // Not owned, and set after construction: the facade needs the receiver in its constructor, so
    // the receiver cannot be given the facade first. While it is null the receiver only records.
    const RenameDiagnosticsV1* facade = nullptr;
    std::vector<RenameDiagnosticEventV1> received;
};

using Stage = RenameDiagnosticStageV1;
using Outcome = RenameDiagnosticOutcomeV1;

class DiagnosticsFacade : public ::testing::Test {
protected:
    std::shared_ptr<RecordingRenameDiagnosticReceiverV1> recorder =
        std::make_shared<RecordingRenameDiagnosticReceiverV1>();
    // Must stay declared after recorder. Members are initialised in declaration order, and the
    // facade is built from that pointer.
    RenameDiagnosticsV1 diagnostics{recorder};
    UUID request = UUID::random();
    UUID otherRequest = UUID::random();

    std::vector<Stage> deliveredStages() const {
        std::vector<Stage> stages;
        for (const auto& e : recorder->snapshot()) stages.push_back(e.stage());
        return stages;
    }
};

} // namespace

// Of seven events, four arrive. The second and third repeat the first key, since a different
// outcome does not make a new key, and the second journal event repeats the journal key. A new
// stage, item or request each opens a key of its own.
TEST_F(DiagnosticsFacade, DeliversEachItemTerminalEventOncePerKeyAndSet) {
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1", Outcome::failed));
    diagnostics.emit(event(Stage::journalItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::journalItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-2"));
    diagnostics.emit(event(Stage::engineItemTerminal, otherRequest, "item-1"));

    const auto delivered = recorder->snapshot();
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0].outcome(), Outcome::succeeded); // the first terminal event wins
    EXPECT_EQ(deliveredStages(), (std::vector<Stage>{Stage::engineItemTerminal, Stage::journalItemTerminal,
                                                     Stage::engineItemTerminal, Stage::engineItemTerminal}));
}

// The partial outcome is dropped as a repeat of the succeeded one. The other request and the
// journal stage have separate keys, so three of the five events arrive.
TEST_F(DiagnosticsFacade, DeliversEachRequestTerminalEventOncePerRequest) {
    diagnostics.emit(event(Stage::engineRequestTerminal, request));
    diagnostics.emit(event(Stage::engineRequestTerminal, request, std::nullopt, Outcome::partial));
    diagnostics.emit(event(Stage::engineRequestTerminal, otherRequest));
    diagnostics.emit(event(Stage::journalTerminal, request));
    diagnostics.emit(event(Stage::journalTerminal, request));
    EXPECT_EQ(deliveredStages(),
              (std::vector<Stage>{Stage::engineRequestTerminal, Stage::engineRequestTerminal, Stage::journalTerminal}));
}

// The memory lets go of a request's items once the request's own terminal event is through: an
// item event of that family after it is a repeat, while the other family still hears its items.
TEST_F(DiagnosticsFacade, ItemTerminalEventsAfterTheirRequestsTerminalAreRepeats) {
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineRequestTerminal, request));
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1"));
    // item-2 has never been seen, yet it is dropped as well: once the request has ended for the
    // engine stages, it no longer matters which item is named.
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-2"));
    diagnostics.emit(event(Stage::journalItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineItemTerminal, otherRequest, "item-1"));
    diagnostics.emit(event(Stage::journalTerminal, request));
    // The journal terminal one line up closes the journal side in the same way, so this new item
    // is dropped too. Five of the eight events arrive.
    diagnostics.emit(event(Stage::journalItemTerminal, request, "item-2"));
    EXPECT_EQ(deliveredStages(), (std::vector<Stage>{Stage::engineItemTerminal, Stage::engineRequestTerminal,
                                                     Stage::journalItemTerminal, Stage::engineItemTerminal,
                                                     Stage::journalTerminal}));
}

TEST_F(DiagnosticsFacade, OtherStagesPassEveryTime) {
    // Two identical rounds of three events give six deliveries. The progress event has no request
    // and still passes, because stages outside the once-only rule need no key.
    for (int i = 0; i < 2; ++i) {
        diagnostics.emit(event(Stage::extractionRequestTerminal, request));
        diagnostics.emit(event(Stage::engineProgress, std::nullopt));
        diagnostics.emit(event(Stage::journalItemPrepared, request, "item-1"));
    }
    EXPECT_EQ(recorder->snapshot().size(), 6u);
}

TEST_F(DiagnosticsFacade, DropsTerminalEventsWithoutTheirKey) {
    // An item terminal needs both request and item, and a request terminal needs its request. Each
    // event here lacks one of them, so it cannot be matched against earlier ones and is dropped.
    diagnostics.emit(event(Stage::engineItemTerminal, request));
    diagnostics.emit(event(Stage::journalItemTerminal, std::nullopt, "item-1"));
    diagnostics.emit(event(Stage::engineRequestTerminal, std::nullopt));
    diagnostics.emit(event(Stage::journalTerminal, std::nullopt));
    EXPECT_TRUE(recorder->snapshot().empty());
    // Dropping recorded nothing: the keyed events still pass.
    diagnostics.emit(event(Stage::engineItemTerminal, request, "item-1"));
    diagnostics.emit(event(Stage::engineRequestTerminal, request));
    EXPECT_EQ(recorder->snapshot().size(), 2u);
}

TEST_F(DiagnosticsFacade, CopiesShareMemoryWhileSeparateFacadesDoNot) {
    // The copy finds the key already taken by the original, so the count stays at 1. The separate
    // facade starts with an empty memory and delivers the same event again, although it writes to
    // the same recorder.
    const RenameDiagnosticsV1 copy = diagnostics;
    diagnostics.emit(event(Stage::engineRequestTerminal, request));
    copy.emit(event(Stage::engineRequestTerminal, request));
    EXPECT_EQ(recorder->snapshot().size(), 1u);

    const RenameDiagnosticsV1 separate(recorder);
    separate.emit(event(Stage::engineRequestTerminal, request));
    EXPECT_EQ(recorder->snapshot().size(), 2u);
}

TEST_F(DiagnosticsFacade, ConcurrentIdenticalTerminalEventsAreDeliveredExactlyOnce) {
    // Every thread emits the same terminal events in the same order, so the threads keep racing
    // for the same keys throughout.
    constexpr int kThreads = 16;
    constexpr int kRequests = 300;
    std::vector<UUID> requests;
    for (int i = 0; i < kRequests; ++i) requests.push_back(UUID::random());
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread captures its own copy of the facade, so the test also relies on copies
        // sharing one memory under contention. The other locals are captured by reference and must
        // outlive the threads, which the joins below ensure.
        threads.emplace_back([&, copy = diagnostics] {
            while (!go.load()) std::this_thread::yield();
            for (const UUID& id : requests) {
                copy.emit(event(Stage::engineItemTerminal, id, "item-1"));
                copy.emit(event(Stage::engineRequestTerminal, id));
                // Progress is not filtered, so its total shows that each thread really emitted its
                // full share.
                copy.emit(event(Stage::engineProgress, id));
            }
        });
    }
    go = true;
    for (auto& thread : threads) thread.join();

    // The order of arrival differs from run to run, so only totals are compared: 300 for each
    // terminal stage, and 16 * 300 = 4800 progress events.
    int itemTerminals = 0, requestTerminals = 0, progress = 0;
    for (Stage stage : deliveredStages()) {
        itemTerminals += stage == Stage::engineItemTerminal;
        requestTerminals += stage == Stage::engineRequestTerminal;
        progress += stage == Stage::engineProgress;
    }
    EXPECT_EQ(itemTerminals, kRequests);
    EXPECT_EQ(requestTerminals, kRequests);
    EXPECT_EQ(progress, kThreads * kRequests);
}

TEST(DiagnosticsFacadeReceiver, ThrowingReceiverNeverFailsEmitAndIsNotRetried) {
    auto receiver = std::make_shared<ThrowingReceiver>();
    const RenameDiagnosticsV1 diagnostics(receiver);
    const UUID request = UUID::random();
    // Three emits lead to two calls. The first throws inside the receiver, the second is dropped
    // as a repeat, and the progress event goes out and throws again without the caller noticing.
    EXPECT_NO_THROW(diagnostics.emit(event(Stage::engineRequestTerminal, request)));
    EXPECT_NO_THROW(diagnostics.emit(event(Stage::engineRequestTerminal, request)));
    EXPECT_NO_THROW(diagnostics.emit(event(Stage::engineProgress, request)));
    EXPECT_EQ(receiver->calls, 2); // the failed terminal event stays recorded; later events still go out
}

TEST(DiagnosticsFacadeReceiver, ReceiverMayEmitAgainWithoutDeadlock) {
    auto receiver = std::make_shared<ReentrantReceiver>();
    const RenameDiagnosticsV1 diagnostics(receiver);
    receiver->facade = &diagnostics;
    // The outer event is stored first, then the receiver emits the same item terminal, which is
    // dropped, and a journal terminal, which becomes entry 1. A lock held during delivery would
    // hang the test here.
    diagnostics.emit(event(Stage::engineItemTerminal, UUID::random(), "item-1"));
    ASSERT_EQ(receiver->received.size(), 2u); // the repeated item terminal is dropped
    EXPECT_EQ(receiver->received[1].stage(), Stage::journalTerminal);
}

TEST(DiagnosticsFacadeReceiver, DisabledAndNullReceiverDropEverything) {
    EXPECT_TRUE(RenameDiagnosticsV1::disabled().isDisabled());
    EXPECT_NO_THROW(RenameDiagnosticsV1::disabled().emit(event(Stage::engineRequestTerminal, UUID::random())));
    // A null receiver is accepted at construction and gives a facade that reports itself as
    // disabled, so callers need no null check before emitting.
    const RenameDiagnosticsV1 nullReceiver(nullptr);
    EXPECT_TRUE(nullReceiver.isDisabled());
    EXPECT_NO_THROW(nullReceiver.emit(event(Stage::engineProgress, std::nullopt)));
}

TEST(RecordingReceiver, SnapshotIsInArrivalOrderAndUnchangedByLaterEvents) {
    RecordingRenameDiagnosticReceiverV1 recorder;
    // Used without a facade, the recorder filters nothing: even the terminal event without a
    // request, sent below, is kept. The snapshot taken after two events stays at two while the
    // recorder goes on to three.
    recorder.receive(event(Stage::engineRequestStarted, std::nullopt));
    recorder.receive(event(Stage::engineProgress, std::nullopt));
    const auto snapshot = recorder.snapshot();
    recorder.receive(event(Stage::engineRequestTerminal, std::nullopt));
    ASSERT_EQ(snapshot.size(), 2u);
    EXPECT_EQ(snapshot[0].stage(), Stage::engineRequestStarted);
    EXPECT_EQ(snapshot[1].stage(), Stage::engineProgress);
    EXPECT_EQ(recorder.snapshot().size(), 3u);
}
