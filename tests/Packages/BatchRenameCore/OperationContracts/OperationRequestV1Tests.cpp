/*
 * Pins how an operation request is built, written as canonical JSON, read back strictly and
 * compared when it is registered. Builders at the top make a minimal and a full request; the tests
 * encode them, edit the parsed document and read it again, and operationRequestFaultOf turns a
 * throw into text that the tables can state. Reading checks unknown members first, then the schema
 * version, then the other members, and the constructor's checks on operation and grants come last.
 * RequestIntegrityV1 decides from identifier and payload digest whether an incoming request is
 * new, a repeat or a conflict.
 */
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "support/ProtocolContractFaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace BatchRenameCore;

namespace {

// Sixty-four lower-case characters, a form DigestV1 accepts; the strict reading table shows the
// same length in upper case being refused, so a digest changed here must stay lower case.
const std::string kDigestA(64, 'a');
const std::string kDigestB(64, 'b');
// The identifiers are in upper case because that is how requests write them, which lets the
// expected JSON and the expected conflict text take these strings in unchanged.
const std::string kOperationRequestRequestText = "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10";
const std::string kRetryText = "11111111-2222-4333-8444-555555555555";
const std::string kUndoText = "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE";
const std::string kRedoText = "0A0B0C0D-0E0F-4011-8213-141516171819";

// Dereferences the parse result without a check, so the text passed in has to be a well-formed
// UUID; malformed identifiers are tested through documents instead, as in RequestIDMalformed.
UUID operationRequestUuid(const std::string& text) { return *UUID::parse(text); }

// The parameters are the three things the registration table varies. The five nullopt arguments
// leave the rules, the spec and the retry, undo and redo links absent, in the constructor's order.
OperationRequestV1 minimalRequest(OperationModeV1 mode = OperationModeV1::preview, const std::string& digest = kDigestA,
                                  const std::string& requestID = kOperationRequestRequestText) {
    return OperationRequestV1(operationRequestUuid(requestID), OperationEntrypointV1::gui, "rename", {"grant-1"}, mode, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, DigestV1(digest));
}

// Fills all five optional members. The slash in "/tmp" and the non-ASCII text show that the writer
// leaves both unescaped, and the rule's keys are given out of order so that sorting inside nested
// objects is visible.
OperationRequestV1 fullRequest() {
    JSONObject rule{{"kind", "replace"}, {"find", "/tmp"}, {"with", "图片"}};
    JSONObject spec{{"fileProcessingMode", "copy"}, {"depth", 2}};
    return OperationRequestV1(operationRequestUuid(kOperationRequestRequestText), OperationEntrypointV1::finderService, "rename",
                              {"grant-1", "grant-2"}, OperationModeV1::execute, std::vector<JSONObject>{rule}, spec,
                              operationRequestUuid(kRetryText), operationRequestUuid(kUndoText), operationRequestUuid(kRedoText), DigestV1(kDigestB));
}

// A readable name for whatever a call threw, so that table rows state the expected fault as text.
std::string operationRequestFaultOf(const std::function<void()>& call) {
    return LQBatchRename::TestSupport::faultOf(call, LQBatchRename::TestSupport::describeContractError,
                                               LQBatchRename::TestSupport::describeDecodingError);
}

// Same identifier and payload digest as minimalRequest(), every other field different.
OperationRequestV1 otherFieldsSameIDAndDigest() {
    return OperationRequestV1(operationRequestUuid(kOperationRequestRequestText), OperationEntrypointV1::recovery, "undo", {}, OperationModeV1::execute,
                              std::vector<JSONObject>{}, JSONObject{{"x", 1}}, operationRequestUuid(kRetryText), std::nullopt,
                              std::nullopt, DigestV1(kDigestA));
}

// Encodes and parses again, so each caller gets its own document holding just what the writer puts
// out; the optional members are missing from it, and a test adds them where it needs them.
JSONObject operationRequestValidDocument() { return parseJSON(ProtocolJSONCodecV1::encode(minimalRequest())).asObject(); }

} // namespace

// MARK: - Construction

struct ConstructionCase {
    // Becomes the last part of the test's name, where GoogleTest wants letters, digits and
    // underscores, and it has to be unique within the table.
    const char* name;
    std::string operation;
    std::vector<std::string> grants;
    // The fault as text, or "none" when the constructor is to succeed.
    std::string expected;
};

class RequestConstruction : public ::testing::TestWithParam<ConstructionCase> {};

