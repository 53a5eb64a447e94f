/*
 * Checks the rules by which a name is cut, split, numbered and made fit for use in a staging name.
 * Lengths are counted in UTF-16 units, but text is cut only between whole visible characters, so a
 * result may be shorter than its limit. Three tables feed parameterised tests, with the name field
 * of a row as the test's suffix. The last test joins the rules: a numbered candidate keeps its
 * extension and gives up stem characters for it.
 */
#include "Packages/BatchRenameCore/OperationCore/Conflict/ConflictNameRules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using namespace BatchRenameCore;

namespace {

const std::string kThumb = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"; // one character, four UTF-16 units
const std::string kAcuteE = "e\xCC\x81";                       // one character, two UTF-16 units

struct PrefixCase {
    const char* name;
    std::string text;
    std::int64_t maximum;
    std::string expected;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.name; }

class NamePrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(NamePrefix, KeepsWholeCharactersWithinTheLimit) {
    EXPECT_EQ(ConflictNameRules::prefix(GetParam().text, GetParam().maximum), GetParam().expected);
}

// In "a", thumb, "b" the four-unit thumb ends at unit 5, so a limit of 4 keeps only "a" and a
// limit of 5 keeps both. Zero and negative limits give an empty result, not an error.
INSTANTIATE_TEST_SUITE_P(Table, NamePrefix, ::testing::Values(
    PrefixCase{"Fits", "report", 10, "report"},
    PrefixCase{"Cut", "report", 3, "rep"},
    PrefixCase{"Zero", "report", 0, ""},
    PrefixCase{"Negative", "report", -4, ""},
    PrefixCase{"SurrogatePairAndModifierNeverSplit", "a" + kThumb + "b", 4, "a"},
    PrefixCase{"WholeClusterFits", "a" + kThumb + "b", 5, "a" + kThumb},
    PrefixCase{"CombiningMarkStaysWithItsLetter", "x" + kAcuteE + "y", 2, "x"},
    PrefixCase{"ChineseIsOneUnitEach", "\xE7\x85\xA7\xE7\x89\x87\xE9\x9B\x86", 2, "\xE7\x85\xA7\xE7\x89\x87"}),
    [](const auto& info) { return std::string(info.param.name); });

struct PartsCase {
    const char* name;
    std::string text;
    ConflictItemKind kind;
    std::string stem;
    std::string extension;
};
void PrintTo(const PartsCase& c, std::ostream* os) { *os << c.name; }

class NameSplit : public ::testing::TestWithParam<PartsCase> {};

TEST_P(NameSplit, SplitsAFileAtItsLastInnerFullStop) {
    const auto parts = ConflictNameRules::nameParts(GetParam().text, GetParam().kind);
    EXPECT_EQ(parts.stem, GetParam().stem);
    EXPECT_EQ(parts.extension, GetParam().extension);
}

const auto F = ConflictItemKind::file;
// A full stop splits a file name only with text on both sides, so ".profile" and "notes." stay
// whole. A combining mark after the full stop joins it into one character, which no longer counts
// as a full stop.
INSTANTIATE_TEST_SUITE_P(Table, NameSplit, ::testing::Values(
    PartsCase{"LastDot", "report.final.txt", F, "report.final", ".txt"},
    PartsCase{"LeadingDotOnly", ".profile", F, ".profile", ""},
    PartsCase{"TrailingDot", "notes.", F, "notes.", ""},
    PartsCase{"NoDot", "README", F, "README", ""},
    PartsCase{"DirectoryNeverSplits", "photos.2020", ConflictItemKind::directory, "photos.2020", ""},
    PartsCase{"DotCarryingAMarkIsNoFullStop", "a." + std::string("\xCC\x81") + "b", F,
              "a." + std::string("\xCC\x81") + "b", ""},
    PartsCase{"NonASCIIStem", "\xE7\x85\xA7\xE7\x89\x87.jpg", F, "\xE7\x85\xA7\xE7\x89\x87", ".jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TokenCase {
    const char* name;
    std::string token;
    std::string expected;
};
void PrintTo(const TokenCase& c, std::ostream* os) { *os << c.name; }

class StagingToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P(StagingToken, KeepsLowerCaseASCIILettersDigitsAndHyphens) {
    EXPECT_EQ(ConflictNameRules::safeStagingToken(GetParam().token), GetParam().expected);
}

// Lower-casing takes effect before the ASCII filter, so the Kelvin sign survives as "k". The
// 36-character UUID is cut to its first 32 characters, and a token with nothing left becomes
// "plan".
INSTANTIATE_TEST_SUITE_P(Table, StagingToken, ::testing::Values(
    TokenCase{"Plain", "Batch-7", "batch-7"},
    TokenCase{"Empty", "", "plan"},
    TokenCase{"OnlyPunctuation", "_.!/ ", "plan"},
    TokenCase{"UUIDKeepsFirst32", "8F14E45F-CEEA-467F-A0E6-5B3B2C1D9A10", "8f14e45f-ceea-467f-a0e6-5b3b2c1d"},
    TokenCase{"NonASCIILettersDropped", "\xC3\x84" "B_c-9", "bc-9"},
    TokenCase{"KelvinSignLowersToASCII", "\xE2\x84\xAA" "1", "k1"},
    TokenCase{"LetterWithCombiningMarkDropped", "a" + kAcuteE + "z", "az"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SuffixedCandidate, TailAloneMayFillTheLimitButNotExceedIt) {
    const ConflictNameRules::NameParts parts{"ab", ".txt"};
    // The tail "(1).txt" is 7 units long: a limit of 7 leaves no room for the stem, 8 leaves one
    // character, and 6 yields no candidate. With ordinal 10 the tail grows to 8 units and takes
    // that room.
    EXPECT_EQ(ConflictNameRules::suffixedCandidate(parts, 1, 7), "(1).txt");
    EXPECT_EQ(ConflictNameRules::suffixedCandidate(parts, 1, 8), "a(1).txt");
    EXPECT_EQ(ConflictNameRules::suffixedCandidate(parts, 1, 6), std::nullopt);
    EXPECT_EQ(ConflictNameRules::suffixedCandidate(parts, 10, 8), "(10).txt");
}

} // namespace
