/*
 * Puts a RequestIndexV1 through registration, cancellation, completion, withdrawal, lookup and
 * pruning, and checks what it answers. The table test creates a fresh index for a scenario and
 * runs its steps in order, so the answer a step expects depends on the steps before it. The prune
 * tests start from completed and running entries and compare the set of identifiers that
 * pruneTerminal() returns. Identifiers, digests and envelopes are rebuilt from small tags wherever
 * they are needed, which works because equal tags give equal values.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/RequestIndexV1.h"

#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace BatchRenameCore {
namespace {

// Identifiers, payload digests and plan digests are named by small tags so that a table row
// reads as the scenario: request 'A' with payload 1 and plan 1, and so on.
UUID idOf(char tag)
{
    std::array<std::uint8_t, 16> bytes{};
    // The identifier depends on the tag alone, so a later step that names 'A' finds the entry an
    // earlier step registered under 'A'.
    bytes.fill(static_cast<std::uint8_t>(tag));
    return UUID(bytes);
}
// The text prefix keeps payload 1 and plan 1 apart, so an index that mixed up the two digests
// would not pass by accident.
DigestV1 payloadDigest(int n) { return DigestV1::sha256("payload-" + std::to_string(n)); }
DigestV1 planDigest(int n) { return DigestV1::sha256("plan-" + std::to_string(n)); }

OperationRequestV1 request(char id, int payload)
{
    // Identifier and payload digest are the parts that vary. A conflict in a table row therefore
    // comes from one of them or from the plan digest passed beside the request.
    return OperationRequestV1(idOf(id), OperationEntrypointV1::gui, "rename-file", {}, OperationModeV1::execute,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              payloadDigest(payload));
}

// Envelope `n` of request `id`: distinct n give envelopes that differ (by journal reference).
ResultEnvelopeV1 requestIndexEnvelope(char id, int n)
{
    // The number goes into the plan digest as well as the journal reference, so an envelope with n
    // = 7 also disagrees with a request registered under plan 1.
    return ResultEnvelopeV1(idOf(id), planDigest(n), ResultEnvelopeStateV1::succeeded, ResultCountsV1(0, 0, 0, 0, 0),
                            {}, std::nullopt, "journal:" + std::to_string(n));
}

using Registration = RequestIndexRegistrationV1;
using Rejection = CoordinatorRequestRejectionV1;

// One call on the index together with its check. The label reaches the failure message through
// SCOPED_TRACE.
struct Step {
    std::string label;
    std::function<void(RequestIndexV1&)> run;
};

Step reg(char id, int payload, int plan, Registration expected)
{
    // Arguments are captured by value because the closure runs long after reg() has returned.
    return {std::string("register ") + id, [=](RequestIndexV1& index) {
                EXPECT_EQ(index.registerRequest(request(id, payload), planDigest(plan)), expected);
            }};
}
Step cancel(char id, bool expected)
{
    return {std::string("cancel ") + id,
            [=](RequestIndexV1& index) { EXPECT_EQ(index.requestCancellation(idOf(id)), expected); }};
}
Step complete(char id, int n)
{
    // Checks nothing itself; a later lookup or registration in the same scenario shows what the
    // completion did.
    return {std::string("complete ") + id, [=](RequestIndexV1& index) { index.complete(requestIndexEnvelope(id, n)); }};
}
Step withdraw(char id, bool expected)
{
    return {std::string("withdraw ") + id,
            [=](RequestIndexV1& index) { EXPECT_EQ(index.withdraw(idOf(id)), expected); }};
}
// The stored result, or none when `n` is 0.
Step lookup(char id, int n)
{
    return {std::string("lookup ") + id, [=](RequestIndexV1& index) {
                // The explicit std::optional gives both branches a common type. Zero can stand for
                // "none" because the scenarios complete with numbers from 1 upwards.
                EXPECT_EQ(index.terminalResult(idOf(id)), n == 0 ? std::nullopt : std::optional(requestIndexEnvelope(id, n)));
            }};
}

Registration accepted() { return Registration::accepted(); }
Registration attached() { return Registration::attached(); }
Registration replayed(char id, int n) { return Registration::replayed(requestIndexEnvelope(id, n)); }
Registration requestConflict(char id) { return Registration::rejected(Rejection::requestDigestIntegrityConflict(idOf(id))); }
Registration planConflict(char id) { return Registration::rejected(Rejection::planDigestIntegrityConflict(idOf(id))); }

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the name instead of the
// raw bytes of the row.
void PrintTo(const Scenario& row, std::ostream* os) { *os << row.name; }

class RequestIndexRegistration : public ::testing::TestWithParam<Scenario> {};

TEST_P(RequestIndexRegistration, AnswersEachStep)
{
    RequestIndexV1 index;
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE("step " + std::to_string(++n) + ": " + step.label);
        step.run(index);
    }
}

// The rows also fix the order of the checks: a different payload is a request conflict even if the
// plan differs too, and either conflict is reported before a running entry attaches or a finished
// one replays.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestIndexRegistration,
    ::testing::Values(
        Scenario{"NewThenSameAttaches",
                 {reg('A', 1, 1, accepted()), reg('A', 1, 1, attached()), lookup('A', 0),
                  reg('B', 1, 1, accepted())}},
        Scenario{"CancellingStillAttaches",
                 {reg('A', 1, 1, accepted()), cancel('A', true), cancel('A', true), reg('A', 1, 1, attached()),
                  lookup('A', 0)}},
        Scenario{"CompletedReplaysTheStoredResult",
                 {reg('A', 1, 1, accepted()), cancel('A', true), complete('A', 7), reg('A', 1, 1, replayed('A', 7)),
                  lookup('A', 7), cancel('A', false)}},
        Scenario{"OtherPayloadIsARequestConflictEvenWithOtherPlan",
                 {reg('A', 1, 1, accepted()), reg('A', 2, 1, requestConflict('A')), reg('A', 2, 2, requestConflict('A')),
                  reg('A', 1, 1, attached()), complete('A', 3), reg('A', 2, 2, requestConflict('A')),
                  reg('A', 1, 1, replayed('A', 3))}},
        Scenario{"SamePayloadOtherPlanIsAPlanConflict",
                 {reg('A', 1, 1, accepted()), reg('A', 1, 2, planConflict('A')), reg('A', 1, 1, attached()),
                  complete('A', 4), reg('A', 1, 2, planConflict('A')), reg('A', 1, 1, replayed('A', 4))}},
        Scenario{"UnknownIdentifiers",
                 {cancel('A', false), lookup('A', 0), complete('A', 1), lookup('A', 0), reg('A', 1, 1, accepted()),
                  lookup('A', 0)}},
        // A run that could not start is forgotten, digests included; a finished one is kept.
        Scenario{"WithdrawnIsForgottenUnlikeTerminal",
                 {reg('A', 1, 1, accepted()), withdraw('A', true), cancel('A', false), reg('A', 2, 2, accepted()),
                  cancel('A', true), withdraw('A', true), withdraw('A', false), reg('B', 1, 1, accepted()),
                  complete('B', 5), withdraw('B', false), reg('B', 1, 1, replayed('B', 5))}},
        Scenario{"RepeatedCompletionReplacesTheResult",
                 {reg('A', 1, 1, accepted()), complete('A', 1), complete('A', 2), reg('A', 1, 1, replayed('A', 2))}},
        // The index does not compare the envelope's plan digest with the registered one.
        Scenario{"CompletionWithAnotherPlanDigestStillCompletes",
                 {reg('A', 1, 1, accepted()), complete('A', 9), reg('A', 1, 1, replayed('A', 9))}}),
    [](const auto& info) { return std::string(info.param.name); });

std::unordered_set<UUID> ids(const std::string& tags)
{
    // A set ignores order, so the prune tests fix which identifiers are removed and not the order
    // in which they are reported.
    std::unordered_set<UUID> out;
    for (char tag : tags) out.insert(idOf(tag));
    return out;
}

// A..E completed in that order, R and S still running.
RequestIndexV1 fiveTerminalTwoRunning()
{
    RequestIndexV1 index;
    for (char tag : std::string("ABCDERS")) index.registerRequest(request(tag, 1), planDigest(1));
    for (char tag : std::string("ABCDE")) index.complete(requestIndexEnvelope(tag, 1));
    return index;
}

TEST(RequestIndexPrune, KeepsTheMostRecentlyCompletedAndEveryRunningEntry)
{
    RequestIndexV1 index = fiveTerminalTwoRunning();
    // S is now cancelling while R is plainly running, so both unfinished states go through the
    // prune.
    index.requestCancellation(idOf('S'));

    // Of the completions A, B, C, D, E the last two stay. R and S do not use up any of the two
    // places.
    EXPECT_EQ(index.pruneTerminal(2), ids("ABC"));
    EXPECT_EQ(index.pruneTerminal(2), ids(""));

    for (char tag : std::string("DE")) EXPECT_EQ(index.terminalResult(idOf(tag)), requestIndexEnvelope(tag, 1));
    EXPECT_EQ(index.registerRequest(request('R', 1), planDigest(1)), attached());
    EXPECT_EQ(index.registerRequest(request('S', 1), planDigest(1)), attached());
    // A pruned identifier is unregistered again: another payload under it is a new request.
    EXPECT_EQ(index.terminalResult(idOf('A')), std::nullopt);
    // Payload and plan both differ from the first registration of A, so digests that outlived the
    // prune would show up as a conflict.
    EXPECT_EQ(index.registerRequest(request('A', 2), planDigest(2)), accepted());
}

TEST(RequestIndexPrune, KeepCountBounds)
{
    struct Case {
        std::int64_t keep;
        std::string removed;
    };
    // With five terminal entries, -1 acts like 0 and removes them all, 4 removes the oldest, and 5
    // or 6 leaves nothing to remove. Pruning changes the index, so the loop body builds a new one.
    for (const Case& c : {Case{-1, "ABCDE"}, Case{0, "ABCDE"}, Case{5, ""}, Case{6, ""}, Case{4, "A"}}) {
        SCOPED_TRACE(c.keep);
        RequestIndexV1 index = fiveTerminalTwoRunning();
        EXPECT_EQ(index.pruneTerminal(c.keep), ids(c.removed));
        EXPECT_EQ(index.registerRequest(request('R', 1), planDigest(1)), attached());
    }
}

TEST(RequestIndexPrune, RanksByTheLatestCompletionAndKeepsCountingAfterAPrune)
{
    RequestIndexV1 index;
    for (char tag : std::string("ABC")) index.registerRequest(request(tag, 1), planDigest(1));
    index.complete(requestIndexEnvelope('A', 1));
    index.complete(requestIndexEnvelope('B', 1));
    index.complete(requestIndexEnvelope('A', 2)); // A now ranks above B
    // The latest completions now run B, A. Keeping one removes B, although A was the first to
    // complete.
    EXPECT_EQ(index.pruneTerminal(1), ids("B"));

    // C completes after the prune and must rank above A, which completed before it.
    index.complete(requestIndexEnvelope('C', 1));
    // A rank taken from the number of remaining entries could tie C with A here; the order has to
    // carry on across the prune.
    EXPECT_EQ(index.pruneTerminal(1), ids("A"));
    EXPECT_EQ(index.terminalResult(idOf('C')), requestIndexEnvelope('C', 1));
}

} // namespace
} // namespace BatchRenameCore
