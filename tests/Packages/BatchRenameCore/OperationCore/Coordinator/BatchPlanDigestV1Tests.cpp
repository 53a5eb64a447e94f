/*
 * Checks that a plan's digest is the SHA-256 of one canonical JSON text, built from the request
 * identifier, the request digest, the items and the conflict policy, and that verify refuses a
 * plan which no longer fits its request or its digest. Plans are sealed by makePlan and then
 * either compared with material, compute and a separate calculation in Python, or rebuilt with a
 * changed part and handed to verify. Errors pass through faultOf, which turns the case and its
 * payload into one text to compare. The tests share only constant identifiers and digests, so they
 * can run in any order.
 */
#include "Packages/BatchRenameCore/OperationCore/Coordinator/BatchPlanDigestV1.h"

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/BatchRenameCore/OperationCore/Coordinator/OperationCoordinatorError.h"
#include "support/RequiredEnvironment.h"
#include "support/FaultOf.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace BatchRenameCore;

namespace {

using LQBatchRename::TestSupport::readFile;

// Written in lower case on purpose of contrast: the digest material spells the same identifier in
// upper case. The parse result is dereferenced during static initialization, so the literals here
// have to be valid UUIDs.
const UUID kRequestID = *UUID::parse("8f14e45f-ceea-467f-a0e6-5b3b2c1d9a10");
const UUID kOtherRequestID = *UUID::parse("11111111-2222-4333-8444-555555555555");
// These digests are not computed from the request's contents. makeRequest hands them over as
// given, so a test can change the payload digest and leave all other fields alone, or the reverse.
const DigestV1 kPayloadDigest(std::string(64, 'a'));
const DigestV1 kOtherPayloadDigest(std::string(64, 'b'));

// Only the identifier and the payload digest can be varied, because these are the two values that
// tie a plan to its request.
OperationRequestV1 makeRequest(const UUID& id = kRequestID, const DigestV1& digest = kPayloadDigest) {
    return OperationRequestV1(id, OperationEntrypointV1::gui, "rename", {"grant-1"}, OperationModeV1::preview,
                              std::nullopt, JSONObject{{"k", "v"}}, std::nullopt, std::nullopt, std::nullopt, digest);
}

// Takes the fields before the eligibility, the reverse of the constructor's order, so that a call
// can leave out the eligibility or both.
BatchPlanItemV1 item(std::string id, JSONObject fields = {},
                     PlanItemEligibilityV1 eligibility = PlanItemEligibilityV1::eligible) {
    return BatchPlanItemV1(std::move(id), eligibility, std::move(fields));
}

// Items with additional fields that sort around the reserved names, nested values, a slash,
// non-ASCII text and every JSON kind the digest has to cover.
std::vector<BatchPlanItemV1> sampleItems() {
    // The third identifier is an e followed by a combining accent, so a digest that normalized
    // text would differ from the Python one. One of its keys starts with byte C3, which is above
    // every ASCII byte, so in sorted order it comes after "zz".
    return {
        item("item-1", {{"a_first", 1}, {"fields_between", 2}, {"source_reference", "dir/a.txt"}, {"target_name", "照片 1.txt"}}),
        item("item-2", {{"nested", JSONObject{{"z", JSONArray{1, "two", nullptr}}, {"b", true}}}, {"ratio", 1.5}},
             PlanItemEligibilityV1::capabilityLimited),
        item("e\xCC\x81-decomposed", {{"zz", nullptr}, {"volume_id", "vol/7"}, {"\xC3\xA9t\xC3\xA9", "after every ASCII name"}},
             PlanItemEligibilityV1::warning),
    };
}

// Gives the case name followed by the payload, for example "duplicatePlanItemID a", so one string
// comparison covers both.
std::string faultOf(const std::function<void()>& call) {
    return LQBatchRename::TestSupport::faultOf(call, [](const OperationCoordinatorError& e) {
        std::string text = e.what();
        // Payload members are read only under the case they belong to. In particular, expected and
        // actual are dereferenced only for a digest mismatch.
        switch (e.kind) {
        case OperationCoordinatorError::Case::requestPlanMismatch: return text + " " + e.requestID.uuidString();
        case OperationCoordinatorError::Case::planDigestMismatch:
            return text + " expected " + e.expected->rawValue() + " actual " + e.actual->rawValue();
        case OperationCoordinatorError::Case::duplicatePlanItemID: return text + " " + e.itemID;
        default: return text;
        }
    });
}

// Rebuilds the digest material from a plan document with Python's json and hashlib alone: the
// request identifier in upper case, schema version 1 whatever the plan says, the items as the
// plan writes them, sorted keys, no whitespace, "/" and non-ASCII left as they are.
constexpr const char* kPlanDigestOracle = R"(
import hashlib, json, sys, uuid
out = []
for document in json.load(sys.stdin):
    plan = json.loads(document)
    material = {
        "schema_version": 1,
        "request_id": str(uuid.UUID(plan["request_id"])).upper(),
        "request_digest": plan["request_digest"],
        "items": plan["items"],
        "conflict_policy": plan["conflict_policy"],
    }
    text = json.dumps(material, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    out.append([text, hashlib.sha256(text.encode("utf-8")).hexdigest()])
json.dump(out, sys.stdout, ensure_ascii=True)
)";

} // namespace

