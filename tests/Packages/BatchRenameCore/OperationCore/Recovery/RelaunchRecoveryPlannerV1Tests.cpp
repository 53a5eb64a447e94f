/*
 * Feeds encoded operation journals to the relaunch planner and checks how it classifies them and
 * which items it lists. JournalScript builds a real journal step by step, its bytes go to the
 * planner together with a planning time, and FakeEvidenceReader answers for items whose outcome
 * the journal leaves open. A finished journal is judged by its terminal state and its age, an
 * unfinished one by its items and the evidence. A corrupt or expired journal yields a plan without
 * items that asks for confirmation.
 */
#include "Packages/BatchRenameCore/OperationCore/Recovery/RelaunchRecoveryPlannerV1.h"

#include "Packages/BatchRenameCore/OperationCore/Journal/JournalCodecV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalV1.h"
#include "Packages/BatchRenameCore/OperationCore/Recovery/RecoveryPortsV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace BatchRenameCore {
namespace {

using Classification = RelaunchRecoveryClassificationV1;
using Evidence = RelaunchItemEvidenceV1;
using IDs = std::vector<std::string>;

constexpr std::int64_t kCreatedAt = 1'700'000'000'000;
// 24 * 60 * 60 * 1000 = 86'400'000, one day in the milliseconds that the journal times use.
constexpr std::int64_t kDay = 86'400'000;

// Answers from a table by item identifier; an item without an answer makes it throw.
class FakeEvidenceReader : public RelaunchItemEvidenceReadingV1 {
public:
    std::map<std::string, Evidence> answers;
    std::vector<JournalItemDescriptorV1> asked;

    Evidence evidence(const JournalItemDescriptorV1& item) override
    {
        // Noted before the lookup, so a question that ends in a throw counts as asked too.
        asked.push_back(item);
        const auto found = answers.find(item.itemID);
        if (found == answers.end()) {
            throw std::runtime_error("no evidence");
        }
        return found->second;
    }
};

JournalItemDescriptorV1 descriptor(const std::string& itemID)
{
    // The identifier determines every field that varies, so a test can rebuild a descriptor and
    // compare it with the one the reader received: descriptor("c") gives "inode-c", "src-c",
    // "dst-c" and "final-c".
    return {itemID, "vol-1", "inode-" + itemID, "src-" + itemID, "dst-" + itemID, "final-" + itemID};
}

// Writes a journal event by event, one millisecond apart; every step is verified as it is added.
class JournalScript {
public:
    // The two retention periods are one day and seven days. They must differ for the retention
    // test to tell which one applies: a succeeded journal expires after the first, a partial one
    // after the second.
    JournalScript()
        : m_journal(OperationJournalV1::create(UUID::random(), UUID::random(), DigestV1::sha256("plan"),
                                               OperationEntrypointV1::gui, kCreatedAt,
                                               JournalRetentionPolicyV1(kDay, 7 * kDay)))
    {
    }

    JournalScript& prepared(const std::string& id) { return add(JournalEventV1::itemPrepared(descriptor(id), tick())); }
    JournalScript& executing(const std::string& id) { return add(JournalEventV1::itemExecuting(id, tick())); }
    JournalScript& committed(const std::string& id)
    {
        return add(JournalEventV1::itemCommitted(id, "identity-" + id, tick()));
    }
    JournalScript& failed(const std::string& id) { return add(JournalEventV1::itemFailed(id, "adapter-failure", tick())); }
    JournalScript& cancellation() { return add(JournalEventV1::cancellationRequested(tick())); }
    // The scripts below call cancellation() before this, so the request stands in the journal
    // ahead of the item it cancels.
    JournalScript& cancelled(const std::string& id)
    {
        return add(JournalEventV1::itemCancelled(id, "user-cancelled", tick()));
    }
    JournalScript& finished(JournalTerminalStateV1 state) { return add(JournalEventV1::journalFinished(state, tick())); }

