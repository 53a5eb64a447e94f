/*
 * Checks the contracts around the batch engine: how the adapter router picks an adapter, how item
 * results and reports travel through JSON, and when two submission answers are equal. The router
 * tests use scripted adapters that note their arguments and answer or throw on demand. One test
 * runs the whole engine twice on the same submission, with and without a recording progress
 * reporter, and compares the results. The JSON tests pin the spelling of keys and values, which
 * members may be absent, and which input is refused.
 */
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionAdapterRouterV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionErrorV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionItemResultV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionProgressReportingV1.h"
#include "Packages/BatchRenameCore/OperationCore/Execution/BatchExecutionReportV1.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Journal/OperationJournalSession.h"
#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BatchRenameCore {
namespace {

// Dereferenced without a check, so the text must stay a valid UUID.
const UUID kRequestID = *UUID::parse("5A5A5A5A-1111-4222-8333-444455556666");

OperationRequestV1 requestFor(const std::string& operation)
{
    // Only the operation varies. The payload digest is the same fixed value for each operation, so
    // requests built here differ in nothing but the routing key.
    return OperationRequestV1(kRequestID, OperationEntrypointV1::gui, operation, {"grant-1"}, OperationModeV1::execute,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              DigestV1::sha256("payload"));
}

// ---- Adapter router ----

struct AdapterFailure {
    // Not derived from std::exception, so a handler for standard exceptions cannot catch it by
    // accident, and a wrapped error could not pass for it.
    int code;
    friend bool operator==(const AdapterFailure&, const AdapterFailure&) = default;
};

// Records what it was asked and answers a fixed execution, or throws.
class ScriptedAdapter final : public BatchExecutionItemAdaptingV1 {
public:
    explicit ScriptedAdapter(std::string finalName) : m_finalName(std::move(finalName)) {}

    CoordinatorItemExecutionV1 execute(const OperationRequestV1& request, const BatchPlanItemV1& item,
                                       const JournalSideEffectAuthorizationV1& authorization) override {
        // The arguments and the call count are stored before the possible throw, so a test can
        // still see that a failing adapter was reached, and how often.
        seenOperation = request.operation();
        seenItemID = item.itemID();
        seenAuthorization = authorization;
        ++calls;
        if (throwCode) throw AdapterFailure{*throwCode};
        return CoordinatorItemExecutionV1::committed("identity", m_finalName);
    }

