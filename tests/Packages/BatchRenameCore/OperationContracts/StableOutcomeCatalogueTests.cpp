/*
 * Compares the outcome catalogue returned by allCases, rawValue, fromRawValue and definition with
 * values written out here by hand. Each definition is flattened to one text row and matched by
 * position against a table of 43 rows, so a changed column, a lost identifier or a new order shows
 * up as a differing line. Further tests fix the raw values of the enumerations behind the columns,
 * the link from an operation outcome to its transport outcome, and the two-way mapping between
 * outcome and request entrypoints.
 */
#include "Packages/BatchRenameCore/OperationContracts/StableOutcomeIDV1.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

// The catalogue written out independently of the code's table, one row per identifier, every
// column as its raw value: id, family, classification, consumer layer, entrypoint, transport result.
const std::vector<std::string> kExpectedCatalogue = {
    "OUT-001 PLAN_READY terminal-success batch-operation EP-001 -",
    "OUT-002 EXECUTED terminal-success batch-operation EP-001 -",
    "OUT-003 PARTIAL partial-success batch-operation EP-001 -",
    "OUT-004 INVALID_INPUT recoverable-user-input batch-operation EP-001 -",
    "OUT-005 PERMISSION_REQUIRED recoverable-user-input batch-operation EP-001 -",
    "OUT-006 RETRYABLE_FAILURE recoverable-automatic batch-operation EP-001 -",
    "OUT-007 CANCELLED cancelled batch-operation EP-001 -",
    "OUT-008 TERMINAL_FAILURE terminal-failure batch-operation EP-001 -",
    "OUT-009 FORWARDED terminal-success transport EP-002 -",
    "OUT-010 HOST_UNAVAILABLE recoverable-automatic transport EP-002 -",
    "OUT-011 ACTION_DISABLED recoverable-user-input transport EP-002 -",
    "OUT-012 PERMISSION_REQUIRED recoverable-user-input transport EP-002 -",
    "OUT-013 HANDOFF_TIMEOUT terminal-failure transport EP-002 -",
    "OUT-014 DUPLICATE_DELIVERY recoverable-automatic transport EP-002 -",
    "OUT-015 UNSUPPORTED_PROVIDER terminal-failure transport EP-002 -",
    "OUT-016 DRY_RUN_READY terminal-success batch-operation-and-process-contract EP-003 -",
    "OUT-017 EXECUTED terminal-success batch-operation-and-process-contract EP-003 -",
    "OUT-018 PARTIAL partial-success batch-operation-and-process-contract EP-003 -",
    "OUT-019 INVALID_USAGE recoverable-user-input batch-operation-and-process-contract EP-003 -",
    "OUT-020 PERMISSION_REQUIRED recoverable-user-input batch-operation-and-process-contract EP-003 -",
    "OUT-021 SIGNAL_CANCELLED cancelled batch-operation-and-process-contract EP-003 -",
    "OUT-022 TERMINAL_FAILURE terminal-failure batch-operation-and-process-contract EP-003 -",
    "OUT-023 PROTOCOL_UNSUPPORTED terminal-failure batch-operation-and-process-contract EP-003 -",
    "OUT-024 FORWARDED terminal-success transport EP-004 -",
    "OUT-025 TARGET_ABSENT recoverable-automatic transport EP-004 -",
    "OUT-026 FORWARD_TIMEOUT terminal-failure transport EP-004 -",
    "OUT-027 PROTOCOL_INCOMPATIBLE terminal-failure transport EP-004 -",
    "OUT-028 DUPLICATE_REQUEST recoverable-automatic transport EP-004 -",
    "OUT-029 REJECTED_SENDER terminal-failure transport EP-004 -",
    "OUT-030 RECOVERY_AVAILABLE recoverable-user-input recovery EP-005 -",
    "OUT-031 RECOVERED terminal-success recovery EP-005 -",
    "OUT-032 PARTIAL_RECOVERY partial-success recovery EP-005 -",
    "OUT-033 STALE_PLAN terminal-failure recovery EP-005 -",
    "OUT-034 CORRUPT_JOURNAL terminal-failure recovery EP-005 -",
    "OUT-035 ABANDONED cancelled recovery EP-005 -",
    "OUT-036 PLAN_READY terminal-success batch-operation EP-002-OP OUT-009",
    "OUT-037 EXECUTED terminal-success batch-operation EP-002-OP OUT-009",
    "OUT-038 PARTIAL partial-success batch-operation EP-002-OP OUT-009",
    "OUT-039 INVALID_INPUT recoverable-user-input batch-operation EP-002-OP OUT-009",
    "OUT-040 PERMISSION_REQUIRED recoverable-user-input batch-operation EP-002-OP OUT-009",
    "OUT-041 RETRYABLE_FAILURE recoverable-automatic batch-operation EP-002-OP OUT-009",
    "OUT-042 CANCELLED cancelled batch-operation EP-002-OP OUT-009",
    "OUT-043 TERMINAL_FAILURE terminal-failure batch-operation EP-002-OP OUT-009",
};

