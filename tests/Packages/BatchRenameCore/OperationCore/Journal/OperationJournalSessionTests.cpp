#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalError.h"
#include "support/InMemoryJournalStore.h"

#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <latch>
#include <random>

using namespace BatchRenameCore;
using namespace BatchRenameCore::Fakes;
using Case = OperationJournalError::Case;

namespace {

const UUID kOperationJournalSessionJournalID = *UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
const UUID kOtherJournalID = *UUID::parse("99999999-8888-4777-8666-555555555555");
const UUID kOperationJournalSessionRequestID = *UUID::parse("f0e1d2c3-b4a5-4968-8776-655443322110");
const DigestV1 kOperationJournalSessionPlanDigest(std::string(64, 'a'));
const DigestV1 kOperationJournalSessionDigest(std::string(64, '7'));
const DigestV1 kOtherDigest(std::string(64, '8'));
const JournalRetentionPolicyV1 kOperationJournalSessionPolicy(86'400'000, 604'800'000);
constexpr std::int64_t kStart = 1'000;

std::optional<OperationJournalError> operationJournalSessionJournalError(const std::function<void()>& f) {
    try {
        f();
    } catch (const OperationJournalError& e) {
        return e;
    }
    return std::nullopt;
}

OperationJournalError error(Case kind) { return OperationJournalError(kind); }
OperationJournalError error(Case kind, std::string identifier) {
    return OperationJournalError::withIdentifier(kind, std::move(identifier));
}

JournalItemDescriptorV1 operationJournalSessionDescriptor(const std::string& id) {
    return {id, "vol:1", "ino:" + id, "src." + id, "tgt." + id, "final." + id};
}

JournalOwnedArtifactV1 artifact(const std::string& id, JournalArtifactKindV1 kind = JournalArtifactKindV1::stagingFile,
                                UUID owner = kOperationJournalSessionJournalID, std::optional<DigestV1> digest = kOperationJournalSessionDigest) {
    return JournalOwnedArtifactV1::make(owner, id, "stage/" + id + ".tmp", kind, "ino:" + id, std::move(digest));
}

JournalArtifactEvidenceV1 evidenceFor(const JournalOwnedArtifactV1& a) {
    return {a.capturedIdentity, a.expectedContentDigest,
            a.kind == JournalArtifactKindV1::outputDirectory ? std::optional<bool>(true) : std::nullopt};
}

std::shared_ptr<OperationJournalSession> beginSession(std::shared_ptr<OperationJournalDurableStore> store,
                                                      UUID journalID = kOperationJournalSessionJournalID) {
    return OperationJournalSession::begin(journalID, kOperationJournalSessionRequestID, kOperationJournalSessionPlanDigest, OperationEntrypointV1::gui, kStart, kOperationJournalSessionPolicy,
                                          std::move(store));
}

// The journal and replay state a refused call must leave untouched, and that must always agree.
void expectConsistent(const OperationJournalSession& session, const InMemoryJournalStore& store) {
    const OperationJournalV1 journal = session.snapshot();
    EXPECT_NO_THROW(journal.verify());
    EXPECT_EQ(session.projectedState(), journal.projectState());
    EXPECT_EQ(store.durableRecords(), journal.records);
}

// A session over the incremental fake, with a clock that moves on at every call.
struct SessionTest : ::testing::Test {
    std::shared_ptr<InMemoryJournalStore> store = std::make_shared<InMemoryJournalStore>();
    std::shared_ptr<OperationJournalSession> session = beginSession(store);
    std::int64_t clock = kStart;
    std::optional<JournalSideEffectAuthorizationV1> auth;

    std::int64_t next() { return ++clock; }
    JournalSideEffectAuthorizationV1 start(const std::string& id) {
        session->prepare(operationJournalSessionDescriptor(id), next());
        return session->authorizeSideEffect(id, next());
    }
};

// Holds one store call open until released, so that other calls can be made while it is in flight.
class StoreGate {
public:
    void holdCall(JournalStoreRecorder& store, std::size_t callIndex) {
        store.setHook([this, callIndex](std::size_t index) {
            if (index != callIndex) return;
            m_held.count_down();
            m_release.wait();
        });
    }
    void waitUntilHeld() { m_held.wait(); }
    void open() {
        if (!m_opened.exchange(true)) m_release.count_down();
    }
    ~StoreGate() { open(); }

private:
    std::latch m_held{1};
    std::latch m_release{1};
    std::atomic<bool> m_opened{false};
};

} // namespace

// --- beginning a session ---------------------------------------------------------------------

TEST(OperationJournalSessionBegin, StoreRefusalYieldsNoSessionAndPassesTheErrorOn) {
    auto store = std::make_shared<InMemoryJournalStore>();
    store->failAt(0, StoreFailure(7));
    try {
        beginSession(store);
        ADD_FAILURE() << "no error";
    } catch (const StoreFailure& e) {
        EXPECT_EQ(e.code, 7);
    }
}

TEST(OperationJournalSessionBegin, BadArgumentsNeverReachTheStore) {
    auto store = std::make_shared<InMemoryJournalStore>();
    EXPECT_EQ(operationJournalSessionJournalError([&] {
                  OperationJournalSession::begin(kOperationJournalSessionJournalID, kOperationJournalSessionRequestID, kOperationJournalSessionPlanDigest, OperationEntrypointV1::gui, -1,
                                                 JournalRetentionPolicyV1(0, 10), store);
              }),
              error(Case::invalidRetentionPolicy));
    EXPECT_EQ(operationJournalSessionJournalError([&] {
                  OperationJournalSession::begin(kOperationJournalSessionJournalID, kOperationJournalSessionRequestID, kOperationJournalSessionPlanDigest, OperationEntrypointV1::gui, -1,
                                                 kOperationJournalSessionPolicy, store);
              }),
              OperationJournalError::invalidEvent("negative creation timestamp"));
    EXPECT_EQ(store->callCount(), 0u);
}

