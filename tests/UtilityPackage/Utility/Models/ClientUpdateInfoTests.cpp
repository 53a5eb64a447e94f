// The update-set answer: its lenient decoding (alternative keys, numbers for text, wrong types)
// and the values derived from it for a direct installation.

#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/JSONErrors.h"
#include "UtilityPackage/Utility/Models/ClientUpdateInfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using BatchRenameCore::parseJSON;

ClientUpdateInfo clientUpdateInfoDecode(const std::string& body) { return ClientUpdateInfo::fromJSON(parseJSON(body)); }

TEST(ClientUpdateInfoDecoding, ReadsEveryMemberUnderItsExactKey) {
    const ClientUpdateInfo info = clientUpdateInfoDecode(R"({
        "ProName":"Batch","ProUrlDowndLoad":"https://dl.example.com/b.pkg","ProInstallType":"2",
        "ProAppRun":"run","ProConfigFile":"cfg","ProOLVer":"1.2.0","ProOLVerDot":"1.2","ProUpdateMemo":"notes",
        "ProInstallMD5":"abc","isHighest":"0","forceUpdate":"1","BriscoEdSignature":"sig",
        "BriscoInstallationType":"package","BriscoFileSize":2048,"BriscoMinimumSystemVersion":"12",
        "proname":"other case","ProUrlDownLoad":"https://other","extra":[1]})");
    const ClientUpdateInfo expected{"Batch", "https://dl.example.com/b.pkg", "2", "run", "cfg", "1.2.0", "1.2",
                                    "notes", "abc", "0", "1", "sig", "package", 2048, "12"};
    EXPECT_EQ(info, expected);
    EXPECT_EQ(clientUpdateInfoDecode("{}"), ClientUpdateInfo{});
}

TEST(ClientUpdateInfoDecoding, FailsOnlyWhenTheAnswerIsNotAnObject) {
    for (const char* body : {"null", "[]", R"("x")", "5", "true"})
        EXPECT_THROW(clientUpdateInfoDecode(body), BatchRenameCore::DecodingError) << body;
}

TEST(ClientUpdateInfoDecoding, ReadsTextMembersFromNumbersAndBooleans) {
    struct Case {
        const char* value;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"true", "1"},       {"false", "0"},      {"1", "1"},          {R"("true")", "true"},
        {"1020", "1020"},    {"3.5", "3.5"},      {"1e3", "1000"},     {R"("")", ""},
        {"null", std::nullopt}, {"[1]", std::nullopt}, {R"({"a":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        const ClientUpdateInfo info = clientUpdateInfoDecode(std::string(R"({"isHighest":)") + c.value + R"(,"ProOLVer":)" + c.value + "}");
        EXPECT_EQ(info.isHighest, c.expected) << c.value;
        EXPECT_EQ(info.onlineVersion, c.expected) << c.value;
    }
}

TEST(ClientUpdateInfoDecoding, TriesTheAlternativeKeysOfTheInstallationFactsInOrder) {
    struct Case {
        const char* members; // written with the key family "X": Brisco<X>, <x>, brisco<X>
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"("Brisco%":"a","%%":"b","brisco%":"c")", "a"},
        {R"("Brisco%":"","%%":"b")", "b"},
        {R"("Brisco%":"","%%":"","brisco%":"c")", "c"},
        {R"("Brisco%":{},"%%":7)", "7"},
        {R"("Brisco%":null,"%%":[],"brisco%":true)", "1"},
        {R"("Brisco%":"  ")", "  "}, // white space is text here; blankness is judged where it is used
        {R"("Brisco%":"","%%":"","brisco%":"")", std::nullopt},
        {R"("brisco%x":"c")", std::nullopt},
    };
    const struct Family {
        const char* upper;
        const char* lower;
        std::optional<std::string> ClientUpdateInfo::*member;
    } families[] = {
        {"EdSignature", "edSignature", &ClientUpdateInfo::briscoEdSignature},
        {"InstallationType", "installationType", &ClientUpdateInfo::briscoInstallationType},
        {"MinimumSystemVersion", "minimumSystemVersion", &ClientUpdateInfo::briscoMinimumSystemVersion},
    };
    for (const auto& family : families) {
        for (const auto& c : cases) {
            std::string members = c.members;
            for (std::size_t at; (at = members.find("%%")) != std::string::npos;) members.replace(at, 2, family.lower);
            for (std::size_t at; (at = members.find('%')) != std::string::npos;) members.replace(at, 1, family.upper);
            EXPECT_EQ(clientUpdateInfoDecode("{" + members + "}").*family.member, c.expected) << members;
        }
    }
}