// Compares the material before the digest for each plan: if the texts differ, the fault is in the
// serialization; if only the digests differ, it is in the hashing.
TEST(BatchPlanDigestOracle, MatchesPythonMaterialAndDigest) {
    const std::string python = LQ_SYSTEM_PYTHON;
    LQ_REQUIRE_SYSTEM_PYTHON("");

    // The three plans cover an empty item list, the mixed sample items, and a request whose
    // identifier and payload digest both differ from the defaults.
    const std::vector<BatchPlanV1> plans = {
        BatchPlanDigestV1::makePlan(makeRequest(), {}),
        BatchPlanDigestV1::makePlan(makeRequest(), sampleItems()),
        BatchPlanDigestV1::makePlan(makeRequest(kOtherRequestID, kOtherPayloadDigest), {item("only")}),
    };

    const LQBatchRename::TestSupport::TemporaryFolder temporary;
    const std::filesystem::path dir = temporary.path();
    // Each plan is encoded to text and stored as a string in the outer array, so the script
    // decodes twice: json.load yields the strings, json.loads yields each plan.
    JSONArray documents;
    for (const BatchPlanV1& plan : plans) documents.emplace_back(encodeCanonicalJSON(plan.toJSON()));
    // Each stream is a temporary that is destroyed at the end of its statement. That flushes and
    // closes the file, which has to happen before the script is started and reads it.
    std::ofstream(dir / "oracle.py") << kPlanDigestOracle;
    std::ofstream(dir / "in.json", std::ios::binary) << encodeCanonicalJSON(JSONValue(documents));
    const std::string command = python + " " + (dir / "oracle.py").string() + " < " + (dir / "in.json").string() +
                                " > " + (dir / "out.json").string();
    const int status = std::system(command.c_str());
    // A missing output file becomes an empty string here, so a script that failed is reported by
    // the status check that follows and not by the parser.
    const std::string output = readFile(dir / "out.json").value_or("");
    ASSERT_EQ(status, 0);

    const JSONValue expected = parseJSON(output);
    // This has to stop the test on a mismatch, because the loop indexes the rows by plan number.
    ASSERT_EQ(expected.asArray().size(), plans.size());
    for (std::size_t i = 0; i < plans.size(); ++i) {
        SCOPED_TRACE(i);
        const BatchPlanV1& plan = plans[i];
        const auto& row = expected.asArray()[i].asArray();
        EXPECT_EQ(BatchPlanDigestV1::material(plan.requestID(), plan.requestDigest(), plan.items(), plan.conflictPolicy()),
                  row[0].asString());
        EXPECT_EQ(plan.planDigest().rawValue(), row[1].asString());
    }
}

// A plan too large to be hashed in one piece is hashed as its whole material would be.
TEST(BatchPlanDigest, ALargePlanHashesAsItsWholeMaterialDoes) {
    // The padding runs from 0 to 299 characters and averages 149.5, which makes 448,500 bytes over
    // 3000 items. The target_name key, its quotes and the rest of the name add 27 bytes per item,
    // another 81,000, so the material passes 524,288 bytes.
    std::vector<BatchPlanItemV1> items;
    for (int n = 0; n < 3000; ++n) {
        items.push_back(item("item-" + std::to_string(n),
                             {{"a", n}, {"target_name", "名称 " + std::string(static_cast<std::size_t>(n % 300), 'x') + ".txt"}}));
    }
    const OperationRequestV1 request = makeRequest();
    const BatchPlanV1 plan = BatchPlanDigestV1::makePlan(request, items);
    const std::string whole = BatchPlanDigestV1::material(plan.requestID(), plan.requestDigest(), plan.items(), plan.conflictPolicy());
    // Guards the test's own premise: with fewer or shorter items the plan could fit in one piece
    // and the comparison below would prove less.
    ASSERT_GT(whole.size(), std::size_t{512} << 10); // several pieces of the hashing
    EXPECT_EQ(plan.planDigest(), DigestV1::sha256(whole));
    // Builds the object by hand and encodes it with the general encoder, so the material is also
    // checked against something other than itself.
    EXPECT_EQ(whole, encodeCanonicalJSON(JSONObject{{"conflict_policy", "no-overwrite"},
                                                    {"items", [&] {
                                                         // The lambda is called on the spot to turn the items
                                                         // into a JSON array, in their given order.
                                                         JSONArray array;
                                                         for (const auto& each : items) array.push_back(each.toJSON());
                                                         return array;
                                                     }()},
                                                    {"request_digest", kPayloadDigest.rawValue()},
                                                    {"request_id", kRequestID.uuidString()},
                                                    {"schema_version", 1}}));
    EXPECT_NO_THROW(BatchPlanDigestV1::verify(plan, request));
}