TEST(OperationJournalSessionBegin, IncrementalStoreGetsOneFlushThenOneAppendPerRecord) {
    auto store = std::make_shared<InMemoryJournalStore>();
    auto session = beginSession(store);
    session->prepare(operationJournalSessionDescriptor("a"), kStart + 1);
    const auto auth = session->authorizeSideEffect("a", kStart + 2);
    session->markCommitted(auth, "ino:new", kStart + 3);

    using Kind = JournalStoreCall::Kind;
    const auto calls = store->calls();
    ASSERT_EQ(calls.size(), 4u);
    const std::array expected{Kind::flush, Kind::append, Kind::append, Kind::append};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, expected[i]) << i;
        EXPECT_EQ(calls[i].recordCount, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(store->durableRecords(), session->snapshot().records);
}

TEST(OperationJournalSessionBegin, PlainStoreGetsTheWholeJournalEveryTime) {
    auto store = std::make_shared<InMemoryFullJournalStore>();
    auto session = beginSession(store);
    session->prepare(operationJournalSessionDescriptor("a"), kStart + 1);
    session->authorizeSideEffect("a", kStart + 2);
    const auto calls = store->calls();
    ASSERT_EQ(calls.size(), 3u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, JournalStoreCall::Kind::flush);
        EXPECT_EQ(calls[i].recordCount, static_cast<std::int64_t>(i + 1));
    }
    EXPECT_EQ(store->durableRecords(), session->snapshot().records);
}

// --- side-effect authorizations -----------------------------------------------------------------

TEST_F(SessionTest, AuthorizationNamesTheDurableExecutingRecordAndEndsItsItemOnce) {
    const auto auth = start("a");
    const OperationJournalV1 journal = session->snapshot();
    EXPECT_EQ(auth.journalID, kOperationJournalSessionJournalID);
    EXPECT_EQ(auth.itemID, "a");
    EXPECT_EQ(auth.sequence, journal.records.back().sequence);
    EXPECT_EQ(auth.durableRecordHash, journal.records.back().recordHash);
    EXPECT_EQ(session->itemState("a"), JournalItemStateV1::executing);

    session->markCommitted(auth, "ino:new", next());
    EXPECT_EQ(session->itemState("a"), JournalItemStateV1::committed);
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->markCommitted(auth, "ino:new", next()); }),
              error(Case::invalidSideEffectAuthorization));
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->markFailed(auth, "io-error", next()); }),
              error(Case::invalidSideEffectAuthorization));
    expectConsistent(*session, *store);
}

TEST_F(SessionTest, AuthorizationOutlivesLaterRecordsOfItsItem) {
    const auto auth = start("a");
    session->registerOwnedArtifact(artifact("stage-a"), next());
    EXPECT_NO_THROW(session->markCommitted(auth, "ino:new", next()));
}

TEST_F(SessionTest, RefusesAuthorizationsThatDoNotNameTheExecutingRecord) {
    auto otherStore = std::make_shared<InMemoryJournalStore>();
    auto other = beginSession(otherStore, kOtherJournalID);
    other->prepare(operationJournalSessionDescriptor("a"), kStart + 1);
    const auto foreign = other->authorizeSideEffect("a", kStart + 2);

    const auto auth = start("a");
    const OperationJournalV1 journal = session->snapshot();
    const JournalRecordV1& preparedRecord = journal.records[static_cast<std::size_t>(auth.sequence - 1)];
    struct Row {
        const char* name;
        JournalSideEffectAuthorizationV1 authorization;
    };
    const std::vector<Row> rows{
        {"AnotherSessionsJournal", foreign},
        {"AnotherJournalIDOnly", {kOtherJournalID, "a", auth.sequence, auth.durableRecordHash}},
        {"ChangedHash", {kOperationJournalSessionJournalID, "a", auth.sequence, kOtherDigest}},
        {"NegativeSequence", {kOperationJournalSessionJournalID, "a", -1, auth.durableRecordHash}},
        {"SequencePastTheEnd", {kOperationJournalSessionJournalID, "a", auth.sequence + 1, auth.durableRecordHash}},
        {"NotAnExecutingRecord", {kOperationJournalSessionJournalID, "a", preparedRecord.sequence, preparedRecord.recordHash}},
        {"AnotherItem", {kOperationJournalSessionJournalID, "b", auth.sequence, auth.durableRecordHash}},
    };
    const auto calls = store->callCount();
    for (const Row& row : rows) {
        EXPECT_EQ(operationJournalSessionJournalError([&] { session->markCommitted(row.authorization, "ino:new", next()); }),
                  error(Case::invalidSideEffectAuthorization))
            << row.name;
    }
    EXPECT_EQ(store->callCount(), calls);
    EXPECT_EQ(session->snapshot(), journal);
    EXPECT_NO_THROW(session->markCommitted(auth, "ino:new", next()));
}

