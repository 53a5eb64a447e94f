/*
 * Checks the value types that pass through the coordinator: which item executions count as valid
 * endings, how a plan item becomes a journal description, how submission answers compare, and how
 * a result envelope is reduced to a projection. The first two parts run tables of rows through
 * parameterized tests, where each row holds its input and the outcome it must have. The last two
 * build envelopes with a shared helper that derives the counts from the items. No test changes
 * shared state, so the parts can be read and run separately.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorItemExecutionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorJournalItemDescribing.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorResultProjectionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/CoordinatorSubmissionV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>

namespace BatchRenameCore {
namespace {

using State = ResultItemStateV1;
using Text = std::optional<std::string>;

// ---- Item execution check ----

struct ExecutionCase {
    // Also used as the suffix of the generated test name, so it has to be unique in the table and
    // made of letters and digits.
    const char* name;
    State state;
    // For the three texts, {} means absent and "" means present but empty. The table relies on the
    // difference.
    Text finalIdentity;
    Text finalName;
    Text errorCode;
    bool valid;
};
// GoogleTest finds this through the namespace of the row type and prints the row's name in
// failures; without it, the row would be shown as raw bytes.
void PrintTo(const ExecutionCase& row, std::ostream* os) { *os << row.name; }

// Empty, because it only ties the row type to the parameterized test.
class ItemExecutionCheck : public ::testing::TestWithParam<ExecutionCase> {};

// The constructor itself does the checking: a valid row has to come through with its fields
// unchanged, and any other row has to throw.
TEST_P(ItemExecutionCheck, AcceptsExactlyTheThreeEndings)
{
    const ExecutionCase& row = GetParam();
    // The flags never take part: try both settings.
    for (const bool flag : {false, true}) {
        if (row.valid) {
            // Retry and undo get opposite values, so a constructor that mixed up the two would be
            // caught by the comparisons below.
            const CoordinatorItemExecutionV1 execution(row.state, row.finalIdentity, row.finalName, row.errorCode, flag,
                                                       !flag, flag);
            EXPECT_EQ(execution.state, row.state);
            EXPECT_EQ(execution.finalIdentity, row.finalIdentity);
            EXPECT_EQ(execution.finalName, row.finalName);
            EXPECT_EQ(execution.errorCode, row.errorCode);
            EXPECT_EQ(execution.retryEligible, flag);
            EXPECT_EQ(execution.undoEligible, !flag);
            EXPECT_TRUE(execution.isValid());
        } else {
            try {
                // The object is dropped, since only the throw matters. ADD_FAILURE records an
                // accepted row without leaving the test, so the second flag setting is still
                // tried.
                CoordinatorItemExecutionV1(row.state, row.finalIdentity, row.finalName, row.errorCode, flag, flag, flag);
                ADD_FAILURE() << "accepted";
            } catch (const OperationCoordinatorError& error) {
                EXPECT_EQ(error, OperationCoordinatorError::invalidExecutorResult());
            }
        }
    }
}

// The rows spell out the rule for each state. Committed needs a non-empty identity, may have a
// name if it is not empty, and takes no error code, not even an empty one. Failed needs a
// non-empty code and neither identity nor name. Cancelled may carry a non-empty code and nothing
// else. Prepared, executing and not started are refused even when their fields would suit an
// ending, as in PreparedLookingCommitted.
INSTANTIATE_TEST_SUITE_P(
    Table, ItemExecutionCheck,
    ::testing::Values(
        ExecutionCase{"CommittedWithIdentityAndName", State::committed, "id-1", "b.txt", {}, true},
        ExecutionCase{"CommittedWithIdentityOnly", State::committed, "id-1", {}, {}, true},
        ExecutionCase{"CommittedWithEmptyName", State::committed, "id-1", "", {}, false},
        ExecutionCase{"CommittedWithErrorCode", State::committed, "id-1", "b.txt", "adapter-failure", false},
        ExecutionCase{"CommittedWithEmptyErrorCode", State::committed, "id-1", {}, "", false},
        ExecutionCase{"CommittedWithoutIdentity", State::committed, {}, "b.txt", {}, false},
        ExecutionCase{"CommittedWithEmptyIdentity", State::committed, "", "b.txt", {}, false},
        ExecutionCase{"FailedWithCode", State::failed, {}, {}, "adapter-failure", true},
        ExecutionCase{"FailedWithoutCode", State::failed, {}, {}, {}, false},
        ExecutionCase{"FailedWithEmptyCode", State::failed, {}, {}, "", false},
        ExecutionCase{"FailedWithIdentity", State::failed, "id-1", {}, "adapter-failure", false},
        ExecutionCase{"FailedWithName", State::failed, {}, "b.txt", "adapter-failure", false},
        ExecutionCase{"CancelledBare", State::cancelled, {}, {}, {}, true},
        ExecutionCase{"CancelledWithCode", State::cancelled, {}, {}, "user-cancelled", true},
        // Refused so that turning a valid execution into a result item cannot fail.
        ExecutionCase{"CancelledWithEmptyCode", State::cancelled, {}, {}, "", false},
        ExecutionCase{"CancelledWithName", State::cancelled, {}, "b.txt", {}, false},
        ExecutionCase{"CancelledWithIdentity", State::cancelled, "id-1", {}, {}, false},
        ExecutionCase{"Prepared", State::prepared, {}, {}, {}, false},
        ExecutionCase{"PreparedLookingCommitted", State::prepared, "id-1", "b.txt", {}, false},
        ExecutionCase{"Executing", State::executing, {}, {}, {}, false},
        ExecutionCase{"NotStarted", State::notStarted, {}, {}, {}, false},
        ExecutionCase{"NotStartedWithCode", State::notStarted, {}, {}, "adapter-failure", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemExecution, ConvenienceFormsAreTheConstructor)
{
    // Pins the flags that each form fills in by itself: a committed item is not retryable but can
    // be undone, a failed one takes its retry flag from the caller, and a cancelled one has all
    // three off.
    EXPECT_EQ(CoordinatorItemExecutionV1::committed("id-1", "b.txt"),
              CoordinatorItemExecutionV1(State::committed, "id-1", "b.txt", std::nullopt, false, true, true));
    EXPECT_EQ(CoordinatorItemExecutionV1::failed("adapter-failure", true),
              CoordinatorItemExecutionV1(State::failed, std::nullopt, std::nullopt, "adapter-failure", true, false, false));
    EXPECT_EQ(CoordinatorItemExecutionV1::cancelled(),
              CoordinatorItemExecutionV1(State::cancelled, std::nullopt, std::nullopt, std::nullopt, false, false, false));
    // The short forms apply the same check as the constructor, so an empty identity or code is
    // refused here too.
    EXPECT_THROW(CoordinatorItemExecutionV1::committed("", std::nullopt), OperationCoordinatorError);
    EXPECT_THROW(CoordinatorItemExecutionV1::failed("", true), OperationCoordinatorError);
    // A default value is not an ending, and a value patched after construction is caught by isValid().
    EXPECT_FALSE(CoordinatorItemExecutionV1().isValid());
    auto patched = CoordinatorItemExecutionV1::committed("id-1", "b.txt");
    // The identity and name still suit a committed item; the state alone makes the value invalid.
    patched.state = State::executing;
    EXPECT_FALSE(patched.isValid());
}

// ---- Journal description ----

JSONObject describedFields()
{
    // Each value is different, so two fields copied into each other's place would show. The grant
    // is an extra that the descriptor does not carry.
    return {{"volume_id", JSONValue("vol")},
            {"stable_identity", JSONValue("ident")},
            {"source_reference", JSONValue("src")},
            {"target_reference", JSONValue("dst")},
            {"final_target_reference", JSONValue("final")},
            {"selection_grant_id", JSONValue("grant")}};
}

TEST(PlanJournalItemDescriptor, CopiesTheFiveFieldsAndTheItemID)
{
    const BatchPlanItemV1 coordinatorContractsItem("item-1", PlanItemEligibilityV1::eligible, describedFields());
    const PlanJournalItemDescriptorV1 describer;
    // The call goes through the interface, so the test also covers the override that callers of
    // the port would reach.
    const CoordinatorJournalItemDescribing& port = describer;

    const JournalItemDescriptorV1 descriptor = port.descriptor(coordinatorContractsItem);

    EXPECT_EQ(descriptor.itemID, "item-1");
    EXPECT_EQ(descriptor.volumeID, "vol");
    EXPECT_EQ(descriptor.stableIdentity, "ident");
    EXPECT_EQ(descriptor.sourceReference, "src");
    EXPECT_EQ(descriptor.targetReference, "dst");
    EXPECT_EQ(descriptor.finalTargetReference, "final");
}

struct DescriptorCase {
    const char* name;
    // Changes a complete set of fields in place, so a row states only what is broken.
    std::function<void(JSONObject&)> edit;
    // The key the error has to name, which is the first unusable one when several are broken.
    const char* missingField;
};
void PrintTo(const DescriptorCase& row, std::ostream* os) { *os << row.name; }

class PlanJournalItemDescriptorRefusal : public ::testing::TestWithParam<DescriptorCase> {};

// Each row starts from a fresh copy of the complete fields, so one edit cannot affect another row.
TEST_P(PlanJournalItemDescriptorRefusal, NamesTheFirstUnusableKey)
{
    JSONObject fields = describedFields();
    GetParam().edit(fields);
    const BatchPlanItemV1 coordinatorContractsItem("item-7", PlanItemEligibilityV1::eligible, fields);
    try {
        PlanJournalItemDescriptorV1().descriptor(coordinatorContractsItem);
        FAIL() << "described";
    } catch (const OperationCoordinatorError& error) {
        // The comparison covers the item identifier as well as the key, so the error has to point
        // at the right item.
        EXPECT_EQ(error, OperationCoordinatorError::journalDescriptorFieldMissing("item-7", GetParam().missingField));
    }
}

// A wrong type, an absent key, an empty string, null and an object are all reported in the same
// way, as a missing field. Two rows fix the order: with source and target both gone, the source is
// named, and with nothing left, volume_id is.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanJournalItemDescriptorRefusal,
    ::testing::Values(
        DescriptorCase{"VolumeIsANumber", [](JSONObject& f) { f["volume_id"] = JSONValue(std::int64_t{7}); }, "volume_id"},
        DescriptorCase{"SourceAndTargetAbsent",
                       [](JSONObject& f) {
                           f.erase("source_reference");
                           f.erase("target_reference");
                       },
                       "source_reference"},
        DescriptorCase{"IdentityEmpty", [](JSONObject& f) { f["stable_identity"] = JSONValue(""); }, "stable_identity"},
        DescriptorCase{"TargetNull", [](JSONObject& f) { f["target_reference"] = JSONValue::null(); }, "target_reference"},
        DescriptorCase{"FinalTargetAnObject",
                       [](JSONObject& f) { f["final_target_reference"] = JSONValue(JSONObject{{"p", JSONValue("x")}}); },
                       "final_target_reference"},
        DescriptorCase{"NothingDescribed", [](JSONObject& f) { f.clear(); }, "volume_id"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Submission answers ----

const UUID kA = *UUID::parse("11111111-1111-4111-8111-111111111111");
// A second identifier, needed to show that two answers of the same case differ when their payloads
// do.
const UUID kB = *UUID::parse("22222222-2222-4222-8222-222222222222");

// Derives the counts from the item states so that they agree with the list. Two committed items
// and one failed item give total 3, succeeded 2, failed 1 and zero for the rest.
ResultEnvelopeV1 envelope(const UUID& requestID, std::vector<ResultItemV1> items, ResultEnvelopeStateV1 state,
                          std::optional<std::string> journalRef = std::nullopt)
{
    std::int64_t succeeded = 0, failed = 0, notStarted = 0;
    for (const auto& coordinatorContractsItem : items) {
        // Any state other than committed or failed is counted as not started, and the cancelled
        // count is fixed at 0, so this helper does not suit cancelled items.
        if (coordinatorContractsItem.state() == State::committed) ++succeeded;
        else if (coordinatorContractsItem.state() == State::failed) ++failed;
        else ++notStarted;
    }
    // Read before the call below, because items is moved in that argument list and the order in
    // which arguments are evaluated is not fixed.
    const auto total = static_cast<std::int64_t>(items.size());
    return ResultEnvelopeV1(requestID, DigestV1::sha256("plan"), state,
                            ResultCountsV1(total, succeeded, failed, 0, notStarted), std::move(items), std::nullopt,
                            std::move(journalRef));
}

TEST(CoordinatorSubmission, ComparesCaseAndPayload)
{
    const CoordinatorHandleV1 a(kA), b(kB);
    EXPECT_EQ(CoordinatorSubmissionV1::accepted(a), CoordinatorSubmissionV1::accepted(CoordinatorHandleV1(kA)));
    EXPECT_NE(CoordinatorSubmissionV1::accepted(a), CoordinatorSubmissionV1::accepted(b));
    // Both carry the same handle, so the case alone has to make them unequal.
    EXPECT_NE(CoordinatorSubmissionV1::accepted(a), CoordinatorSubmissionV1::attached(a));
    EXPECT_EQ(*CoordinatorSubmissionV1::attached(a).handle(), a);
    // An accessor for a payload that the case does not have returns null, so callers can test the
    // pointer before using it.
    EXPECT_EQ(CoordinatorSubmissionV1::attached(a).result(), nullptr);

    // The two envelopes differ only in the journal reference, which shows that replayed answers
    // are compared by the whole envelope.
    const auto done = envelope(kA, {}, ResultEnvelopeStateV1::succeeded, "journal:x");
    const auto other = envelope(kA, {}, ResultEnvelopeStateV1::succeeded, "journal:y");
    EXPECT_EQ(CoordinatorSubmissionV1::replayed(done), CoordinatorSubmissionV1::replayed(done));
    EXPECT_NE(CoordinatorSubmissionV1::replayed(done), CoordinatorSubmissionV1::replayed(other));
    EXPECT_EQ(*CoordinatorSubmissionV1::replayed(done).result(), done);

    // Rejections are told apart by kind and by request identifier, and the same holds once they
    // are wrapped in a submission.
    const auto requestConflict = CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kA);
    const auto planConflict = CoordinatorRequestRejectionV1::planDigestIntegrityConflict(kA);
    EXPECT_NE(requestConflict, planConflict);
    EXPECT_NE(requestConflict, CoordinatorRequestRejectionV1::requestDigestIntegrityConflict(kB));
    EXPECT_EQ(CoordinatorSubmissionV1::rejected(planConflict), CoordinatorSubmissionV1::rejected(planConflict));
    EXPECT_NE(CoordinatorSubmissionV1::rejected(planConflict), CoordinatorSubmissionV1::rejected(requestConflict));
    EXPECT_EQ(CoordinatorSubmissionV1::rejected(planConflict).rejection()->requestID, kA);

    // Equal handles must also hash alike: three are inserted, two of them built from kA, and two
    // remain.
    const std::unordered_set<CoordinatorHandleV1> handles{a, CoordinatorHandleV1(kA), b};
    EXPECT_EQ(handles.size(), 2u);
}

// ---- Result projection ----

ResultItemV1 coordinatorContractsItem(const char* id, StableOutcomeIDV1 outcome, State state)
{
    // Only a failed item is given an error code; the flags are off for every state.
    return ResultItemV1(id, outcome, state, std::nullopt,
                        state == State::failed ? std::optional<std::string>("adapter-failure") : std::nullopt, false,
                        false, false);
}

TEST(CoordinatorResultProjection, KeepsOneOutcomePerItemInOrder)
{
    const auto source = envelope(kA,
                                 {coordinatorContractsItem("a", StableOutcomeIDV1::out002, State::committed),
                                  coordinatorContractsItem("b", StableOutcomeIDV1::out002, State::committed),
                                  coordinatorContractsItem("c", StableOutcomeIDV1::out008, State::failed)},
                                 ResultEnvelopeStateV1::partial, "journal:j");

    const CoordinatorResultProjectionV1 projection(source);

    // OUT-002 appears twice because two items ended that way. The list has one entry per item and
    // is not reduced to distinct outcomes.
    EXPECT_EQ(projection.outcomeIDs(), (std::vector<StableOutcomeIDV1>{StableOutcomeIDV1::out002,
                                                                         StableOutcomeIDV1::out002,
                                                                         StableOutcomeIDV1::out008}));
    EXPECT_EQ(projection.schemaVersion(), 1);
    EXPECT_EQ(projection.requestID(), kA);
    EXPECT_EQ(projection.planDigest(), source.planDigest());
    EXPECT_EQ(projection.state(), ResultEnvelopeStateV1::partial);
    EXPECT_EQ(projection.counts(), source.counts());
    EXPECT_EQ(projection.recoveryAction(), std::nullopt);
    EXPECT_EQ(projection.journalRef(), "journal:j");

    const std::string bytes = encodeCanonicalJSON(projection.toJSON());
    // An absent optional value is left out of the JSON altogether and not written as null.
    EXPECT_EQ(bytes.find("recovery_action"), std::string::npos);
    EXPECT_NE(bytes.find(R"("outcome_ids":["OUT-002","OUT-002","OUT-008"])"), std::string::npos);
    // Decoding the encoded bytes has to give an equal projection, so no field may be lost on the
    // way.
    EXPECT_EQ(CoordinatorResultProjectionV1::fromJSON(parseJSON(bytes)), projection);
}

TEST(CoordinatorResultProjection, DecodesLeniently)
{
    const auto decoded = CoordinatorResultProjectionV1::fromJSON(parseJSON(R"({
        "schema_version": 5, "request_id": "11111111-1111-4111-8111-111111111111", "state": "succeeded",
        "counts": {"total": 3, "succeeded": 3, "failed": 0, "cancelled": 0, "not_started": 0},
        "outcome_ids": ["OUT-002"], "extra": true })"));
    // The unfamiliar version is kept as read, the missing plan digest becomes an empty optional
    // and the extra key is ignored. One outcome beside a total of 3 is accepted too, so the list
    // length is not compared with the counts.
    EXPECT_EQ(decoded.schemaVersion(), 5);
    EXPECT_EQ(decoded.planDigest(), std::nullopt);
    EXPECT_EQ(decoded.outcomeIDs(), std::vector<StableOutcomeIDV1>{StableOutcomeIDV1::out002});

    // The counts check still applies; an unknown outcome is refused.
    EXPECT_THROW(CoordinatorResultProjectionV1::fromJSON(parseJSON(R"({
        "schema_version": 1, "request_id": "11111111-1111-4111-8111-111111111111", "state": "succeeded",
        "counts": {"total": 4, "succeeded": 3, "failed": 0, "cancelled": 0, "not_started": 0},
        "outcome_ids": []})")),
                 ProtocolContractError);
    // The counts here are all zero and agree, so the unknown outcome alone causes the refusal. It
    // raises DecodingError, whereas the total of 4 against a sum of 3 above raises
    // ProtocolContractError.
    EXPECT_THROW(CoordinatorResultProjectionV1::fromJSON(parseJSON(R"({
        "schema_version": 1, "request_id": "11111111-1111-4111-8111-111111111111", "state": "succeeded",
        "counts": {"total": 0, "succeeded": 0, "failed": 0, "cancelled": 0, "not_started": 0},
        "outcome_ids": ["OUT-044"]})")),
                 DecodingError);
}

} // namespace
} // namespace BatchRenameCore