// Puts a space after each of the five raw values and ends with the transport result or a dash, so
// a row has six columns in either case. For out036 this gives "OUT-036 PLAN_READY terminal-success
// batch-operation EP-002-OP OUT-009".
std::string describe(const StableOutcomeDefinitionV1& d) {
    std::string row;
    for (std::string_view part : {rawValue(d.id), rawValue(d.family), rawValue(d.classification),
                                  rawValue(d.consumerLayer), rawValue(d.entrypointID)}) {
        row.append(part).push_back(' ');
    }
    row.append(d.transportResultID ? rawValue(*d.transportResultID) : std::string_view{"-"});
    return row;
}

template <class E>
std::vector<std::string> rawValuesOfAllCases() {
    std::vector<std::string> raws;
    for (E e : allCases<E>()) raws.emplace_back(rawValue(e));
    return raws;
}

// Takes each enumerator to text and back. Two enumerators with the same raw value would fail here,
// since fromRawValue can give back only one of them.
template <class E>
void expectEveryRawValueRoundTrips() {
    for (E e : allCases<E>()) {
        EXPECT_EQ(fromRawValue<E>(rawValue(e)), e) << rawValue(e);
    }
}

} // namespace

// Derives the expected text from the position in the list instead of from a table, so a gap, a
// swap or a wrong number fails at its own place.
TEST(StableOutcomeIDV1, ListsTheFortyThreeIdentifiersInOrderAndRoundTripsEach) {
    const auto cases = allCases<StableOutcomeIDV1>();
    // A wrong count ends the test here, which also keeps front and back below from being called on
    // an empty list.
    ASSERT_EQ(cases.size(), 43u);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string number = std::to_string(i + 1);
        // Pads the number to three digits: index 8 gives "9" with two zeros, OUT-009, and index 42
        // gives "43" with one zero, OUT-043. The subtraction is unsigned, so it holds only up to
        // 999 identifiers.
        const std::string expected = "OUT-" + std::string(3 - number.size(), '0') + number;
        EXPECT_EQ(rawValue(cases[i]), expected);
        EXPECT_EQ(fromRawValue<StableOutcomeIDV1>(expected), cases[i]);
    }
    EXPECT_EQ(cases.front(), StableOutcomeIDV1::out001);
    EXPECT_EQ(cases.back(), StableOutcomeIDV1::out043);
}

