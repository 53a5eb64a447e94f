/*
 * Checks how text is cut into user-perceived characters, wrapped by width into lines joined with
 * U+2028, counted, and cached per font key. A synthetic font with hand-addable widths drives the
 * measuring, so expected results follow from plain sums. The wrap table feeds two tests, one
 * comparing the wrapped text and one the line count, so a new row must hold for both. Smaller
 * groups cover cache reuse and size, character splitting judged against ICU, damping of layout
 * width jumps, and date-time labels that are broken at the space before being wrapped.
 */
#include "App/Views/Workspace/WorkspaceCharacterWrap.h"

#include <gtest/gtest.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

// Widths that can be added up by hand: ASCII letters 10 px, the CJK ideographs 14 px, anything
// else (clusters, CR LF) 12 px. `scale` stands for a larger font of another generation.
WorkspaceMeasuringFont testFont(double scale = 1, std::uint64_t generation = 0) {
    WorkspaceMeasuringFont font;
    // The pixel size is truncated to an int, so a scale of 2 gives 28. The cache tests rely on
    // this key to tell two fonts apart.
    font.key = {"Test Sans", static_cast<int>(14 * scale), generation};
    font.lineHeight = 19.2;
    // The scale is captured by value because the function outlives this call. Sizes are in bytes:
    // a stray byte such as \xE0 counts as one and measures 10, while the two bytes \xE4\xB8
    // measure 12.
    font.characterWidth = [scale](std::string_view character) {
        if (character.size() == 1 && character[0] != '\r' && character[0] != '\n') return 10 * scale;
        if (character == "中" || character == "文") return 14 * scale;
        return 12 * scale;
    };
    return font;
}

// "|" in the expectations stands for the line separator.
std::string lines(std::string text) {
    std::string result;
    // Going byte by byte is sound because the ASCII bar cannot occur inside a multi-byte UTF-8
    // sequence. An expectation passed through here cannot contain a literal bar.
    for (char c : text) {
        if (c == '|') {
            result += "\u2028";
        } else {
            result += c;
        }
    }
    return result;
}

struct WrapCase {
    // Becomes part of the test name, so it must be unique within its table and use only letters,
    // digits and underscores.
    const char* name;
    std::string source;
    double width;
    // Left empty, no limit is passed on. A value below 1 still keeps one line.
    std::optional<int> limit;
    std::string expected;
};

class CharacterWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(CharacterWrap, BreaksAtCharactersToFitTheWidth) {
    // A new object for each row keeps cached text and measured widths of one row from affecting
    // another.
    WorkspaceCharacterWrap wrap;
    const auto& c = GetParam();
    EXPECT_EQ(wrap.wrapped(c.source, c.width, testFont(), c.limit), c.expected);
}