TEST_P(RequestConstruction, ChecksOperationThenGrants) {
    const ConstructionCase& c = GetParam();
    // The schema version check sits inside the call, so it runs for rows whose construction
    // succeeds; in the other rows the constructor throws first and the fault text is compared.
    EXPECT_EQ(operationRequestFaultOf([&] {
                  const OperationRequestV1 request(operationRequestUuid(kOperationRequestRequestText), OperationEntrypointV1::cli, c.operation,
                                                   c.grants, OperationModeV1::preview, std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt, DigestV1(kDigestA));
                  EXPECT_EQ(request.schemaVersion(), 1);
              }),
              c.expected);
}

// Grants are refused for being empty strings and not for being blank, repeated or missing
// altogether: {"g", "g"} passes, while {"g1", "", "g2"} fails on its middle entry. The last row
// has both faults and names the operation, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestConstruction,
    ::testing::Values(ConstructionCase{"NoGrantsIsValid", "rename", {}, "none"},
                      ConstructionCase{"BlankGrantIsNotTrimmed", "rename", {"  "}, "none"},
                      ConstructionCase{"DuplicateGrantsPass", "rename", {"g", "g"}, "none"},
                      ConstructionCase{"EmptyOperation", "", {"g"}, "invalidValue operation"},
                      ConstructionCase{"EmptyGrantAmongValid", "rename", {"g1", "", "g2"},
                                       "invalidValue selection_grant_ids"},
                      ConstructionCase{"OperationCheckedFirst", "", {""}, "invalidValue operation"}),
    [](const auto& info) { return std::string(info.param.name); });

// MARK: - Writing and round trips

TEST(RequestJSON, WritesEveryMemberInCanonicalOrder) {
    // Keys are sorted at both depths: the rule built as kind, find, with is written as find, kind,
    // with, and depth comes before fileProcessingMode.
    const std::string expected =
        R"({"entrypoint":"finder_service","mode":"execute","operation":"rename",)"
        R"("operation_spec":{"depth":2,"fileProcessingMode":"copy"},"payload_digest":")" +
        kDigestB + R"(","redo_of":")" + kRedoText + R"(","request_id":")" + kOperationRequestRequestText + R"(","retry_of":")" +
        kRetryText + R"(","rule_pipeline":[{"find":"/tmp","kind":"replace","with":"图片"}],"schema_version":1,)"
        R"("selection_grant_ids":["grant-1","grant-2"],"undo_of":")" + kUndoText + R"("})";
    EXPECT_EQ(ProtocolJSONCodecV1::encode(fullRequest()), expected);
}

TEST(RequestJSON, LeavesAbsentOptionalsOut) {
    EXPECT_EQ(ProtocolJSONCodecV1::encode(minimalRequest()),
              R"({"entrypoint":"gui","mode":"preview","operation":"rename","payload_digest":")" + kDigestA +
                  R"(","request_id":")" + kOperationRequestRequestText + R"(","schema_version":1,"selection_grant_ids":["grant-1"]})");
}

TEST(RequestJSON, RoundTripsToIdenticalBytes) {
    // Both shapes matter: the minimal one shows that absent members stay absent, the full one that
    // each optional member survives. Comparing bytes as well as values catches a change that
    // equality overlooks, such as text it treats as equivalent.
    for (const OperationRequestV1& request : {minimalRequest(), fullRequest()}) {
        const std::string bytes = ProtocolJSONCodecV1::encode(request);
        const auto decoded = ProtocolJSONCodecV1::decode<OperationRequestV1>(bytes);
        EXPECT_EQ(decoded, request);
        EXPECT_EQ(ProtocolJSONCodecV1::encode(decoded), bytes);
        EXPECT_EQ(OperationRequestV1::fromJSON(parseJSON(bytes)), request); // the copying overload agrees
    }
}

TEST(RequestJSON, EveryEntrypointAndModeSurvivesARoundTrip) {
    for (OperationEntrypointV1 entrypoint : allCases<OperationEntrypointV1>()) {
        for (OperationModeV1 mode : allCases<OperationModeV1>()) {
            const OperationRequestV1 request(operationRequestUuid(kOperationRequestRequestText), entrypoint, "rename", {}, mode, std::nullopt,
                                             std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                             DigestV1(kDigestA));
            const JSONValue written = request.toJSON();
            // Compares the written member with the raw value itself; a round trip alone would
            // still pass if writer and reader shared the same wrong spelling.
            EXPECT_EQ(written.asObject().at("entrypoint"), JSONValue(std::string(rawValue(entrypoint))));
            EXPECT_EQ(written.asObject().at("mode"), JSONValue(std::string(rawValue(mode))));
            EXPECT_EQ(OperationRequestV1::fromJSON(request.toJSON()), request);
        }
    }
}

