/*
 * Checks how a batch plan and its items are built, compared, written as JSON, read back and
 * matched to a request. samplePlan gives the valid plan that many tests start from; validDocument
 * encodes it and parses it back into members that the strict reading rows then damage. faultOf
 * turns the outcome of a call into text, "none" when nothing was thrown, so the tables can compare
 * plain strings. Expected JSON is spelled out as bytes, because key order and number form are part
 * of what is checked.
 */
#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"

#include "Packages/Support/JSONErrors.h"
#include "Packages/BatchRenameCore/OperationContracts/OperationRequestV1.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/Support/ProtocolJSONCodecV1.h"
#include "support/ProtocolContractFaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <string>

using namespace BatchRenameCore;

namespace {

// The two digests use different letters so that a mix-up between them shows. Both have 64
// characters; a row further down shows that 63 are refused.
const std::string kRequestDigest(64, 'a');
const std::string kPlanDigest(64, 'c');
const std::string kRequestText = "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10";
const std::string kOtherRequestText = "11111111-2222-4333-8444-555555555555";

// The parse result is dereferenced unchecked, so pass only well-formed identifiers.
UUID uuid(const std::string& text) { return *UUID::parse(text); }

// Additional fields that sort before, between and after the two reserved members.
BatchPlanItemV1 renameItem() {
    // The values cover a number, a null, a text with a slash and a text outside ASCII. The
    // expected plan text below therefore also fixes that the slash and the Chinese characters are
    // written unescaped.
    return BatchPlanItemV1("item-1", PlanItemEligibilityV1::eligible,
                           {{"depth", 3}, {"parent_id", nullptr}, {"source_name", "a/b.txt"}, {"target_name", "照片 1.txt"}});
}

BatchPlanV1 samplePlan() {
    return BatchPlanV1(uuid(kRequestText), DigestV1(kRequestDigest), DigestV1(kPlanDigest),
                       {renameItem(), BatchPlanItemV1("item-2", PlanItemEligibilityV1::capabilityLimited)},
                       ConflictPolicyV1::noOverwrite);
}

OperationRequestV1 request(const std::string& requestID, const std::string& digest) {
    // Only the identifier and the digest vary, as those are what the matching test changes; the
    // other arguments are fixed filler.
    return OperationRequestV1(uuid(requestID), OperationEntrypointV1::gui, "rename", {}, OperationModeV1::preview,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, DigestV1(digest));
}

// A readable name for whatever a call threw, so that table rows state the expected fault as text.
std::string faultOf(const std::function<void()>& call) {
    return LQBatchRename::TestSupport::faultOf(call, LQBatchRename::TestSupport::describeContractError,
                                               LQBatchRename::TestSupport::describeDecodingError);
}

// Returns a new document on each call, so a row can damage its own without affecting the next. It
// goes through the encoder, so a fault there also shows up in the reading tests.
JSONObject validDocument() { return parseJSON(ProtocolJSONCodecV1::encode(samplePlan())).asObject(); }

// Gives a reference into the document, so edits change it in place. The document must still hold a
// non-empty items array.
JSONObject& firstItem(JSONObject& document) { return document["items"].asArray()[0].asObject(); }

} // namespace

// MARK: - Items

struct ItemConstructionCase {
    // Becomes part of the GoogleTest test name, so it must be unique in its table and made of
    // letters and digits.
    const char* name;
    std::string itemID;
    JSONObject additionalFields;
    // The exact text from faultOf: the kind of fault and the field it names, or "none" when
    // construction succeeds.
    std::string expected;
};

class PlanItemConstruction : public ::testing::TestWithParam<ItemConstructionCase> {};

TEST_P(PlanItemConstruction, ChecksIdentifierThenReservedNames) {
    const ItemConstructionCase& c = GetParam();
    EXPECT_EQ(faultOf([&] { (void)BatchPlanItemV1(c.itemID, PlanItemEligibilityV1::eligible, c.additionalFields); }),
              c.expected);
}