TEST(ClientUpdateInfoDecoding, TakesTheFirstPositiveFileSizeOfItsThreeKeys) {
    struct Case {
        const char* body;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {R"({"BriscoFileSize":1048576})", 1048576},
        {R"({"fileSize":"1048576"})", 1048576},
        {R"({"briscoFileSize":"+42"})", 42},
        {R"({"BriscoFileSize":12.9})", 12},
        {R"({"BriscoFileSize":3,"fileSize":4})", 3},
        // Each of these gives nothing under the first key, so the next one is read.
        {R"({"BriscoFileSize":"1048576 ","fileSize":5})", 5},
        {R"({"BriscoFileSize":0,"fileSize":"-1","briscoFileSize":6})", 6},
        {R"({"BriscoFileSize":{},"fileSize":[],"briscoFileSize":"7"})", 7},
        {R"({"BriscoFileSize":true,"fileSize":"","briscoFileSize":8})", 8},
        {R"({"BriscoFileSize":"12.5","fileSize":"12px","briscoFileSize":" 9"})", std::nullopt},
        {R"({"BriscoFileSize":0,"fileSize":-1,"briscoFileSize":{}})", std::nullopt},
        // Outside the signed 64-bit range: no size, and no failure.
        {R"({"BriscoFileSize":1e300,"fileSize":"99999999999999999999","briscoFileSize":18446744073709551616})",
         std::nullopt},
        {R"({"filesize":10})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(clientUpdateInfoDecode(c.body).briscoFileSize, c.expected) << c.body;
}

TEST(ClientUpdateInfoDerivedValues, DisplayVersionPrefersTheShownVersionUntrimmed) {
    ClientUpdateInfo info;
    EXPECT_EQ(info.displayVersion(), "");
    info.onlineVersion = "1.2.0";
    EXPECT_EQ(info.displayVersion(), "1.2.0");
    info.onlineVersionDisplay = "";
    EXPECT_EQ(info.displayVersion(), "1.2.0");
    info.onlineVersionDisplay = " ";
    EXPECT_EQ(info.displayVersion(), " ");
    info.onlineVersionDisplay = "1.2";
    EXPECT_EQ(info.displayVersion(), "1.2");
}

TEST(ClientUpdateInfoDerivedValues, DownloadURLNeedsANonBlankTextWithAScheme) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"dl.example.com/b.pkg", std::nullopt},
        {"/b.pkg", std::nullopt},
        {" https://dl.example.com/b.pkg", std::nullopt}, // parsed untrimmed
        {"https://dl.example.com/b.pkg", "https://dl.example.com/b.pkg"},
        {"http://127.0.0.1:8080/b.zip?x=1", "http://127.0.0.1:8080/b.zip?x=1"},
    };
    for (const auto& c : cases) {
        ClientUpdateInfo info;
        info.downloadURLString = c.text;
        const auto url = info.downloadURL();
        EXPECT_EQ(url ? std::optional<std::string>(url->text()) : std::nullopt, c.expected) << c.text.value_or("(nil)");
    }
}

TEST(ClientUpdateInfoDerivedValues, ResolvesTheInstallationTypeFromTheExplicitWordOrTheURL) {
    struct Case {
        std::optional<std::string> explicitType;
        std::optional<std::string> url;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, "https://x.example/App.PKG", "package"},
        {std::nullopt, "https://x.example/a.dmg", "application"},
        {std::nullopt, "https://x.example/a.zip", "application"},
        {std::nullopt, "https://x.example/download", "application"},
        {std::nullopt, "https://x.example/a.pkg?format=zip", "package"},
        {std::nullopt, "https://x.example/pkg", "application"},
        {" Package \n", std::nullopt, "package"},
        {"PKG", "https://x.example/a.zip", "package"},
        {"Dmg", std::nullopt, "application"},
        {"APP", std::nullopt, "application"},
        {"msi", "https://x.example/a.pkg", "msi"},
        {" MSI ", std::nullopt, "MSI"},
        {"  ", "https://x.example/a.pkg", "package"},
        {"  ", std::nullopt, std::nullopt},
        {std::nullopt, "not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        ClientUpdateInfo info;
        info.briscoInstallationType = c.explicitType;
        info.downloadURLString = c.url;
        EXPECT_EQ(info.resolvedInstallationType(), c.expected)
            << c.explicitType.value_or("(nil)") << " | " << c.url.value_or("(nil)");
    }
}

ClientUpdateInfo completeDirectAnswer() {
    ClientUpdateInfo info;
    info.downloadURLString = "https://dl.example.com/b.zip";
    info.briscoEdSignature = "c2ln";
    info.briscoFileSize = 10;
    return info;
}

TEST(ClientUpdateInfoDerivedValues, NamesTheMissingDirectInstallationFactsInOrder) {
    using Names = std::vector<std::string>;
    EXPECT_EQ(ClientUpdateInfo{}.missingDirectUpdateMetadataFields(),
              (Names{"downloadURL", "edSignature", "installationType", "fileSize"}));
    EXPECT_FALSE(ClientUpdateInfo{}.hasUsableDirectUpdateMetadata());

    EXPECT_EQ(completeDirectAnswer().missingDirectUpdateMetadataFields(), Names{});
    EXPECT_TRUE(completeDirectAnswer().hasUsableDirectUpdateMetadata());

    ClientUpdateInfo blankSignature = completeDirectAnswer();
    blankSignature.briscoEdSignature = " \n";
    EXPECT_EQ(blankSignature.missingDirectUpdateMetadataFields(), Names{"edSignature"});

    ClientUpdateInfo zeroSize = completeDirectAnswer();
    zeroSize.briscoFileSize = 0;
    EXPECT_EQ(zeroSize.missingDirectUpdateMetadataFields(), Names{"fileSize"});

    // An explicit type stands in for the URL's extension, so only the address is missing.
    ClientUpdateInfo typedWithoutURL = completeDirectAnswer();
    typedWithoutURL.downloadURLString = "dl.example.com/b.zip";
    typedWithoutURL.briscoInstallationType = "application";
    EXPECT_EQ(typedWithoutURL.missingDirectUpdateMetadataFields(), Names{"downloadURL"});
}

} // namespace
} // namespace Utility