TEST(RequestJSON, NullOptionalsReadAsAbsent) {
    // The five optional members set to null must read as absent and then vanish on writing, giving
    // the bytes of a request that never had them. A required member gets no such treatment:
    // OperationNull in the table below expects valueNotFound.
    JSONObject document = operationRequestValidDocument();
    for (const char* member : {"rule_pipeline", "operation_spec", "retry_of", "undo_of", "redo_of"})
        document[member] = nullptr;
    const OperationRequestV1 request = OperationRequestV1::fromJSON(JSONValue(document));
    EXPECT_FALSE(request.rulePipeline());
    EXPECT_FALSE(request.operationSpec());
    EXPECT_FALSE(request.retryOf() || request.undoOf() || request.redoOf());
    EXPECT_EQ(ProtocolJSONCodecV1::encode(request), ProtocolJSONCodecV1::encode(minimalRequest()));
}

TEST(RequestJSON, LowerCaseIdentifiersReadEqualAndAreWrittenUpperCase) {
    JSONObject document = parseJSON(ProtocolJSONCodecV1::encode(fullRequest())).asObject();
    // Parses each identifier and puts its lower-case spelling back, so the document differs from
    // the original in case alone. Reading turns the text into UUID values, so the case it arrived
    // in is not kept.
    for (const char* member : {"request_id", "retry_of", "undo_of", "redo_of"})
        document[member] = operationRequestUuid(document[member].asString()).lowercaseString();
    const OperationRequestV1 request = OperationRequestV1::fromJSON(JSONValue(document));
    EXPECT_EQ(request, fullRequest());
    EXPECT_EQ(ProtocolJSONCodecV1::encode(request), ProtocolJSONCodecV1::encode(fullRequest()));
}

TEST(RequestJSON, EmptyRulePipelineAndSpecArePresentNotAbsent) {
    JSONObject document = operationRequestValidDocument();
    document["rule_pipeline"] = JSONArray{};
    document["operation_spec"] = JSONObject{};
    const OperationRequestV1 request = OperationRequestV1::fromJSON(JSONValue(document));
    // Stops the test if either member is absent, because the next line dereferences both.
    ASSERT_TRUE(request.rulePipeline() && request.operationSpec());
    EXPECT_TRUE(request.rulePipeline()->empty() && request.operationSpec()->empty());
    // Equality tells an empty pipeline or spec from an absent one, and the writer has to keep that
    // difference too, or the [] and {} would be lost from the document compared next.
    EXPECT_NE(request, minimalRequest());
    EXPECT_EQ(request.toJSON(), JSONValue(document));
}

// MARK: - Strict reading

struct ReadFaultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; each edits a document
    // that was valid before the call.
    void (*mutate)(JSONObject&);
    std::string expected;
};

class RequestStrictReading : public ::testing::TestWithParam<ReadFaultCase> {};

TEST_P(RequestStrictReading, ReportsTheFirstFault) {
    JSONObject document = operationRequestValidDocument();
    GetParam().mutate(document);
    const JSONValue json(document);
    // Reads the same document twice, first as a const lvalue and then as a temporary, so that both
    // ways of passing it must report the same fault.
    EXPECT_EQ(operationRequestFaultOf([&] { OperationRequestV1::fromJSON(json); }), GetParam().expected);
    EXPECT_EQ(operationRequestFaultOf([&] { OperationRequestV1::fromJSON(JSONValue(json)); }), GetParam().expected);
}