// Reserved names are matched exactly: "Item_ID" differs in case and "eligibility " has a trailing
// space, so both pass as additional fields. The last row breaks both rules at once and expects
// item_id, which fixes the order of the two checks.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanItemConstruction,
    ::testing::Values(
        ItemConstructionCase{"Valid", "a", {{"source_name", "x"}}, "none"},
        ItemConstructionCase{"ReservedNamesAreExactText", "a", {{"Item_ID", 1}, {"eligibility ", 2}}, "none"},
        ItemConstructionCase{"EmptyIdentifier", "", {}, "invalidValue item_id"},
        ItemConstructionCase{"AdditionalItemID", "a", {{"item_id", "b"}}, "invalidValue additional_fields"},
        ItemConstructionCase{"AdditionalEligibility", "a", {{"eligibility", "eligible"}},
                             "invalidValue additional_fields"},
        ItemConstructionCase{"IdentifierCheckedFirst", "", {{"eligibility", nullptr}}, "invalidValue item_id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanItemJSON, ExtraMembersStandBesideTheReservedOnes) {
    const JSONValue json = parseJSON(R"({"eligibility":"warning","item_id":"x","note":null,"size":7})");
    const BatchPlanItemV1 item = BatchPlanItemV1::fromJSON(json);
    EXPECT_EQ(item.itemID(), "x");
    EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::warning);
    // A null member stays as a field holding null; dropping it would change the bytes compared
    // below.
    EXPECT_EQ(item.additionalFields(), (JSONObject{{"note", JSONValue::null()}, {"size", 7}}));
    EXPECT_EQ(ProtocolJSONCodecV1::encode(item), R"({"eligibility":"warning","item_id":"x","note":null,"size":7})");
}

TEST(PlanItemJSON, EveryEligibilityIsWrittenAsItsRawValue) {
    // Listed in the order in which allCases yields the values. A new eligibility needs its text
    // here at the same position, since the loop indexes this array without a bound check.
    const char* expected[] = {"eligible", "warning", "blocked", "capability-limited"};
    std::size_t index = 0;
    for (PlanItemEligibilityV1 eligibility : allCases<PlanItemEligibilityV1>()) {
        const BatchPlanItemV1 item("a", eligibility);
        EXPECT_EQ(item.toJSON().asObject().at("eligibility"), JSONValue(expected[index++]));
        EXPECT_EQ(BatchPlanItemV1::fromJSON(item.toJSON()), item);
    }
    // The loop checks only the values it visits, so without this count a shorter enumeration would
    // pass unnoticed.
    EXPECT_EQ(index, 4u);
}

TEST(PlanItemEquality, ComparesIdentifiersByCanonicalEquivalence) {
    // The first spelling has a single accented character, the second a plain e followed by a
    // combining accent. The bytes differ, yet the identifiers count as equal.
    EXPECT_EQ(BatchPlanItemV1("caf\u00E9", PlanItemEligibilityV1::eligible),
              BatchPlanItemV1("cafe\u0301", PlanItemEligibilityV1::eligible));
    // The integer 1 and the floating-point 1.0 are different field values, although they are
    // numerically equal.
    EXPECT_NE(BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", 1}}),
              BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", 1.0}}));
}

// An item holds its text fields packed apart from the fields of other kinds: whatever the mix,
// what it gives back, what it reads one field at a time and the canonical text it writes for the
// digest are those of the fields it was given.
struct PackedFieldsCase {
    const char* name;
    JSONObject fields;
};

// GoogleTest finds this overload through the argument's type and prints the case name on failure,
// instead of dumping the bytes of the struct.
void PrintTo(const PackedFieldsCase& fieldsCase, std::ostream* out) { *out << fieldsCase.name; }

class PlanItemPackedFields : public ::testing::TestWithParam<PackedFieldsCase> {};

TEST_P(PlanItemPackedFields, ReadAndWriteAsTheFieldsGiven) {
    const JSONObject& fields = GetParam().fields;
    const BatchPlanItemV1 item("item-1", PlanItemEligibilityV1::warning, fields);
    EXPECT_EQ(item.additionalFields(), fields);
    for (const auto& [name, value] : fields) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(item.hasField(name));
        if (const std::string* text = value.ifString()) {
            EXPECT_EQ(item.stringField(name), std::optional<std::string_view>(*text));
        } else {
            // hasField was true for this name just above, so an empty result here means "present
            // but not text". A caller needs hasField to tell that from an absent field.
            EXPECT_EQ(item.stringField(name), std::nullopt);
        }
    }
    // Near misses for a name lookup: the empty name, one that sorts early, "source" as a prefix of
    // source_name, "target_name_" as target_name plus one character, and one that sorts last.
    for (const char* absent : {"", "a", "source", "target_name_", "zz"}) {
        // One row really has a field called "source", so that name is skipped there.
        if (fields.contains(absent)) continue;
        EXPECT_FALSE(item.hasField(absent)) << absent;
        EXPECT_EQ(item.stringField(absent), std::nullopt) << absent;
    }
    std::string written;
    // The caller supplies the reserved members and the item has to merge them with its own fields
    // in name order. In the mixed row that gives a_flag, depth, eligibility, item_id, parent_id
    // and so on, although item_id is passed first here.
    item.appendCanonicalFields(written, {{"item_id", "item-1"}, {"eligibility", "warning"}});
    EXPECT_EQ(written, ProtocolJSONCodecV1::encode(item));
    EXPECT_EQ(BatchPlanItemV1::fromJSON(item.toJSON()), item);
}

