/*
 * Pins the result envelope: its counts, items and states, the bytes it is written as and the order
 * in which reading reports faults. outcomeOf turns a call into a short text, so one table can hold
 * successes, contract errors and reader errors side by side. The codec tests work from fixed byte
 * constants, and two of them parse such a constant, edit the document through small helpers and
 * read it again. Reading still runs the checks on counts and envelope, but not the check that an
 * item's constructor makes.
 */
#include "Packages/BatchRenameCore/OperationContracts/ResultEnvelopeV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace BatchRenameCore;

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
const char* const kResultEnvelopePlanDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A short, comparable description of how a call ended: "ok", a contract error with its payload,
// or a reader error with the path it names.
std::string outcomeOf(const std::function<void()>& call) {
    // Catches two error types and no others, so an unexpected exception leaves the function and
    // fails the test instead of being turned into text.
    try {
        call();
        return "ok";
    } catch (const ProtocolContractError& e) {
        std::string text = e.what();
        // Each kind with a payload carries it in a different field, so the switch picks the one to
        // append: version 2 gives "unsupportedSchemaVersion:2". The other kinds, such as
        // inconsistentCounts, keep the bare text.
        switch (e.kind) {
        case ProtocolContractError::Case::unsupportedSchemaVersion: return text + ":" + std::to_string(e.version);
        case ProtocolContractError::Case::invalidValue: return text + ":" + e.field;
        case ProtocolContractError::Case::invalidDigest: return text + ":" + e.text;
        case ProtocolContractError::Case::unknownFields:
            // The first name follows a colon and later ones a comma, so alpha and zeta become
            // ":alpha,zeta". The names keep the order they have in the error and are not sorted
            // here, which lets the tables check that order.
            for (std::size_t i = 0; i < e.names.size(); ++i) text += (i == 0 ? ":" : ",") + e.names[i];
            return text;
        default: return text;
        }
    } catch (const DecodingError& e) {
        // A fault in the document's root has an empty path, so its text ends in a bare "@".
        return std::string(e.what()) + "@" + e.path;
    }
}

// Lower case here while the byte constants hold upper case, so encoding is seen to change the
// case. The text must be a valid UUID, as the result is dereferenced unchecked.
UUID requestID() { return *UUID::parse("6ba7b810-9dad-41d1-80b4-00c04fd430c8"); }

// The name holds a slash and non-ASCII text, which the constructor accepts and the writer has to
// leave unescaped.
ResultItemV1 committedItem() {
    return ResultItemV1("a", StableOutcomeIDV1::out002, ResultItemStateV1::committed, "报告 2024/终稿.txt", std::nullopt,
                        false, true, false);
}

// Has an error code but no final name, since the constructor refuses a final name on a failed
// item.
ResultItemV1 failedItem() {
    return ResultItemV1("b", StableOutcomeIDV1::out006, ResultItemStateV1::failed, std::nullopt, "permission-denied",
                        true, false, false);
}

// The counts agree with the items in two ways: the total of 2 is 1 succeeded plus 1 failed, and
// there are two items. Adding or removing an item without changing the total makes the constructor
// throw inconsistentCounts.
ResultEnvelopeV1 fullEnvelope() {
    return ResultEnvelopeV1(requestID(), DigestV1(kResultEnvelopePlanDigest), ResultEnvelopeStateV1::partial,
                            ResultCountsV1(2, 1, 1, 0, 0), {committedItem(), failedItem()},
                            "resume-from-journal-safe-point", "journal:6ba7b810-9dad-41d1-80b4-00c04fd430c8");
}

// The canonical bytes of fullEnvelope(): keys sorted at every depth, "/" and non-ASCII as is.
const std::string kFullEnvelopeBytes =
    R"({"counts":{"cancelled":0,"failed":1,"not_started":0,"succeeded":1,"total":2},)"
    R"("items":[{"final_name":"报告 2024/终稿.txt","item_id":"a","outcome_id":"OUT-002","redo_eligible":false,)"
    R"("retry_eligible":false,"state":"committed","undo_eligible":true},)"
    R"({"error_code":"permission-denied","item_id":"b","outcome_id":"OUT-006","redo_eligible":false,)"
    R"("retry_eligible":true,"state":"failed","undo_eligible":false}],)"
    R"("journal_ref":"journal:6ba7b810-9dad-41d1-80b4-00c04fd430c8",)"
    R"("plan_digest":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
    R"("recovery_action":"resume-from-journal-safe-point","request_id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8",)"
    R"("schema_version":1,"state":"partial"})";

