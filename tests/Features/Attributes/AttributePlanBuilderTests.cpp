/*
 * Checks how AttributePlanBuilder turns a command into a sealed plan and which commands it turns
 * down. makePlan answers with a plan or throws an AttributePlanningError, which refusal() hands
 * back as a value so that the table can compare it. The other tests look at the order and
 * decisions inside an accepted plan, at what moves its digest, and at how validate answers for a
 * plan altered after sealing.
 */
#include "Features/Attributes/Domain/AttributePlanBuilder.h"
#include "tests/Features/Attributes/AttributeTestValues.h"

#include <gtest/gtest.h>

#include <functional>

namespace LQBatchRename {
namespace {

using namespace AttributeTestValues;
using Case = AttributePlanningError::Case;
using Kind = AttributeTimestampKind;
using Decision = AttributeCapabilityDecision;
using Infrastructure::CapabilityStatus;

// The nanoseconds go in unchecked, so a row can pass -1 or 1'500'000'000 to get a timestamp the
// builder must refuse.
AttributeTimestampMutation mutation(Kind kind, std::int32_t nanoseconds = 0) { return {kind, at(1'600'000'000, nanoseconds)}; }

// ADD_FAILURE lets the test run on, so a value is still needed after an accepted command. No row
// of the table expects digestFailure, so the comparison fails as well.
AttributePlanningError refusal(const AttributePlanCommand& command) {
    try {
        AttributePlanBuilder::makePlan(command);
    } catch (const AttributePlanningError& error) {
        return error;
    }
    ADD_FAILURE() << "the command was accepted";
    return AttributePlanningError(Case::digestFailure);
}

struct RefusalCase {
    const char* name;
    std::function<AttributePlanCommand()> command;
    AttributePlanningError expected;
};

class AttributePlanBuilderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(AttributePlanBuilderRefusal, RefusesWithTheFirstFailingCheck) {
    EXPECT_EQ(refusal(GetParam().command()), GetParam().expected);
}

// Rows that break two rules at once pin the order of the checks. With neither items nor mutations
// the answer is emptySelection, so the items are looked at before the mutations.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributePlanBuilderRefusal,
    ::testing::Values(
        RefusalCase{"NoItemsNoMutations", [] { return command({}, {}); }, {Case::emptySelection}},
        RefusalCase{"NoMutations", [] { return command({planningItem("a")}, {}); }, {Case::emptyMutations}},
        RefusalCase{"ToleranceTooLarge",
                    [] { return command({planningItem("a")}, {mutation(Kind::access)}, 1'000'000'001); },
                    {Case::invalidPrecision}},
        RefusalCase{"NegativeTolerance", [] { return command({planningItem("a")}, {mutation(Kind::access)}, -1); },
                    {Case::invalidPrecision}},
        RefusalCase{"InvalidBeforeDuplicate",
                    [] {
                        // Mutations are checked one after the other, for a repeated kind before
                        // the range. Here the first is out of range and is met before the second
                        // repeats its kind. In the next row the second is both a repeat and out of
                        // range (-1), and is reported as a repeat.
                        return command({planningItem("a")},
                                       {mutation(Kind::modification, 1'500'000'000), mutation(Kind::modification)});
                    },
                    {Case::invalidTimestamp, Kind::modification}},
        RefusalCase{"DuplicateBeforeInvalid",
                    [] { return command({planningItem("a")}, {mutation(Kind::creation), mutation(Kind::creation, -1)}); },
                    {Case::duplicateMutation, Kind::creation}},
        RefusalCase{"EmptyItemID", [] { return command({planningItem("")}, {mutation(Kind::access)}); },
                    {Case::duplicateItemID, std::nullopt, ""}},
        RefusalCase{"RepeatedItemID",
                    [] { return command({planningItem("a"), planningItem("b"), planningItem("a")}, {mutation(Kind::access)}); },
                    {Case::duplicateItemID, std::nullopt, "a"}},
        RefusalCase{"CanonicallyEquivalentItemIDs",
                    [] {
                        // Both spell the same accented letter in UTF-8, once as a single code
                        // point and once as "e" plus a combining accent. Their bytes differ, so
                        // comparing raw strings would let the pair through. The error names the
                        // second item in its own spelling.
                        return command({planningItem("\xC3\xA9"), planningItem("e\xCC\x81")}, {mutation(Kind::access)});
                    },
                    {Case::duplicateItemID, std::nullopt, "e\xCC\x81"}},
        RefusalCase{"NoResourceOrDocumentToken",
                    [] {
                        auto item = planningItem("a");
                        // planningItem() sets no document token, so dropping the resource token
                        // leaves nothing to recognise the file by.
                        item.expectedIdentity.resource.reset();
                        return command({item}, {mutation(Kind::access)});
                    },
                    {Case::identityUnverifiable, std::nullopt, "a"}},
        RefusalCase{"NoVolumeToken",
                    [] {
                        auto item = planningItem("a");
                        // The capabilities still name a volume, so this item also disagrees with
                        // them; the missing identity is reported first.
                        item.expectedIdentity.volume.reset();
                        return command({item}, {mutation(Kind::access)});
                    },
                    {Case::identityUnverifiable, std::nullopt, "a"}},
        RefusalCase{"CapabilitiesWithoutVolume",
                    [] {
                        auto item = planningItem("a");
                        item.volumeCapabilities.volumeIdentity.reset();
                        return command({item}, {mutation(Kind::access)});
                    },
                    {Case::capabilityVolumeMismatch, std::nullopt, "a"}},
        RefusalCase{"CapabilitiesOfAnotherVolume",
                    [] {
                        auto item = planningItem("a");
                        item.volumeCapabilities.volumeIdentity = token("elsewhere");
                        // The valid item in front shows that later items are checked too and that
                        // the error names the one at fault.
                        return command({planningItem("ok"), item}, {mutation(Kind::access)});
                    },
                    {Case::capabilityVolumeMismatch, std::nullopt, "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Both ends of the tolerance range are accepted, 0 and 1'000'000'000; the table holds the values
// just outside, -1 and 1'000'000'001. The document token is enough without the resource token.
TEST(AttributePlanBuilder, AcceptsDocumentTokenAndToleranceBounds) {
    auto item = planningItem("a");
    item.expectedIdentity.resource.reset();
    item.expectedIdentity.document = token("document");
    EXPECT_NO_THROW(AttributePlanBuilder::makePlan(command({item}, {mutation(Kind::access)}, 0)));
    EXPECT_NO_THROW(AttributePlanBuilder::makePlan(command({item}, {mutation(Kind::access)}, 1'000'000'000)));
}

TEST(AttributePlanBuilder, SortsMutationsByKindAndDecidesPerVolume) {
    auto readOnly = planningItem("ro");
    // A read-only volume outweighs the single capabilities: creation is unsupported in volume(),
    // yet it is decided as readOnly.
    readOnly.volumeCapabilities.isReadOnly = true;
    auto unreported = planningItem("unreported");
    // An unreported read-only flag does not block the item; the status of each time still decides.
    unreported.volumeCapabilities.isReadOnly.reset();
    unreported.volumeCapabilities.accessTime = CapabilityStatus::conditional;
    auto unknown = planningItem("unknown");
    unknown.volumeCapabilities.accessTime = CapabilityStatus::unknown;

    // Access is given before creation, and the nanoseconds differ (7 and 3), so a sort that moved
    // kinds without their values would show.
    const AttributePlan plan = AttributePlanBuilder::makePlan(
        command({readOnly, unreported, unknown}, {mutation(Kind::access, 7), mutation(Kind::creation, 3)}));

    ASSERT_EQ(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].itemID, "ro") << "items keep their order";
    const std::vector<AttributeTimestampMutation> sorted{mutation(Kind::creation, 3), mutation(Kind::access, 7)};
    const std::vector<std::vector<AttributeFieldCapability>> decisions{
        {{Kind::creation, Decision::readOnly}, {Kind::access, Decision::readOnly}},
        {{Kind::creation, Decision::unsupported}, {Kind::access, Decision::conditional}},
        {{Kind::creation, Decision::unsupported}, {Kind::access, Decision::unknown}}};
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        EXPECT_EQ(plan.items[i].mutations, sorted);
        EXPECT_EQ(plan.items[i].capabilities, decisions[i]) << plan.items[i].itemID;
        EXPECT_EQ(plan.items[i].expectedVolumeCapabilities, (i == 0 ? readOnly : i == 1 ? unreported : unknown).volumeCapabilities);
    }
    EXPECT_EQ(plan.schemaVersion, 1);
    EXPECT_TRUE(AttributePlanBuilder::validate(plan));
}

TEST(AttributePlanBuilder, DigestIsDeterministicAndCoversEveryField) {
    // Built once and copied from then on: a second call of command() would draw new UUIDs and give
    // another digest with nothing else changed.
    const AttributePlanCommand base = command({planningItem("a"), planningItem("b")}, {mutation(Kind::modification)});
    const AttributePlan plan = AttributePlanBuilder::makePlan(base);
    EXPECT_EQ(AttributePlanBuilder::makePlan(base), plan);

    // Item changes go to items[1], so a digest over the first item alone would not pass. Each
    // change must still leave a command that makePlan accepts, or it would throw before there is a
    // digest to compare.
    const std::vector<std::pair<const char*, std::function<void(AttributePlanCommand&)>>> changes{
        {"request", [](auto& c) { c.requestID = BatchRenameCore::UUID::random(); }},
        {"tolerance", [](auto& c) { c.precision.toleranceNanoseconds += 1; }},
        {"grant", [](auto& c) { c.items[1].grantID = BatchRenameCore::UUID::random(); }},
        {"itemID", [](auto& c) { c.items[1].itemID = "c"; }},
        {"identity", [](auto& c) { c.items[1].expectedIdentity.generation = token("g"); }},
        {"timestamp", [](auto& c) { c.items[1].expectedMetadata.timestamps.access->nanoseconds += 1; }},
        {"nonTarget", [](auto& c) { c.items[1].expectedMetadata.nonTarget.flags = 0x10; }},
        {"volume", [](auto& c) { c.items[1].volumeCapabilities.accessTime = CapabilityStatus::conditional; }},
        {"target", [](auto& c) { c.mutations[0].value.secondsSince1970 += 1; }},
    };
    for (const auto& [name, change] : changes) {
        AttributePlanCommand changed = base;
        change(changed);
        EXPECT_NE(AttributePlanBuilder::makePlan(changed).planDigest, plan.planDigest) << name;
    }
    // The entrypoint is carried for the caller only.
    AttributePlanCommand otherOrigin = base;
    otherOrigin.entrypoint = BatchRenameCore::OperationEntrypointV1::cli;
    EXPECT_EQ(AttributePlanBuilder::makePlan(otherOrigin).planDigest, plan.planDigest);
}

TEST(AttributePlanBuilder, ValidateRefusesAlteredPlans) {
    const AttributePlan plan = AttributePlanBuilder::makePlan(command({planningItem("a")}, {mutation(Kind::access)}));
    // The digest is not recomputed after an alteration. otherDigest keeps the content and swaps
    // the digest, itemChanged does the opposite, and validate has to notice both.
    const std::vector<std::pair<const char*, std::function<void(AttributePlan&)>>> alterations{
        {"schemaVersion", [](auto& p) { p.schemaVersion = 2; }},
        {"tolerance", [](auto& p) { p.precision.toleranceNanoseconds = -1; }},
        {"noItems", [](auto& p) { p.items.clear(); }},
        {"otherDigest", [](auto& p) { p.planDigest = BatchRenameCore::DigestV1::sha256("other"); }},
        {"itemChanged", [](auto& p) { p.items[0].mutations[0].value.nanoseconds = 1; }},
    };
    for (const auto& [name, alter] : alterations) {
        AttributePlan altered = plan;
        alter(altered);
        EXPECT_FALSE(AttributePlanBuilder::validate(altered)) << name;
    }
}

} // namespace
} // namespace LQBatchRename