// The rows put text fields before, between and after the reserved names, and other kinds between
// texts. They include an empty text, one with quotes and a line break to escape, and one of 300
// characters, more than a one-byte length could express.
INSTANTIATE_TEST_SUITE_P(
    Mixes, PlanItemPackedFields,
    ::testing::Values(
        PackedFieldsCase{"None", {}},
        PackedFieldsCase{"TextsAroundTheReservedNames",
                         {{"conflict", "none"}, {"final_target_reference", "final:0f"}, {"source", ""},
                          {"target_name", "照片 \"1\"\n.txt"}, {"volume_id", std::string(300, 'v')}}},
        PackedFieldsCase{"OtherKindsBetweenTexts",
                         {{"a_flag", true}, {"depth", 3}, {"parent_id", nullptr}, {"ratio", 0.5},
                          {"source_name", "a/b.txt"}, {"tags", JSONArray{"x", 1}}, {"target_name", "b.txt"},
                          {"zone", JSONObject{{"k", "v"}}}}},
        PackedFieldsCase{"OnlyOtherKinds", {{"n", 1}, {"m", 1.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanItemEquality, TellsATextFieldFromTheSameValueOfAnotherKind) {
    EXPECT_NE(BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", "1"}}),
              BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", 1}}));
    // Field names and boundaries count as well: two fields holding "1" and "2" differ from a
    // single field holding "12".
    EXPECT_NE(BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", "1"}, {"m", "2"}}),
              BatchPlanItemV1("a", PlanItemEligibilityV1::eligible, {{"n", "12"}}));
}

// MARK: - Plans

TEST(PlanJSON, WritesAllSixMembersInCanonicalOrder) {
    // Additional fields stand directly in the item's object, not under a key of their own, so
    // depth comes before eligibility and item_id, and parent_id after them. The second item has no
    // additional fields and writes just its two reserved members.
    const std::string expected =
        R"({"conflict_policy":"no-overwrite","items":[)"
        R"({"depth":3,"eligibility":"eligible","item_id":"item-1","parent_id":null,)"
        R"("source_name":"a/b.txt","target_name":"照片 1.txt"},)"
        R"({"eligibility":"capability-limited","item_id":"item-2"}],"plan_digest":")" +
        kPlanDigest + R"(","request_digest":")" + kRequestDigest + R"(","request_id":")" + kRequestText +
        R"(","schema_version":1})";
    EXPECT_EQ(ProtocolJSONCodecV1::encode(samplePlan()), expected);
}

TEST(PlanJSON, RoundTripsToIdenticalBytes) {
    const BatchPlanV1 empty(uuid(kRequestText), DigestV1(kRequestDigest), DigestV1(kPlanDigest), {});
    // The same item twice, hence the same item_id twice: neither building nor decoding a plan
    // refuses or merges duplicates. The empty plan above is valid too.
    const BatchPlanV1 repeated(uuid(kRequestText), DigestV1(kRequestDigest), DigestV1(kPlanDigest),
                               {renameItem(), renameItem()});
    for (const BatchPlanV1& plan : {samplePlan(), empty, repeated}) {
        const std::string bytes = ProtocolJSONCodecV1::encode(plan);
        const auto decoded = ProtocolJSONCodecV1::decode<BatchPlanV1>(bytes);
        EXPECT_EQ(decoded, plan);
        EXPECT_EQ(decoded.schemaVersion(), 1);
        EXPECT_EQ(ProtocolJSONCodecV1::encode(decoded), bytes);
        EXPECT_EQ(BatchPlanV1::fromJSON(parseJSON(bytes)), plan); // the copying overload agrees
    }
}

// A plan is handed on between the planner, the runtime and the workbench: every copy reads the one
// list of items, a plan moved from still reads it, and equality looks at the items, not at where
// they are held.
TEST(PlanCopies, ShareTheItemsAndCompareThemByValue) {
    const BatchPlanV1 plan = samplePlan();
    BatchPlanV1 copy = plan;
    // Compares addresses, not contents: a copy that duplicated the items would fail here even
    // though it compares equal.
    EXPECT_EQ(copy.items().data(), plan.items().data());
    const BatchPlanV1 moved = std::move(copy);
    EXPECT_EQ(moved.items().data(), plan.items().data());
    EXPECT_EQ(copy.items().size(), 2u); // NOLINT(bugprone-use-after-move): what a moved-from plan reads
    EXPECT_EQ(copy, plan);              // NOLINT(bugprone-use-after-move)

    // This plan is built separately, so equality has to come from its values and not from a shared
    // list.
    EXPECT_EQ(samplePlan(), plan);
    // The request and both digests agree but there is one item instead of two, so matching digests
    // alone do not make plans equal.
    const BatchPlanV1 otherItems(uuid(kRequestText), DigestV1(kRequestDigest), DigestV1(kPlanDigest), {renameItem()});
    EXPECT_NE(otherItems, plan);
}

TEST(PlanJSON, LowerCaseRequestIDReadsEqual) {
    JSONObject document = validDocument();
    // The encoder writes the identifier in upper case; reading takes either case and compares the
    // value, not the spelling.
    document["request_id"] = uuid(kRequestText).lowercaseString();
    EXPECT_EQ(BatchPlanV1::fromJSON(JSONValue(document)), samplePlan());
}

struct PlanReadCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; each row
    // works only on the document it is handed.
    void (*mutate)(JSONObject&);
    std::string expected;
};

class PlanStrictReading : public ::testing::TestWithParam<PlanReadCase> {};

TEST_P(PlanStrictReading, ReportsTheFirstFault) {
    JSONObject document = validDocument();
    GetParam().mutate(document);
    const JSONValue json(document);
    EXPECT_EQ(faultOf([&] { BatchPlanV1::fromJSON(json); }), GetParam().expected);
    // Reads again from a temporary copy, where the call above read from a const value. A reader
    // that may take its input apart must report the same first fault as one that may not.
    EXPECT_EQ(faultOf([&] { BatchPlanV1::fromJSON(JSONValue(json)); }), GetParam().expected);
}

// Rows with several faults fix the order of checks: unknown top-level names, then the schema
// version, then the members, with plan_digest and items ahead of conflict_policy. Paths count from
// zero, so the array appended after the two sample items is reported at items[2]. Unknown names
// are refused only at the top level; inside an item they become additional fields.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanStrictReading,
    ::testing::Values(
        PlanReadCase{"Valid", [](JSONObject&) {}, "none"},
        PlanReadCase{"ExtraItemMemberIsAnAdditionalField", [](JSONObject& d) { firstItem(d)["extra"] = JSONArray{}; },
                     "none"},
        PlanReadCase{"UnknownMembersSortedBeforeEveryOtherFault",
                     [](JSONObject& d) {
                         // Added before "mode" but reported after it, because the unknown names
                         // are listed in sorted order.
                         d["zz"] = 1;
                         d["mode"] = 1;
                         d["schema_version"] = 2;
                         d.erase("conflict_policy");
                     },
                     "unknownFields mode zz"},
        PlanReadCase{"SchemaVersionBeforeMissingMembers",
                     [](JSONObject& d) {
                         // The missing request_id goes unreported: a document of another version
                         // is refused before its members are required.
                         d["schema_version"] = 2;
                         d.erase("request_id");
                     },
                     "unsupportedSchemaVersion 2"},
        PlanReadCase{"SchemaVersionNull", [](JSONObject& d) { d["schema_version"] = nullptr; },
                     "reader valueNotFound at schema_version"},
        PlanReadCase{"RequestIDMalformed", [](JSONObject& d) { d["request_id"] = "{8F14E45F}"; },
                     "reader dataCorrupted at request_id"},
        PlanReadCase{"RequestDigestMalformed", [](JSONObject& d) { d["request_digest"] = "xyz"; },
                     "invalidDigest xyz"},
        PlanReadCase{"RequestDigestAsNumber", [](JSONObject& d) { d["request_digest"] = 1; },
                     "reader typeMismatch at request_digest"},
        PlanReadCase{"PlanDigestBeforeConflictPolicy",
                     [](JSONObject& d) {
                         // One character short of a digest. The fault repeats the refused text,
                         // and the bad conflict policy set next is not reached.
                         d["plan_digest"] = std::string(63, 'c');
                         d["conflict_policy"] = "overwrite";
                     },
                     "invalidDigest " + std::string(63, 'c')},
        PlanReadCase{"ItemsMissing", [](JSONObject& d) { d.erase("items"); }, "reader keyNotFound at items"},
        PlanReadCase{"ItemsAsObject", [](JSONObject& d) { d["items"] = JSONObject{}; },
                     "reader typeMismatch at items"},
        PlanReadCase{"ItemAsArray", [](JSONObject& d) { d["items"].asArray().push_back(JSONArray{}); },
                     "reader typeMismatch at items[2]"},
        PlanReadCase{"ItemIDMissing", [](JSONObject& d) { firstItem(d).erase("item_id"); },
                     "reader keyNotFound at items[0].item_id"},
        PlanReadCase{"ItemIDNotText", [](JSONObject& d) { firstItem(d)["item_id"] = 1; },
                     "reader typeMismatch at items[0].item_id"},
        PlanReadCase{"ItemIDEmpty", [](JSONObject& d) { firstItem(d)["item_id"] = ""; }, "invalidValue item_id"},
        PlanReadCase{"EligibilityNull", [](JSONObject& d) { firstItem(d)["eligibility"] = nullptr; },
                     "reader valueNotFound at items[0].eligibility"},
        PlanReadCase{"EligibilityWithUnderscore",
                     [](JSONObject& d) { firstItem(d)["eligibility"] = "capability_limited"; },
                     "reader dataCorrupted at items[0].eligibility"},
        PlanReadCase{"ItemBeforeConflictPolicy",
                     [](JSONObject& d) {
                         // Raw values are case-sensitive, so the capital letter alone makes this
                         // unreadable.
                         firstItem(d)["eligibility"] = "Eligible";
                         d.erase("conflict_policy");
                     },
                     "reader dataCorrupted at items[0].eligibility"},
        PlanReadCase{"ConflictPolicyMissing", [](JSONObject& d) { d.erase("conflict_policy"); },
                     "reader keyNotFound at conflict_policy"},
        PlanReadCase{"ConflictPolicyOther", [](JSONObject& d) { d["conflict_policy"] = "overwrite"; },
                     "reader dataCorrupted at conflict_policy"},
        PlanReadCase{"ConflictPolicyOtherCase", [](JSONObject& d) { d["conflict_policy"] = "No-Overwrite"; },
                     "reader dataCorrupted at conflict_policy"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlanStrictReading, RefusesADocumentThatIsNotAnObject) {
    // The fault lies at the root, whose path is empty, so the expected text ends right after "at "
    // and its trailing space matters.
    EXPECT_EQ(faultOf([] { ProtocolJSONCodecV1::decode<BatchPlanV1>(R"(["items"])"); }), "reader typeMismatch at ");
}

TEST(PlanMatches, NeedsBothTheRequestIDAndThePayloadDigest) {
    const BatchPlanV1 plan = samplePlan();
    EXPECT_TRUE(plan.matches(request(kRequestText, kRequestDigest)));
    // The plan's own digest is well formed but is not the request's, so this fails if matches
    // compares the wrong one of the two.
    EXPECT_FALSE(plan.matches(request(kRequestText, kPlanDigest)));
    EXPECT_FALSE(plan.matches(request(kOtherRequestText, kRequestDigest)));
}
