/*
 * Runs the creation executor against a fake template loader and a fake effect, and checks the
 * result, the effect request, the diagnostic events and the log lines of an item. Plan items come
 * from the real planner through planned(), so names, fingerprints and preflight failures are the
 * planner's own. The executor goes through preflight, authorization, template and effect in that
 * order, and a failure at one step keeps the later ones from running. Tests steer it by changing
 * the fakes' public fields between calls, and the fixture holds those fakes, the recorded events
 * and the log sink for one test.
 */
#include "Features/Creation/CreationExecutorV1.h"

#include "CreationFeatureTestSupport.h"
#include "Features/Creation/CreationOperationLog.h"
#include "Features/Creation/CreationPlannerV1.h"
#include "Packages/Support/SHA256.h"
#include "Packages/BatchRenameCore/OperationCore/Diagnostics/RenameDiagnosticEventV1.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DigestV1;
using BatchRenameCore::JournalSideEffectAuthorizationV1;
using BatchRenameCore::RenameDiagnosticOperationV1;
using BatchRenameCore::RenameDiagnosticOutcomeV1;
using BatchRenameCore::RenameDiagnosticStageV1;
using BatchRenameCore::UUID;
using CreationFeatureTesting::RecordedDiagnostics;
using CreationFeatureTesting::ScopedCreationLog;
namespace Log = CreationOperationLog;

// Parsed from a literal and dereferenced unchecked, so an edited value must remain a valid UUID.
const UUID kRequest = *UUID::parse("0E984725-C51C-4BF4-9960-E1C80E27ABA0");
// The digest of the exact text that the content test later loads as the template, so reference,
// payload and written bytes can agree.
const DigestV1 kTemplateDigest = DigestV1::sha256("template bytes");

// A set failure wins over a payload, and having neither counts as a rejection. A test that expects
// no template access can therefore leave both unset and check calls.
class FakeTemplateLoader final : public AuthorizedTemplateLoadingV1 {
public:
    std::optional<CreationTemplatePayloadV1> payload;
    std::exception_ptr failure;
    int calls = 0;

    CreationTemplatePayloadV1 loadAuthorizedTemplate(const CreationTemplateReferenceV1&) override {
        // Counted before the throw, so a failed load still shows up as an attempt.
        ++calls;
        if (failure) std::rethrow_exception(failure);
        if (!payload) throw CreationEffectErrorV1::rejected();
        return *payload;
    }
};

// Stands in for the writing step: it touches no disk and answers with an artifact built from the
// request, unless a failure is set.
class FakeEffect final : public CreationEffectingV1 {
public:
    std::vector<CreationEffectRequestV1> requests;
    std::exception_ptr failure;
    CreationEffectDispositionV1 disposition = CreationEffectDispositionV1::created;

    CreatedArtifactV1 perform(const CreationEffectRequestV1& request) override {
        // Recorded before the throw, so requests holds failed attempts too, and an empty list
        // proves that the executor stopped before the effect.
        requests.push_back(request);
        if (failure) std::rethrow_exception(failure);
        // The digest is computed from the content received, which lets a test tell which bytes
        // arrived. A folder has no content and so no digest, while an empty file has the digest of
        // zero bytes.
        return {"identity-" + request.itemID, request.finalName, request.kind,
                request.contentBytes ? std::optional(request.contentBytes->sha256Hex()) : std::nullopt, disposition};
    }
};

// Only the item ID varies between calls, so a refused authorization in these tests comes down to
// that ID.
JournalSideEffectAuthorizationV1 authorizationFor(std::string itemID) {
    return {kRequest, std::move(itemID), 7, DigestV1::sha256("record")};
}

// Plans a single item on its own against one grant with a fresh snapshot, so items made by
// separate calls do not compete for a name. The item still carries a preflight failure if the
// planner found one, and at(0) throws if the plan came back empty.
CreationPlanItemV1 planned(std::string itemID, CreationOutputKindV1 kind, std::string name,
                           std::optional<CreationTemplateReferenceV1> reference = std::nullopt,
                           CreationWritePolicyV1 policy = CreationWritePolicyV1::noOverwrite) {
    CreationItemRequestV1 request{std::move(itemID), "g1", std::move(name), kind, std::move(reference), "/dest"};
    return CreationPlannerV1()
        .makePlan({"r1", {request}}, {{"g1", {}, CreationPlannerV1::comparisonKeyFunction(false)}}, policy)
        .items.at(0);
}