TEST_F(SessionTest, TimestampsMayRepeatButNeverGoBack) {
    session->prepare(operationJournalSessionDescriptor("a"), 2'000);
    EXPECT_NO_THROW(session->authorizeSideEffect("a", 2'000));
    const auto calls = store->callCount();
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->requestCancellation(1'999); }),
              OperationJournalError::invalidEvent("timestamps must be monotonic"));
    EXPECT_EQ(store->callCount(), calls);
    EXPECT_FALSE(session->cancellationWasRequested());
}

// --- the replay rules are enforced before anything is stored -------------------------------------

struct ReplayRuleRow {
    const char* name;
    std::function<void(SessionTest&)> arrange;
    std::function<void(SessionTest&)> act;
    OperationJournalError expected;
    friend void PrintTo(const ReplayRuleRow& row, std::ostream* os) { *os << row.name; }
};

class ReplayRules : public SessionTest, public ::testing::WithParamInterface<ReplayRuleRow> {};

// Each call would leave a journal that no longer replays; it is refused before the store sees it.
TEST_P(ReplayRules, AreCheckedBeforeTheStore) {
    GetParam().arrange(*this);
    const OperationJournalV1 before = session->snapshot();
    const auto calls = store->callCount();
    EXPECT_EQ(operationJournalSessionJournalError([&] { GetParam().act(*this); }), GetParam().expected);
    EXPECT_EQ(store->callCount(), calls);
    EXPECT_EQ(session->snapshot(), before);
    expectConsistent(*session, *store);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayRules,
    ::testing::Values(
        ReplayRuleRow{"CancelledWithoutCancellationRequest", [](SessionTest& t) { t.auth = t.start("a"); },
                      [](SessionTest& t) { t.session->markCancelled(*t.auth, "stopped", t.next()); },
                      error(Case::cancellationNotRequested)},
        ReplayRuleRow{"SecondItemWhileOneIsOpen", [](SessionTest& t) { t.session->prepare(operationJournalSessionDescriptor("a"), t.next()); },
                      [](SessionTest& t) { t.session->prepare(operationJournalSessionDescriptor("b"), t.next()); },
                      error(Case::activeItemMustReachSafePoint, "a")},
        ReplayRuleRow{"FinishWhileAnItemIsOpen", [](SessionTest& t) { t.start("a"); },
                      [](SessionTest& t) { t.session->finish(JournalTerminalStateV1::succeeded, t.next()); },
                      error(Case::activeItemMustReachSafePoint, "a")},
        ReplayRuleRow{"ExecutingAnUnknownItem", [](SessionTest&) {},
                      [](SessionTest& t) { t.session->authorizeSideEffect("ghost", t.next()); },
                      error(Case::unknownItemID, "ghost")},
        ReplayRuleRow{"ExecutingTwice", [](SessionTest& t) { t.start("a"); },
                      [](SessionTest& t) { t.session->authorizeSideEffect("a", t.next()); },
                      OperationJournalError::invalidTransition("a", JournalItemStateV1::executing,
                                                               JournalItemStateV1::executing)},
        ReplayRuleRow{"PreparedTwice",
                      [](SessionTest& t) {
                          const auto auth = t.start("a");
                          t.session->markCommitted(auth, "ino:new", t.next());
                      },
                      [](SessionTest& t) { t.session->prepare(operationJournalSessionDescriptor("a"), t.next()); },
                      error(Case::duplicateItemID, "a")},
        ReplayRuleRow{"ArtifactRegisteredTwice",
                      [](SessionTest& t) { t.session->registerOwnedArtifact(artifact("x"), t.next()); },
                      [](SessionTest& t) { t.session->registerOwnedArtifact(artifact("x"), t.next()); },
                      error(Case::duplicateArtifactID, "x")},
        ReplayRuleRow{"CancellingAFinishedItem",
                      [](SessionTest& t) {
                          const auto auth = t.start("a");
                          t.session->markCommitted(auth, "ino:new", t.next());
                          t.session->requestCancellation(t.next());
                      },
                      [](SessionTest& t) { t.session->cancelPreparedItem("a", "request-cancelled", t.next()); },
                      OperationJournalError::invalidTransition("a", JournalItemStateV1::committed,
                                                               JournalItemStateV1::cancelled)},
        // Only the holder of an executing item's authorization knows whether its side effect ran.
        ReplayRuleRow{"CancellingAnExecutingItemWithoutItsAuthorization",
                      [](SessionTest& t) {
                          t.start("a");
                          t.session->requestCancellation(t.next());
                      },
                      [](SessionTest& t) { t.session->cancelPreparedItem("a", "request-cancelled", t.next()); },
                      OperationJournalError::invalidTransition("a", JournalItemStateV1::executing,
                                                               JournalItemStateV1::cancelled)},
        ReplayRuleRow{"NonOpaqueFinalIdentity", [](SessionTest& t) { t.auth = t.start("a"); },
                      [](SessionTest& t) { t.session->markCommitted(*t.auth, "new name.txt", t.next()); },
                      OperationJournalError::invalidEvent("item-committed")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what each state refuses ----------------------------------------------------------------------

namespace {

enum class SessionState { open, cancelling, finished, finishedAfterCancellation };
constexpr std::array kStates{SessionState::open, SessionState::cancelling, SessionState::finished,
                             SessionState::finishedAfterCancellation};
constexpr std::array kStateNames{"open", "cancelling", "finished", "finishedAfterCancellation"};

struct StateContext {
    std::shared_ptr<InMemoryJournalStore> store = std::make_shared<InMemoryJournalStore>();
    std::shared_ptr<OperationJournalSession> session = beginSession(store);
    std::int64_t clock = kStart;
    std::optional<JournalSideEffectAuthorizationV1> executing; // authorised, not ended
    std::optional<std::string> prepared;                      // prepared, not authorised
    std::optional<JournalCleanupAuthorizationV1> cleanup;     // for "art-1"

    std::int64_t next() { return ++clock; }
};

void enterState(StateContext& c, SessionState state) {
    const bool cancel = state == SessionState::cancelling || state == SessionState::finishedAfterCancellation;
    if (cancel) c.session->requestCancellation(c.next());
    if (state != SessionState::finished && state != SessionState::finishedAfterCancellation) return;
    // Finishing needs a safe point: end whatever is open first.
    if (c.executing) c.session->markFailed(*c.executing, "stopped", c.next());
    if (c.prepared) {
        if (cancel) {
            c.session->cancelPreparedItem(*c.prepared, "request-cancelled", c.next());
        } else {
            const auto auth = c.session->authorizeSideEffect(*c.prepared, c.next());
            c.session->markFailed(auth, "stopped", c.next());
        }
    }
    c.session->finish(cancel ? JournalTerminalStateV1::cancelled : JournalTerminalStateV1::partial, c.next());
}

struct StateRow {
    const char* name;
    std::function<void(StateContext&)> arrange; // runs while the session is open
    std::function<void(StateContext&)> act;
    std::array<std::optional<Case>, 4> expected; // by kStates; nullopt = accepted
    friend void PrintTo(const StateRow& row, std::ostream* os) { *os << row.name; }
};

void prepareItem(StateContext& c) {
    c.session->prepare(operationJournalSessionDescriptor("p"), c.next());
    c.prepared = "p";
}
void startItem(StateContext& c) {
    c.session->prepare(operationJournalSessionDescriptor("x"), c.next());
    c.executing = c.session->authorizeSideEffect("x", c.next());
}
void nothing(StateContext&) {}

class StateTable : public ::testing::TestWithParam<StateRow> {};

} // namespace

TEST_P(StateTable, RefusesOrAcceptsByState) {
    const StateRow& row = GetParam();
    for (std::size_t s = 0; s < kStates.size(); ++s) {
        SCOPED_TRACE(kStateNames[s]);
        StateContext c;
        c.session->registerOwnedArtifact(artifact("art-1"), c.next());
        c.cleanup = c.session->authorizeCleanup("art-1", evidenceFor(artifact("art-1")));
        row.arrange(c);
        enterState(c, kStates[s]);

        const OperationJournalV1 before = c.session->snapshot();
        const auto outcome = operationJournalSessionJournalError([&] { row.act(c); });
        if (row.expected[s]) {
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->kind, *row.expected[s]);
            EXPECT_EQ(c.session->snapshot(), before);
        } else {
            EXPECT_FALSE(outcome) << outcome->what();
        }
        expectConsistent(*c.session, *c.store);
    }
}

using enum OperationJournalError::Case;
INSTANTIATE_TEST_SUITE_P(
    Table, StateTable,
    ::testing::Values(
        StateRow{"prepare", nothing, [](StateContext& c) { c.session->prepare(operationJournalSessionDescriptor("new"), c.next()); },
                 {std::nullopt, cancellationAlreadyRequested, journalAlreadyTerminal, cancellationAlreadyRequested}},
        StateRow{"authorizeSideEffect", prepareItem, [](StateContext& c) { c.session->authorizeSideEffect("p", c.next()); },
                 {std::nullopt, cancellationAlreadyRequested, journalAlreadyTerminal, cancellationAlreadyRequested}},
        StateRow{"requestCancellation", nothing, [](StateContext& c) { c.session->requestCancellation(c.next()); },
                 {std::nullopt, cancellationAlreadyRequested, journalAlreadyTerminal, cancellationAlreadyRequested}},
        StateRow{"markCommitted", startItem,
                 [](StateContext& c) { c.session->markCommitted(*c.executing, "ino:new", c.next()); },
                 {std::nullopt, std::nullopt, invalidSideEffectAuthorization, invalidSideEffectAuthorization}},
        StateRow{"markFailed", startItem, [](StateContext& c) { c.session->markFailed(*c.executing, "io", c.next()); },
                 {std::nullopt, std::nullopt, invalidSideEffectAuthorization, invalidSideEffectAuthorization}},
        // Open: a cancelled item without a cancellation request would not replay.
        StateRow{"markCancelled", startItem,
                 [](StateContext& c) { c.session->markCancelled(*c.executing, "request-cancelled", c.next()); },
                 {cancellationNotRequested, std::nullopt, invalidSideEffectAuthorization, invalidSideEffectAuthorization}},
        StateRow{"cancelPreparedItem", prepareItem,
                 [](StateContext& c) { c.session->cancelPreparedItem("p", "request-cancelled", c.next()); },
                 {cancellationNotRequested, std::nullopt, cancellationNotRequested, journalAlreadyTerminal}},
        StateRow{"finish", nothing,
                 [](StateContext& c) { c.session->finish(JournalTerminalStateV1::succeeded, c.next()); },
                 {std::nullopt, std::nullopt, journalAlreadyTerminal, journalAlreadyTerminal}},
        StateRow{"registerOwnedArtifact", nothing,
                 [](StateContext& c) { c.session->registerOwnedArtifact(artifact("art-2"), c.next()); },
                 {std::nullopt, std::nullopt, journalAlreadyTerminal, journalAlreadyTerminal}},
        StateRow{"registerForeignArtifact", nothing,
                 [](StateContext& c) {
                     c.session->registerOwnedArtifact(
                         artifact("art-2", JournalArtifactKindV1::stagingFile, kOtherJournalID), c.next());
                 },
                 {artifactOwnerMismatch, artifactOwnerMismatch, artifactOwnerMismatch, artifactOwnerMismatch}},
        StateRow{"recordArtifactReclaimed", nothing,
                 [](StateContext& c) { c.session->recordArtifactReclaimed(*c.cleanup, c.next()); },
                 {std::nullopt, std::nullopt, journalAlreadyTerminal, journalAlreadyTerminal}},
        StateRow{"authorizeCleanup", nothing,
                 [](StateContext& c) { c.session->authorizeCleanup("art-1", evidenceFor(artifact("art-1"))); },
                 {std::nullopt, std::nullopt, std::nullopt, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- store refusals ------------------------------------------------------------------------------

namespace {

// A whole batch with every kind of step; each step retried once if the store refuses it.
void runBatch(OperationJournalSession& session, JournalStoreRecorder& store, int& refusals) {
    std::int64_t t = kStart;
    // Each step gets its time once, so that a retried step writes the same record.
    const auto step = [&](const std::function<void(std::int64_t)>& f) {
        const std::int64_t at = ++t;
        const OperationJournalV1 before = session.snapshot();
        const ProjectedJournalState state = session.projectedState();
        const bool cancelled = session.cancellationWasRequested();
        try {
            f(at);
            return;
        } catch (const StoreFailure&) {
            ++refusals;
        }
        // The refused record is gone from the journal and from the replay state.
        EXPECT_EQ(session.snapshot(), before);
        EXPECT_EQ(session.projectedState(), state);
        EXPECT_EQ(session.cancellationWasRequested(), cancelled);
        EXPECT_EQ(store.durableRecords(), before.records);
        f(at);
    };
    const auto staging = artifact("stage-a");
    std::optional<JournalCleanupAuthorizationV1> cleanup;
    std::optional<JournalSideEffectAuthorizationV1> auth;
    step([&](std::int64_t at) { session.registerOwnedArtifact(staging, at); });
    step([&](std::int64_t at) { session.prepare(operationJournalSessionDescriptor("a"), at); });
    step([&](std::int64_t at) { auth = session.authorizeSideEffect("a", at); });
    step([&](std::int64_t at) { session.markCommitted(*auth, "ino:a2", at); });
    step([&](std::int64_t) { cleanup = session.authorizeCleanup("stage-a", evidenceFor(staging)); });
    step([&](std::int64_t at) { session.recordArtifactReclaimed(*cleanup, at); });
    step([&](std::int64_t at) { session.prepare(operationJournalSessionDescriptor("b"), at); });
    step([&](std::int64_t at) { auth = session.authorizeSideEffect("b", at); });
    step([&](std::int64_t at) { session.markFailed(*auth, "io-error", at); });
    step([&](std::int64_t at) { session.prepare(operationJournalSessionDescriptor("c"), at); });
    step([&](std::int64_t at) { session.requestCancellation(at); });
    step([&](std::int64_t at) { session.cancelPreparedItem("c", "request-cancelled", at); });
    step([&](std::int64_t at) { session.finish(JournalTerminalStateV1::cancelled, at); });
}

} // namespace

// SQLite-style fault loop: the store refuses call n, for every n, and the batch still ends with the
// same journal as a run without faults.
TEST(OperationJournalSessionStoreFaults, RefusedRecordIsTakenBackAndTheSessionStaysUsable) {
    auto cleanStore = std::make_shared<InMemoryJournalStore>();
    auto clean = beginSession(cleanStore);
    int refusals = 0;
    runBatch(*clean, *cleanStore, refusals);
    const OperationJournalV1 expected = clean->snapshot();
    ASSERT_EQ(refusals, 0);

    for (std::size_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        auto store = std::make_shared<InMemoryJournalStore>();
        store->failAt(n, StoreFailure(static_cast<int>(n)));
        auto session = beginSession(store);
        refusals = 0;
        runBatch(*session, *store, refusals);
        EXPECT_EQ(session->snapshot(), expected);
        expectConsistent(*session, *store);
        if (refusals == 0) break;
        EXPECT_EQ(refusals, 1);
    }
}

// --- artifacts ------------------------------------------------------------------------------------

TEST_F(SessionTest, AuthorizeCleanupComparesTheEvidenceWithTheRegistration) {
    const auto staging = artifact("stage");
    const auto directory = artifact("dir", JournalArtifactKindV1::outputDirectory, kOperationJournalSessionJournalID, std::nullopt);
    session->registerOwnedArtifact(staging, next());
    session->registerOwnedArtifact(directory, next());
    struct Row {
        const char* name;
        std::string artifactID;
        JournalArtifactEvidenceV1 evidence;
        std::optional<Case> expected;
    };
    const std::vector<Row> rows{
        {"StagingFileMatches", "stage", {"ino:stage", kOperationJournalSessionDigest, std::nullopt}, std::nullopt},
        {"StagingFileIgnoresDirectoryFlag", "stage", {"ino:stage", kOperationJournalSessionDigest, false}, std::nullopt},
        {"IdentityNotObserved", "stage", {std::nullopt, kOperationJournalSessionDigest, std::nullopt}, Case::artifactIdentityChanged},
        {"IdentityChanged", "stage", {"ino:other", kOperationJournalSessionDigest, std::nullopt}, Case::artifactIdentityChanged},
        {"ContentChanged", "stage", {"ino:stage", kOtherDigest, std::nullopt}, Case::artifactContentChanged},
        {"ContentNotObserved", "stage", {"ino:stage", std::nullopt, std::nullopt}, Case::artifactContentChanged},
        {"DigestWhereNoneWasRegistered", "dir", {"ino:dir", kOperationJournalSessionDigest, true}, Case::artifactContentChanged},
        {"DirectoryEmptinessUnknown", "dir", {"ino:dir", std::nullopt, std::nullopt}, Case::directoryNotEmpty},
        {"DirectoryNotEmpty", "dir", {"ino:dir", std::nullopt, false}, Case::directoryNotEmpty},
        {"EmptyDirectory", "dir", {"ino:dir", std::nullopt, true}, std::nullopt},
        {"NeverRegistered", "ghost", {"ino:ghost", kOperationJournalSessionDigest, std::nullopt}, Case::artifactNotJournalOwned},
    };
    const auto calls = store->callCount();
    for (const Row& row : rows) {
        const auto outcome = operationJournalSessionJournalError([&] { session->authorizeCleanup(row.artifactID, row.evidence); });
        if (row.expected)
            EXPECT_EQ(outcome, error(*row.expected, row.artifactID)) << row.name;
        else
            EXPECT_FALSE(outcome) << row.name;
    }
    EXPECT_EQ(store->callCount(), calls);

    const auto granted = session->authorizeCleanup("stage", evidenceFor(staging));
    const JournalCleanupAuthorizationV1 expected{kOperationJournalSessionJournalID,         "stage",         staging.relativePath,
                                                 staging.kind,       "ino:stage",     kOperationJournalSessionDigest,
                                                 session->snapshot().artifactRegistrationRecord("stage")->recordHash};
    EXPECT_EQ(granted, expected);
}

TEST_F(SessionTest, ReclaimNeedsAnAuthorizationThatStillDescribesTheArtifact) {
    const auto staging = artifact("stage");
    session->registerOwnedArtifact(staging, next());
    const auto granted = session->authorizeCleanup("stage", evidenceFor(staging));

    std::vector<std::pair<const char*, JournalCleanupAuthorizationV1>> altered;
    auto add = [&](const char* name, auto change) {
        auto a = granted;
        change(a);
        altered.emplace_back(name, a);
    };
    add("OtherJournal", [](auto& a) { a.journalID = kOtherJournalID; });
    add("OtherRegistration", [](auto& a) { a.registrationRecordHash = kOtherDigest; });
    add("OtherPath", [](auto& a) { a.relativePath = "stage/elsewhere.tmp"; });
    add("OtherIdentity", [](auto& a) { a.capturedIdentity = "ino:other"; });
    add("OtherDigest", [](auto& a) { a.expectedContentDigest = kOtherDigest; });
    add("NoDigest", [](auto& a) { a.expectedContentDigest.reset(); });
    add("OtherArtifact", [](auto& a) { a.artifactID = "ghost"; });
    for (const auto& [name, authorization] : altered)
        EXPECT_EQ(operationJournalSessionJournalError([&] { session->recordArtifactReclaimed(authorization, next()); }),
                  error(Case::artifactNotJournalOwned, authorization.artifactID))
            << name;

    session->recordArtifactReclaimed(granted, next());
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->recordArtifactReclaimed(granted, next()); }),
              error(Case::artifactNotJournalOwned, "stage"));
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->authorizeCleanup("stage", evidenceFor(staging)); }),
              error(Case::artifactNotJournalOwned, "stage"));
    // Reclaimed identifiers stay taken.
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->registerOwnedArtifact(staging, next()); }),
              error(Case::duplicateArtifactID, "stage"));
    expectConsistent(*session, *store);
}

