// What the update prompt shows and what a direct installation is handed, built from the service's
// answer with the launch information and the application's own version as fallbacks.

#include "UpdateTestPrinting.h"
#include "UtilityPackage/Utility/Update/UtilityDirectUpdateState.h"
#include "UtilityPackage/Utility/Update/UtilityUpdateServiceError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Utility {
namespace {

using Names = std::vector<std::string>;

// Version 1.4.0 differs from every version in the answers and launch data, so seeing it in a
// result means the last fallback was reached.
AppIdentity appIdentity() {
    AppIdentity identity;
    identity.marketingVersion = "1.4.0";
    return identity;
}

// Every direct-installation fact but the size.
ClientUpdateInfo answerWithoutSize() {
    // Memo and signature are padded with white space on purpose, so the expected values also prove
    // trimming. No installation type is set, which leaves it to be worked out from the address.
    ClientUpdateInfo info;
    info.downloadURLString = "https://dl.example.com/LQBatchRename-2.1.0.pkg";
    info.onlineVersion = "2.1.0";
    info.onlineVersionDisplay = "2.1";
    info.updateMemo = "  Faster renames\n";
    info.forceUpdate = "1";
    info.briscoEdSignature = "  c2lnbmF0dXJl \n";
    return info;
}

// Returns the field names carried by the error, in their order. An empty result means the state
// was built without an error; an exception of another type is not caught and fails the test.
Names missingNames(const ClientUpdateInfo& info, std::optional<std::int64_t> fallbackSize) {
    try {
        (void)makeDirectUpdateState(info, {}, appIdentity(), std::nullopt, fallbackSize);
    } catch (const UtilityUpdateServiceError& error) {
        EXPECT_EQ(error.kind, UtilityUpdateServiceError::Case::missingBriscoMetadata);
        return error.fields;
    }
    return {};
}

TEST(UtilityDirectUpdateHandOff, BuildsTheCompleteHandOffWithTheFallbackSize) {
    const ClientUpdateInfo info = answerWithoutSize();
    const UtilityDirectUpdateState state = makeDirectUpdateState(info, {}, appIdentity(), std::string("11.0"), 10);

    EXPECT_EQ(state.updateInfo, info);
    // The answer gives no installation type, so "package" here goes with an address ending in
    // .pkg. The size 10 and the system version 11.0 are the fallbacks passed in, as the answer has
    // neither.
    const UtilityDirectUpdateAppcastItem expected{*UtilityURL::parse("https://dl.example.com/LQBatchRename-2.1.0.pkg"),
                                                  "2.1.0", "2.1", "Faster renames", "c2lnbmF0dXJl", "package", 10,
                                                  "11.0"};
    EXPECT_EQ(state.appcast, expected);
    // The prompt shows the display version 2.1, not the package version 2.1.0, and forceUpdate "1"
    // makes it mandatory.
    EXPECT_EQ(state.prompt, (UtilityUpdatePromptInfo{"2.1", "Faster renames", "10 字节", true}));
}

TEST(UtilityDirectUpdateHandOff, TheAnswersOwnSizeAndMinimumSystemVersionWin) {
    ClientUpdateInfo info = answerWithoutSize();
    info.briscoFileSize = 12345678;
    info.briscoMinimumSystemVersion = " 12.0 ";
    const auto state = makeDirectUpdateState(info, {}, appIdentity(), std::string("11.0"), 10);
    // The answer's size beats the fallback of 10 in both the item and the prompt text: 12,345,678
    // bytes is 12.3 million, hence "12.3 MB".
    EXPECT_EQ(state.appcast.fileSize, 12345678);
    EXPECT_EQ(state.appcast.minimumSystemVersion, "12.0");
    EXPECT_EQ(state.prompt.fileSizeText, "12.3 MB");
}

TEST(UtilityDirectUpdateHandOff, MinimumSystemVersionIsPresentEvenWhenNothingGivesOne) {
    ClientUpdateInfo info = answerWithoutSize();
    info.briscoMinimumSystemVersion = "  ";
    // A blank value with no fallback becomes an empty string, not an absent optional, so code
    // reading this field cannot take presence to mean that a version was given.
    EXPECT_EQ(makeDirectUpdateState(info, {}, appIdentity(), std::nullopt, 10).appcast.minimumSystemVersion,
              std::optional<std::string>(""));
}

TEST(UtilityDirectUpdateHandOff, NamesExactlyTheMissingFacts) {
    EXPECT_EQ(missingNames(answerWithoutSize(), std::nullopt), Names{"fileSize"});
    // Zero and negative sizes count as missing, just like no size at all.
    EXPECT_EQ(missingNames(answerWithoutSize(), 0), Names{"fileSize"});
    EXPECT_EQ(missingNames(answerWithoutSize(), -5), Names{"fileSize"});
    // The names are compared as a sequence, so their order is fixed too. With neither an address
    // nor a type in the answer, the installation type cannot be worked out and is listed as well.
    EXPECT_EQ(missingNames(ClientUpdateInfo{}, std::nullopt),
              (Names{"downloadURL", "edSignature", "installationType", "fileSize"}));
    // A fallback size only stands in for the size.
    EXPECT_EQ(missingNames(ClientUpdateInfo{}, 10), (Names{"downloadURL", "edSignature", "installationType"}));

    // An address without a scheme is reported as missing although text is present. Giving the type
    // explicitly keeps installationType out of the list, so the address is tested alone.
    ClientUpdateInfo noSchemeButTyped = answerWithoutSize();
    noSchemeButTyped.downloadURLString = "dl.example.com/b.pkg";
    noSchemeButTyped.briscoInstallationType = "application";
    EXPECT_EQ(missingNames(noSchemeButTyped, 10), Names{"downloadURL"});
}

TEST(UtilityDirectUpdateHandOff, ErrorTextsNameTheMissingFacts) {
    EXPECT_EQ(UtilityUpdateServiceError::missingBriscoMetadata({"edSignature", "fileSize"}).errorDescription(),
              "Missing Brisco metadata: edSignature, fileSize.");
    // An empty list does not produce an empty text: the message then names all four facts.
    EXPECT_EQ(UtilityUpdateServiceError::missingBriscoMetadata({}).errorDescription(),
              "Missing Brisco metadata: downloadURL, edSignature, installationType, fileSize.");
    EXPECT_EQ(UtilityUpdateServiceError::clientUpdateSetFailed("HTTP 502").errorDescription(), "HTTP 502");
    // Errors of the same kind are unequal when their fields differ.
    EXPECT_NE(UtilityUpdateServiceError::missingBriscoMetadata({"a"}),
              UtilityUpdateServiceError::missingBriscoMetadata({"b"}));
}

TEST(UtilityUpdatePromptInfoBuilding, VersionsFallBackToTheLaunchInformationThenTheApplication) {
    struct Case {
        const char* name;
        ClientUpdateInfo info;
        DoLoadInfoData launch;
        // The three expected versions are the one shown in the prompt, the full package version
        // and the short version of the item; the short one matches the prompt's in each row.
        std::string promptVersion;
        std::string packageVersion;
        std::string shortVersion;
    };
    ClientUpdateInfo onlyPackage;
    onlyPackage.onlineVersion = " 2.0.0 ";
    ClientUpdateInfo blankDisplay = onlyPackage;
    blankDisplay.onlineVersionDisplay = " \n";
    // Blank values count as absent. The package version comes from the answer, then the launch
    // data, then the application. For display, a launch display version beats the answer's package
    // version: in the last row the answer has only " 2.0.0 " and the launch data "2.0", so the
    // prompt shows 2.0 while the package version is 2.0.0.
    const Case cases[] = {
        {"nothing anywhere", {}, {}, "1.4.0", "1.4.0", "1.4.0"},
        {"launch information only", {}, DoLoadInfoData{"3.0.0", "3.0", std::nullopt, std::nullopt}, "3.0", "3.0.0", "3.0"},
        {"launch olVersion only", {}, DoLoadInfoData{"3.0.0", " ", std::nullopt, std::nullopt}, "3.0.0", "3.0.0", "3.0.0"},
        {"answer's package version", onlyPackage, {}, "2.0.0", "2.0.0", "2.0.0"},
        {"launch version beats the package version for display", blankDisplay,
         DoLoadInfoData{std::nullopt, "2.0", std::nullopt, std::nullopt}, "2.0", "2.0.0", "2.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeUpdatePromptInfo(c.info, c.launch, appIdentity(), std::nullopt).version, c.promptVersion) << c.name;
        // The copy gains an address, a signature and, through the last argument, a size, because
        // makeDirectUpdateState throws when any of these is missing. The versions under test are
        // left as they were.
        ClientUpdateInfo complete = c.info;
        complete.downloadURLString = "https://dl.example.com/b.zip";
        complete.briscoEdSignature = "s";
        const auto state = makeDirectUpdateState(complete, c.launch, appIdentity(), std::nullopt, 1);
        EXPECT_EQ(state.appcast.version, c.packageVersion) << c.name;
        EXPECT_EQ(state.appcast.shortVersion, c.shortVersion) << c.name;
    }
}

TEST(UtilityUpdatePromptInfoBuilding, MemoSizeAndMandatoryFlag) {
    ClientUpdateInfo info;
    const DoLoadInfoData launch{std::nullopt, std::nullopt, " launch notes ", std::nullopt};
    UtilityUpdatePromptInfo prompt = makeUpdatePromptInfo(info, launch, appIdentity(), std::nullopt);
    // With no memo in the answer, the launch notes are used, trimmed.
    EXPECT_EQ(prompt.memo, "launch notes");
    EXPECT_EQ(prompt.fileSizeText, "");
    EXPECT_FALSE(prompt.isMandatory);

    info.updateMemo = "answer notes";
    info.briscoFileSize = 1536;
    // The flag is compared exactly with "1": it is not trimmed, so " 1" fails, and other
    // affirmative words do not count.
    for (const char* notMandatory : {"0", "true", " 1", "yes"}) {
        info.forceUpdate = notMandatory;
        EXPECT_FALSE(makeUpdatePromptInfo(info, launch, appIdentity(), 99).isMandatory) << notMandatory;
    }
    info.forceUpdate = "1";
    prompt = makeUpdatePromptInfo(info, launch, appIdentity(), 99);
    // The answer's memo and size now win over the launch notes and the fallback of 99; 1536 bytes
    // is 1.536 KB, which rounds to "2 KB".
    EXPECT_EQ(prompt, (UtilityUpdatePromptInfo{"1.4.0", "answer notes", "2 KB", true}));

    info.briscoFileSize = 0; // not a size: the fallback is used
    EXPECT_EQ(makeUpdatePromptInfo(info, launch, appIdentity(), 1048576).fileSizeText, "1 MB");
    // With neither size above zero the text is empty, so the prompt has no size to show.
    EXPECT_EQ(makeUpdatePromptInfo(info, launch, appIdentity(), 0).fileSizeText, "");
}

TEST(UtilityUpdateFileSizeText, WritesDecimalUnitsWithAPlainSpace) {
    struct Case {
        std::int64_t bytes;
        const char* expected;
    };
    // Units step by 1000, not 1024, and zero or less gives no text. KB is rounded to whole
    // numbers, MB here to one decimal and larger units to at most two, without trailing zeros.
    // Rounding can lift a value into the next unit: 999,499 stays "999 KB", while 999,500 would
    // round to 1000 KB and is written "1 MB". The last row checks the largest 64-bit value.
    const Case cases[] = {
        {-1, ""},
        {0, ""},
        {1, "1 字节"},
        {999, "999 字节"},
        {1000, "1 KB"},
        {1536, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},
        {1'048'576, "1 MB"},
        {12'345'678, "12.3 MB"},
        {1'500'000'000, "1.5 GB"},
        {1'234'567'890'123, "1.23 TB"},
        {INT64_MAX, "9.22 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(updateFileSizeText(c.bytes), c.expected) << c.bytes;
}

} // namespace
} // namespace Utility