// GoogleTest builds a new fixture for each test, so call counts, requests, events and lines start
// empty.
struct ExecutorFixture : ::testing::Test {
    FakeTemplateLoader loader;
    FakeEffect effect;
    RecordedDiagnostics diagnostics;
    ScopedCreationLog log;
    // Declared last because it uses the fakes above: they are built before it and destroyed after
    // it. It works on these very objects, so a change to loader or effect takes effect at the next
    // execute.
    CreationExecutorV1 executor{loader, effect, diagnostics.facade};

    // The two events of one item: started, then the given stage, outcome and code.
    void expectEvents(RenameDiagnosticStageV1 stage, RenameDiagnosticOutcomeV1 outcome,
                      std::optional<std::string> code, std::optional<UUID> requestID = kRequest,
                      RenameDiagnosticOperationV1 operation = RenameDiagnosticOperationV1::createFiles) {
        // Fits tests that run exactly one item named item-1, since a second run would add two more
        // events. A failed ASSERT here leaves this helper but not the calling test.
        const auto events = diagnostics.events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].stage(), RenameDiagnosticStageV1::creationItemStarted);
        EXPECT_EQ(events[0].outcome(), RenameDiagnosticOutcomeV1::started);
        // The elapsed time is pinned for the start alone. That of the closing event is left
        // unchecked because it depends on the run.
        EXPECT_EQ(events[0].elapsedMilliseconds(), 0);
        EXPECT_EQ(events[1].stage(), stage);
        EXPECT_EQ(events[1].outcome(), outcome);
        // An event without an error code becomes an empty optional, so a success is checked by
        // passing nullopt.
        EXPECT_EQ(events[1].errorCode() ? std::optional(events[1].errorCode()->rawValue()) : std::nullopt, code);
        for (const auto& event : events) {
            EXPECT_EQ(event.requestID(), requestID);
            EXPECT_EQ(event.operation(), operation);
            EXPECT_EQ(event.itemID()->rawValue(), "item-1");
        }
    }
};

TEST_F(ExecutorFixture, APreflightFailureEndsTheItemBeforeAnythingElse) {
    const CreationPlanItemV1 item = planned("item-1", CreationOutputKindV1::textFile, "bad|name.txt");
    // Makes sure the planner did flag the name. Otherwise the rest of the test would exercise a
    // different refusal.
    ASSERT_EQ(item.preflightFailure, CreationFailureCodeV1::invalidName);

    // The authorization is for another item on purpose. Getting invalid-name and not the
    // authorization failure shows that preflight is looked at first.
    const auto result = executor.execute(item, authorizationFor("another-item"), kRequest);

    EXPECT_EQ(result, (CreationItemExecutionResultV1{"item-1", CreationItemExecutionStateV1::failed(CreationFailureCodeV1::invalidName)}));
    EXPECT_TRUE(effect.requests.empty());
    EXPECT_EQ(loader.calls, 0);
    expectEvents(RenameDiagnosticStageV1::creationItemFailed, RenameDiagnosticOutcomeV1::failed, "invalid-name");
    // The full line is compared, which also shows that the item ID and the file name appear as
    // opaque labels and not as text.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"creation preflight rejected request=" + kRequest.uuidString() +
                                                       " item=" + Log::opaqueLabel("item-1") + " kind=txt name=" +
                                                       Log::opaqueLabel("bad|name.txt") + " code=invalid-name"});
}

TEST_F(ExecutorFixture, AnAuthorizationForAnotherItemIsRefusedEvenWhenOnlyTheLetterCaseDiffers) {
    // item-1 and ITEM-1 differ in case alone, so a comparison that folded case would let this
    // through.
    const auto result = executor.execute(planned("item-1", CreationOutputKindV1::directory, "资料"), authorizationFor("ITEM-1"), kRequest);
    EXPECT_EQ(result.state.failureCode(), CreationFailureCodeV1::journalAuthorizationInvalid);
    EXPECT_TRUE(effect.requests.empty());
    expectEvents(RenameDiagnosticStageV1::creationItemFailed, RenameDiagnosticOutcomeV1::failed,
                 "journal-authorization-invalid", kRequest, RenameDiagnosticOperationV1::createFolders);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("creation execute authorization item mismatch request="));
    // The label of the authorization's own ID is logged beside that of the item, so a mismatch can
    // be traced from the line.
    EXPECT_NE(log.messages()[0].find(" auth=" + Log::opaqueLabel("ITEM-1") + " name=" + Log::opaqueLabel("资料")),
              std::string::npos);
}