// --- concurrency ----------------------------------------------------------------------------------

TEST(OperationJournalSessionConcurrency, MutationsDuringAStoreCallFailAtOnceAfterTheirOwnChecks) {
    auto store = std::make_shared<InMemoryJournalStore>();
    auto session = beginSession(store);
    const auto staging = artifact("art-1");
    session->registerOwnedArtifact(staging, kStart + 1);                         // call 1
    const auto cleanup = session->authorizeCleanup("art-1", evidenceFor(staging));
    session->prepare(operationJournalSessionDescriptor("a"), kStart + 2);                               // call 2

    std::future<JournalSideEffectAuthorizationV1> inFlight;
    StoreGate gate; // destroyed (and opened) before the future waits
    gate.holdCall(*store, 3);
    inFlight = std::async(std::launch::async, [&] { return session->authorizeSideEffect("a", kStart + 3); });
    gate.waitUntilHeld();

    // Readers see the record being stored.
    const OperationJournalV1 during = session->snapshot();
    EXPECT_EQ(during.records.size(), 4u);
    EXPECT_EQ(during.records.back().event.kind, JournalEventKindV1::itemExecuting);
    EXPECT_EQ(session->itemState("a"), JournalItemStateV1::executing);
    EXPECT_NO_THROW(session->authorizeCleanup("art-1", evidenceFor(staging)));

    const std::int64_t t = kStart + 4;
    const JournalSideEffectAuthorizationV1 bogus{kOperationJournalSessionJournalID, "a", 0, kOtherDigest};
    struct Row {
        const char* name;
        std::function<void()> act;
        OperationJournalError expected;
    };
    const std::vector<Row> rows{
        {"prepare", [&] { session->prepare(operationJournalSessionDescriptor("b"), t); }, error(journalMutationInProgress)},
        {"requestCancellation", [&] { session->requestCancellation(t); }, error(journalMutationInProgress)},
        {"finish", [&] { session->finish(JournalTerminalStateV1::failed, t); }, error(journalMutationInProgress)},
        {"register", [&] { session->registerOwnedArtifact(artifact("art-2"), t); }, error(journalMutationInProgress)},
        {"reclaim", [&] { session->recordArtifactReclaimed(cleanup, t); }, error(journalMutationInProgress)},
        {"cancelPreparedItem", [&] { session->cancelPreparedItem("a", "request-cancelled", t); },
         error(cancellationNotRequested)},
        {"registerForeign",
         [&] { session->registerOwnedArtifact(artifact("art-2", JournalArtifactKindV1::stagingFile, kOtherJournalID), t); },
         error(artifactOwnerMismatch, "art-2")},
        {"markWithBogusAuthorization", [&] { session->markCommitted(bogus, "ino:new", t); },
         error(invalidSideEffectAuthorization)},
    };
    for (const Row& row : rows) EXPECT_EQ(operationJournalSessionJournalError(row.act), row.expected) << row.name;
    EXPECT_EQ(store->callCount(), 4u);

    gate.open();
    const auto auth = inFlight.get();
    EXPECT_EQ(auth.sequence, 3);
    EXPECT_NO_THROW(session->markCommitted(auth, "ino:new", kStart + 5));
    expectConsistent(*session, *store);
}

