/*
 * Fixes the command line's outward behaviour: how arguments become an invocation or an error, and
 * which exit code a result envelope yields. Both areas are table driven, with a parameterised test
 * running once per named row. Parser rows carry either an expected invocation or an expected
 * error, while exit code rows are turned into a full envelope by a helper before being resolved.
 */
#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIArgumentParserV1.h"
#include "Infrastructure/Entrypoints/CommandLine/HeadlessCLIProcessResultV1.h"
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using BatchRenameCore::OperationModeV1;
using BatchRenameCore::ResultEnvelopeStateV1;
using BatchRenameCore::StableOutcomeIDV1;
using ArgumentError = HeadlessCLIArgumentErrorV1;

// MARK: - Options

struct ParseCase {
    // Becomes part of the test name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    std::optional<HeadlessCLIInvocationV1> expected; // absent: `error` is thrown
    // Must be set whenever `expected` is absent, because the test dereferences it without
    // checking.
    std::optional<ArgumentError> error;
};

class HeadlessCLIArgumentParser : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HeadlessCLIArgumentParser, ReadsOptionsOrRefusesTheFirstOffendingOne) {
    const ParseCase& c = GetParam();
    if (c.expected) {
        EXPECT_EQ(HeadlessCLIArgumentParserV1::parse(c.arguments), *c.expected);
        return;
    }
    // The error is caught by hand because its value is compared too, not just its type. An
    // exception of another type leaves the test body and GoogleTest reports it as a failure.
    try {
        HeadlessCLIArgumentParserV1::parse(c.arguments);
        FAIL() << "parsed";
    } catch (const ArgumentError& error) {
        EXPECT_EQ(error, *c.error);
    }
}

const HeadlessCLIInvocationV1 kPreviewText{OperationModeV1::preview, false};
const HeadlessCLIInvocationV1 kExecuteJSON{OperationModeV1::execute, true};

// Arguments exclude the program path: a path in first place is refused like any other unknown
// word. Option order does not affect the result, and matching is exact. Scanning stops at the
// first offence, so {"--json", "rename", "--execute", "--execute"} reports "rename" and not the
// repeated option after it.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessCLIArgumentParser,
    ::testing::Values(
        ParseCase{"NoOptionsIsAPreviewWithoutJSON", {}, kPreviewText, std::nullopt},
        ParseCase{"ExecuteAlone", {"--execute"}, HeadlessCLIInvocationV1{OperationModeV1::execute, false}, std::nullopt},
        ParseCase{"JSONAlone", {"--json"}, HeadlessCLIInvocationV1{OperationModeV1::preview, true}, std::nullopt},
        ParseCase{"JSONThenExecute", {"--json", "--execute"}, kExecuteJSON, std::nullopt},
        ParseCase{"ExecuteThenJSON", {"--execute", "--json"}, kExecuteJSON, std::nullopt},
        ParseCase{"ExecuteTwice", {"--execute", "--execute"}, std::nullopt, ArgumentError::duplicateArgument("--execute")},
        ParseCase{"JSONAgainAfterExecute",
                  {"--json", "--execute", "--json"},
                  std::nullopt,
                  ArgumentError::duplicateArgument("--json")},
        ParseCase{"UnknownWordStopsBeforeLaterOptions",
                  {"--json", "rename", "--execute", "--execute"},
                  std::nullopt,
                  ArgumentError::unknownArgument("rename")},
        ParseCase{"ProgramPathFirstIsUnknown",
                  {"/usr/bin/lqbatchrename", "--json"},
                  std::nullopt,
                  ArgumentError::unknownArgument("/usr/bin/lqbatchrename")},
        ParseCase{"LetterCaseMatters", {"--JSON"}, std::nullopt, ArgumentError::unknownArgument("--JSON")},
        ParseCase{"AnAttachedValueIsNotTheOption",
                  {"--execute=true"},
                  std::nullopt,
                  ArgumentError::unknownArgument("--execute=true")},
        ParseCase{"EmptyArgumentIsUnknown", {"--json", ""}, std::nullopt, ArgumentError::unknownArgument("")}),
    [](const auto& info) { return std::string(info.param.name); });