// Here plan_digest, recovery_action and journal_ref are missing, and so are the item's final_name
// and error_code. Two tests expect exactly these bytes from different inputs and a third edits
// them, so a change here touches all three.
const std::string kMinimalEnvelopeBytes =
    R"({"counts":{"cancelled":0,"failed":0,"not_started":1,"succeeded":0,"total":1},)"
    R"("items":[{"item_id":"x","outcome_id":"OUT-001","redo_eligible":false,"retry_eligible":false,)"
    R"("state":"not-started","undo_eligible":false}],)"
    R"("request_id":"6BA7B810-9DAD-41D1-80B4-00C04FD430C8","schema_version":1,"state":"recovery-required"})";

// This helper and the next two return references into the document, so an assignment through them
// changes the caller's document itself.
JSONObject& top(JSONValue& doc) { return doc.asObject(); }
JSONObject& counts(JSONValue& doc) { return top(doc)["counts"].asObject(); }
JSONObject& item(JSONValue& doc, std::size_t i) { return top(doc)["items"].asArray().at(i).asObject(); }

} // namespace

// MARK: - Constructors

TEST(ResultCountsV1, RefusesNegativesFirstThenSumsThatDoNotAddUpWithoutOverflowing) {
    struct Case {
        const char* name;
        std::int64_t total, succeeded, failed, cancelled, notStarted;
        std::string expected;
    };
    // Negatives are looked for before the sum: -1 + 1 against a total of 3 is wrong on both
    // grounds and reports invalidValue, and 1 - 1 against 0 balances but is refused all the same.
    // The largest total passes because kMax - 3 + 1 + 1 + 1 is exactly kMax, while kMax + 1 has to
    // be found inconsistent without a signed overflow, which is undefined in C++.
    const Case cases[] = {
        {"AllZeros", 0, 0, 0, 0, 0, "ok"},
        {"EveryPartCounted", 6, 1, 1, 2, 2, "ok"},
        {"PartsShortOfTotal", 3, 1, 1, 0, 0, "inconsistentCounts"},
        {"PartsBeyondTotal", 1, 1, 1, 0, 0, "inconsistentCounts"},
        {"NegativeTotal", -1, 0, 0, 0, 0, "invalidValue:counts"},
        {"NegativeNotStarted", 0, 0, 0, 1, -1, "invalidValue:counts"},
        {"NegativeWinsOverWrongSum", 3, -1, 1, 0, 0, "invalidValue:counts"},
        {"NegativesThatBalance", 0, 1, -1, 0, 0, "invalidValue:counts"},
        {"LargestTotal", kMax, kMax - 3, 1, 1, 1, "ok"},
        {"SumBeyondRange", kMax, kMax, 1, 0, 0, "inconsistentCounts"},
        // 2 * kMax + 2 wraps to 0 in 64 bits; a wrapping sum would take this for consistent.
        {"SumThatWrapsToTotal", 0, kMax, kMax, 2, 0, "inconsistentCounts"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to a failure message, since the rows run in one test and share the
        // same assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] { ResultCountsV1(c.total, c.succeeded, c.failed, c.cancelled, c.notStarted); }),
                  c.expected);
    }
}

TEST(ResultItemV1, ChecksItemIDThenErrorCodeThenFinalName) {
    using S = ResultItemStateV1;
    using Text = std::optional<std::string>;
    struct Case {
        const char* name;
        std::string itemID;
        S state;
        Text finalName, errorCode;
        std::string expected;
    };
    // Rows with several faults show which check comes first: with item ID, error code and final
    // name all wrong the ID is reported, and with a valid ID the error code. Empty means zero
    // length, so a single space passes. A final name needs a committed item and may not be empty,
    // but a committed item may lack one.
    const Case cases[] = {
        {"CommittedWithoutFinalName", "a", S::committed, std::nullopt, std::nullopt, "ok"},
        {"CommittedWithFinalName", "a", S::committed, "b.txt", std::nullopt, "ok"},
        {"ErrorCodeOnCommittedIsAccepted", "a", S::committed, "b.txt", "late-warning", "ok"},
        {"BlankTextsAreNotEmpty", " ", S::failed, std::nullopt, " ", "ok"},
        {"FinalNameOnFailedItem", "a", S::failed, "b.txt", std::nullopt, "invalidValue:final_name"},
        {"FinalNameOnNotStartedItem", "a", S::notStarted, "b.txt", std::nullopt, "invalidValue:final_name"},
        {"EmptyFinalNameOnCommittedItem", "a", S::committed, "", std::nullopt, "invalidValue:final_name"},
        {"EmptyErrorCodeBeforeFinalName", "a", S::failed, "b.txt", "", "invalidValue:error_code"},
        {"EmptyItemIDBeforeEverything", "", S::failed, "", "", "invalidValue:item_id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf([&] {
                      // The three eligibility flags are true in each row, so the accepted rows
                      // also show that the constructor does not weigh them against the state: a
                      // committed item may be marked for retry.
                      ResultItemV1(c.itemID, StableOutcomeIDV1::out004, c.state, c.finalName, c.errorCode, true, true,
                                   true);
                  }),
                  c.expected);
    }
}