// Room made for more records changes nothing a reader or the store sees, and never moves the
// records while a store call holds the journal (the store reads the record it was handed after
// another thread asked for the room).
TEST(OperationJournalSessionConcurrency, RoomForMoreRecordsNeverMovesTheJournalAStoreCallHolds) {
    auto store = std::make_shared<InMemoryJournalStore>();
    auto session = beginSession(store);
    session->reserveRecords(2);
    store->setHook([&](std::size_t callIndex) {
        if (callIndex == 2) session->reserveRecords(4096);
    });
    session->prepare(operationJournalSessionDescriptor("a"), kStart + 1);
    const auto auth = session->authorizeSideEffect("a", kStart + 2);
    session->markCommitted(auth, "ino:new", kStart + 3);
    EXPECT_EQ(session->itemState("a"), JournalItemStateV1::committed);
    EXPECT_EQ(store->callCount(), 4u);
    expectConsistent(*session, *store);
}

TEST(OperationJournalSessionConcurrency, OverlappingCancellationRequestsGiveOneSuccess) {
    auto store = std::make_shared<InMemoryJournalStore>();
    auto session = beginSession(store);
    std::future<void> first;
    StoreGate gate;
    gate.holdCall(*store, 1);
    first = std::async(std::launch::async, [&] { session->requestCancellation(kStart + 1); });
    gate.waitUntilHeld();
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->requestCancellation(kStart + 1); }), error(journalMutationInProgress));
    gate.open();
    EXPECT_NO_THROW(first.get());
    EXPECT_EQ(operationJournalSessionJournalError([&] { session->requestCancellation(kStart + 2); }), error(cancellationAlreadyRequested));
}