// An empty item list is written as [] and not left out. The literal also fixes the key order, the
// missing whitespace and the upper-case identifier.
TEST(BatchPlanDigest, EmptyPlanHasAWellDefinedMaterial) {
    EXPECT_EQ(BatchPlanDigestV1::material(kRequestID, kPayloadDigest, {}, ConflictPolicyV1::noOverwrite),
              "{\"conflict_policy\":\"no-overwrite\",\"items\":[],\"request_digest\":\"" + std::string(64, 'a') +
                  "\",\"request_id\":\"8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10\",\"schema_version\":1}");
}

TEST(BatchPlanDigest, MakePlanSealsItemsAsGivenAndVerifies) {
    for (const auto& items : {std::vector<BatchPlanItemV1>{}, sampleItems()}) {
        const OperationRequestV1 request = makeRequest();
        const BatchPlanV1 plan = BatchPlanDigestV1::makePlan(request, items);
        EXPECT_EQ(plan.schemaVersion(), 1);
        EXPECT_EQ(plan.requestID(), kRequestID);
        EXPECT_EQ(plan.requestDigest(), kPayloadDigest);
        EXPECT_EQ(plan.items(), items);
        EXPECT_EQ(plan.conflictPolicy(), ConflictPolicyV1::noOverwrite);
        // compute, given the four parts separately, has to reach the digest that makePlan stored.
        EXPECT_EQ(plan.planDigest(), BatchPlanDigestV1::compute(kRequestID, kPayloadDigest, items, ConflictPolicyV1::noOverwrite));
        EXPECT_NO_THROW(BatchPlanDigestV1::verify(plan, request));
        // A round trip through the plan's JSON keeps it verifiable.
        EXPECT_NO_THROW(BatchPlanDigestV1::verify(BatchPlanV1::fromJSON(parseJSON(encodeCanonicalJSON(plan.toJSON()))), request));
    }
}

// makePlan does not look for repeats, so the digest of this plan is right and the repeated "a" is
// the only thing left for verify to refuse.
TEST(BatchPlanDigest, RepeatedIdentifiersAreSealedButRefusedByVerify) {
    const OperationRequestV1 request = makeRequest();
    const BatchPlanV1 plan = BatchPlanDigestV1::makePlan(request, {item("a"), item("b"), item("a")});
    EXPECT_EQ(faultOf([&] { BatchPlanDigestV1::verify(plan, request); }), "duplicatePlanItemID a");
}

// Every change to what the digest covers is caught, and the error names the digest of the plan
// as it now stands (expected) and the stale stored one (actual).
TEST(BatchPlanDigest, TamperedPlansFailWithTheRecomputedDigest) {
    // tamper receives the items by value and returns the changed copy, so the sealed plan stays
    // intact for the cases that follow.
    struct Case {
        const char* name;
        std::function<std::vector<BatchPlanItemV1>(std::vector<BatchPlanItemV1>)> tamper;
    };
    const std::vector<Case> cases = {
        {"SwapTwoItems", [](auto items) { std::swap(items[0], items[1]); return items; }},
        {"ChangeEligibility",
         [](auto items) {
             // Items are replaced whole. The identifier and fields are carried over, so the
             // eligibility is the only difference.
             items[0] = item("item-1", items[0].additionalFields(), PlanItemEligibilityV1::blocked);
             return items;
         }},
        {"ChangeOneAdditionalField",
         [](auto items) {
             JSONObject fields = items[1].additionalFields();
             // The sample value is 1.5, so only a number changes while the key set stays the same.
             fields["ratio"] = 2.5;
             items[1] = item("item-2", fields, items[1].eligibility());
             return items;
         }},
        {"AddAdditionalFieldNull",
         [](auto items) {
             JSONObject fields = items[0].additionalFields();
             // A field that is present with null is not the same as an absent field, and the
             // digest has to tell them apart.
             fields["extra"] = nullptr;
             items[0] = item("item-1", fields, items[0].eligibility());
             return items;
         }},
        {"DropLastItem", [](auto items) { items.pop_back(); return items; }},
        {"RenameItem", [](auto items) { items[2] = item("é-composed", items[2].additionalFields(), items[2].eligibility()); return items; }},
    };
    const OperationRequestV1 request = makeRequest();
    const BatchPlanV1 sealed = BatchPlanDigestV1::makePlan(request, sampleItems());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto items = c.tamper(sealed.items());
        // Pairs the changed items with the old digest. The constructor accepts the pair as it is;
        // the mismatch shows only in verify.
        const BatchPlanV1 tampered(kRequestID, kPayloadDigest, sealed.planDigest(), items);
        const DigestV1 now = BatchPlanDigestV1::compute(kRequestID, kPayloadDigest, items, ConflictPolicyV1::noOverwrite);
        EXPECT_NE(now, sealed.planDigest());
        EXPECT_EQ(faultOf([&] { BatchPlanDigestV1::verify(tampered, request); }),
                  "planDigestMismatch expected " + now.rawValue() + " actual " + sealed.planDigest().rawValue());
    }
}

