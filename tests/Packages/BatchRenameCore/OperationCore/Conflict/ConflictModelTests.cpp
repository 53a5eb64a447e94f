/*
 * Checks the value types that go into and come out of conflict resolution: how a decision becomes
 * the extra JSON fields of a batch plan item, how a directory key is written and read, and what
 * counts as equal. Text is compared by canonical equivalence, so the composed and decomposed
 * constants stand for the same name in the equality tests, and hashes have to agree with that. The
 * last test fixes how an error from a volume's key function travels.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictModel.h"

#include "Packages/BatchRenameCore/OperationContracts/BatchPlanV1.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "Packages/Support/ProtocolContractError.h"
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictResolverError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>

using namespace BatchRenameCore;

namespace {

const std::string kComposed = "caf\xC3\xA9.txt";     // café.txt, é precomposed
const std::string kDecomposed = "cafe\xCC\x81.txt";  // café.txt, e + combining acute

template <class E>
void expectRoundTrip() {
    for (E value : allCases<E>()) EXPECT_EQ(fromRawValue<E>(rawValue(value)), value) << rawValue(value);
}

TEST(ConflictEnums, RawValuesRoundTripAndNothingElseMatches) {
    expectRoundTrip<ConflictItemKind>();
    expectRoundTrip<ConflictDecisionKind>();
    expectRoundTrip<ConflictMovePhase>();
    EXPECT_EQ(rawValue(ConflictDecisionKind::noOp), "no-op");
    // The raw value is hyphenated and case-sensitive, so neither the enumerator's spelling nor a
    // capital letter is accepted.
    EXPECT_FALSE(fromRawValue<ConflictDecisionKind>("noOp"));
    EXPECT_FALSE(fromRawValue<ConflictDecisionKind>("Direct"));
    EXPECT_FALSE(fromRawValue<ConflictMovePhase>(""));
}

TEST(ConflictDecisionPlanFields, NoOpCarriesFiveFieldsAndStagedWithSuffixSeven) {
    // The two empty optionals are left out of the JSON instead of being written as null, which
    // leaves five members, sorted by key. The item ID is not among them; batchPlanItem carries it
    // separately.
    const ConflictDecision noOp{"r1", "a.txt", "a.txt", "a.txt", ConflictDecisionKind::noOp, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeCanonicalJSON(JSONValue(noOp.planAdditionalFields())),
              R"({"conflict_decision":"no-op","conflict_policy":"no-overwrite","final_name":"a.txt",)"
              R"("requested_name":"a.txt","source_name":"a.txt"})");

    const ConflictDecision staged{"r2", "x(1).txt", "x.txt", "x(1).txt", ConflictDecisionKind::staged, 1,
                                  ".lqbr-stage-plan-2"};
    const JSONObject fields = staged.planAdditionalFields();
    EXPECT_EQ(fields.size(), 7u);
    ASSERT_TRUE(fields.at("conflict_ordinal").isInteger());
    EXPECT_EQ(fields.at("conflict_ordinal").asInteger(), 1);
    EXPECT_EQ(fields.at("staging_name"), JSONValue(".lqbr-stage-plan-2"));
    EXPECT_EQ(fields.at("conflict_decision"), JSONValue("staged"));
}

TEST(ConflictDecisionPlanFields, BecomesAnEligiblePlanItemOrFailsOnEmptyItemID) {
    const ConflictDecision direct{"r1", "a", "b", "b(2)", ConflictDecisionKind::direct, 2, std::nullopt};
    const BatchPlanItemV1 item = direct.batchPlanItem();
    EXPECT_EQ(item.itemID(), "r1");
    EXPECT_EQ(item.eligibility(), PlanItemEligibilityV1::eligible);
    EXPECT_EQ(item.additionalFields(), direct.planAdditionalFields());
    EXPECT_FALSE(item.additionalFields().contains("staging_name"));

    ConflictDecision unnamed = direct;
    // The other fields stay as they were in the working case, so the empty ID alone must cause the
    // failure.
    unnamed.itemID.clear();
    try {
        (void)unnamed.batchPlanItem();
        FAIL() << "expected invalidValue";
    } catch (const ProtocolContractError& e) {
        EXPECT_EQ(e, ProtocolContractError::invalidValue("item_id"));
    }
}

TEST(ConflictDirectoryKeyJSON, WritesExactlyTwoCamelCaseMembersAndReadsThemBack) {
    const ConflictDirectoryKey key{"vol/1", "dir-9"};
    // The key is built with the volume first, but canonical JSON sorts its members, so parentID
    // comes out ahead of volumeID. The slash is written without an escape.
    EXPECT_EQ(encodeCanonicalJSON(key.toJSON()), R"({"parentID":"dir-9","volumeID":"vol/1"})");
    EXPECT_EQ(ConflictDirectoryKey::fromJSON(key.toJSON()), key);
}

// One case each for an absent member, a number where text is needed, and an array where an object
// is needed.
TEST(ConflictDirectoryKeyJSON, RefusesMissingOrNonStringMembers) {
    EXPECT_THROW(ConflictDirectoryKey::fromJSON(JSONObject{{"volumeID", "v"}}), DecodingError);
    EXPECT_THROW(ConflictDirectoryKey::fromJSON(JSONObject{{"volumeID", "v"}, {"parentID", 7}}), DecodingError);
    EXPECT_THROW(ConflictDirectoryKey::fromJSON(JSONArray{}), DecodingError);
}

TEST(ConflictModelEquality, ComparesTextByCanonicalEquivalenceAndHashesAlike) {
    const ConflictDirectoryKey composed{"v", kComposed};
    const ConflictDirectoryKey decomposed{"v", kDecomposed};
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<ConflictDirectoryKey>{}(composed), std::hash<ConflictDirectoryKey>{}(decomposed));
    // The set shrinks to one element only if hash and equality agree; equal keys with different
    // hashes could both stay in.
    EXPECT_EQ((std::unordered_set<ConflictDirectoryKey>{composed, decomposed}.size()), 1u);
    EXPECT_NE(composed, (ConflictDirectoryKey{kComposed, "v"})); // fields do not swap

    const ConflictDecision a{kComposed, kComposed, "b", "b", ConflictDecisionKind::direct, std::nullopt, std::nullopt};
    ConflictDecision b = a;
    b.itemID = kDecomposed;
    b.sourceName = kDecomposed;
    EXPECT_EQ(a, b);
    // The ordinal takes part in equality, so two decisions with equivalent names still differ once
    // only one of them is numbered.
    b.conflictOrdinal = 1;
    EXPECT_NE(a, b);

    EXPECT_EQ((ConflictMove{"r", ConflictMovePhase::direct, kComposed, "x", false}),
              (ConflictMove{"r", ConflictMovePhase::direct, kDecomposed, "x", false}));
    EXPECT_EQ(ConflictResolverError::normalizationFailed(composed, kComposed),
              ConflictResolverError::normalizationFailed(decomposed, kDecomposed));
    EXPECT_NE(ConflictResolverError::sourceNotPresent("r1"), ConflictResolverError::emptyName("r1"));
}

TEST(ConflictModelEquality, SnapshotsWithTheSameNamesInAnotherOrderDiffer) {
    const ConflictDirectoryKey dir{"v", "d"};
    // Names are compared position by position, so a reordered listing is a different snapshot even
    // though it holds the same entries.
    EXPECT_NE((ConflictDirectorySnapshot{dir, {"a", "b"}}), (ConflictDirectorySnapshot{dir, {"b", "a"}}));
    EXPECT_EQ((ConflictDirectorySnapshot{dir, {kComposed}}), (ConflictDirectorySnapshot{dir, {kDecomposed}}));
}

TEST(ConflictVolumeContextKey, PassesTheFunctionsOwnErrorThrough) {
    // A type unrelated to the module's errors shows that comparisonKey neither replaces nor wraps
    // what the function throws. The translation happens in the resolver, whose tests expect
    // normalizationFailed when a key function throws.
    struct Refused {};
    const ConflictVolumeContext context{{"v", "d"}, [](const std::string& name) -> std::string {
                                            if (name == "bad") throw Refused{};
                                            return "k:" + name;
                                        }};
    EXPECT_EQ(context.comparisonKey("a"), "k:a");
    EXPECT_THROW((void)context.comparisonKey("bad"), Refused);
}

} // namespace
