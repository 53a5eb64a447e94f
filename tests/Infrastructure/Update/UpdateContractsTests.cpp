#include "Infrastructure/Update/UpdateContracts.h"

#include "Packages/Support/JSONErrors.h"

#include <gtest/gtest.h>

#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::DecodingError;
using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;

DecodingError::Case decodingFailure(auto&& decode) {
    try {
        decode();
    } catch (const DecodingError& error) {
        return error.kind;
    }
    ADD_FAILURE() << "decoded";
    return DecodingError::Case::dataCorrupted;
}

TEST(UpdateDistributionChannel, RawValuesAreExactAndAreTheJSONForm) {
    EXPECT_EQ(updateDistributionChannelFromRawValue("directDistributionDMG"), UpdateDistributionChannel::directDistributionDMG);
    EXPECT_EQ(updateDistributionChannelFromRawValue("macAppStore"), UpdateDistributionChannel::macAppStore);
    for (const char* text : {"dmg", "MacAppStore", "macAppStore ", ""}) {
        EXPECT_FALSE(updateDistributionChannelFromRawValue(text).has_value()) << text;
    }
    EXPECT_EQ(encodeUpdateDistributionChannel(UpdateDistributionChannel::macAppStore), JSONValue("macAppStore"));
    EXPECT_EQ(decodeUpdateDistributionChannel(JSONValue("directDistributionDMG")),
              UpdateDistributionChannel::directDistributionDMG);
    EXPECT_EQ(decodingFailure([] { decodeUpdateDistributionChannel(JSONValue("dmg")); }), DecodingError::Case::dataCorrupted);
    EXPECT_EQ(decodingFailure([] { decodeUpdateDistributionChannel(JSONValue(1)); }), DecodingError::Case::typeMismatch);
}

TEST(UpdateVersion, EqualOnlyAsCanonicallyEquivalentTextNeverNormalisedAsAVersion) {
    EXPECT_NE(UpdateVersion("1.0", "100"), UpdateVersion("1.0.0", "100"));
    EXPECT_NE(UpdateVersion("1.0", "100"), UpdateVersion("1.0", "101"));
    EXPECT_NE(UpdateVersion("v1", "1"), UpdateVersion("V1", "1"));
    // Precomposed e-acute against e followed by a combining acute.
    EXPECT_EQ(UpdateVersion("2.0-caf\xC3\xA9", "b\xC3\xA9"), UpdateVersion("2.0-cafe\xCC\x81", "be\xCC\x81"));
    EXPECT_EQ(UpdateVersion("", ""), UpdateVersion());
}

TEST(UpdateVersion, JSONNeedsBothTextsAndIgnoresExtraKeys) {
    const UpdateVersion version("3.1.0", "310");
    EXPECT_EQ(encodeUpdateVersion(version),
              JSONValue(JSONObject{{"displayVersion", JSONValue("3.1.0")}, {"buildNumber", JSONValue("310")}}));
    EXPECT_EQ(decodeUpdateVersion(JSONValue(JSONObject{{"displayVersion", JSONValue("3.1.0")},
                                                       {"buildNumber", JSONValue("310")},
                                                       {"channel", JSONValue("beta")}})),
              version);
    EXPECT_EQ(decodingFailure([] { decodeUpdateVersion(JSONValue(JSONObject{{"displayVersion", JSONValue("1")}})); }),
              DecodingError::Case::keyNotFound);
    EXPECT_EQ(decodingFailure([] {
                  decodeUpdateVersion(JSONValue(JSONObject{{"displayVersion", JSONValue("1")}, {"buildNumber", JSONValue(2)}}));
              }),
              DecodingError::Case::typeMismatch);
}

TEST(UpdateTrustReference, BlankTextsAreRefusedAndAcceptedTextsKeptUntrimmed) {
    struct Case {
        const char* name;
        std::string identifier;
        std::string digest;
    };
    const Case blanks[] = {
        {"three spaces", "   ", "abc"},
        {"tab and line break digest", "origin", "\t\n"},
        {"empty identifier", "", "abc"},
        {"empty digest", "origin", ""},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", "abc"},
        {"line separator and carriage return", "origin", "\xE2\x80\xA8\r"},
    };
    for (const Case& c : blanks) {
        try {
            (void)UpdateTrustReference::make(c.identifier, c.digest);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UpdateConfigurationError& error) {
            EXPECT_EQ(error.kind, UpdateConfigurationError::Case::missingTrustReference) << c.name;
        }
    }
    const UpdateTrustReference trust = UpdateTrustReference::make(" origin ", "\tsha256:ab\n");
    EXPECT_EQ(trust.identifier, " origin ");
    EXPECT_EQ(trust.expectedKeyDigest, "\tsha256:ab\n");
    // A zero-width space is no white space: the text is not blank.
    EXPECT_NO_THROW((void)UpdateTrustReference::make("\xE2\x80\x8B", "x"));
}

TEST(UpdateTrustReference, DecodingDoesNotValidate) {
    const UpdateTrustReference decoded = decodeUpdateTrustReference(
        JSONValue(JSONObject{{"identifier", JSONValue("")}, {"expectedKeyDigest", JSONValue("")}}));
    EXPECT_EQ(decoded, (UpdateTrustReference{"", ""}));
    const UpdateTrustReference trust{"origin", "digest"};
    EXPECT_EQ(decodeUpdateTrustReference(encodeUpdateTrustReference(trust)), trust);
    EXPECT_EQ(decodingFailure([] { decodeUpdateTrustReference(JSONValue(JSONObject{{"identifier", JSONValue("o")}})); }),
              DecodingError::Case::keyNotFound);
}

TEST(UpdateCheckResult, CasesAndPayloadsTakePartInEquality) {
    using R = UpdateCheckResult;
    EXPECT_NE(R::failed(UpdateFailure::offline()), R::failed(UpdateFailure::unavailable()));
    EXPECT_EQ(R::failed(UpdateFailure::offline()), R::failed(UpdateFailure::offline()));
    EXPECT_NE(R::upToDate(), R::externalRouteAvailable());
    EXPECT_NE(R::available(UpdateVersion("2.0", "200")), R::available(UpdateVersion("2.0", "201")));
    EXPECT_EQ(R::available(UpdateVersion("2.0", "200")).version()->displayVersion, "2.0");
    EXPECT_EQ(R::upToDate().version(), nullptr);
    EXPECT_EQ(R::upToDate().failure(), nullptr);
}

} // namespace
} // namespace LQBatchRename