TEST(OperationJournalSessionConcurrency, RecordSeenInFlightDisappearsWhenTheStoreRefusesIt) {
    auto store = std::make_shared<InMemoryJournalStore>();
    auto session = beginSession(store);
    store->failAt(1, StoreFailure(1));
    std::future<void> first;
    StoreGate gate;
    gate.holdCall(*store, 1);
    first = std::async(std::launch::async, [&] { session->requestCancellation(kStart + 1); });
    gate.waitUntilHeld();
    EXPECT_TRUE(session->cancellationWasRequested());
    EXPECT_EQ(session->snapshot().records.size(), 2u);
    gate.open();
    EXPECT_THROW(first.get(), StoreFailure);
    EXPECT_FALSE(session->cancellationWasRequested());
    EXPECT_EQ(session->snapshot().records.size(), 1u);
    EXPECT_NO_THROW(session->requestCancellation(kStart + 2));
    expectConsistent(*session, *store);
}

// --- property: the incremental state is always a full replay of a durable, verifying journal -----

namespace {

class RandomDriver {
public:
    // `headOnly`: over a store that holds every record, so that the session keeps only the chain's
    // head and reads the rest back.
    RandomDriver(unsigned seed, bool headOnly) : m_rng(seed), m_headOnly(headOnly) { restart(); }

