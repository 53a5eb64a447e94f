/*
 * Checks the records kept for the product logo and the app icon, and how such a record is written
 * to JSON, read back and hashed. The expected paths and names are spelled out as literals, so an
 * edit to a record has to be matched here. The coding tests take a real record through toJSON, and
 * the refusal test then damages that JSON before handing it to fromJSON.
 */
#include "DesignSystem/Core/BrandAssets.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONValue;

// Length is tested as well as the alphabet because find_first_not_of also gives npos for an empty
// string. Uppercase digits fail.
bool isLowercaseSHA256(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(BrandAssets, RecordTheTwoCatalogueImagesAsMeasuredWithMatchingDigests) {
    for (const BrandAssetProvenance* record : {&BrandAssets::productLogo(), &BrandAssets::appIcon()}) {
        EXPECT_EQ(record->owner, "岚桥软件（用户声明拥有或已获授权）");
        EXPECT_EQ(record->evidenceLevel, DesignEvidenceLevel::measured);
        EXPECT_TRUE(isLowercaseSHA256(record->sourceSHA256)) << record->sourceSHA256;
        EXPECT_EQ(record->catalogSHA256, record->sourceSHA256);
    }
    EXPECT_EQ(BrandAssets::productLogo().sourcePath, "DesignSystem/Views/Resources/assets/ProductLogo.svg");
    EXPECT_EQ(BrandAssets::appIcon().sourcePath, "packaging/icons/hicolor/scalable/apps/lqbatchrename.svg");
    EXPECT_EQ(BrandAssets::productLogo().assetName, "ProductLogo");
    EXPECT_EQ(BrandAssets::appIcon().assetName, "AppIcon");
    // Catches one digest pasted into both records, which the checks inside the loop would accept.
    EXPECT_NE(BrandAssets::productLogo().sourceSHA256, BrandAssets::appIcon().sourceSHA256);
}

TEST(BrandAssetProvenanceCoding, RoundTripsWithTheLevelAsItsRawValue) {
    const JSONValue json = BrandAssets::appIcon().toJSON();
    EXPECT_EQ(json.asObject().size(), 7u);
    EXPECT_EQ(json.asObject().at("evidenceLevel"), JSONValue("measured"));
    EXPECT_EQ(json.asObject().at("catalogSHA256"), JSONValue(BrandAssets::appIcon().catalogSHA256));
    EXPECT_EQ(BrandAssetProvenance::fromJSON(json), BrandAssets::appIcon());
}

TEST(BrandAssetProvenanceCoding, RefusesAMissingMemberOrAnUnknownLevel) {
    const JSONValue complete = BrandAssets::productLogo().toJSON();
    for (const char* key :
         {"assetName", "owner", "sourcePath", "sourceSHA256", "catalogSHA256", "treatment", "evidenceLevel"}) {
        // A fresh copy each round leaves exactly one member missing, so a throw can be put down to
        // key alone.
        JSONValue json = complete;
        json.asObject().erase(key);
        EXPECT_THROW(BrandAssetProvenance::fromJSON(json), DecodingError) << key;
    }
    JSONValue json = complete;
    json.asObject()["evidenceLevel"] = "evidenceBackedInference";
    EXPECT_THROW(BrandAssetProvenance::fromJSON(json), DecodingError);
}

TEST(BrandAssetProvenanceHash, KeepsRecordsThatDifferInOneFieldApart) {
    BrandAssetProvenance other = BrandAssets::productLogo();
    other.evidenceLevel = DesignEvidenceLevel::assumption;
    // Four records go in and three stay: the repeated logo collapses, while other stays apart
    // through its level alone.
    const std::unordered_set<BrandAssetProvenance> set{BrandAssets::productLogo(), BrandAssets::productLogo(),
                                                       BrandAssets::appIcon(), other};
    EXPECT_EQ(set.size(), 3u);
}

} // namespace
} // namespace LQBatchRename