    // An item run to its end.
    JournalScript& done(const std::string& id) { return prepared(id).executing(id).committed(id); }
    // Differs from done() only in the last of its three records, a failure in place of the commit.
    JournalScript& broken(const std::string& id) { return prepared(id).executing(id).failed(id); }

    const OperationJournalV1& journal() const { return m_journal; }
    std::string bytes() const { return JournalCodecV1::encode(m_journal); }
    // Time of the newest event; the tests express the planning time relative to it.
    std::int64_t lastTime() const { return m_time; }

private:
    // Advances first and then returns, so the first event falls at kCreatedAt + 1 and m_time stays
    // equal to the time of the last event made.
    std::int64_t tick() { return ++m_time; }
    JournalScript& add(const JournalEventV1& event)
    {
        // appending() returns the extended journal, which has to be stored for the next step to
        // build on. Returning *this lets a script chain its steps.
        m_journal = m_journal.appending(event);
        return *this;
    }

    // Initialised before m_time because it is declared first, so the constructor must use
    // kCreatedAt here and not m_time.
    OperationJournalV1 m_journal;
    std::int64_t m_time = kCreatedAt;
};

// ---- classification of readable journals -------------------------------------------------------

struct ClassificationCase {
    const char* name;
    // Adds the row's events to a fresh journal; a script that does nothing leaves one without
    // items.
    std::function<void(JournalScript&)> script;
    std::map<std::string, Evidence> evidence; // for the executing item; none: the reader throws
    Classification expected;
    // The four expected lists are compared as vectors, so the order of identifiers counts. An
    // executing item whose evidence settles nothing belongs in none of them.
    IDs committed;
    IDs resumable;
    IDs failed;
    IDs cancelled;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the row's name in
// messages instead of the raw bytes of the struct.
void PrintTo(const ClassificationCase& row, std::ostream* os) { *os << row.name; }

class RelaunchClassification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(RelaunchClassification, ClassifiesAndListsTheItems)
{
    const ClassificationCase& row = GetParam();
    JournalScript script;
    row.script(script);
    FakeEvidenceReader reader;
    reader.answers = row.evidence;

    // Planning at the time of the last event means that no time has passed since a finish, so
    // retention cannot turn a finished row into an abandoned one.
    const auto plan = RelaunchRecoveryPlannerV1(reader).plan(script.bytes(), script.lastTime());