// Rows with more than one fault fix the order of reading. With schema_version 2 and request_id
// gone, the version is reported; an unknown member is reported ahead of either. Faults from the
// reader carry a path, with the index for array elements, as in selection_grant_ids[1], while the
// contract's own checks name a field or a value.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestStrictReading,
    ::testing::Values(
        ReadFaultCase{"Valid", [](JSONObject&) {}, "none"},
        ReadFaultCase{"UnknownMembersSortedBeforeSchemaVersion",
                      [](JSONObject& d) {
                          // The reported names are sorted by character code, so "Alpha" comes
                          // before "alpha" and both before "zeta". A member set to null still
                          // counts as present, and schema_version 2 goes unmentioned because it is
                          // checked later.
                          d["zeta"] = 1;
                          d["Alpha"] = nullptr;
                          d["alpha"] = 1;
                          d["schema_version"] = 2;
                      },
                      "unknownFields Alpha alpha zeta"},
        ReadFaultCase{"UnknownMemberBeforeEveryOtherFault",
                      [](JSONObject& d) {
                          d["extra"] = 1;
                          d.erase("request_id");
                          d["operation"] = "";
                      },
                      "unknownFields extra"},
        ReadFaultCase{"SchemaVersionBeforeMissingMembers",
                      [](JSONObject& d) {
                          d["schema_version"] = 2;
                          d.erase("request_id");
                      },
                      "unsupportedSchemaVersion 2"},
        ReadFaultCase{"SchemaVersionZero", [](JSONObject& d) { d["schema_version"] = 0; }, "unsupportedSchemaVersion 0"},
        ReadFaultCase{"SchemaVersionMissing", [](JSONObject& d) { d.erase("schema_version"); },
                      "reader keyNotFound at schema_version"},
        ReadFaultCase{"SchemaVersionAsText", [](JSONObject& d) { d["schema_version"] = "1"; },
                      "reader typeMismatch at schema_version"},
        ReadFaultCase{"SchemaVersionFraction", [](JSONObject& d) { d["schema_version"] = 1.5; },
                      "reader typeMismatch at schema_version"},
        ReadFaultCase{"RequestIDMissing", [](JSONObject& d) { d.erase("request_id"); },
                      "reader keyNotFound at request_id"},
        ReadFaultCase{"RequestIDMalformed", [](JSONObject& d) { d["request_id"] = "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A1"; },
                      "reader dataCorrupted at request_id"},
        ReadFaultCase{"EntrypointOtherCase", [](JSONObject& d) { d["entrypoint"] = "Gui"; },
                      "reader dataCorrupted at entrypoint"},
        ReadFaultCase{"OperationNull", [](JSONObject& d) { d["operation"] = nullptr; },
                      "reader valueNotFound at operation"},
        ReadFaultCase{"GrantsAsObject", [](JSONObject& d) { d["selection_grant_ids"] = JSONObject{}; },
                      "reader typeMismatch at selection_grant_ids"},
        ReadFaultCase{"GrantNotText", [](JSONObject& d) { d["selection_grant_ids"] = JSONArray{"g", 7}; },
                      "reader typeMismatch at selection_grant_ids[1]"},
        ReadFaultCase{"ModeOtherCase", [](JSONObject& d) { d["mode"] = "Preview"; }, "reader dataCorrupted at mode"},
        ReadFaultCase{"RulePipelineAsObject", [](JSONObject& d) { d["rule_pipeline"] = JSONObject{}; },
                      "reader typeMismatch at rule_pipeline"},
        ReadFaultCase{"RuleAsArray", [](JSONObject& d) { d["rule_pipeline"] = JSONArray{JSONObject{}, JSONArray{}}; },
                      "reader typeMismatch at rule_pipeline[1]"},
        ReadFaultCase{"OperationSpecAsArray", [](JSONObject& d) { d["operation_spec"] = JSONArray{}; },
                      "reader typeMismatch at operation_spec"},
        ReadFaultCase{"RetryOfMalformed", [](JSONObject& d) { d["retry_of"] = "not-a-uuid"; },
                      "reader dataCorrupted at retry_of"},
        ReadFaultCase{"PayloadDigestMissing", [](JSONObject& d) { d.erase("payload_digest"); },
                      "reader keyNotFound at payload_digest"},
        ReadFaultCase{"PayloadDigestUpperCase", [](JSONObject& d) { d["payload_digest"] = std::string(64, 'A'); },
                      "invalidDigest " + std::string(64, 'A')},
        ReadFaultCase{"DigestReadBeforeConstructionChecks",
                      [](JSONObject& d) {
                          // The empty operation would be refused by the constructor, but the
                          // digest is parsed while the members are still being read, so its three
                          // characters are the fault reported.
                          d["operation"] = "";
                          d["payload_digest"] = "abc";
                      },
                      "invalidDigest abc"},
        ReadFaultCase{"EmptyOperation", [](JSONObject& d) { d["operation"] = ""; }, "invalidValue operation"},
        ReadFaultCase{"EmptyGrant", [](JSONObject& d) { d["selection_grant_ids"] = JSONArray{"g", ""}; },
                      "invalidValue selection_grant_ids"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestStrictReading, RefusesADocumentThatIsNotAnObject) {
    // The fault is in the document's root, so its path is empty and the expected text ends in a
    // space after "at".
    EXPECT_EQ(operationRequestFaultOf([] { ProtocolJSONCodecV1::decode<OperationRequestV1>("[]"); }), "reader typeMismatch at ");
}

// MARK: - Equality and registration

TEST(RequestEquality, ComparesTextByCanonicalEquivalence) {
    // Puts the same text in the operation and in a grant, so two requests are equal only if both
    // fields compare as equivalent.
    const auto withOperation = [](const std::string& operation) {
        return OperationRequestV1(operationRequestUuid(kOperationRequestRequestText), OperationEntrypointV1::gui, operation, {operation},
                                  OperationModeV1::preview, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt, DigestV1(kDigestA));
    };
    // The first spelling has the accented letter as one code point, the second has e followed by
    // the combining acute U+0301. The bytes differ but the texts are canonically equivalent, so
    // the requests are equal; leaving the accent out is a real difference.
    EXPECT_EQ(withOperation("caf\u00E9"), withOperation("cafe\u0301"));
    EXPECT_NE(withOperation("cafe"), withOperation("caf\u00E9"));
}

// A long list's request is copied wherever it is kept (the preview, the runtime's record, the
// request it executes as): the copies hold one list of grant identifiers.
TEST(RequestCopies, ShareTheirGrantsAndTheExecutedFormDiffersOnlyInItsMode) {
    const OperationRequestV1 full = fullRequest();
    const OperationRequestV1 copy = full; // NOLINT(performance-unnecessary-copy-initialization)
    // Compares addresses, not contents: a copy that duplicated the list would have equal grants
    // and still fail here.
    EXPECT_EQ(&copy.selectionGrantIDs(), &full.selectionGrantIDs());
    EXPECT_EQ(full.inMode(full.mode()), full);

    const OperationRequestV1 executed = minimalRequest().inMode(OperationModeV1::execute);
    EXPECT_EQ(executed, minimalRequest(OperationModeV1::execute));
    EXPECT_EQ(ProtocolJSONCodecV1::encode(executed), ProtocolJSONCodecV1::encode(minimalRequest(OperationModeV1::execute)));
    // Changing the mode must keep sharing the list too. The temporary request lives until the
    // comparison is over, so its address can be used here.
    EXPECT_EQ(&executed.selectionGrantIDs(), &executed.inMode(OperationModeV1::preview).selectionGrantIDs());
}

struct EvaluateCase {
    const char* name;
    OperationRequestV1 existing;
    OperationRequestV1 incoming;
    std::string expected;
};

class RequestIntegrity : public ::testing::TestWithParam<EvaluateCase> {};

TEST_P(RequestIntegrity, DecidesByIdentifierAndPayloadDigestOnly) {
    const EvaluateCase& c = GetParam();
    std::string decision;
    // The decision is filled in just when evaluate returns; if it throws, the fault text takes its
    // place. One expected string can therefore hold either a decision or a conflict.
    const std::string fault = operationRequestFaultOf([&] {
        decision = RequestIntegrityV1::evaluate(c.existing, c.incoming) == RequestRegistrationDecisionV1::newRequest
                       ? "newRequest"
                       : "attachOrReplay";
    });
    EXPECT_EQ(fault == "none" ? decision : fault, c.expected);
}

// With a different identifier the answer is newRequest whether or not the digests match. With the
// same identifier, equal digests give attachOrReplay even when mode, entrypoint, operation and
// grants all differ, and unequal digests throw a conflict that names the identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestIntegrity,
    ::testing::Values(
        EvaluateCase{"SameIDSameDigestOtherMode", minimalRequest(OperationModeV1::preview),
                     minimalRequest(OperationModeV1::execute), "attachOrReplay"},
        EvaluateCase{"SameIDSameDigestEveryOtherFieldDiffers", minimalRequest(), otherFieldsSameIDAndDigest(),
                     "attachOrReplay"},
        EvaluateCase{"SameIDOtherDigest", minimalRequest(OperationModeV1::preview, kDigestA),
                     minimalRequest(OperationModeV1::preview, kDigestB),
                     "requestDigestIntegrityConflict " + kOperationRequestRequestText},
        EvaluateCase{"OtherIDSameDigest", minimalRequest(), minimalRequest(OperationModeV1::preview, kDigestA, kRetryText),
                     "newRequest"},
        EvaluateCase{"OtherIDOtherDigest", minimalRequest(),
                     minimalRequest(OperationModeV1::preview, kDigestB, kRetryText), "newRequest"}),
    [](const auto& info) { return std::string(info.param.name); });