    struct Counts {
        int accepted = 0, refusedBySession = 0, refusedByStore = 0;
    };

    void step(Counts& counts) {
        if (m_session->terminalState() && chance(2)) restart();
        if (chance(12)) m_store->failAt(m_store->callCount(), StoreFailure(1));

        const OperationJournalV1 before = m_session->snapshot();
        bool appends = true;
        try {
            appends = act();
            ++counts.accepted;
        } catch (const OperationJournalError&) {
            appends = false;
            ++counts.refusedBySession;
        } catch (const StoreFailure&) {
            appends = false;
            ++counts.refusedByStore;
        }

        const OperationJournalV1 after = m_session->snapshot();
        ASSERT_NO_THROW(after.verify());
        ASSERT_EQ(m_session->projectedState(), after.projectState());
        ASSERT_EQ(m_store->durableRecords(), after.records);
        ASSERT_EQ(after.records.size(), before.records.size() + (appends ? 1 : 0));
        if (!appends) {
            ASSERT_EQ(after, before);
        }
        ASSERT_EQ(m_session->cancellationWasRequested(), after.cancellationWasRequested());
        ASSERT_EQ(m_session->terminalState(), after.terminalState());
        // A session over a store that holds every record hands it the chain's head and the new
        // record, never the journal whole.
        if (m_headOnly)
            for (const JournalStoreCall& call : m_store->calls())
                ASSERT_LE(call.recordCount, call.kind == JournalStoreCall::Kind::flush ? 1 : 2);
        for (const auto& active : after.activeOwnedArtifacts()) {
            const auto granted = m_session->authorizeCleanup(active.artifactID, evidenceFor(active));
            ASSERT_EQ(granted.registrationRecordHash, after.artifactRegistrationRecord(active.artifactID)->recordHash);
        }
    }

private:
    bool chance(int oneIn) { return std::uniform_int_distribution<int>(0, oneIn - 1)(m_rng) == 0; }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    std::string itemID() { return "item-" + std::to_string(pick(10)); }
    std::string artifactID() { return "art-" + std::to_string(pick(5)); }
    std::string code() { return chance(15) ? "not opaque" : "code-" + std::to_string(pick(3)); }
    std::int64_t time() {
        if (chance(20)) return m_clock - 1;
        m_clock += pick(3);
        return m_clock;
    }