    int calls = 0;
    // Empty means the call succeeds; a value is thrown as the code of an AdapterFailure.
    std::optional<int> throwCode;
    std::string seenOperation;
    std::string seenItemID;
    std::optional<JournalSideEffectAuthorizationV1> seenAuthorization;

private:
    std::string m_finalName;
};

class AdapterRouter : public ::testing::Test {
protected:
    // The two adapters answer with different final names, so a result alone tells which of them
    // ran.
    std::shared_ptr<ScriptedAdapter> file = std::make_shared<ScriptedAdapter>("file.txt");
    std::shared_ptr<ScriptedAdapter> folder = std::make_shared<ScriptedAdapter>("folder");
    // "attributes" is registered on purpose with a null adapter, to show that a key without a
    // usable adapter is treated like a key that was never registered.
    BatchExecutionAdapterRouterV1 router{{{"rename-file", file}, {"rename-folder", folder}, {"attributes", nullptr}}};
    BatchPlanItemV1 item{"item-1", PlanItemEligibilityV1::eligible, {{"volume_id", JSONValue("v")}}};
    JournalSideEffectAuthorizationV1 authorization{kRequestID, "item-1", 4, DigestV1::sha256("record")};
};

TEST_F(AdapterRouter, ForwardsToTheAdapterOfTheOperationUnchanged)
{
    // The final name "folder" shows that the right adapter's answer came back, and the zero count
    // that the other one was not tried. The stored arguments show that operation, item and
    // authorization arrived as given.
    const auto execution = router.execute(requestFor("rename-folder"), item, authorization);

    EXPECT_EQ(execution, CoordinatorItemExecutionV1::committed("identity", "folder"));
    EXPECT_EQ(folder->calls, 1);
    EXPECT_EQ(file->calls, 0);
    EXPECT_EQ(folder->seenOperation, "rename-folder");
    EXPECT_EQ(folder->seenItemID, "item-1");
    EXPECT_EQ(folder->seenAuthorization, authorization);
}

TEST_F(AdapterRouter, RefusesKeysItDoesNotHoldExactly)
{
    // Letter case, surrounding space, a null adapter and the empty router all count as unknown.
    const std::vector<std::pair<BatchExecutionAdapterRouterV1*, std::string>> cases{
        {&router, "Rename-File"}, {&router, "rename-file "}, {&router, "attributes"}, {&router, "create"}};
    // Asked for "rename-file", which the filled router does serve, so the refusal can only come
    // from this router having no entries.
    BatchExecutionAdapterRouterV1 empty{{}};
    auto all = cases;
    all.emplace_back(&empty, "rename-file");
    for (const auto& [target, operation] : all) {
        SCOPED_TRACE(operation);
        try {
            target->execute(requestFor(operation), item, authorization);
            // A non-fatal failure, so the remaining rows still run if one of them is routed by
            // mistake.
            ADD_FAILURE() << "routed";
        } catch (const BatchExecutionErrorV1& error) {
            // The error carries the operation exactly as requested, so "rename-file " must keep
            // its trailing space and "Rename-File" its capitals.
            EXPECT_EQ(error, BatchExecutionErrorV1::unsupportedOperation(operation));
        }
    }
    EXPECT_EQ(file->calls + folder->calls, 0);
}

TEST_F(AdapterRouter, LetsTheAdaptersErrorThroughUnwrapped)
{
    file->throwCode = 42;
    try {
        router.execute(requestFor("rename-file"), item, authorization);
        // Reached only if the router swallowed the error. An error of another type would miss the
        // handler below and fail the test as an uncaught exception.
        FAIL() << "no error";
    } catch (const AdapterFailure& failure) {
        EXPECT_EQ(failure, AdapterFailure{42});
    }
    // One call also rules out a second attempt after the failure.
    EXPECT_EQ(file->calls, 1);
}

// A run whose progress nobody watches ends as a watched one does: the same items, outcomes and
// journal records, while the recording reporter shows there was progress to drop.
TEST(DiscardingProgressReporter, DropsSnapshotsWithoutChangingTheRun)
{
    // One submission serves both runs, so request and item IDs match and the results can be
    // compared directly.
    const EngineTesting::Submission submission = EngineTesting::makeSubmission(3);
    EngineTesting::EngineHarness watched;
    const BatchExecutionReportV1 watchedReport = watched.run(submission);
    // Without this check the test could pass on a run that has no progress to report, and would
    // prove nothing about dropping it.
    ASSERT_FALSE(watched.progress->snapshots().empty());

    // The reporter passed here takes the place of the harness's recording one, which is why that
    // one must end up empty below.
    EngineTesting::EngineHarness unwatched(1000, {}, nullptr, std::make_shared<DiscardingBatchExecutionProgressReporterV1>());
    const BatchExecutionReportV1 unwatchedReport = unwatched.run(submission);
    EXPECT_TRUE(unwatched.progress->snapshots().empty());
    EXPECT_EQ(unwatchedReport.items, watchedReport.items);
    EXPECT_EQ(unwatchedReport.envelope.state(), ResultEnvelopeStateV1::succeeded);
    EXPECT_EQ(unwatchedReport.envelope.counts(), watchedReport.envelope.counts());
    EXPECT_EQ(unwatched.trace(), watched.trace());
    EXPECT_EQ(unwatched.adapter->calls(), (std::vector<std::string>{"item-1", "item-2", "item-3"}));
}

// ---- Item state and item result ----

TEST(BatchExecutionItemState, RawValuesRoundTrip)
{
    // Going through allCases means a newly added state is covered as soon as it is listed there.
    for (const auto state : allCases<BatchExecutionItemStateV1>()) {
        EXPECT_EQ(fromRawValue<BatchExecutionItemStateV1>(rawValue(state)), state);
    }
    EXPECT_EQ(rawValue(BatchExecutionItemStateV1::notStarted), "not-started");
    // The C++ spelling is not the stored one, and "committed" is how the result envelope names
    // what is "succeeded" here. Neither may be read as an item state.
    EXPECT_EQ(fromRawValue<BatchExecutionItemStateV1>("notStarted"), std::nullopt);
    EXPECT_EQ(fromRawValue<BatchExecutionItemStateV1>("committed"), std::nullopt);
}

// The expected values are positional: ID, state, outcome, final name, error code, then the retry
// flag followed by the undo and redo flags. A new field in the middle would shift them.
struct ItemDecodeCase {
    const char* name;
    const char* json;
    BatchExecutionItemResultV1 expected;
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ItemDecodeCase. It prints the row's name in place of the raw bytes.
void PrintTo(const ItemDecodeCase& row, std::ostream* os) { *os << row.name; }

class ItemResultDecoding : public ::testing::TestWithParam<ItemDecodeCase> {};

// An absent retry flag reads as false. Absent undo and redo flags read as true for a succeeded
// item and false for the failed and not-started ones, so {"state":"succeeded"} with its ID and
// outcome alone ends in false, true, true. Flags that are written win over the state, and null
// counts as absent.
TEST_P(ItemResultDecoding, FillsAbsentFlagsFromTheState)
{
    EXPECT_EQ(BatchExecutionItemResultV1::fromJSON(parseJSON(GetParam().json)), GetParam().expected);
}

using ItemState = BatchExecutionItemStateV1;
// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ItemResultDecoding,
    ::testing::Values(
        ItemDecodeCase{"SucceededBare", R"({"itemID":"a","state":"succeeded","outcomeID":"OUT-002"})",
                       {"a", ItemState::succeeded, StableOutcomeIDV1::out002, {}, {}, false, true, true}},
        ItemDecodeCase{"FailedBare", R"({"itemID":"a","state":"failed","outcomeID":"OUT-006"})",
                       {"a", ItemState::failed, StableOutcomeIDV1::out006, {}, {}, false, false, false}},
        ItemDecodeCase{"NotStartedBare", R"({"itemID":"a","state":"not-started","outcomeID":"OUT-007"})",
                       {"a", ItemState::notStarted, StableOutcomeIDV1::out007, {}, {}, false, false, false}},
        ItemDecodeCase{"FlagsAsWrittenAndUnknownKeysIgnored",
                       R"({"itemID":"a","state":"succeeded","outcomeID":"OUT-002","finalName":"b","retryEligible":true,
                           "undoEligible":false,"redoEligible":false,"extra":[1]})",
                       {"a", ItemState::succeeded, StableOutcomeIDV1::out002, "b", {}, true, false, false}},
        ItemDecodeCase{"NullOptionalsAbsent",
                       R"({"itemID":"a","state":"failed","outcomeID":"OUT-006","errorCode":"adapter-failure",
                           "finalName":null,"retryEligible":null})",
                       {"a", ItemState::failed, StableOutcomeIDV1::out006, {}, "adapter-failure", false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemResultDecodingRefusal, RequiresTheKeyMembers)
{
    // In order: two state spellings that do not belong here, then a missing ID, state and outcome,
    // an unknown outcome, and a flag of the wrong type. The last marks the limit of the defaults:
    // an absent flag is filled in, but a text in its place is refused.
    for (const char* json : {R"({"itemID":"a","state":"committed","outcomeID":"OUT-002"})",
                             R"({"itemID":"a","state":"notStarted","outcomeID":"OUT-002"})",
                             R"({"state":"succeeded","outcomeID":"OUT-002"})",
                             R"({"itemID":"a","outcomeID":"OUT-002"})",
                             R"({"itemID":"a","state":"succeeded"})",
                             R"({"itemID":"a","state":"succeeded","outcomeID":"OUT-044"})",
                             R"({"itemID":"a","state":"succeeded","outcomeID":"OUT-002","retryEligible":"yes"})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(BatchExecutionItemResultV1::fromJSON(parseJSON(json)), DecodingError);
    }
}

TEST(ItemResultEncoding, LeavesAbsentTextsOut)
{
    // Only the final name and error code disappear when absent; flags are written even when false.
    // The canonical form orders the keys, which is what allows a comparison with one fixed string.
    const BatchExecutionItemResultV1 bare{"a", ItemState::cancelled, StableOutcomeIDV1::out007, {}, {}, false, false, false};
    EXPECT_EQ(encodeCanonicalJSON(bare.toJSON()),
              R"({"itemID":"a","outcomeID":"OUT-007","redoEligible":false,"retryEligible":false,"state":"cancelled","undoEligible":false})");

    const BatchExecutionItemResultV1 full{"a", ItemState::succeeded, StableOutcomeIDV1::out002, "b.txt", {}, false, true, true};
    EXPECT_EQ(BatchExecutionItemResultV1::fromJSON(full.toJSON()), full);
}

// ---- Report and submission ----

BatchExecutionReportV1 report(ResultEnvelopeStateV1 state, std::optional<std::string> journalRef)
{
    // The same two items appear here and in the report's own list below, with "committed" here
    // standing beside succeeded there. Change both lists and the counts together, or the sample
    // contradicts itself.
    std::vector<ResultItemV1> envelopeItems{
        ResultItemV1("a", StableOutcomeIDV1::out002, ResultItemStateV1::committed, "a2.txt", std::nullopt, false, true,
                     true),
        ResultItemV1("b", StableOutcomeIDV1::out006, ResultItemStateV1::failed, std::nullopt, "adapter-failure", true,
                     false, false)};
    // The state is taken from the caller and not derived from the items. One success and one
    // failure out of two fit partial, which is what the tests pass.
    ResultEnvelopeV1 envelope(kRequestID, DigestV1::sha256("plan"), state, ResultCountsV1(2, 1, 1, 0, 0),
                              std::move(envelopeItems), std::nullopt, std::move(journalRef));
    return BatchExecutionReportV1{
        std::move(envelope),
        {{"a", ItemState::succeeded, StableOutcomeIDV1::out002, "a2.txt", {}, false, true, true},
         {"b", ItemState::failed, StableOutcomeIDV1::out006, {}, "adapter-failure", true, false, false}},
        BatchExecutionProgressV1{kRequestID, 2, 2, 1, 1, 0, 0, 0}};
}

TEST(BatchExecutionReport, RoundTripsThroughJSONMixingBothKeyStyles)
{
    const auto original = report(ResultEnvelopeStateV1::partial, "journal:5a5a5a5a-1111-4222-8333-444455556666");
    const std::string bytes = encodeCanonicalJSON(original.toJSON());

    // The envelope writes its keys with underscores and the progress in camel case. The round trip
    // alone would not notice a key renamed in both encoder and decoder, so the spellings are
    // checked in the bytes.
    EXPECT_NE(bytes.find(R"("journal_ref":)"), std::string::npos);
    EXPECT_NE(bytes.find(R"("notStarted":0)"), std::string::npos);
    EXPECT_EQ(BatchExecutionReportV1::fromJSON(parseJSON(bytes)), original);
}

TEST(BatchExecutionReport, RequiresAllThreeMembersAndAStrictEnvelope)
{
    const JSONObject whole = report(ResultEnvelopeStateV1::partial, std::nullopt).toJSON().asObject();
    for (const char* key : {"envelope", "items", "progress"}) {
        SCOPED_TRACE(key);
        // A fresh copy each time, so exactly one member is missing in each round.
        JSONObject missing = whole;
        missing.erase(key);
        EXPECT_THROW(BatchExecutionReportV1::fromJSON(missing), DecodingError);
    }
    JSONObject extra = whole;
    // The envelope refuses a key it does not know, unlike item results, which ignore extra keys.
    // The type of the error is left open here, so any exception will do.
    extra["envelope"].asObject()["surprise"] = JSONValue(true);
    EXPECT_ANY_THROW(BatchExecutionReportV1::fromJSON(extra));
}

TEST(BatchExecutionSubmission, ComparesCaseAndPayload)
{
    const UUID other = *UUID::parse("00000000-0000-4000-8000-000000000001");
    using Submission = BatchExecutionSubmissionV1;
    // The same handle under accepted and attached must compare unequal, so a comparison of handles
    // alone is not enough.
    EXPECT_EQ(Submission::accepted(CoordinatorHandleV1(kRequestID)), Submission::accepted(CoordinatorHandleV1(kRequestID)));
    EXPECT_NE(Submission::accepted(CoordinatorHandleV1(kRequestID)), Submission::accepted(CoordinatorHandleV1(other)));
    EXPECT_NE(Submission::accepted(CoordinatorHandleV1(kRequestID)), Submission::attached(CoordinatorHandleV1(kRequestID)));

    const auto first = report(ResultEnvelopeStateV1::partial, "journal:x");
    auto changedItem = first;
    // Item b starts with retryEligible true and the progress with notStarted 0, so each copy
    // differs from the original in one value. The envelope is the same in all three, which means
    // equality has to look at the items and the progress too.
    changedItem.items[1].retryEligible = false;
    auto changedProgress = first;
    changedProgress.progress.notStarted = 1;
    EXPECT_EQ(Submission::replayed(first), Submission::replayed(first));
    EXPECT_NE(Submission::replayed(first), Submission::replayed(changedItem));
    EXPECT_NE(Submission::replayed(first), Submission::replayed(changedProgress));
    EXPECT_EQ(*Submission::replayed(first).report(), first);
    // A replayed answer carries a report and no handle, so callers must check the pointer or the
    // kind before using a handle.
    EXPECT_EQ(Submission::replayed(first).handle(), nullptr);

    const auto conflict = CoordinatorRequestRejectionV1::planDigestIntegrityConflict(kRequestID);
    EXPECT_EQ(Submission::rejected(conflict), Submission::rejected(conflict));
    // Both rejections name the same request, so only the reason tells them apart.
    EXPECT_NE(Submission::rejected(conflict),
              Submission::rejected(CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kRequestID)));
    EXPECT_EQ(Submission::rejected(conflict).kind(), Submission::Case::rejected);
}

} // namespace
} // namespace BatchRenameCore