// Widths add up until the next character would pass the limit. For "ab中cd" at 30, a and b make 20
// and 中 would make 34, so it starts a line; with c that line is 24, and d would make 34 again. A
// character wider than the limit still gets a line, as 中 does at 5. Fractional widths round to
// whole pixels first: 29.6 becomes 30 and holds "abc", 29.4 becomes 29 and holds only "ab".
// Unusable widths return the source with its line feeds untouched.
INSTANTIATE_TEST_SUITE_P(
    Table, CharacterWrap,
    ::testing::Values(WrapCase{"ZeroWidthAnswersTheSource", "abc", 0, {}, "abc"},
                      WrapCase{"NegativeWidthAnswersTheSource", "a\nb", -5, {}, "a\nb"},
                      WrapCase{"NotANumberAnswersTheSource", "abc", std::nan(""), {}, "abc"},
                      WrapCase{"EmptyStaysEmpty", "", 100, {}, ""},
                      WrapCase{"ExactFitStaysOnOneLine", "abc", 30, {}, "abc"},
                      WrapCase{"BreaksAtAnyCharacter", "abcdefgh", 30, {}, lines("abc|def|gh")},
                      WrapCase{"ConsecutiveLineFeedsLeaveAnEmptyLine", "a\n\nb", 100, {}, lines("a||b")},
                      WrapCase{"TrailingLineFeedAddsNoLine", "ab\n", 100, {}, "ab"},
                      WrapCase{"OnlyALineFeedIsOneEmptyLine", "\n", 100, {}, ""},
                      WrapCase{"LeadingBreakStartsWithAnEmptyLine", "\rab", 100, {}, lines("|ab")},
                      WrapCase{"LineSeparatorInTheSourceBreaks", "ab\u2028cd", 100, {}, lines("ab|cd")},
                      WrapCase{"CarriageReturnLineFeedIsOneMeasuredCharacter", "a\r\nb", 20, {},
                               lines("a|\r\n|b")},
                      WrapCase{"WideCharacterGetsALineOfItsOwn", "中a中", 5, {}, lines("中|a|中")},
                      WrapCase{"CJKWidthsAddUp", "中文中文", 30, {}, lines("中文|中文")},
                      WrapCase{"LimitKeepsTheFirstLines", "abcdefgh", 20, 2, lines("ab|cd")},
                      WrapCase{"LimitBelowOneKeepsOneLine", "abcdefgh", 20, 0, "ab"},
                      WrapCase{"CombiningMarkStaysWithItsLetter", "e\u0301e\u0301", 10, {},
                               lines("e\u0301|e\u0301")},
                      WrapCase{"EmojiSequenceIsOneCharacter", "a\U0001F468\u200D\U0001F469\u200D\U0001F467", 15,
                               {}, lines("a|\U0001F468\u200D\U0001F469\u200D\U0001F467")},
                      WrapCase{"NarrowWidthGivesEachCharacterItsLine", "abc", 5, {}, lines("a|b|c")},
                      WrapCase{"MixedScriptsAddUp", "ab中cd", 30, {}, lines("ab|中c|d")},
                      WrapCase{"LettersAfterALineFeedStartAfresh", "abc\ndefgh", 30, {}, lines("abc|def|gh")},
                      WrapCase{"MarkAfterSeveralLinesStaysWithItsLetter", "abcdefe\u0301", 30, {},
                               lines("abc|def|e\u0301")},
                      WrapCase{"TruncatedSequenceAtTheEndIsOneCharacter", "ab\xE4\xB8", 20, {},
                               lines("ab|\xE4\xB8")},
                      // An overlong "!" after a measured "!": three characters, not the "!" again.
                      WrapCase{"OverlongSequenceIsNotASimpleCharacter", "!a\xE0\x80\xA1", 10, {},
                               lines("!|a|\xE0|\x80|\xA1")},
                      WrapCase{"WidthIsQuantisedUp", "abc", 29.6, {}, "abc"},
                      WrapCase{"WidthIsQuantisedDown", "abc", 29.4, {}, lines("ab|c")}),
    [](const auto& info) { return std::string(info.param.name); });

// The count takes its own pass over the text: it must count the lines the wrap gives.
TEST_P(CharacterWrap, CountsTheLinesItWraps) {
    const auto& c = GetParam();
    // Separators stand between lines, so the count is one more than their number and empty text is
    // one line. The negative-width row also expects 1, since its line feed is left as it was.
    std::size_t expected = 1;
    // Moving on by one byte is enough: the rest of a three-byte separator cannot match the start
    // of another.
    for (std::size_t at = c.expected.find("\u2028"); at != std::string::npos; at = c.expected.find("\u2028", at + 1)) {
        ++expected;
    }
    WorkspaceCharacterWrap wrap;
    // The cap is raised to at least 1 to agree with the wrap, which keeps one line for a limit of
    // 0. Rows without a limit use 100, well above the longest expectation of five lines.
    EXPECT_EQ(wrap.lineCount(c.source, c.width, testFont(), c.limit ? std::max(*c.limit, 1) : 100),
              static_cast<int>(expected));
    // Widths measured before (a warm font table) count the same.
    EXPECT_EQ(wrap.lineCount(c.source, c.width, testFont(), c.limit ? std::max(*c.limit, 1) : 100),
              static_cast<int>(expected));
}

TEST(CharacterWrapCache, AnswerDoesNotDependOnWhichWidthOfABucketCameFirst) {
    // 30.4 and 29.6 share a bucket: the cached text must be what wrapping at either gives.
    WorkspaceCharacterWrap warmed;
    EXPECT_EQ(warmed.wrapped("abc", 30.4, testFont()), "abc");
    // An empty cache makes this object work out 29.6 by itself. Both widths round to 30, where
    // "abc" just fits; unrounded, 29.6 would give two lines and the warmed answer would differ.
    WorkspaceCharacterWrap fresh;
    EXPECT_EQ(warmed.wrapped("abc", 29.6, testFont()), fresh.wrapped("abc", 29.6, testFont()));
}