TEST(ResultEnvelopeV1, ChecksItemCountThenRecoveryActionThenJournalRef) {
    using Text = std::optional<std::string>;
    struct Case {
        const char* name;
        std::int64_t total;
        std::size_t itemCount;
        Text recoveryAction, journalRef;
        std::string expected;
    };
    const Case cases[] = {
        {"EmptyEnvelope", 0, 0, std::nullopt, std::nullopt, "ok"},
        {"ThreeItems", 3, 3, "rebuild-plan", "journal:x", "ok"},
        {"MoreItemsThanCounted", 2, 3, std::nullopt, std::nullopt, "inconsistentCounts"},
        {"FewerItemsThanCounted", 3, 2, std::nullopt, std::nullopt, "inconsistentCounts"},
        {"ItemCountBeforeEmptyTexts", 2, 3, "", "", "inconsistentCounts"},
        {"EmptyRecoveryActionBeforeJournalRef", 1, 1, "", "", "invalidValue:recovery_action"},
        {"EmptyJournalRef", 1, 1, "rebuild-plan", "", "invalidValue:journal_ref"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds as many equal items as the row asks for, zero included. Repeated item identifiers
        // are not refused, as the ThreeItems row shows.
        const std::vector<ResultItemV1> items(c.itemCount, failedItem());
        // The whole total is counted as failed, so the counts add up by themselves, and an
        // inconsistentCounts here comes from comparing the total with the number of items, for
        // example 2 with 3.
        EXPECT_EQ(outcomeOf([&] {
                      ResultEnvelopeV1(requestID(), std::nullopt, ResultEnvelopeStateV1::failed,
                                       ResultCountsV1(c.total, 0, c.total, 0, 0), items, c.recoveryAction,
                                       c.journalRef);
                  }),
                  c.expected);
    }
    EXPECT_EQ(fullEnvelope().schemaVersion(), 1);
}

// MARK: - Raw values

TEST(ResultStates, WriteTheirRawValues) {
    std::vector<std::string> envelopeStates;
    for (ResultEnvelopeStateV1 s : allCases<ResultEnvelopeStateV1>()) {
        envelopeStates.emplace_back(rawValue(s));
        EXPECT_EQ(fromRawValue<ResultEnvelopeStateV1>(rawValue(s)), s);
    }
    // Compares the whole list, so adding, removing, reordering or respelling a state fails here.
    // The expected vector stands in parentheses because the macro would otherwise split it at its
    // commas.
    EXPECT_EQ(envelopeStates, (std::vector<std::string>{"planned", "running", "succeeded", "partial", "failed",
                                                        "cancelling", "cancelled", "recovery-required", "rejected",
                                                        "forwarded"}));
    for (ResultItemStateV1 s : allCases<ResultItemStateV1>()) {
        EXPECT_EQ(fromRawValue<ResultItemStateV1>(rawValue(s)), s);
    }
    EXPECT_EQ(rawValue(ResultItemStateV1::notStarted), "not-started");
    // The enumerator is spelled notStarted but its raw value has a hyphen; matching is exact, so
    // the enumerator's own spelling gives no value.
    EXPECT_EQ(fromRawValue<ResultItemStateV1>("notStarted"), std::nullopt);
}

// MARK: - Canonical bytes

TEST(ResultEnvelopeV1Codec, WritesCanonicalBytesAndReadsThemBackEqual) {
    // Writing and reading are each held against a fixed text, so a mistake made the same way in
    // both directions would still show.
    const ResultEnvelopeV1 full = fullEnvelope();
    EXPECT_EQ(ProtocolJSONCodecV1::encode(full), kFullEnvelopeBytes);
    EXPECT_EQ(ProtocolJSONCodecV1::decode<ResultEnvelopeV1>(kFullEnvelopeBytes), full);

    // Absent optionals are left out, never written as null.
    const ResultEnvelopeV1 minimal(
        requestID(), std::nullopt, ResultEnvelopeStateV1::recoveryRequired, ResultCountsV1(1, 0, 0, 0, 1),
        {ResultItemV1("x", StableOutcomeIDV1::out001, ResultItemStateV1::notStarted, std::nullopt, std::nullopt,
                      false, false, false)},
        std::nullopt, std::nullopt);
    EXPECT_EQ(ProtocolJSONCodecV1::encode(minimal), kMinimalEnvelopeBytes);
    EXPECT_EQ(ProtocolJSONCodecV1::decode<ResultEnvelopeV1>(kMinimalEnvelopeBytes), minimal);
}

TEST(ResultEnvelopeV1Codec, CanonicalizesNullsLowerCaseIdentifiersAndUnknownNestedMembers) {
    // Reaches the minimal bytes from a looser text: spacing and member order are free, 1.0 counts
    // as schema version 1, and null optionals read as absent. The unknown members skipped and note
    // sit inside counts and an item, where they are accepted and dropped; at the top level an
    // unknown member is refused.
    const std::string received = R"({ "schema_version": 1.0, "request_id": "6ba7b810-9dad-41d1-80b4-00c04fd430c8",
        "plan_digest": null, "state": "recovery-required", "recovery_action": null, "journal_ref": null,
        "counts": { "total": 1, "succeeded": 0, "failed": 0, "cancelled": 0, "not_started": 1, "skipped": 7 },
        "items": [ { "item_id": "x", "outcome_id": "OUT-001", "state": "not-started", "final_name": null,
                     "error_code": null, "retry_eligible": false, "undo_eligible": false, "redo_eligible": false,
                     "note": { "from": "a newer producer" } } ] })";
    const auto envelope = ProtocolJSONCodecV1::decode<ResultEnvelopeV1>(received);
    EXPECT_EQ(envelope.planDigest(), std::nullopt);
    EXPECT_EQ(envelope.recoveryAction(), std::nullopt);
    EXPECT_EQ(envelope.journalRef(), std::nullopt);
    EXPECT_EQ(envelope.items().at(0).finalName(), std::nullopt);
    EXPECT_EQ(ProtocolJSONCodecV1::canonicalize<ResultEnvelopeV1>(received), kMinimalEnvelopeBytes);
}