    void restart() {
        m_store = std::make_shared<InMemoryJournalStore>(m_headOnly);
        m_journalID = UUID::random();
        m_clock = 1'000;
        m_session = beginSession(m_store, m_journalID);
        m_authorizations.clear();
        m_cleanups.clear();
    }

    JournalSideEffectAuthorizationV1 someAuthorization() {
        if (m_authorizations.empty() || chance(10))
            return {m_journalID, itemID(), pick(20), DigestV1(std::string(64, 'e'))};
        auto a = chance(4) ? m_authorizations[static_cast<std::size_t>(pick(static_cast<int>(m_authorizations.size())))]
                           : m_authorizations.back();
        if (chance(10)) a.sequence += 1;
        return a;
    }

    JournalOwnedArtifactV1 someArtifact() {
        const auto kind = static_cast<JournalArtifactKindV1>(pick(3));
        std::optional<DigestV1> digest = kOperationJournalSessionDigest;
        if (kind == JournalArtifactKindV1::outputDirectory && chance(2)) digest.reset();
        return JournalOwnedArtifactV1::make(chance(10) ? kOtherJournalID : m_journalID, artifactID(), "out/x", kind,
                                            "ino:" + std::to_string(pick(3)), digest);
    }

    // One random call; true when it appends a record if it succeeds.
    bool act() {
        static const std::discrete_distribution<int> weights{3, 3, 2, 1, 1, 1, 1, 1, 2, 2, 2};
        auto distribution = weights;
        switch (distribution(m_rng)) {
        case 0: {
            auto d = operationJournalSessionDescriptor(itemID());
            if (chance(15)) d.volumeID = "a b";
            m_session->prepare(d, time());
            return true;
        }
        case 1: m_authorizations.push_back(m_session->authorizeSideEffect(itemID(), time())); return true;
        case 2: m_session->markCommitted(someAuthorization(), code(), time()); return true;
        case 3: m_session->markFailed(someAuthorization(), code(), time()); return true;
        case 4: m_session->markCancelled(someAuthorization(), code(), time()); return true;
        case 5: m_session->cancelPreparedItem(itemID(), code(), time()); return true;
        case 6:
            if (!chance(3)) return false;
            m_session->requestCancellation(time());
            return true;
        case 7:
            if (!chance(4)) return false;
            m_session->finish(static_cast<JournalTerminalStateV1>(pick(5)), time());
            return true;
        case 8: m_session->registerOwnedArtifact(someArtifact(), time()); return true;
        case 9: {
            const auto& active = m_session->projectedState().activeArtifacts;
            const std::string id = artifactID();
            JournalArtifactEvidenceV1 evidence{"ino:" + std::to_string(pick(3)), kOperationJournalSessionDigest, true};
            if (const auto it = active.find(id); it != active.end() && !chance(5)) evidence = evidenceFor(it->second);
            m_cleanups.push_back(m_session->authorizeCleanup(id, evidence));
            return false;
        }
        default: {
            if (m_cleanups.empty()) return false;
            auto a = m_cleanups[static_cast<std::size_t>(pick(static_cast<int>(m_cleanups.size())))];
            if (chance(10)) a.capturedIdentity = "ino:changed";
            m_session->recordArtifactReclaimed(a, time());
            return true;
        }
        }
    }

    std::mt19937 m_rng;
    bool m_headOnly;
    std::shared_ptr<InMemoryJournalStore> m_store;
    std::shared_ptr<OperationJournalSession> m_session;
    UUID m_journalID;
    std::int64_t m_clock = 0;
    std::vector<JournalSideEffectAuthorizationV1> m_authorizations;
    std::vector<JournalCleanupAuthorizationV1> m_cleanups;
};

} // namespace

// Also over a store that holds every record: the session then keeps only the chain's head (and
// what it checks authorizations against), and must accept and refuse exactly the same calls.
TEST(OperationJournalSessionProperty, IncrementalStateEqualsAFullReplayOfADurableJournal) {
    std::vector<std::array<int, 3>> outcomes;
    for (const bool headOnly : {false, true}) {
        SCOPED_TRACE(headOnly ? "head only" : "whole journal");
        RandomDriver::Counts counts;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(seed);
            RandomDriver driver(seed, headOnly);
            for (int i = 0; i < 150; ++i) {
                driver.step(counts);
                if (::testing::Test::HasFatalFailure()) return;
            }
        }
        // The generator reaches all three outcomes.
        EXPECT_GT(counts.accepted, 1000);
        EXPECT_GT(counts.refusedBySession, 500);
        EXPECT_GT(counts.refusedByStore, 50);
        outcomes.push_back({counts.accepted, counts.refusedBySession, counts.refusedByStore});
    }
    // The same calls in the same order: the same calls accepted and refused.
    EXPECT_EQ(outcomes.front(), outcomes.back());
}