// Parsing must not trim, fold case, pad digits or accept the enumerator's own spelling. The texts
// include the numbers just outside the range, 000 and 044, and several near misses of OUT-001.
TEST(StableOutcomeIDV1, OnlyTheExactRawValueNamesAnIdentifier) {
    for (const char* text : {"OUT-044", "OUT-000", "out-001", "Out-001", "OUT-01", "OUT-1", "OUT-0001", " OUT-001",
                             "OUT-001 ", "OUT001", "OUT_001", "", "001", "out001"}) {
        EXPECT_EQ(fromRawValue<StableOutcomeIDV1>(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(StableOutcomeCatalogue, EveryDefinitionMatchesTheCatalogueTable) {
    const auto cases = allCases<StableOutcomeIDV1>();
    // The loop indexes both lists with the same i, so unequal sizes must stop the test before it
    // reads past the end of the table.
    ASSERT_EQ(cases.size(), kExpectedCatalogue.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(definition(cases[i]).id, cases[i]);
        EXPECT_EQ(describe(definition(cases[i])), kExpectedCatalogue[i]);
    }
}

// Collects two sets in one pass: the identifiers that are transport results and those that refer
// to one. Comparing whole sets makes an extra member fail just as a missing one does.
TEST(StableOutcomeCatalogue, TransportResultsAreTheFinderTransportAndSingleInstanceOutcomes) {
    std::set<std::string> transport;
    std::set<std::string> carryingTransportResult;
    for (StableOutcomeIDV1 id : allCases<StableOutcomeIDV1>()) {
        EXPECT_EQ(isTransportResult(id), definition(id).consumerLayer == OutcomeConsumerLayerV1::transport);
        if (isTransportResult(id)) transport.emplace(rawValue(id));
        if (const auto& result = definition(id).transportResultID) {
            EXPECT_EQ(*result, StableOutcomeIDV1::out009) << rawValue(id);
            // The reference is one step deep: OUT-009 is itself a transport outcome and its own
            // row has a dash in the last column.
            EXPECT_TRUE(isTransportResult(*result));
            carryingTransportResult.emplace(rawValue(id));
        }
    }
    // Seven identifiers from OUT-009 to OUT-015 and six from OUT-024 to OUT-029, thirteen in all.
    EXPECT_EQ(transport, (std::set<std::string>{"OUT-009", "OUT-010", "OUT-011", "OUT-012", "OUT-013", "OUT-014",
                                                "OUT-015", "OUT-024", "OUT-025", "OUT-026", "OUT-027", "OUT-028",
                                                "OUT-029"}));
    EXPECT_EQ(carryingTransportResult, (std::set<std::string>{"OUT-036", "OUT-037", "OUT-038", "OUT-039", "OUT-040",
                                                              "OUT-041", "OUT-042", "OUT-043"}));

    // Same family, different meaning: the identifier decides.
    EXPECT_EQ(definition(StableOutcomeIDV1::out005).family, definition(StableOutcomeIDV1::out012).family);
    // Both belong to the family PERMISSION_REQUIRED, but out005 sits in the batch-operation layer
    // and out012 in transport, so code that looks at the family alone would mix them up.
    EXPECT_FALSE(isTransportResult(StableOutcomeIDV1::out005));
    EXPECT_TRUE(isTransportResult(StableOutcomeIDV1::out012));
}

TEST(OutcomeEnumerations, ListTheirRawValuesInDeclaredOrderAndRoundTrip) {
    // The 29 families stand in the order in which the catalogue first uses them. They are fewer
    // than the 43 identifiers because some recur: PARTIAL, for one, appears in OUT-003, OUT-018
    // and OUT-038.
    EXPECT_EQ(rawValuesOfAllCases<OutcomeFamilyV1>(),
              (std::vector<std::string>{
                  "PLAN_READY", "EXECUTED", "PARTIAL", "INVALID_INPUT", "PERMISSION_REQUIRED", "RETRYABLE_FAILURE",
                  "CANCELLED", "TERMINAL_FAILURE", "FORWARDED", "HOST_UNAVAILABLE", "ACTION_DISABLED",
                  "HANDOFF_TIMEOUT", "DUPLICATE_DELIVERY", "UNSUPPORTED_PROVIDER", "DRY_RUN_READY", "INVALID_USAGE",
                  "SIGNAL_CANCELLED", "PROTOCOL_UNSUPPORTED", "TARGET_ABSENT", "FORWARD_TIMEOUT",
                  "PROTOCOL_INCOMPATIBLE", "DUPLICATE_REQUEST", "REJECTED_SENDER", "RECOVERY_AVAILABLE", "RECOVERED",
                  "PARTIAL_RECOVERY", "STALE_PLAN", "CORRUPT_JOURNAL", "ABANDONED"}));
    EXPECT_EQ(rawValuesOfAllCases<OutcomeClassificationV1>(),
              (std::vector<std::string>{"terminal-success", "partial-success", "recoverable-user-input",
                                        "recoverable-automatic", "cancelled", "terminal-failure"}));
    EXPECT_EQ(rawValuesOfAllCases<OutcomeConsumerLayerV1>(),
              (std::vector<std::string>{"batch-operation", "transport", "batch-operation-and-process-contract",
                                        "recovery"}));
    // EP-002-OP is declared straight after EP-002 although its rows come last in the catalogue, so
    // the enumerator order does not follow the row order here.
    EXPECT_EQ(rawValuesOfAllCases<OutcomeEntrypointIDV1>(),
              (std::vector<std::string>{"EP-001", "EP-002", "EP-002-OP", "EP-003", "EP-004", "EP-005"}));

    expectEveryRawValueRoundTrips<OutcomeFamilyV1>();
    expectEveryRawValueRoundTrips<OutcomeClassificationV1>();
    expectEveryRawValueRoundTrips<OutcomeConsumerLayerV1>();
    expectEveryRawValueRoundTrips<OutcomeEntrypointIDV1>();
    EXPECT_EQ(fromRawValue<OutcomeFamilyV1>("plan_ready"), std::nullopt);
    EXPECT_EQ(fromRawValue<OutcomeEntrypointIDV1>("ep-002-op"), std::nullopt);
    EXPECT_EQ(fromRawValue<OutcomeClassificationV1>("terminalSuccess"), std::nullopt);
}

// Some partners have different names in the two enumerations, such as finderTransport with
// finderService and finderOperation with finderAction, so the pairs are spelled out.
TEST(OutcomeEntrypointIDV1, CorrespondsToTheRequestEntrypointInBothDirections) {
    const std::pair<OutcomeEntrypointIDV1, OperationEntrypointV1> pairs[] = {
        {OutcomeEntrypointIDV1::gui, OperationEntrypointV1::gui},
        {OutcomeEntrypointIDV1::finderTransport, OperationEntrypointV1::finderService},
        {OutcomeEntrypointIDV1::finderOperation, OperationEntrypointV1::finderAction},
        {OutcomeEntrypointIDV1::cli, OperationEntrypointV1::cli},
        {OutcomeEntrypointIDV1::singleInstance, OperationEntrypointV1::singleInstance},
        {OutcomeEntrypointIDV1::relaunchRecovery, OperationEntrypointV1::recovery},
    };
    // The six left-hand values are distinct, so equal counts mean that no outcome entrypoint is
    // missing from the pairs.
    ASSERT_EQ(std::size(pairs), allCases<OutcomeEntrypointIDV1>().size());
    for (const auto& [outcomeEntrypoint, requestEntrypoint] : pairs) {
        EXPECT_EQ(operationEntrypoint(outcomeEntrypoint), requestEntrypoint) << rawValue(outcomeEntrypoint);
        // The way back shows that no two outcome entrypoints share a request entrypoint.
        EXPECT_EQ(outcomeEntrypointID(requestEntrypoint), outcomeEntrypoint) << rawValue(requestEntrypoint);
    }
}