TEST(ResultEnvelopeV1Codec, ReadsItemsWithoutTheItemCheckAndWritesThemBackUnchanged) {
    JSONValue doc = parseJSON(kMinimalEnvelopeBytes);
    item(doc, 0)["item_id"] = "";
    // The counts still say that one item is not started. Reading accepts the changed state all the
    // same, because the envelope compares its total with the number of items, not with their
    // states.
    item(doc, 0)["state"] = "failed";
    item(doc, 0)["final_name"] = "kept.txt";
    item(doc, 0)["error_code"] = "";

    // Reading keeps the empty item ID, the empty error code and the final name on a failed item,
    // although any one of them would make the item's constructor throw.
    const auto envelope = ResultEnvelopeV1::fromJSON(doc);
    const ResultItemV1& read = envelope.items().at(0);
    EXPECT_EQ(read.itemID(), "");
    EXPECT_EQ(read.state(), ResultItemStateV1::failed);
    EXPECT_EQ(read.finalName(), "kept.txt");
    EXPECT_EQ(read.errorCode(), "");
    // Comparing with the edited document's own encoding shows that no value was repaired or
    // dropped on the way.
    EXPECT_EQ(ProtocolJSONCodecV1::encode(envelope), encodeCanonicalJSON(doc));

    // The same values passed to the constructor are refused, at the item ID because that is
    // checked first. Code that rebuilds an item from one it has read has to expect this throw.
    EXPECT_EQ(outcomeOf([&] {
                  ResultItemV1(read.itemID(), read.outcomeID(), read.state(), read.finalName(), read.errorCode(),
                               read.retryEligible(), read.undoEligible(), read.redoEligible());
              }),
              "invalidValue:item_id");
}

