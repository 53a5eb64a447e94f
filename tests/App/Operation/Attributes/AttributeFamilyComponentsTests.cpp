/*
 * Covers the parts of the attribute family that turn a spec into timestamp changes, remember them,
 * and undo them. A spec is parsed into mutations, tolerance and scope; prepared items and undo
 * snapshots are stored per request and item; execution and undo report failures as dotted codes.
 * The tests call these parts directly, with literal specs and made-up errors, so no file has to be
 * changed. The undo test at the end joins a store, a handler, a plan and a result envelope.
 */
#include "App/Operation/Attributes/AttributeBatchExecutionAdapterV1.h"
#include "App/Operation/Attributes/AttributeOperationLogWiringV1.h"
#include "App/Operation/Attributes/AttributeOperationPlannerV1.h"
#include "App/Operation/Attributes/AttributePreparedPlanStoreV1.h"
#include "App/Operation/Attributes/AttributeUndoHandlerV1.h"
#include "App/Operation/Runtime/AppOperationRuntimeErrorV1.h"
#include "Features/Attributes/Execution/AttributeTimestampWriter.h"
#include "Infrastructure/FileAccess/FileAccessError.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/FileSystemCalling.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::parseJSON;
using BatchRenameCore::UUID;
using Error = AppOperationRuntimeErrorV1;
using Kind = AttributeTimestampKind;
using Outcome = AttributeFieldOutcome;
using Planner = AttributeOperationPlannerV1;

// Gives the optional object that the planner's parsing functions take, so each test can state its
// spec as JSON text.
std::optional<JSONObject> spec(const std::string& json) { return parseJSON(json, {}).asObject(); }

struct SpecCase {
    const char* name;
    const char* json;
    std::optional<std::string> refusal; // the invalidTargetName code, or parsed
    // Compared just when there is no refusal; the default lets refused rows leave it out.
    std::vector<AttributeTimestampMutation> mutations = {};
};

class AttributeSpecParsing : public ::testing::TestWithParam<SpecCase> {};

TEST_P(AttributeSpecParsing, ReadsMutationsOrRefusesWithTheirCode) {
    const SpecCase& c = GetParam();
    // A row with a refusal must throw exactly that code, and a row without one must parse to the
    // listed mutations in order.
    if (c.refusal) {
        try {
            Planner::parseMutations(spec(c.json));
            ADD_FAILURE() << "parsed";
        } catch (const Error& error) {
            EXPECT_EQ(error, Error::invalidTargetName(*c.refusal));
        }
    } else {
        EXPECT_EQ(Planner::parseMutations(spec(c.json)), c.mutations);
    }
}