// The request passed to verify carries the same new payload digest as the relinked plan. The link
// check therefore passes, and the stale plan digest is what gets reported.
TEST(BatchPlanDigest, RequestDigestIsCovered) {
    const BatchPlanV1 sealed = BatchPlanDigestV1::makePlan(makeRequest(), sampleItems());
    // The same items and plan digest, relinked to a request with another payload digest.
    const BatchPlanV1 relinked(kRequestID, kOtherPayloadDigest, sealed.planDigest(), sealed.items());
    const DigestV1 now =
        BatchPlanDigestV1::compute(kRequestID, kOtherPayloadDigest, sealed.items(), ConflictPolicyV1::noOverwrite);
    EXPECT_EQ(faultOf([&] { BatchPlanDigestV1::verify(relinked, makeRequest(kRequestID, kOtherPayloadDigest)); }),
              "planDigestMismatch expected " + now.rawValue() + " actual " + sealed.planDigest().rawValue());
    // The request identifier is covered too.
    EXPECT_NE(BatchPlanDigestV1::compute(kOtherRequestID, kPayloadDigest, sealed.items(), ConflictPolicyV1::noOverwrite),
              sealed.planDigest());
}

// The first fault in the order link, duplicates, digest is the one reported.
TEST(BatchPlanDigest, VerifyReportsFaultsInOrder) {
    const DigestV1 wrong(std::string(64, 'f'));
    const std::vector<BatchPlanItemV1> repeated = {item("x"), item("x")};
    struct Case {
        const char* name;
        BatchPlanV1 plan;
        std::string expected;
    };
    // The error names the identifier of the request being verified, even where the plan carries a
    // different one.
    const std::string requestMismatch = "requestPlanMismatch 8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10";
    // Each plan has a later fault as well as the expected one, so a changed order of checks would
    // alter the text. In the last case the precomposed spelling comes first and the decomposed one
    // last; the error quotes the decomposed one, which is the repeat and not the first occurrence.
    const std::vector<Case> cases = {
        {"OtherRequestWithDuplicatesAndWrongDigest", BatchPlanV1(kOtherRequestID, kPayloadDigest, wrong, repeated),
         requestMismatch},
        {"OtherPayloadDigest", BatchPlanV1(kRequestID, kOtherPayloadDigest, wrong, repeated), requestMismatch},
        {"DuplicatesBeforeWrongDigest", BatchPlanV1(kRequestID, kPayloadDigest, wrong, repeated), "duplicatePlanItemID x"},
        // Identifiers repeat by canonical equivalence: precomposed and decomposed é are one item.
        {"CanonicallyEquivalentDuplicates",
         BatchPlanV1(kRequestID, kPayloadDigest, wrong, {item("caf\xC3\xA9"), item("y"), item("cafe\xCC\x81")}),
         "duplicatePlanItemID cafe\xCC\x81"},
    };
    const OperationRequestV1 request = makeRequest();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(faultOf([&] { BatchPlanDigestV1::verify(c.plan, request); }), c.expected);
    }
}

TEST(BatchPlanDigest, OtherRequestFieldsAreBoundOnlyThroughThePayloadDigest) {
    const BatchPlanV1 plan = BatchPlanDigestV1::makePlan(makeRequest(), sampleItems());
    // Entrypoint, operation, grants, mode and options all differ from the sealed request, yet
    // verify accepts it because the identifier and payload digest agree. A change to those fields
    // reaches verify only if the payload digest changes with it.
    const OperationRequestV1 differentOptions(kRequestID, OperationEntrypointV1::cli, "other-operation", {},
                                              OperationModeV1::execute, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt, kPayloadDigest);
    EXPECT_NO_THROW(BatchPlanDigestV1::verify(plan, differentOptions));
}