// MARK: - Strict decoding

TEST(ResultEnvelopeV1Codec, DecodingReportsTheFirstFaultInReadingOrder) {
    struct Case {
        const char* name;
        // Held as std::function because some of the edits capture badDigest, which a plain
        // function pointer could not do.
        std::function<void(JSONValue&)> edit;
        std::string expected;
    };
    // Turns the leading 0 into A, a hexadecimal digit in upper case. The length stays 64, so the
    // refusal comes from the case alone.
    const std::string badDigest = std::string(kResultEnvelopePlanDigest).replace(0, 1, "A");
    // Rows with Before in their name break more than one thing and expect the earlier fault, which
    // ties the table to the order of the reads in fromJSON. Counts are checked as soon as they are
    // read, so a negative total is reported ahead of items that are not an array. An empty
    // recovery_action or journal_ref is noticed only in the envelope check at the end, after the
    // number of items.
    const Case cases[] = {
        {"Unchanged", [](JSONValue&) {}, "ok"},
        {"NotAnObject", [](JSONValue& d) { d = JSONArray{}; }, "typeMismatch@"},

        // Undeclared top-level members come before everything else, sorted, null ones included.
        {"UnknownMembersSorted", [](JSONValue& d) { top(d)["zeta"] = 1; top(d)["alpha"] = JSONValue::null(); },
         "unknownFields:alpha,zeta"},
        {"UnknownMemberBeforeSchemaVersion", [](JSONValue& d) { top(d)["schema_version"] = 2; top(d)["extra"] = 1; },
         "unknownFields:extra"},
        {"UnknownMemberBeforeMissingFields",
         [](JSONValue& d) { top(d).erase("schema_version"); top(d).erase("request_id"); top(d)["Counts"] = 1; },
         "unknownFields:Counts"},

        // The schema version is read next; nothing else is read when it is not 1.
        {"SchemaVersionTwoWithoutRequestID",
         [](JSONValue& d) { top(d)["schema_version"] = 2; top(d).erase("request_id"); },
         "unsupportedSchemaVersion:2"},
        {"SchemaVersionZeroWithBrokenItems",
         [](JSONValue& d) { top(d)["schema_version"] = 0; top(d)["items"] = "none"; }, "unsupportedSchemaVersion:0"},
        {"SchemaVersionMissing", [](JSONValue& d) { top(d).erase("schema_version"); }, "keyNotFound@schema_version"},
        {"SchemaVersionAsText", [](JSONValue& d) { top(d)["schema_version"] = "1"; }, "typeMismatch@schema_version"},
        {"SchemaVersionFractional", [](JSONValue& d) { top(d)["schema_version"] = 1.5; },
         "typeMismatch@schema_version"},

        // Then the fields in order: request_id, plan_digest, state, counts, items, recovery_action, journal_ref.
        {"RequestIDBeforePlanDigest",
         [&](JSONValue& d) { top(d)["request_id"] = "6ba7b810"; top(d)["plan_digest"] = badDigest; },
         "dataCorrupted@request_id"},
        {"RequestIDNull", [](JSONValue& d) { top(d)["request_id"] = JSONValue::null(); }, "valueNotFound@request_id"},
        {"PlanDigestUpperCase", [&](JSONValue& d) { top(d)["plan_digest"] = badDigest; },
         "invalidDigest:" + badDigest},
        {"PlanDigestBeforeState",
         [](JSONValue& d) { top(d)["plan_digest"] = "abc"; top(d)["state"] = "done"; }, "invalidDigest:abc"},
        {"PlanDigestNotText", [](JSONValue& d) { top(d)["plan_digest"] = 7; }, "typeMismatch@plan_digest"},
        {"StateUnknown", [](JSONValue& d) { top(d)["state"] = "recoveryRequired"; }, "dataCorrupted@state"},
        {"StateBeforeCounts", [](JSONValue& d) { top(d)["state"] = "Partial"; counts(d)["total"] = -1; },
         "dataCorrupted@state"},
        {"CountsMissingMember", [](JSONValue& d) { counts(d).erase("not_started"); },
         "keyNotFound@counts.not_started"},
        {"CountsNotAnObject", [](JSONValue& d) { top(d)["counts"] = JSONArray{}; }, "typeMismatch@counts"},
        {"CountsNegative", [](JSONValue& d) { counts(d)["cancelled"] = -1; }, "invalidValue:counts"},
        {"CountsNotAddingUp", [](JSONValue& d) { counts(d)["total"] = 3; }, "inconsistentCounts"},
        {"CountsBeforeItems", [](JSONValue& d) { counts(d)["total"] = -2; top(d)["items"] = 1; },
         "invalidValue:counts"},
        {"ItemsNotAnArray", [](JSONValue& d) { top(d)["items"] = JSONObject{}; }, "typeMismatch@items"},
        {"ItemNotAnObject", [](JSONValue& d) { top(d)["items"].asArray().at(1) = "b"; }, "typeMismatch@items[1]"},
        {"ItemOutcomeBeyondCatalogue", [](JSONValue& d) { item(d, 0)["outcome_id"] = "OUT-044"; },
         "dataCorrupted@items[0].outcome_id"},
        {"ItemOutcomeLowerCase", [](JSONValue& d) { item(d, 1)["outcome_id"] = "out-006"; },
         "dataCorrupted@items[1].outcome_id"},
        {"ItemStateUnknown", [](JSONValue& d) { item(d, 0)["state"] = "notStarted"; },
         "dataCorrupted@items[0].state"},
        {"ItemEligibilityMissing", [](JSONValue& d) { item(d, 1).erase("redo_eligible"); },
         "keyNotFound@items[1].redo_eligible"},
        {"ItemEligibilityNull", [](JSONValue& d) { item(d, 0)["undo_eligible"] = JSONValue::null(); },
         "valueNotFound@items[0].undo_eligible"},
        {"ItemEligibilityAsNumber", [](JSONValue& d) { item(d, 0)["retry_eligible"] = 1; },
         "typeMismatch@items[0].retry_eligible"},
        {"ItemBeforeRecoveryAction", [](JSONValue& d) { item(d, 0).erase("item_id"); top(d)["recovery_action"] = ""; },
         "keyNotFound@items[0].item_id"},
        {"RecoveryActionNotText", [](JSONValue& d) { top(d)["recovery_action"] = true; },
         "typeMismatch@recovery_action"},
        {"JournalRefNotText", [](JSONValue& d) { top(d)["journal_ref"] = JSONArray{}; }, "typeMismatch@journal_ref"},

        // Last, the envelope check.
        {"ItemsDisagreeWithCounts", [](JSONValue& d) { top(d)["items"].asArray().pop_back(); }, "inconsistentCounts"},
        {"ItemCountBeforeEmptyTexts",
         [](JSONValue& d) {
             // One item is left against a total of 2. The two texts are emptied as well to show
             // that the count is still what gets reported.
             top(d)["items"].asArray().pop_back();
             top(d)["recovery_action"] = "";
             top(d)["journal_ref"] = "";
         },
         "inconsistentCounts"},
        {"EmptyRecoveryActionBeforeJournalRef",
         [](JSONValue& d) { top(d)["recovery_action"] = ""; top(d)["journal_ref"] = ""; },
         "invalidValue:recovery_action"},
        {"EmptyJournalRef", [](JSONValue& d) { top(d)["journal_ref"] = ""; }, "invalidValue:journal_ref"},

        // Nested objects are lenient.
        {"UnknownMemberInCounts", [](JSONValue& d) { counts(d)["skipped"] = 4; }, "ok"},
        {"UnknownMemberInItem", [](JSONValue& d) { item(d, 1)["retry_after"] = JSONObject{{"ms", 10}}; }, "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parses afresh for each row, so one row's edit cannot reach the next.
        JSONValue doc = parseJSON(kFullEnvelopeBytes);
        // Runs outside outcomeOf, so an exception from the edit itself fails the test and is not
        // taken for a reading fault.
        c.edit(doc);
        EXPECT_EQ(outcomeOf([&] { ResultEnvelopeV1::fromJSON(doc); }), c.expected);
    }
}

TEST(ResultEnvelopeV1Codec, MalformedBytesAreTheReadersError) {
    // The text breaks off after a comma, so parsing fails before any member can be checked. Just
    // the first 14 characters, the length of "dataCorrupted@", are compared, which leaves open the
    // path that the parser reports.
    EXPECT_EQ(outcomeOf([] { ProtocolJSONCodecV1::decode<ResultEnvelopeV1>(R"({"schema_version":1,)"); }).substr(0, 14),
              "dataCorrupted@");
}