// Nanoseconds one carry away from the valid range are folded into the seconds: 9 s and
// 1,000,000,000 ns become 10 s and 0, and -1 s with -500,000,000 ns, which is -1.5 s, becomes -2 s
// and 500,000,000. Beyond that, 1,500,000,000 still fits a signed 32-bit number and is kept as it
// is, while 3,000,000,000 does not fit and is refused. The lambda at the end names each case for
// GoogleTest, so names must be unique and free of spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributeSpecParsing,
    ::testing::Values(
        SpecCase{"NoMutations", R"({})", "attribute-mutations-missing"},
        SpecCase{"EmptyList", R"({"mutations":[]})", "attribute-mutations-missing"},
        SpecCase{"NotAList", R"({"mutations":"x"})", "attribute-mutations-missing"},
        SpecCase{"CapitalisedKind", R"({"mutations":[{"kind":"Access","seconds":1}]})", "attribute-mutation-invalid"},
        SpecCase{"FractionalSeconds", R"({"mutations":[{"kind":"access","seconds":1.5}]})", "attribute-mutation-invalid"},
        SpecCase{"EmptyObject", R"({"mutations":[{}]})", "attribute-mutation-invalid"},
        SpecCase{"NanosecondsBeyond32Bits", R"({"mutations":[{"kind":"access","seconds":1,"nanoseconds":3000000000}]})",
                 "attribute-nanoseconds-invalid"},
        SpecCase{"StringNanosecondsReadAsZero", R"({"mutations":[{"kind":"access","seconds":7,"nanoseconds":"5"}]})",
                 std::nullopt, {{Kind::access, {7, 0}}}},
        SpecCase{"KeepsSpecOrder",
                 R"({"mutations":[{"kind":"modification","seconds":2},{"kind":"creation","seconds":1,"nanoseconds":3}]})",
                 std::nullopt, {{Kind::modification, {2, 0}}, {Kind::creation, {1, 3}}}},
        // A date rounded up to a whole second, and a date before 1970 as truncated seconds and a
        // negative rest: carried into the seconds instead of refusing the whole preview.
        SpecCase{"RoundedUpToOneSecond", R"({"mutations":[{"kind":"access","seconds":9,"nanoseconds":1000000000}]})",
                 std::nullopt, {{Kind::access, {10, 0}}}},
        SpecCase{"BeforeNineteenSeventy", R"({"mutations":[{"kind":"access","seconds":-1,"nanoseconds":-500000000}]})",
                 std::nullopt, {{Kind::access, {-2, 500'000'000}}}},
        // Further out is no rounding artefact: left for the plan builder to refuse.
        SpecCase{"FarOutOfRangeLeftAsIs", R"({"mutations":[{"kind":"access","seconds":1,"nanoseconds":1500000000}]})",
                 std::nullopt, {{Kind::access, {1, 1'500'000'000}}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A negative precision, one given as a string, and a missing spec fall back to 2,000,000 ns. Zero
// is a real setting, an exact match, and must not be taken for a missing one.
TEST(AttributeSpecParsing, ToleranceAndScopeDefaults) {
    EXPECT_EQ(Planner::tolerance(spec(R"({"precisionNanoseconds":-5})")), 2'000'000);
    EXPECT_EQ(Planner::tolerance(spec(R"({"precisionNanoseconds":"7"})")), 2'000'000);
    EXPECT_EQ(Planner::tolerance(std::nullopt), 2'000'000);
    EXPECT_EQ(Planner::tolerance(spec(R"({"precisionNanoseconds":0})")), 0);
    EXPECT_EQ(Planner::requestedScope(spec(R"({"requestedScope":"folder"})")), AttributeRequestedScope::folder);
    // The scope is matched by exact letter case, and a value that is not recognised means file.
    EXPECT_EQ(Planner::requestedScope(spec(R"({"requestedScope":"FOLDER"})")), AttributeRequestedScope::file);
}

TEST(AttributeOperationPlanner, OtherFamiliesAreRefusedBeforeTheSpecIsRead) {
    Planner planner(std::make_shared<AttributePreparedPlanStoreV1>(), nullptr,
                    Infrastructure::FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
                    {});
    AppOperationPreviewCommandV1 command;
    command.family = AppOperationFamilyV1::fileRename;
    // This spec would be refused as "attribute-mutations-missing" if it were parsed, so getting
    // the family error instead proves which check runs first.
    command.operationSpec = spec(R"({"mutations":"broken"})");
    try {
        planner.makePreview(command, UUID::random());
        ADD_FAILURE() << "previewed";
    } catch (const Error& error) {
        EXPECT_EQ(error, Error::operationFamilyUnavailable(AppOperationFamilyV1::fileRename));
    }
}

TEST(AttributeBatchExecutionAdapter, ItemCodesNameTheFirstFailingField) {
    const auto field = [](Kind kind, Outcome outcome, const char* stage) {
        // A null stage becomes an empty optional, because building a std::string from a null
        // pointer is undefined.
        return AttributeFieldResult{kind, outcome, {}, {}, {}, stage ? std::optional<std::string>(stage) : std::nullopt};
    };
    using State = AttributeItemResultState;
    // The code is made of the stage and the outcome of the failing field.
    EXPECT_EQ(AttributeBatchExecutionAdapterV1::itemErrorCode(
                  {"i", State::failed, {field(Kind::modification, Outcome::permissionDenied, "write")}}),
              "attribute.write.permission-denied");
    // The successful creation field is skipped and modification is the first failure, so the later
    // access failure has no say. It has no stage, which is read as "write", giving
    // "attribute.write.stale-source"; the partial state then puts "attribute.partial." in front.
    EXPECT_EQ(AttributeBatchExecutionAdapterV1::itemErrorCode(
                  {"i", State::partial,
                   {field(Kind::creation, Outcome::success, "verify"), field(Kind::modification, Outcome::staleSource, nullptr),
                    field(Kind::access, Outcome::verificationFailed, "verify")}}),
              "attribute.partial.attribute.write.stale-source");
    // With no field to name, a failed item gets the general code.
    EXPECT_EQ(AttributeBatchExecutionAdapterV1::itemErrorCode({"i", State::failed, {}}), "attribute.effect-failed");
}

TEST(AttributePreparedPlanStore, ReplacesPerRequestAndKeepsSnapshotsApart) {
    AttributePreparedPlanStoreV1 store;
    const UUID first = UUID::random(), second = UUID::random();
    // Shared by the prepared items, which find their entry in it by item ID. The IDs "gone" and
    // "orphan" used below are deliberately not in the plan.
    auto plan = std::make_shared<AttributePlan>();
    plan->items.resize(2);
    plan->items[0].itemID = "a";
    plan->items[1].itemID = "b";
    const Infrastructure::FileAccessGrant grant(UUID::random(), Infrastructure::FileAccessGrantKind::ordinaryBookmark, "x", {});
    store.replace(first, {{"a", {grant, plan, {}}}, {"gone", {grant, plan, {}}}});
    store.replace(first, {{"b", {grant, plan, {}}}, {"orphan", {grant, plan, {}}}});
    EXPECT_FALSE(store.item(first, "a")) << "a later preview replaces the request's items";
    ASSERT_TRUE(store.item(first, "b"));
    // Compares addresses: the stored item points into the shared plan and does not hold a copy of
    // the entry.
    EXPECT_EQ(store.item(first, "b")->planItem(), &plan->items[1]);
    // An item can be stored without a matching plan entry, so callers must be ready for null.
    EXPECT_EQ(store.item(first, "orphan")->planItem(), nullptr);
    EXPECT_FALSE(store.item(second, "b"));

    // Item "a" is no longer among the prepared items, yet its snapshot is accepted: snapshots are
    // kept apart from the items that a preview replaces.
    store.recordUndoSnapshot({grant, {.modification = AttributeTimestampValue{1, 0}}}, first, "a");
    store.recordUndoSnapshot({grant, {.access = AttributeTimestampValue{2, 0}}}, first, "b");
    store.recordUndoSnapshot({grant, {.access = AttributeTimestampValue{3, 0}}}, first, "a");
    // The second snapshot for "a" replaces the first whole. The earlier modification time is gone,
    // not merged with the new access time.
    EXPECT_EQ(store.undoSnapshot(first, "a")->timestamps, (AttributeTimestampSnapshot{.access = AttributeTimestampValue{3, 0}}));
    EXPECT_TRUE(store.undoSnapshot(first, "b"));
    EXPECT_FALSE(store.undoSnapshot(second, "a"));
}

TEST(AttributeUndoHandler, FailureCodesFollowTheError) {
    // Taking the error by value with auto keeps its concrete type in the exception pointer; a base
    // class parameter would slice it and lose what the code is chosen by.
    const auto code = [](auto error) { return AttributeUndoHandlerV1::failureCode(std::make_exception_ptr(error)); };
    const UUID grant = UUID::random();
    EXPECT_EQ(code(AttributeClassifiedWriteError(AttributeTimestampWriteError::Case::permissionDenied, "POSIX", EPERM, "EPERM")),
              "attribute.undo.permission-denied");
    EXPECT_EQ(code(AttributeTimestampWriteError(AttributeTimestampWriteError::Case::unsupported)), "attribute.undo.unsupported");
    // A denied grant gives the same code as a write that was not permitted, so the cause cannot be
    // told apart from the code alone.
    EXPECT_EQ(code(Infrastructure::FileAccessError::securityScopeDenied(grant)), "attribute.undo.permission-denied");
    EXPECT_EQ(code(Infrastructure::FileAccessError::identityChanged(grant)), "attribute.undo.stale-source");
    // EIO has no code of its own here and ends in the general one.
    EXPECT_EQ(code(std::system_error(std::error_code(EIO, std::generic_category()))), "attribute.undo.effect-failed");

    // The log label is separate from the failure code and names the source of the error, so a
    // changed identity is "stale-source" in the code but "identityChanged" in the label.
    EXPECT_EQ(AttributeOperationLogWiringV1::errorLabel(Infrastructure::FileAccessError::identityChanged(grant)),
              "FileAccess.identityChanged");
    EXPECT_EQ(AttributeOperationLogWiringV1::errorLabel(std::system_error(std::error_code(EROFS, std::generic_category()))),
              "POSIX EROFS");
}

TEST(AttributeUndoHandler, RefusesOtherOperationsAndResultsWithoutUndoableItems) {
    auto store = std::make_shared<AttributePreparedPlanStoreV1>();
    AttributeUndoHandlerV1 handler(
        store, Infrastructure::FileAccessCoordinator::linuxAdapters(BatchRenameCore::RenameDiagnosticsV1::disabled()),
        std::make_shared<Infrastructure::LinuxAttributeTimestampWriter>(Infrastructure::LinuxFileSystemCalls::shared()));
    // The operation name is the part that matters to the handler here; it also feeds the digest,
    // so the two requests differ in both.
    const auto requestFor = [](const char* operation) {
        return BatchRenameCore::OperationRequestV1(UUID::random(), BatchRenameCore::OperationEntrypointV1::gui, operation, {},
                                                   BatchRenameCore::OperationModeV1::execute, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt,
                                                   BatchRenameCore::DigestV1::sha256(operation));
    };
    // Reports two committed items, in line with the counts of 2 in total and 2 succeeded. Just the
    // undoable flag varies between calls.
    const auto envelope = [](const BatchRenameCore::OperationRequestV1& r, bool undoable) {
        std::vector<BatchRenameCore::ResultItemV1> items{
            {"a", BatchRenameCore::StableOutcomeIDV1::out037, BatchRenameCore::ResultItemStateV1::committed, std::nullopt,
             std::nullopt, false, undoable, false},
            {"b", BatchRenameCore::StableOutcomeIDV1::out037, BatchRenameCore::ResultItemStateV1::committed, std::nullopt,
             std::nullopt, false, undoable, false}};
        return BatchRenameCore::ResultEnvelopeV1(r.requestID(), std::nullopt, BatchRenameCore::ResultEnvelopeStateV1::succeeded,
                                                 BatchRenameCore::ResultCountsV1(2, 2, 0, 0, 0), std::move(items), std::nullopt,
                                                 std::string("journal:x"));
    };
    // The plan is made from the request it belongs to and lists a before b, the order that the
    // undo result is checked against.
    const auto plan = [](const BatchRenameCore::OperationRequestV1& r) {
        return BatchRenameCore::BatchPlanDigestV1::makePlan(
            r, {BatchRenameCore::BatchPlanItemV1("a", BatchRenameCore::PlanItemEligibilityV1::eligible),
                BatchRenameCore::BatchPlanItemV1("b", BatchRenameCore::PlanItemEligibilityV1::eligible)});
    };
    const auto rename = requestFor("rename-file");
    // The items are undoable here, so the operation name alone must cause the refusal.
    EXPECT_THROW(handler.undo(rename, plan(rename), envelope(rename, true)), Error);
    const auto attributes = requestFor("attributes");
    // Now the operation is right and no item is undoable, which is refused by throwing, not by
    // returning an empty result.
    EXPECT_THROW(handler.undo(attributes, plan(attributes), envelope(attributes, false)), Error);

    // Undoable items without a snapshot are reported, not failed, last plan item first.
    const auto undone = handler.undo(attributes, plan(attributes), envelope(attributes, true));
    // The store holds no snapshot at all, and the undo as a whole still counts as succeeded.
    EXPECT_EQ(undone.state(), BatchRenameCore::ResultEnvelopeStateV1::succeeded);
    ASSERT_EQ(undone.items().size(), 2u);
    EXPECT_EQ(undone.items()[0].itemID(), "b");
    EXPECT_EQ(undone.items()[0].state(), BatchRenameCore::ResultItemStateV1::notStarted);
    EXPECT_EQ(undone.items()[0].errorCode(), "attribute.undo.source-missing");
    // An undo is an operation of its own with a new request ID, while the journal reference is
    // carried over from the original result.
    EXPECT_NE(undone.requestID(), attributes.requestID());
    EXPECT_EQ(undone.journalRef(), "journal:x");
}

} // namespace
} // namespace LQBatchRename