// what() gives the kind of error without the argument, while equality takes both into account: the
// same argument under another kind differs, and so does the same kind with another argument.
TEST(HeadlessCLIArgumentError, NamesItsCaseOnly) {
    EXPECT_STREQ(ArgumentError::unknownArgument("x").what(), "unknownArgument");
    EXPECT_STREQ(ArgumentError::duplicateArgument("--json").what(), "duplicateArgument");
    EXPECT_NE(ArgumentError::unknownArgument("--json"), ArgumentError::duplicateArgument("--json"));
    EXPECT_NE(ArgumentError::unknownArgument("a"), ArgumentError::unknownArgument("b"));
}

// MARK: - Exit codes

struct ExitCase {
    const char* name;
    ResultEnvelopeStateV1 state;
    std::vector<StableOutcomeIDV1> outcomes;
    std::int32_t expected;
};

// Builds one item per outcome, all marked failed whatever the outcome is, so rows differ only in
// envelope state and outcome list. Two outcomes give items "item-0" and "item-1" with counts (2,
// 0, 2, 0, 0); an empty list gives no items and zero counts.
BatchRenameCore::ResultEnvelopeV1 envelope(ResultEnvelopeStateV1 state, const std::vector<StableOutcomeIDV1>& outcomes) {
    std::vector<BatchRenameCore::ResultItemV1> items;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        items.emplace_back("item-" + std::to_string(i), outcomes[i], BatchRenameCore::ResultItemStateV1::failed,
                           std::nullopt, "code", false, false, false);
    }
    // Read before the vector is moved: arguments are evaluated in no fixed order, so calling
    // size() inside the constructor call could see an emptied vector.
    const auto count = static_cast<std::int64_t>(items.size());
    return BatchRenameCore::ResultEnvelopeV1(BatchRenameCore::UUID::random(), std::nullopt, state,
                                             BatchRenameCore::ResultCountsV1(count, 0, count, 0, 0), std::move(items),
                                             std::nullopt, std::nullopt);
}

class HeadlessCLIExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(HeadlessCLIExitCode, ResolvesTheFirstRuleThatApplies) {
    const ExitCase& c = GetParam();
    EXPECT_EQ(HeadlessCLIExitCodeV1::resolve(envelope(c.state, c.outcomes)), c.expected);
}

using S = ResultEnvelopeStateV1;
using O = StableOutcomeIDV1;

// Each row expects the code of the highest-ranking rule, and the position of an outcome in the
// list does not matter: {out022, out021} gives 6 although out022 comes first. Cancelled and
// partial states rank among the outcomes: cancelled beats out022 (6, not 5) and partial beats
// out020 (4, not 3). The failed state gives way to out019, so failed with out008 yields 5 but
// failed with out019 yields 1. A new rule therefore needs rows against its neighbours on both
// sides.
INSTANTIATE_TEST_SUITE_P(
    Table, HeadlessCLIExitCode,
    ::testing::Values(
        // By state alone (outcomes outside the table do not count).
        ExitCase{"Planned", S::planned, {O::out016}, 0}, ExitCase{"Succeeded", S::succeeded, {O::out017}, 0},
        ExitCase{"Rejected", S::rejected, {}, 2}, ExitCase{"Failed", S::failed, {O::out008}, 5},
        ExitCase{"Cancelling", S::cancelling, {}, 6}, ExitCase{"Cancelled", S::cancelled, {}, 6},
        ExitCase{"Partial", S::partial, {}, 4}, ExitCase{"Running", S::running, {}, 7},
        ExitCase{"RecoveryRequired", S::recoveryRequired, {}, 7}, ExitCase{"Forwarded", S::forwarded, {}, 7},
        // Outcomes before state, in order of severity.
        ExitCase{"ProtocolOutranksCancelledState", S::cancelled, {O::out023}, 7},
        ExitCase{"SignalOutranksTerminalFailure", S::succeeded, {O::out022, O::out021}, 6},
        ExitCase{"CancelledStateOutranksTerminalFailure", S::cancelled, {O::out022}, 6},
        ExitCase{"TerminalFailureOutranksPartial", S::partial, {O::out018, O::out022}, 5},
        ExitCase{"PartialOutcomeOnSuccess", S::succeeded, {O::out017, O::out018}, 4},
        ExitCase{"PartialStateOutranksPermission", S::partial, {O::out020}, 4},
        ExitCase{"PermissionOutranksInvalidUsage", S::rejected, {O::out019, O::out020}, 3},
        ExitCase{"InvalidUsageOnFailedState", S::failed, {O::out019}, 1},
        ExitCase{"InvalidUsageOnSucceededState", S::succeeded, {O::out019}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