TEST_F(ExecutorFixture, ACanonicallyEquivalentAuthorizationNamesTheItem) {
    // One ID is the single code point U+00E9, the other is e followed by the combining accent
    // U+0301. Their bytes differ but Unicode treats them as equivalent, so a plain byte comparison
    // of IDs would refuse this item.
    const auto result = executor.execute(planned("\u00e9", CreationOutputKindV1::directory, "a"), authorizationFor("e\u0301"));
    EXPECT_TRUE(result.state.isSucceeded());
}

TEST_F(ExecutorFixture, ContentFollowsTheContentPolicyAndTheRequestCarriesThePlanItem) {
    const CreationTemplateReferenceV1 reference{"creation-template", kTemplateDigest};
    loader.payload = CreationTemplatePayloadV1{"creation-template", kTemplateDigest, CreationContentBytesV1(std::string_view("template bytes"))};

    // One item for each content policy: a folder has no content, a text file without a template
    // starts empty, and the PDF takes its bytes from the template.
    const auto folder = planned("item-1", CreationOutputKindV1::directory, "资料");
    const auto empty = planned("item-2", CreationOutputKindV1::textFile, "a.txt");
    const auto templated = planned("item-3", CreationOutputKindV1::pdfDocument, "a.pdf", reference, CreationWritePolicyV1::automaticRename);
    executor.execute(folder, authorizationFor("item-1"), kRequest);
    executor.execute(empty, authorizationFor("item-2"), kRequest);
    // Still zero after two items, so the loader is asked only when a plan item needs a template.
    EXPECT_EQ(loader.calls, 0);
    const auto result = executor.execute(templated, authorizationFor("item-3"), kRequest);
    EXPECT_EQ(loader.calls, 1);

    ASSERT_EQ(effect.requests.size(), 3u);
    // No content and empty content are different answers: nullopt for the folder here, a present
    // value of zero length for the text file below.
    EXPECT_EQ(effect.requests[0].contentBytes, std::nullopt);
    ASSERT_TRUE(effect.requests[1].contentBytes.has_value());
    EXPECT_TRUE(effect.requests[1].contentBytes->empty());
    ASSERT_TRUE(effect.requests[2].contentBytes.has_value());
    EXPECT_TRUE(effect.requests[2].contentBytes->sharesStorageWith(loader.payload->bytes)); // not copied per item

    // Spelled out as a whole so that a field that is dropped or mixed up fails the comparison. The
    // idempotency key joins the plan's request ID and the item ID with a hash, giving r1#item-3.
    // The final name equals the requested one because nothing in the snapshot competes for a.pdf,
    // even under automaticRename.
    const CreationEffectRequestV1 expected{
        .requestID = kRequest,
        .itemID = "item-3",
        .idempotencyKey = "r1#item-3",
        .operationFingerprint = templated.operationFingerprint,
        .targetGrantID = "g1",
        .requestedName = "a.pdf",
        .finalName = "a.pdf",
        .kind = CreationOutputKindV1::pdfDocument,
        .contentBytes = loader.payload->bytes,
        .writePolicy = CreationWritePolicyV1::automaticRename,
        .destinationPath = "/dest",
        .journalAuthorization = authorizationFor("item-3"),
    };
    EXPECT_EQ(effect.requests[2], expected);
    ASSERT_NE(result.state.artifact(), nullptr);
    // The fake hashed the bytes it was given, so equality with the template's digest shows that
    // the content arrived unchanged.
    EXPECT_EQ(result.state.artifact()->contentDigest, kTemplateDigest.rawValue());
    EXPECT_TRUE(log.messages().empty()); // successes write no line
}