    EXPECT_EQ(plan.classification, row.expected) << rawValue(plan.classification);
    EXPECT_EQ(plan.journalID, script.journal().journalID);
    EXPECT_EQ(plan.lastDurableSequence, script.journal().records.back().sequence);
    EXPECT_EQ(plan.preservedCommittedItemIDs, row.committed);
    EXPECT_EQ(plan.resumableItemIDs, row.resumable);
    EXPECT_EQ(plan.failedItemIDs, row.failed);
    EXPECT_EQ(plan.cancelledItemIDs, row.cancelled);
    // Only a fully recovered journal may pass without asking the user; every other classification
    // needs confirmation.
    EXPECT_EQ(plan.requiresUserConfirmation, row.expected != Classification::recovered);
}

using T = JournalTerminalStateV1;

// In the first row "a" is committed, "b" failed and "c" was executing when its state changed: the
// whole plan is stale and "c" appears in no list, yet "a" and "b" are still reported. Evidence can
// also settle an executing item: a committed target with an identity puts it in the committed
// list, an unchanged source in the resumable one. Without an identity, a committed target proves
// nothing and the item stays unlisted.
INSTANTIATE_TEST_SUITE_P(
    Table, RelaunchClassification,
    ::testing::Values(
        // Evidence that something changed outranks every other finding.
        ClassificationCase{"StateChangedMakesTheWholePlanStale",
                           [](auto& s) { s.done("a").broken("b").prepared("c").executing("c"); },
                           {{"c", Evidence::stateChanged()}}, Classification::stalePlan, {"a"}, {}, {"b"}, {}},
        ClassificationCase{"StaleDropsAResumableExecutingItem",
                           [](auto& s) { s.done("a").prepared("b").executing("b"); },
                           {{"b", Evidence::stateChanged()}}, Classification::stalePlan, {"a"}, {}, {}, {}},
        // Evidence that cannot tell.
        ClassificationCase{"UnavailableEvidence", [](auto& s) { s.done("a").prepared("b").executing("b"); },
                           {{"b", Evidence::unavailable()}}, Classification::recoveryAvailable, {"a"}, {}, {}, {}},
        ClassificationCase{"ReaderThrows", [](auto& s) { s.done("a").prepared("b").executing("b"); }, {},
                           Classification::recoveryAvailable, {"a"}, {}, {}, {}},
        ClassificationCase{"TargetCommittedWithoutIdentity", [](auto& s) { s.prepared("a").executing("a"); },
                           {{"a", Evidence::targetCommitted("")}}, Classification::recoveryAvailable, {}, {}, {}, {}},
        // Finished journals: the terminal state decides.
        ClassificationCase{"FinishedSucceeded", [](auto& s) { s.done("a").done("b").finished(T::succeeded); }, {},
                           Classification::recovered, {"a", "b"}, {}, {}, {}},
        ClassificationCase{"FinishedPartial", [](auto& s) { s.done("a").broken("b").finished(T::partial); }, {},
                           Classification::partialRecovery, {"a"}, {}, {"b"}, {}},
        ClassificationCase{"FinishedFailed", [](auto& s) { s.broken("a").finished(T::failed); }, {},
                           Classification::recoveryAvailable, {}, {}, {"a"}, {}},
        ClassificationCase{"FinishedCancelled",
                           [](auto& s) {
                               // "b" is only prepared when the cancellation comes. "a" stays in
                               // the committed list, so an abandoned plan still reports work that
                               // was done.
                               s.done("a").prepared("b").cancellation().cancelled("b").finished(T::cancelled);
                           },
                           {}, Classification::abandoned, {"a"}, {}, {}, {"b"}},
        ClassificationCase{"FinishedRecoveryRequired",
                           [](auto& s) { s.done("a").finished(T::recoveryRequired); }, {},
                           Classification::recoveryAvailable, {"a"}, {}, {}, {}},
        // Unfinished journals: what the items show.
        ClassificationCase{"CommittedThenPrepared", [](auto& s) { s.done("a").prepared("b"); }, {},
                           Classification::partialRecovery, {"a"}, {"b"}, {}, {}},
        ClassificationCase{"FailedThenExecutingWithSourceUnchanged",
                           [](auto& s) { s.broken("a").prepared("b").executing("b"); },
                           {{"b", Evidence::sourceUnchanged()}}, Classification::partialRecovery, {}, {"b"}, {"a"}, {}},
        ClassificationCase{"OnlyItemPrepared", [](auto& s) { s.prepared("a"); }, {},
                           Classification::recoveryAvailable, {}, {"a"}, {}, {}},
        ClassificationCase{"OnlyItemExecutingWithSourceUnchanged", [](auto& s) { s.prepared("a").executing("a"); },
                           {{"a", Evidence::sourceUnchanged()}}, Classification::recoveryAvailable, {}, {"a"}, {}, {}},
        ClassificationCase{"CommittedAndFailed", [](auto& s) { s.done("a").broken("b"); }, {},
                           Classification::recoveryAvailable, {"a"}, {}, {"b"}, {}},
        // Everything recorded is committed, but an unfinished journal cannot show that nothing else
        // was still to run.
        ClassificationCase{"UnfinishedAllCommitted", [](auto& s) { s.done("a").done("b"); }, {},
                           Classification::partialRecovery, {"a", "b"}, {}, {}, {}},
        ClassificationCase{"UnfinishedExecutingFoundCommitted",
                           [](auto& s) { s.done("a").prepared("b").executing("b"); },
                           {{"b", Evidence::targetCommitted("identity-b")}}, Classification::partialRecovery,
                           {"a", "b"}, {}, {}, {}},
        ClassificationCase{"UnfinishedCommittedAndCancelled",
                           [](auto& s) { s.done("a").prepared("b").cancellation().cancelled("b"); }, {},
                           Classification::partialRecovery, {"a"}, {}, {}, {"b"}},
        ClassificationCase{"UnfinishedAllCancelled",
                           [](auto& s) { s.prepared("a").cancellation().cancelled("a"); }, {},
                           Classification::abandoned, {}, {}, {}, {"a"}},
        ClassificationCase{"UnfinishedWithoutItems", [](auto&) {}, {}, Classification::recoveryAvailable, {}, {}, {},
                           {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "a" and "b" already have a recorded outcome, so the journal answers for them and only "c" is
// open. Asking about more items would show up as a larger count.
TEST(RelaunchRecoveryPlanner, AsksTheReaderOnlyAboutTheExecutingItemWithItsDescriptor)
{
    JournalScript script;
    script.done("a").broken("b").prepared("c").executing("c");
    FakeEvidenceReader reader;
    reader.answers.emplace("c", Evidence::sourceUnchanged());

    RelaunchRecoveryPlannerV1(reader).plan(script.bytes(), script.lastTime());

    // Fatal on purpose of the next line, which reads the first element and needs it to exist.
    ASSERT_EQ(reader.asked.size(), 1u);
    EXPECT_EQ(reader.asked[0], descriptor("c"));
}

// A cancellation request names no item but still counts as a record. A sequence taken from the
// last item event would give 3 instead of 4.
TEST(RelaunchRecoveryPlanner, LastDurableSequenceIsTheLastRecordEvenWithoutAnItem)
{
    JournalScript script;
    script.done("a").cancellation(); // records 0 created, 1-3 item "a", 4 cancellation requested
    FakeEvidenceReader reader;

    const auto plan = RelaunchRecoveryPlannerV1(reader).plan(script.bytes(), script.lastTime());

    EXPECT_EQ(plan.lastDurableSequence, 4);
}

// ---- journals that cannot be used ---------------------------------------------------------------

RelaunchRecoveryPlanV1 unusable(Classification classification)
{
    // The fields not set here keep their defaults, so comparing with this plan also checks that no
    // journal identifier, sequence or item list is filled in from an unusable journal.
    RelaunchRecoveryPlanV1 plan;
    plan.classification = classification;
    plan.requiresUserConfirmation = true;
    return plan;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // Changes the first occurrence only. The check below is not fatal, since a fatal one cannot be
    // used in a function that returns a value; if the text is missing, replace() then throws
    // std::out_of_range and the test still fails.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

struct UnusableCase {
    const char* name;
    // Receives the finished script and returns what the planner gets to read: its real bytes, a
    // damaged form of them, or unrelated text.
    std::function<std::string(const JournalScript&)> bytes;
    std::int64_t afterFinish; // the planning time, relative to the journal's last event
    Classification expected;
};
void PrintTo(const UnusableCase& row, std::ostream* os) { *os << row.name; }

class RelaunchUnusableJournal : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(RelaunchUnusableJournal, ListsNothingAndAsksForConfirmation)
{
    // The journal itself is valid, with two committed items and a succeeded finish, and planned at
    // once it would be recovered. What makes a row unusable is therefore its bytes or its planning
    // time.
    JournalScript script;
    script.done("a").prepared("b").executing("b").committed("b").finished(T::succeeded);
    FakeEvidenceReader reader;

    const auto plan =
        RelaunchRecoveryPlannerV1(reader).plan(GetParam().bytes(script), script.lastTime() + GetParam().afterFinish);

    EXPECT_EQ(plan, unusable(GetParam().expected));
    // No evidence may be requested on the word of a journal that is corrupt or expired.
    EXPECT_TRUE(reader.asked.empty());
}

// "AlteredRecord" swaps one letter, so length and syntax stay the same and the change must be
// noticed from the content. "AlteredAndExpired" meets both conditions and has to report the
// corruption. The last row is intact and fails on age alone, at exactly one day.
INSTANTIATE_TEST_SUITE_P(
    Table, RelaunchUnusableJournal,
    ::testing::Values(
        UnusableCase{"Empty", [](const auto&) { return std::string(); }, 0, Classification::corruptJournal},
        UnusableCase{"NotJSON", [](const auto&) { return std::string("journal?"); }, 0, Classification::corruptJournal},
        UnusableCase{"EmptyObject", [](const auto&) { return std::string("{}"); }, 0, Classification::corruptJournal},
        UnusableCase{"OtherVersion", [](const auto&) { return std::string(R"({"schema_version":2})"); }, 0,
                     Classification::corruptJournal},
        UnusableCase{"Truncated", [](const auto& s) { return s.bytes().substr(0, s.bytes().size() / 2); }, 0,
                     Classification::corruptJournal},
        UnusableCase{"AlteredRecord",
                     [](const auto& s) { return replaced(s.bytes(), "identity-a", "identity-z"); }, 0,
                     Classification::corruptJournal},
        // Expiry is judged only after the journal was read.
        UnusableCase{"AlteredAndExpired",
                     [](const auto& s) { return replaced(s.bytes(), "identity-a", "identity-z"); }, kDay,
                     Classification::corruptJournal},
        UnusableCase{"ExpiredAtExactlyTheRetention", [](const auto& s) { return s.bytes(); }, kDay,
                     Classification::abandoned}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is inclusive: a succeeded journal is still recovered at kDay - 1 and abandoned at
// kDay. A partial one outlives that day and is abandoned at 7 * kDay, one millisecond after the
// last moment at which it still counts.
TEST(RelaunchRecoveryPlanner, RetentionDecidesFromTheFinishTimeAndTheTerminalState)
{
    struct Row {
        JournalTerminalStateV1 state;
        std::int64_t afterFinish;
        Classification expected;
    };
    for (const Row& row : {Row{T::succeeded, kDay - 1, Classification::recovered},
                           Row{T::succeeded, kDay, Classification::abandoned},
                           Row{T::partial, kDay, Classification::partialRecovery},
                           Row{T::partial, 7 * kDay - 1, Classification::partialRecovery},
                           Row{T::partial, 7 * kDay, Classification::abandoned}}) {
        JournalScript script;
        // The same single committed item serves all rows, so only the terminal state and the age
        // can change the outcome.
        script.done("a").finished(row.state);
        FakeEvidenceReader reader;

        const auto plan = RelaunchRecoveryPlannerV1(reader).plan(script.bytes(), script.lastTime() + row.afterFinish);

        EXPECT_EQ(plan.classification, row.expected) << rawValue(row.state) << " +" << row.afterFinish;
    }
}

// Retention runs from the finish time, and this journal has none, so its age must not matter
// however late it is read.
TEST(RelaunchRecoveryPlanner, NeverExpiresAnUnfinishedJournal)
{
    JournalScript script;
    script.done("a").prepared("b");
    FakeEvidenceReader reader;

    // The largest possible time would exceed both retention periods if the age were counted from
    // the creation or from the last event.
    const auto plan = RelaunchRecoveryPlannerV1(reader).plan(script.bytes(), std::numeric_limits<std::int64_t>::max());

    EXPECT_EQ(plan.classification, Classification::partialRecovery);
    // "b" was prepared but never started, so it can be resumed without asking the reader.
    EXPECT_EQ(plan.resumableItemIDs, IDs{"b"});
}

} // namespace
} // namespace BatchRenameCore