TEST(CharacterWrapCache, ResultsAreKeptApartByFontKey) {
    WorkspaceCharacterWrap wrap;
    EXPECT_EQ(wrap.wrapped("abcd", 40, testFont()), "abcd");
    // Same pixel size, a newer generation that measures twice as wide.
    auto regenerated = testFont(2, 1);
    // The doubled scale had set 28. Putting back 14 leaves the generation as the only difference
    // between the keys, so a cache that ignored it would return "abcd" here instead of two lines
    // of 40 px.
    regenerated.key.pixelSize = 14;
    EXPECT_EQ(wrap.wrapped("abcd", 40, regenerated), lines("ab|cd"));
    // Asking for the first font again shows that the newer generation's result did not replace the
    // older one.
    EXPECT_EQ(wrap.wrapped("abcd", 40, testFont()), "abcd");
}

TEST(CharacterWrapCache, StaysWithinItsCountLimit) {
    WorkspaceCharacterWrap wrap;
    // The number makes each text distinct, so no call can be answered from an earlier one and the
    // cache is pushed 5000 texts past its limit.
    for (std::size_t n = 0; n < WorkspaceCharacterWrap::countLimit + 5000; ++n) {
        wrap.wrapped("name-" + std::to_string(n), 100, testFont());
    }
    EXPECT_LE(wrap.cachedTextCount(), WorkspaceCharacterWrap::countLimit);
    // The upper bound alone would also pass for a cache that stored nothing.
    EXPECT_GT(wrap.cachedTextCount(), WorkspaceCharacterWrap::countLimit / 4);
}

TEST(CharacterWrapLineCount, CountsTheWrappedLinesUpToTheCap) {
    WorkspaceCharacterWrap wrap;
    const auto font = testFont();
    EXPECT_EQ(wrap.lineCount("abcdefgh", 30, font, 5), 3);
    // One letter fits per line, so the full text would take 26 lines, but the count stops at the
    // cap of 5.
    EXPECT_EQ(wrap.lineCount("abcdefghijklmnopqrstuvwxyz", 10, font, 5), 5);
    EXPECT_EQ(wrap.lineCount("", 30, font, 5), 1);
    EXPECT_EQ(wrap.lineCount("\n", 30, font, 5), 1);
    EXPECT_EQ(wrap.lineCount("a\n\nb", 30, font, 5), 3);
}

struct CharactersCase {
    const char* name;
    std::string text;
    // The pieces in order. Joined together they give back the text, including bytes that are not
    // valid UTF-8.
    std::vector<std::string> expected;
};

class CharacterSplit : public ::testing::TestWithParam<CharactersCase> {};