TEST_F(ExecutorFixture, TemplateChecksRunInOrderLoadThenReferenceThenDigest) {
    const CreationTemplateReferenceV1 reference{"creation-template", kTemplateDigest};
    const auto item = planned("item-1", CreationOutputKindV1::pdfDocument, "a.pdf", reference);
    struct Row {
        const char* why;
        std::optional<CreationTemplatePayloadV1> payload;
        std::exception_ptr failure;
        CreationFailureCodeV1 expected;
        std::string linePrefix;
    };
    // The row with both a wrong reference and a wrong digest expects templateUnauthorized, which
    // shows that the reference is compared before the digest. The row after it has a wrong digest
    // alone. Both throwing rows end in templateMissing, so the type of the loader's exception
    // makes no difference.
    const Row rows[] = {
        {"loader throws an effect error", std::nullopt, std::make_exception_ptr(CreationEffectErrorV1::rejected()),
         CreationFailureCodeV1::templateMissing, "creation template missing"},
        {"loader throws anything", std::nullopt, std::make_exception_ptr(std::runtime_error("x")),
         CreationFailureCodeV1::templateMissing, "creation template missing"},
        {"other reference and other digest",
         CreationTemplatePayloadV1{"other", DigestV1::sha256("other"), CreationContentBytesV1()}, nullptr,
         CreationFailureCodeV1::templateUnauthorized, "creation template unauthorized"},
        {"other digest", CreationTemplatePayloadV1{"creation-template", DigestV1::sha256("other"), CreationContentBytesV1()},
         nullptr, CreationFailureCodeV1::templateDigestMismatch, "creation template digest mismatch"},
    };
    for (const Row& row : rows) {
        // Takes over from the fixture's sink for one pass, so each row sees its own line alone.
        // The fixture's log therefore has to be empty after the loop.
        ScopedCreationLog rowLog;
        // Both fields are set on each pass, since a failure left from an earlier row would hide
        // the payload of the next.
        loader.payload = row.payload;
        loader.failure = row.failure;
        EXPECT_EQ(executor.execute(item, authorizationFor("item-1"), kRequest).state.failureCode(), row.expected) << row.why;
        ASSERT_EQ(rowLog.messages().size(), 1u) << row.why;
        EXPECT_TRUE(rowLog.messages()[0].starts_with(row.linePrefix)) << row.why;
    }
    // In none of the rows did a bad template get as far as the effect.
    EXPECT_TRUE(effect.requests.empty());
    EXPECT_EQ(log.messages().size(), 0u);
}

TEST_F(ExecutorFixture, EffectErrorsMapCaseByCase) {
    struct Row {
        std::exception_ptr failure;
        CreationFailureCodeV1 expected;
        std::string lineEnd;
    };
    // Five effect errors keep their own failure code, while rejected becomes effectFailed. An
    // exception that is not an effect error also becomes effectFailed, but its line ends with the
    // error label in place of the policy and code.
    const Row rows[] = {
        {std::make_exception_ptr(CreationEffectErrorV1::conflict()), CreationFailureCodeV1::conflict,
         " policy=no-overwrite code=conflict"},
        {std::make_exception_ptr(CreationEffectErrorV1::permissionDenied()), CreationFailureCodeV1::permissionDenied,
         " policy=no-overwrite code=permission-denied"},
        {std::make_exception_ptr(CreationEffectErrorV1::diskFull()), CreationFailureCodeV1::diskFull,
         " policy=no-overwrite code=disk-full"},
        {std::make_exception_ptr(CreationEffectErrorV1::targetGrantStale()), CreationFailureCodeV1::targetGrantStale,
         " policy=no-overwrite code=target-grant-stale"},
        {std::make_exception_ptr(CreationEffectErrorV1::idempotencyConflict()), CreationFailureCodeV1::idempotencyConflict,
         " policy=no-overwrite code=idempotency-conflict"},
        {std::make_exception_ptr(CreationEffectErrorV1::rejected()), CreationFailureCodeV1::effectFailed,
         " policy=no-overwrite code=effect-failed"},
        {std::make_exception_ptr(std::system_error(EIO, std::generic_category())), CreationFailureCodeV1::effectFailed,
         " error=POSIX EIO"},
    };
    const auto item = planned("item-1", CreationOutputKindV1::textFile, "a.txt");
    for (const Row& row : rows) {
        ScopedCreationLog rowLog;
        effect.failure = row.failure;
        const auto result = executor.execute(item, authorizationFor("item-1"), kRequest);
        EXPECT_EQ(result.state.failureCode(), row.expected) << row.lineEnd;
        ASSERT_EQ(rowLog.messages().size(), 1u);
        EXPECT_EQ(rowLog.messages()[0], "creation effect failed request=" + kRequest.uuidString() + " item=" +
                                            Log::opaqueLabel("item-1") + " kind=txt requested=" + Log::opaqueLabel("a.txt") +
                                            " final=" + Log::opaqueLabel("a.txt") + row.lineEnd);
    }
    const auto events = diagnostics.events();
    // The events are not reset between rows as the log is: seven rows with a start and an end each
    // make 14, and the last one belongs to the EIO row.
    ASSERT_EQ(events.size(), 2 * std::size(rows));
    EXPECT_EQ(events.back().errorCode()->rawValue(), "effect-failed");
}

