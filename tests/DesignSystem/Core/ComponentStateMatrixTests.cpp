/*
 * Checks the table of component families and the contract each one has: its parts, the states it
 * must support and its decision references. Contracts are matched by position against
 * kDesignComponentRaw and their states are looked up in DesignStateCatalog, so the three tables
 * have to change together. The coding tests then turn contracts into JSON and back, and feed
 * fromJSON incomplete or misspelt input.
 */
#include "DesignSystem/Core/ComponentStateMatrix.h"
#include "DesignSystem/Core/DesignStateCatalog.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::fromRawValue;
using BatchRenameCore::JSONArray;
using BatchRenameCore::JSONValue;
using BatchRenameCore::rawValue;

TEST(DesignComponentRawValue, EveryFamilyRoundTripsInItsUpperCamelSpelling) {
    // Both sides come from the same table, so this proves only that decoding inverts it; the
    // literals below pin the spelling itself.
    for (const auto& [component, raw] : kDesignComponentRaw) EXPECT_EQ(fromRawValue<DesignComponent>(raw), component);
    EXPECT_EQ(rawValue(DesignComponent::nativeBoundary), "NativeBoundary");
    EXPECT_EQ(fromRawValue<DesignComponent>("appShell"), std::nullopt);
}

TEST(ComponentStateMatrix, HoldsOneContractPerFamilyInOrderWithCatalogueStates) {
    const auto& contracts = ComponentStateMatrix::contracts();
    // Must stop the test on a mismatch, since the loop uses one index for both tables.
    ASSERT_EQ(contracts.size(), kDesignComponentRaw.size());
    const auto& catalogue = DesignStateCatalog::orderedStates();
    for (std::size_t i = 0; i < contracts.size(); ++i) {
        EXPECT_EQ(contracts[i].component, kDesignComponentRaw[i].first);
        EXPECT_FALSE(contracts[i].anatomy.empty());
        EXPECT_EQ(contracts[i].decisionReferences.size(), 2u);
        for (DesignComponentState state : contracts[i].requiredStates) {
            EXPECT_NE(std::find(catalogue.begin(), catalogue.end(), state), catalogue.end());
        }
    }
}

TEST(ComponentStateMatrix, SpellsOutTheFileCollectionContract) {
    // Position 2 depends on the order of the families; the component check below shows when that
    // order has moved.
    const ComponentStateContract& contract = ComponentStateMatrix::contracts()[2];
    using S = DesignComponentState;
    EXPECT_EQ(contract.component, DesignComponent::fileCollection);
    EXPECT_EQ(contract.anatomy,
              (std::vector<std::string>{"toolbar", "table header", "rows", "preview name", "path", "row status"}));
    EXPECT_EQ(contract.requiredStates,
              (std::vector<S>{S::empty, S::preview, S::progress, S::partial, S::error, S::success}));
    EXPECT_EQ(contract.decisionReferences, (std::vector<std::string>{"DS-COMP-001", "DS-CONTENT-001"}));
}

TEST(ComponentStateContractCoding, RoundTripsEveryContractWithRawValues) {
    for (const ComponentStateContract& contract : ComponentStateMatrix::contracts()) {
        EXPECT_EQ(ComponentStateContract::fromJSON(contract.toJSON()), contract);
    }
    const JSONValue appShell = ComponentStateMatrix::contracts().front().toJSON();
    EXPECT_EQ(appShell.asObject().at("component"), JSONValue("AppShell"));
    EXPECT_EQ(appShell.asObject().at("requiredStates"),
              JSONValue(JSONArray{"default", "focus", "permission-limited"}));
}

TEST(ComponentStateContractCoding, RefusesMissingMembersAndUnknownStates) {
    const JSONValue complete = ComponentStateMatrix::contracts().front().toJSON();
    for (const char* key : {"component", "anatomy", "requiredStates", "decisionReferences"}) {
        JSONValue json = complete;
        json.asObject().erase(key);
        EXPECT_THROW(ComponentStateContract::fromJSON(json), DecodingError) << key;
    }
    JSONValue json = complete;
    // The first entry is valid, so the throw has to come from the second: the enumerator's
    // spelling is refused where the raw value is permission-limited, and one bad entry fails the
    // whole contract.
    json.asObject()["requiredStates"] = JSONArray{"default", "permissionLimited"};
    EXPECT_THROW(ComponentStateContract::fromJSON(json), DecodingError);
}

} // namespace
} // namespace LQBatchRename