TEST_P(CharacterSplit, SplitsUserPerceivedCharacters) {
    WorkspaceCharacterWrap wrap;
    std::vector<std::string> got;
    for (auto character : wrap.characters(GetParam().text)) got.emplace_back(character);
    EXPECT_EQ(got, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CharacterSplit,
    ::testing::Values(CharactersCase{"ASCIIWithCRLF", "a\r\nb", {"a", "\r\n", "b"}},
                      CharactersCase{"LoneCRAndLF", "\n\r", {"\n", "\r"}},
                      CharactersCase{"CJKAndKana", "中文かな", {"中", "文", "か", "な"}},
                      CharactersCase{"CombiningMark", "e\u0301x", {"e\u0301", "x"}},
                      CharactersCase{"RegionalIndicatorPairs", "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5",
                                     {"\U0001F1E8\U0001F1F3", "\U0001F1EF\U0001F1F5"}},
                      CharactersCase{"HangulJamo", "\u1100\u1161a", {"\u1100\u1161", "a"}},
                      CharactersCase{"SimpleTextThenAMark", "ab中\u0301", {"a", "b", "中\u0301"}},
                      CharactersCase{"InvalidBytesStandAlone", "a\xFF" "b", {"a", "\xFF", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CharacterSplit, SimpleCodePointsNeverJoinANeighbour) {
    // Text made only of simple code points is split without ICU, so each of them must be one that
    // the grapheme rules break around (ICU's own property data is the judge).
    std::size_t simple = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (!WorkspaceCharacterWrap::isSimpleCodePoint(c)) continue;
        ++simple;
        const auto property = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
        // With marks, joiners and the other joining classes excluded, the only neighbours the
        // grapheme rules still keep together are CR followed by LF. The ASCIIWithCRLF row covers
        // that pair.
        EXPECT_TRUE(property == U_GCB_OTHER || property == U_GCB_CONTROL || property == U_GCB_CR ||
                    property == U_GCB_LF)
            << std::hex << static_cast<unsigned>(c);
    }
    // Without this, a predicate that rejected every code point would pass, because the loop would
    // check nothing.
    EXPECT_GT(simple, 20000u); // the CJK ideographs are among them
}

struct StableCase {
    const char* name;
    double proposed;
    // 0 stands for no stable width yet, and a value as small as 1 is not used as a fallback
    // either: the not-a-number row expects 160.
    double lastStable;
    double expected;
};

class StableLayoutWidth : public ::testing::TestWithParam<StableCase> {};

TEST_P(StableLayoutWidth, DampsJumps) {
    // Exact comparison also catches a not-a-number result, which equals nothing, itself included.
    EXPECT_EQ(WorkspaceCharacterWrap::stableLayoutWidth(GetParam().proposed, GetParam().lastStable),
              GetParam().expected);
}

// From 500, a proposal of 700 (1.4 times) is followed and 800 (1.6 times) is refused in favour of
// 500. The ratio does not decide alone: 400 is followed from 100, though four times as wide, while
// 480 from 160 is refused at three times.
INSTANTIATE_TEST_SUITE_P(
    Table, StableLayoutWidth,
    ::testing::Values(StableCase{"NoStableWidthYet", 300, 0, 300}, StableCase{"FarBeyondTheFloorKeepsStable", 480, 160, 160},
                      StableCase{"TooWideKeepsStable", 1300, 250, 250}, StableCase{"UnusableWithoutStable", 0, 0, 160},
                      StableCase{"WithinOneAndAHalf", 700, 500, 700}, StableCase{"BeyondOneAndAHalf", 800, 500, 500},
                      StableCase{"InfiniteKeepsStable", std::numeric_limits<double>::infinity(), 250, 250},
                      StableCase{"NotANumberWithoutStable", std::nan(""), 1, 160},
                      StableCase{"AtTheFloorFollows", 400, 100, 400}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename

namespace LQBatchRename {
namespace {

// A date and time (19 characters, 190 px) breaks between the date and the time when it does not
// fit, never inside either while each fits a line; it stays whole when it fits.
TEST(WorkspaceTimeText, BreaksBetweenTheDateAndTheTime) {
    WorkspaceCharacterWrap wrap;
    const WorkspaceMeasuringFont font = testFont();
    const std::string label = "2025-12-16 16:33:52";
    struct Case {
        double width;
        std::string expected;
    };
    // At 160 px "2025-12-16 16:33" would fit, yet the break comes after the date and the space is
    // gone. At 60 px neither half fits, so each is cut at six characters, and the break between
    // them remains.
    for (const auto& c : {Case{200, "2025-12-16 16:33:52"}, Case{190, "2025-12-16 16:33:52"},
                          Case{160, lines("2025-12-16|16:33:52")}, Case{100, lines("2025-12-16|16:33:52")},
                          Case{60, lines("2025-1|2-16|16:33:|52")}}) {
        // The label is prepared first and the result is then wrapped and counted. Both calls must
        // get this same text and width to agree.
        const std::string shown = wrap.brokenAtSpacesWhenLong(label, c.width, font);
        EXPECT_EQ(wrap.wrapped(shown, c.width, font), c.expected) << c.width;
        // \xA8 is the last byte of the UTF-8 separator and the rest of the expectation is ASCII,
        // so counting it counts separators. The cap of 9 is above the four lines of the narrowest
        // case.
        EXPECT_EQ(wrap.lineCount(shown, c.width, font, 9),
                  static_cast<int>(std::count(c.expected.begin(), c.expected.end(), '\xA8')) + 1)
            << c.width;
    }
}

} // namespace
} // namespace LQBatchRename