TEST_F(ExecutorFixture, AReplayedArtifactSucceedsWithTheReplayedFlag) {
    effect.disposition = CreationEffectDispositionV1::replayed;
    const auto result = executor.execute(planned("item-1", CreationOutputKindV1::textFile, "a.txt"), authorizationFor("item-1"), kRequest);
    ASSERT_NE(result.state.artifact(), nullptr);
    // A text file without a template is sent with empty content, so the fake's digest is that of
    // the empty string.
    EXPECT_EQ(*result.state.artifact(), (CreatedArtifactV1{"identity-item-1", "a.txt", CreationOutputKindV1::textFile,
                                                           BatchRenameCore::sha256Hex(""), CreationEffectDispositionV1::replayed}));
    // A replay ends in the same completed stage as a success. The outcome and the third flag are
    // what tell the two apart.
    expectEvents(RenameDiagnosticStageV1::creationItemCompleted, RenameDiagnosticOutcomeV1::replayed, std::nullopt);
    EXPECT_EQ(diagnostics.events()[1].flags(), (BatchRenameCore::RenameDiagnosticFlagsV1{false, false, true}));
}

TEST_F(ExecutorFixture, WithoutARequestIdentifierLinesSayNoneAndEventsCarryNone) {
    effect.failure = std::make_exception_ptr(CreationEffectErrorV1::conflict());
    // The third argument is left out. The authorization does hold kRequest, so the empty ID in the
    // events shows that it is not borrowed from there.
    executor.execute(planned("item-1", CreationOutputKindV1::textFile, "a.txt"), authorizationFor("item-1"));
    expectEvents(RenameDiagnosticStageV1::creationItemFailed, RenameDiagnosticOutcomeV1::failed, "conflict", std::nullopt);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_TRUE(log.messages()[0].starts_with("creation effect failed request=none item="));
}

TEST_F(ExecutorFixture, BatchRunsEveryItemInPlanOrderAndRefusesMissingAuthorizations) {
    // The plan's request ID is not a UUID, so the batch runs without one: effect requests and
    // events carry none, and the lines say none.
    CreationPlanV1 plan{"not-a-uuid",
                        {planned("item-1", CreationOutputKindV1::textFile, "a.txt"),
                         planned("item-2", CreationOutputKindV1::textFile, "b.txt"),
                         planned("item-3", CreationOutputKindV1::textFile, "c.txt")}};
    // Item-2 is mapped to an authorization for item-3, and item-3 has no entry. Both are refused
    // with the same code and the same log line, and neither stops the batch.
    const auto results = executor.execute(plan, {{"item-1", authorizationFor("item-1")}, {"item-2", authorizationFor("item-3")}});

    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].itemID, "item-1");
    EXPECT_TRUE(results[0].state.isSucceeded());
    EXPECT_EQ(results[1].state.failureCode(), CreationFailureCodeV1::journalAuthorizationInvalid);
    EXPECT_EQ(results[2].state.failureCode(), CreationFailureCodeV1::journalAuthorizationInvalid);
    ASSERT_EQ(effect.requests.size(), 1u);
    EXPECT_EQ(effect.requests[0].requestID, std::nullopt);

    const auto events = diagnostics.events();
    // Three items with two events each: refused items report a start and an end as well.
    ASSERT_EQ(events.size(), 6u);
    for (const auto& event : events) EXPECT_EQ(event.requestID(), std::nullopt);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{
                  "creation execute missing journal authorization request=none item=" + Log::opaqueLabel("item-2") +
                      " name=" + Log::opaqueLabel("b.txt") + " kind=txt",
                  "creation execute missing journal authorization request=none item=" + Log::opaqueLabel("item-3") +
                      " name=" + Log::opaqueLabel("c.txt") + " kind=txt"}));

    // An empty plan needs no authorizations and gives an empty result.
    EXPECT_TRUE(executor.execute(CreationPlanV1{"r", {}}, {}).empty());
}

} // namespace
} // namespace LQBatchRename
