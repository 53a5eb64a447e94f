/*
 * Checks the actor's in-memory bookkeeping against a recording adapter instead of a real store.
 * Each flush is expected to verify the journal, hand its encoded bytes to the adapter and only
 * then replace the held version and prune finished journals. The adapter's refusal switch and hook
 * let the tests stop a flush at the persisting step, either by an exception or by blocking it
 * there. Held journals are listed per request in the order of their first flush.
 */
#include "Infrastructure/Journal/JournalActor.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace BatchRenameCore;
using namespace LQBatchRename::Infrastructure;

namespace {

const UUID kRequestID = *UUID::parse("f0e1d2c3-b4a5-4968-8776-655443322110");
const UUID kOtherRequestID = *UUID::parse("99999999-8888-4777-8666-555555555555");
const JournalRetentionPolicyV1 kPolicy(86'400'000, 604'800'000);

// A type of its own, so that EXPECT_THROW can tell a refusal by the adapter from an
// OperationJournalError raised by verification.
struct AdapterRefusal : std::runtime_error {
    AdapterRefusal() : std::runtime_error("AdapterRefusal") {}
};

// Records what it is asked to persist; can refuse, and can run a hook inside a call.
class RecordingPersistence final : public JournalPersistenceAdapter {
public:
    struct Call {
        std::string bytes;
        UUID journalID;
    };

    void persist(std::string_view encodedJournal, const UUID& journalID) override {
        std::function<void(const UUID&)> hook;
        {
            std::scoped_lock lock(m_mutex);
            // Recorded before the refusal check, so calls() counts refused attempts too. The view
            // is copied into a string because the record outlives the call.
            m_calls.push_back({std::string(encodedJournal), journalID});
            // The hook is copied under the lock but run after its release. A hook may block until
            // another flush has gone through persist, and holding the mutex meanwhile would
            // deadlock both.
            hook = m_hook;
            if (m_refuse) throw AdapterRefusal();
        }
        if (hook) hook(journalID);
    }

    void refuse(bool on) {
        std::scoped_lock lock(m_mutex);
        m_refuse = on;
    }
    void setHook(std::function<void(const UUID&)> hook) {
        std::scoped_lock lock(m_mutex);
        m_hook = std::move(hook);
    }
    std::vector<Call> calls() const {
        std::scoped_lock lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    bool m_refuse = false;
    std::function<void(const UUID&)> m_hook;
};

// The default journal ID is drawn anew at each call, so two plain calls give two different
// journals of the same request.
OperationJournalV1 openJournal(UUID requestID = kRequestID, UUID journalID = UUID::random()) {
    return OperationJournalV1::create(journalID, requestID, DigestV1(std::string(64, 'a')), OperationEntrypointV1::gui,
                                      1'000, kPolicy);
}

// Returns an extended copy and leaves the argument as it was, so a test can keep both versions.
OperationJournalV1 finished(const OperationJournalV1& journal) {
    return journal.appending(JournalEventV1::journalFinished(JournalTerminalStateV1::succeeded, 2'000));
}

struct JournalActorTest : ::testing::Test {
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
};

TEST_F(JournalActorTest, PersistsTheCodecBytesAndHoldsTheLatestVersion) {
    // The limit of 5 is above the number of journals here, so pruning plays no part.
    JournalActor actor(persistence, 5);
    const OperationJournalV1 first = openJournal();
    const OperationJournalV1 second = openJournal(kOtherRequestID);
    const OperationJournalV1 third = openJournal();
    actor.flush(first);
    actor.flush(second);
    actor.flush(third);
    // Extends the first journal after two others were flushed, to show that a later flush replaces
    // the held version without moving it to the end.
    const OperationJournalV1 firstLater = first.appending(JournalEventV1::cancellationRequested(1'500));
    actor.flush(firstLater);

    const auto calls = persistence->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[3].bytes, JournalCodecV1::encode(firstLater));
    EXPECT_EQ(calls[3].journalID, first.journalID);

    EXPECT_EQ(actor.snapshot(first.journalID), firstLater);
    // Oldest first flush first, whatever was flushed since.
    EXPECT_EQ(actor.snapshots(kRequestID), (std::vector<OperationJournalV1>{firstLater, third}));
    EXPECT_EQ(actor.snapshots(kOtherRequestID), std::vector<OperationJournalV1>{second});
    EXPECT_TRUE(actor.snapshots(UUID::random()).empty());
    EXPECT_EQ(actor.snapshot(UUID::random()), std::nullopt);
}

struct PruneCase {
    const char* name;
    // Limits the finished journals only; the test expects the open one to be held even at 0 or
    // below.
    std::int64_t limit;
    std::size_t finishedJournals;
    std::vector<std::size_t> held; // indices of the finished journals still held
};

class JournalActorPruning : public JournalActorTest, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(JournalActorPruning, DropsTheOldestFinishedJournalsByFirstFlushAndKeepsOpenOnes) {
    JournalActor actor(persistence, GetParam().limit);
    std::vector<OperationJournalV1> done;
    const OperationJournalV1 open = openJournal();
    actor.flush(open);
    for (std::size_t i = 0; i < GetParam().finishedJournals; ++i) {
        // Built from the default arguments, so all journals share kRequestID and one snapshots
        // call lists them together.
        done.push_back(openJournal());
        actor.flush(done.back()); // first flush while open fixes the order
    }
    // Finish them newest first: the order of first flush still decides.
    for (std::size_t i = done.size(); i > 0; --i) {
        done[i - 1] = finished(done[i - 1]);
        actor.flush(done[i - 1]);
    }

    // With a limit of 2 and three journals, they finish in the order 2, 1, 0. Finishing journal 0
    // makes three finished ones, and 0 goes because it was flushed first, though it finished last.
    // That leaves open, 1 and 2.
    std::vector<OperationJournalV1> expected{open};
    for (std::size_t index : GetParam().held) expected.push_back(done[index]);
    EXPECT_EQ(actor.snapshots(kRequestID), expected);
    // One flush for the open journal and two for each finished one, so 7 calls for three journals:
    // pruning drops memory, not persistence.
    EXPECT_EQ(persistence->calls().size(), 1 + 2 * GetParam().finishedJournals); // all of it persisted
}

// A negative limit has to act like 0: both rows expect no finished journal to be held.
INSTANTIATE_TEST_SUITE_P(Table, JournalActorPruning,
                         ::testing::Values(PruneCase{"LimitZero", 0, 2, {}}, PruneCase{"NegativeLimit", -3, 2, {}},
                                           PruneCase{"LimitTwoOfThree", 2, 3, {1, 2}},
                                           PruneCase{"UnderTheLimit", 4, 3, {0, 1, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(JournalActorTest, AFailedFlushChangesNothing) {
    JournalActor actor(persistence, 1);
    const OperationJournalV1 journal = openJournal();
    actor.flush(journal);

    // Refused by the adapter.
    persistence->refuse(true);
    // The refused version is a valid finished journal, so only the adapter's exception can keep it
    // from replacing the open one.
    EXPECT_THROW(actor.flush(finished(journal)), AdapterRefusal);
    // A journal the actor has never seen must not be added either when persisting fails.
    EXPECT_THROW(actor.flush(openJournal()), AdapterRefusal);
    // Accepting again matters for the next part: a broken journal that did reach the adapter would
    // now be recorded instead of refused.
    persistence->refuse(false);
    EXPECT_EQ(actor.snapshots(kRequestID), std::vector<OperationJournalV1>{journal});

    // Refused by verification, before the adapter is asked.
    OperationJournalV1 broken = journal;
    // The count no longer agrees with the records the journal holds, which is what verification
    // has to notice.
    broken.recordCount = 7;
    const std::size_t callsBefore = persistence->calls().size();
    EXPECT_THROW(actor.flush(broken), OperationJournalError);
    EXPECT_EQ(persistence->calls().size(), callsBefore);
    EXPECT_EQ(actor.snapshot(journal.journalID), journal);
}

TEST_F(JournalActorTest, OfTwoOverlappingFlushesTheOneReturningLastIsHeld) {
    auto actor = std::make_shared<JournalActor>(persistence, 1);
    const OperationJournalV1 older = openJournal();
    const OperationJournalV1 newer = older.appending(JournalEventV1::cancellationRequested(1'500));

    // The first flush (of the newer version) is held inside the adapter until the second one
    // (of the older version) has returned.
    std::promise<void> secondReturned;
    // The future must be obtained before the thread starts, as the hook waits on it from there.
    std::shared_future<void> released = secondReturned.get_future().share();
    std::promise<void> firstEntered;
    bool firstCall = true;
    persistence->setHook([&](const UUID&) {
        // Only the first call blocks; the second finds false and passes. The plain bool is enough,
        // because the main thread reads it only after firstEntered has been signalled, which
        // orders the two accesses.
        if (std::exchange(firstCall, false)) {
            firstEntered.set_value();
            released.wait();
        }
    });
    std::thread first([&] { actor->flush(newer); });
    // Without this wait the older flush could reach the adapter first, take the blocking branch
    // and hang the test.
    firstEntered.get_future().wait();
    // Returns only if the actor holds no lock across the adapter call that the second flush needs
    // as well.
    actor->flush(older);
    secondReturned.set_value();
    first.join();

    // The older version was held for a moment and then replaced when the first flush returned: the
    // order of returning counts, not the order of calling.
    EXPECT_EQ(actor->snapshot(older.journalID), newer);
}

} // namespace
