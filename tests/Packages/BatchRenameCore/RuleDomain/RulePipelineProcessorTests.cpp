/*
 * Pushes names through RulePipelineProcessor and compares the results byte for byte with what the
 * renaming rules must give. Small helpers build an input and a pipeline holding one rule set;
 * tables of such pairs run through one parameterised test, grouped by rule kind. Separate tests
 * look at what a single final name cannot show: the snapshot after each stage, date formats and
 * zones, padding limits, pattern time-outs within a batch, and use from several threads. Time and
 * zone are passed in as fixed values, so results do not depend on when or where the tests run.
 */
#include "Packages/BatchRenameCore/RuleDomain/RulePipelineProcessor.h"

#include "Packages/BatchRenameCore/RuleDomain/PinnedWindowsChineseConverter.h"
#include "Packages/BatchRenameCore/RuleDomain/RuleTextOperations.h"
#include "support/CountingPatternMatcher.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

// GCC 12 at -O2 wrongly reports the defaulted std::variant inside the table rows as uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace BatchRenameCore {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// Marks what each conversion saw, so a table shows which stage ran on which text.
class MarkingChineseConverter final : public ChineseConverting {
public:
    std::string dataVersion() const override { return "marking"; }
    // The wrapper letter and brackets become part of the name, so later stages act on them as
    // well. T(a01) means the number was there before the conversion, P(x)01 that it came after,
    // and a lowercase rule that follows turns T(a) into t(a).
    std::string pinyin(std::string_view text) const override { return "P(" + std::string(text) + ")"; }
    std::string traditional(std::string_view text) const override { return "T(" + std::string(text) + ")"; }
    std::string simplified(std::string_view text) const override { return "S(" + std::string(text) + ")"; }
};

// 6 May 2023, 14:03:09 in Shanghai.
const RuleDate kNow = time_point_cast<milliseconds>(sys_days{year{2023} / May / 6} + 6h + 3min + 9s);
// Eight hours ahead of UTC, which is why kNow is built from 6h yet formats as 14 o'clock here and
// as 06 in UTC.
const RuleTimeZone kShanghai{"Asia/Shanghai"};

// Starts with no imported name and no dates. A date rule that reads the creation or modification
// date therefore finds nothing unless withDates fills it in.
RuleInput file(std::string base, std::string extension) { return {std::move(base), std::move(extension), false, "", {}, {}}; }
// A folder may be given in two parts, but the pipeline treats the joined name as its base:
// "Photos" and "2023" become "Photos.2023" with an empty extension. Rules for the extension then
// have nothing to act on.
RuleInput folder(std::string base, std::string extension = "") {
    return {std::move(base), std::move(extension), true, "", {}, {}};
}
// Takes the input by value and returns the changed copy, so it can be wrapped around file() or
// folder() inside a table row.
RuleInput withImported(RuleInput input, std::string imported) {
    input.importedBaseName = std::move(imported);
    return input;
}
// Either date may be left empty with {}, which keeps it missing rather than setting it to some
// default instant.
RuleInput withDates(RuleInput input, std::optional<RuleDate> creation, std::optional<RuleDate> modification) {
    input.creationDate = creation;
    input.modificationDate = modification;
    return input;
}

// These builders fill one member and leave the others at their defaults, so a row exercises a
// single rule. Where several are set by name, C++20 requires the designators in declaration order:
// edit, swapSeparator, chineseConversion, sequence, wordCase. That is not the order in which the
// stages run.
NameRuleSet edit(NameEdit e) { return NameRuleSet{.edit = std::move(e)}; }
NameRuleSet swapAt(std::string separator) { return NameRuleSet{.swapSeparator = std::move(separator)}; }
NameRuleSet sequence(SequenceRule s) { return NameRuleSet{.sequence = std::move(s)}; }
NameRuleSet wordCase(WordCaseRule rule) { return NameRuleSet{.wordCase = rule}; }
NameRuleSet conversion(ChineseConversion c) { return NameRuleSet{.chineseConversion = c}; }

// The first rule set of a pipeline applies to the base and the second to the extension. Leaving
// the other one empty shows that rules for one part do not leak into the other.
RenameRulePipeline base(NameRuleSet rules) { return {std::move(rules), {}}; }
RenameRulePipeline extension(NameRuleSet rules) { return {{}, std::move(rules)}; }

// Inserts the sequence text beside the existing name; kWhole below is the placement that discards
// the name instead.
SequencePlacement at(RulePosition position) { return SequencePlacement::insert(position); }

// One table row. The name ends up in the test's own name, so it may hold only letters, digits and
// underscores and must be unique within its table; GoogleTest refuses the suite otherwise.
struct PipelineCase {
    const char* name;
    RuleInput input;
    RenameRulePipeline pipeline;
    std::string expected; // the final name, byte for byte
};

std::string caseName(const ::testing::TestParamInfo<PipelineCase>& info) { return info.param.name; }

// GoogleTest builds a new fixture for each row, so each gets its own processor and rows can be
// added, reordered or run alone without affecting one another.
class PipelineTable : public ::testing::TestWithParam<PipelineCase> {
protected:
    RulePipelineProcessor processor{std::make_shared<MarkingChineseConverter>()};
};

TEST_P(PipelineTable, GivesTheFinalName)
{
    const PipelineCase& c = GetParam();
    const RulePipelineResult result = processor.process(c.input, c.pipeline, kNow, kShanghai);
    EXPECT_EQ(result.finalName(), c.expected);
    // The count is fixed: a stage without a rule still leaves a snapshot. Adding or removing a
    // stage means changing this number and the list in SnapshotsFollowTheNameThroughTheStages.
    EXPECT_EQ(result.stages().size(), 14u);
    EXPECT_EQ(result.stages().back().composedName, result.finalName());
    // Holds for the row with the invalid pattern "[" too: a pattern that cannot be compiled leaves
    // the name alone but is not reported as a time-out.
    EXPECT_TRUE(result.timedOutStages().empty());
}

const std::string kGrin = "\xF0\x9F\x98\x80";   // U+1F600, two UTF-16 units
// After "e" it forms the same character as the single code point U+00E9. Offsets count the pair as
// two units, while matching treats it as one character, so the pattern U+00E9 finds it and the
// pattern "e" does not.
const std::string kCombiningAcute = "\xCC\x81"; // U+0301

// Positions count UTF-16 units and are clamped to the text: offset 99 means the end, -3 the start.
// One that falls inside a surrogate pair moves past it, and deleting half a pair takes the whole
// character. Counting from the end, deleteRange(1, 2, true) on "abcdef" skips "f" and removes
// "de", giving "abcf". A base emptied beside an extension stays empty (".txt"); with no extension
// the input name comes back. In patterns, ^ and $ match only at the ends of the text, so "^y|x$"
// finds nothing in "x\ny".
INSTANTIATE_TEST_SUITE_P(Edits, PipelineTable, ::testing::Values(
    PipelineCase{"InsertOffsetClampsToEnd", file("report", "txt"), base(edit(NameEdit::insert("v2_", RulePosition::offset(99)))), "reportv2_.txt"},
    PipelineCase{"InsertNegativeOffsetClampsToStart", file("abc", "txt"), base(edit(NameEdit::insert("x", RulePosition::offset(-3)))), "xabc.txt"},
    PipelineCase{"InsertAtBeginning", file("abc", ""), base(edit(NameEdit::insert("x", RulePosition::beginning()))), "xabc"},
    PipelineCase{"InsertAtEnd", file("abc", "txt"), base(edit(NameEdit::insert("x", RulePosition::end()))), "abcx.txt"},
    PipelineCase{"InsertCountsDecomposedAccentAsTwoUnits", file("e" + kCombiningAcute + "b", ""), base(edit(NameEdit::insert("X", RulePosition::offset(2)))), "e" + kCombiningAcute + "Xb"},
    PipelineCase{"InsertInsideSurrogatePairGoesAfterIt", file(kGrin + "ab", ""), base(edit(NameEdit::insert("X", RulePosition::offset(1)))), kGrin + "Xab"},
    PipelineCase{"InsertAfterSurrogatePair", file(kGrin + "ab", ""), base(edit(NameEdit::insert("X", RulePosition::offset(3)))), kGrin + "aXb"},
    PipelineCase{"ReplaceAllWithEmptyKeepsDotExtension", file("abc", "txt"), base(edit(NameEdit::replaceAll(""))), ".txt"},
    PipelineCase{"ReplaceMatchesIsCaseSensitive", file("Aa", ""), base(edit(NameEdit::replaceMatches("A", "b"))), "ba"},
    PipelineCase{"ReplaceMatchesEmptyPatternChangesNothing", file("Aa", ""), base(edit(NameEdit::replaceMatches("", "b"))), "Aa"},
    PipelineCase{"ReplaceMatchesLeftToRightWithoutOverlap", file("aaa", ""), base(edit(NameEdit::replaceMatches("aa", "b"))), "ba"},
    PipelineCase{"ReplaceMatchesIsLiteralNotRegex", file("a.b.c", ""), base(edit(NameEdit::replaceMatches(".", "_"))), "a_b_c"},
    PipelineCase{"ReplaceMatchesFindsDecomposedAccent", file("cafe" + kCombiningAcute, ""), base(edit(NameEdit::replaceMatches("\xC3\xA9", "E"))), "cafE"},
    PipelineCase{"ReplaceMatchesNeverTakesABaseLetterFromItsMark", file("cafe" + kCombiningAcute, ""), base(edit(NameEdit::replaceMatches("e", "E"))), "cafe" + kCombiningAcute},
    PipelineCase{"ReplaceMatchesKeepsBytesOutsideMatches", file("e" + kCombiningAcute + "-x", ""), base(edit(NameEdit::replaceMatches("x", "y"))), "e" + kCombiningAcute + "-y"},
    PipelineCase{"DeleteFromStart", file("abcdef", ""), base(edit(NameEdit::deleteRange(1, 2, false))), "adef"},
    PipelineCase{"DeleteFromEnd", file("abcdef", ""), base(edit(NameEdit::deleteRange(1, 2, true))), "abcf"},
    PipelineCase{"DeleteClampedEmptiesBaseBesideExtension", file("abcdef", "txt"), base(edit(NameEdit::deleteRange(-5, 100, false))), ".txt"},
    PipelineCase{"DeleteClampedEmptiesBaseWhichComesBack", file("abcdef", ""), base(edit(NameEdit::deleteRange(-5, 100, false))), "abcdef"},
    PipelineCase{"DeleteHalfASurrogatePairTakesTheCharacter", file(kGrin + "abc", ""), base(edit(NameEdit::deleteRange(1, 1, false))), "abc"},
    PipelineCase{"DeleteFromEndIntoASurrogatePair", file("ab" + kGrin, ""), base(edit(NameEdit::deleteRange(0, 1, true))), "ab"},
    PipelineCase{"DeleteZeroLengthInsidePairChangesNothing", file(kGrin + "a", ""), base(edit(NameEdit::deleteRange(1, 0, false))), kGrin + "a"},
    PipelineCase{"DeleteMatches", file("a-b-c", ""), base(edit(NameEdit::deleteMatches("-"))), "abc"},
    PipelineCase{"DeleteRegularExpression", file("a1b22", "txt"), base(edit(NameEdit::deleteRegularExpression("\\d+"))), "ab.txt"},
    PipelineCase{"DeleteRegularExpressionInvalidChangesNothing", file("a[b", ""), base(edit(NameEdit::deleteRegularExpression("["))), "a[b"},
    PipelineCase{"DeleteRegularExpressionAnchorsHoldAtTextEnds", file("x\ny", ""), base(edit(NameEdit::deleteRegularExpression("^y|x$"))), "x\ny"},
    PipelineCase{"DeleteRegularExpressionDotStopsAtLineBreak", file("ab\ncd", ""), base(edit(NameEdit::deleteRegularExpression("b.c"))), "ab\ncd"},
    PipelineCase{"DeleteRegularExpressionWordClassIsUnicode", file("\xE4\xB8\xAD-1_x", ""), base(edit(NameEdit::deleteRegularExpression("\\w"))), "-"},
    PipelineCase{"ImportedReplacesBase", withImported(file("old", "txt"), "new"), base(edit(NameEdit::imported())), "new.txt"},
    PipelineCase{"ImportedEmptyBringsBaseBack", withImported(file("orig", ""), ""), base(edit(NameEdit::imported())), "orig"},
    PipelineCase{"ImportedLeavesExtensionAlone", withImported(file("a", "txt"), "new"), extension(edit(NameEdit::imported())), "a.txt"},
    // A name listed with the item's own extension (an extraction with extensions) gets it once.
    PipelineCase{"ImportedWithOwnExtensionGetsItOnce", withImported(file("old", "txt"), "=1+1.txt"), base(edit(NameEdit::imported())), "=1+1.txt"},
    PipelineCase{"ImportedWithOtherExtensionKeepsIt", withImported(file("old", "txt"), "new.md"), base(edit(NameEdit::imported())), "new.md.txt"},
    PipelineCase{"ImportedExtensionCaseMustMatch", withImported(file("old", "txt"), "new.TXT"), base(edit(NameEdit::imported())), "new.TXT.txt"},
    PipelineCase{"ImportedOnlyTheExtensionStays", withImported(file("old", "txt"), ".txt"), base(edit(NameEdit::imported())), ".txt.txt"},
    PipelineCase{"ImportedFolderKeepsWholeName", withImported(folder("old.d"), "new.d"), base(edit(NameEdit::imported())), "new.d"},
    PipelineCase{"ExtensionReplaceAll", file("a", "txt"), extension(edit(NameEdit::replaceAll("md"))), "a.md"},
    PipelineCase{"ExtensionDeleteFromEndCountsFromEnd", file("a", "abcdef"), extension(edit(NameEdit::deleteRange(1, 2, true))), "a.abcf"},
    PipelineCase{"FolderIgnoresExtensionRules", folder("Photos", "2023"), extension(edit(NameEdit::replaceAll("x"))), "Photos.2023"},
    PipelineCase{"FolderWholeNameIsTheBase", folder("Photos", "2023"), base(edit(NameEdit::replaceMatches(".", "_"))), "Photos_2023"}),
    caseName);

// The text is split at the separator and its first component moves to the end. A base is rejoined
// with the separator, so "A-B-C" gives "B-C-A"; an extension joins the moved-up components with
// nothing and keeps one separator before the last, so "a-b-c" gives "bc-a". Empty components
// count: "-abc" is "" and "abc", hence "abc-". An empty separator behaves like an absent one.
INSTANTIATE_TEST_SUITE_P(Swaps, PipelineTable, ::testing::Values(
    PipelineCase{"BaseMovesFirstComponentLast", file("A-B-C", "txt"), base(swapAt("-")), "B-C-A.txt"},
    PipelineCase{"BaseKeepsEmptyComponents", file("-abc", ""), base(swapAt("-")), "abc-"},
    PipelineCase{"BaseMultiCharacterSeparator", file("Artist - Title", ""), base(swapAt(" - ")), "Title - Artist"},
    PipelineCase{"EmptySeparatorNoSwap", file("A-B", ""), base(swapAt("")), "A-B"},
    PipelineCase{"AbsentSeparatorNoSwap", file("A-B", ""), base({}), "A-B"},
    PipelineCase{"SeparatorNotFoundNoSwap", file("A-B", ""), base(swapAt("+")), "A-B"},
    PipelineCase{"ExtensionJoinsMovedComponentsWithNothing", file("x", "a-b-c"), extension(swapAt("-")), "x.bc-a"},
    PipelineCase{"ExtensionTwoComponents", file("x", "a-b"), extension(swapAt("-")), "x.b-a"}),
    caseName);

const auto kBegin = at(RulePosition::beginning());
const auto kEnd = at(RulePosition::end());
// Leaves only the sequence text in that part of the name, so the expected value shows the
// formatted number or date by itself.
const auto kWhole = SequencePlacement::replaceAll();
// The same instant as kNow, used as a file's own date, so it also formats as 20230506 in Shanghai.
const RuleDate kMay6 = kNow;

// Width counts digits without the sign: -7 at width 3 is "-007". Letters count from 1 with no zero
// digit, so 26 is "z", 27 "aa", 53 = 2*26+1 "ba", 702 = 26*26+26 "zz" and 703 "aaa"; zero and
// negative values fall back to decimal. The smallest 64-bit number has a magnitude of 19 digits
// that does not fit its own type, and width 25 puts six zeros after its sign. A missing date
// leaves the name as it was, even when the placement would replace the whole.
INSTANTIATE_TEST_SUITE_P(Sequences, PipelineTable, ::testing::Values(
    PipelineCase{"NumberPadded", file("img", "jpg"), base(sequence(SequenceRule::number(7, 3, kBegin))), "007img.jpg"},
    PipelineCase{"NegativeNumberSignBeforeZeros", file("img", ""), base(sequence(SequenceRule::number(-7, 3, kBegin))), "-007img"},
    PipelineCase{"NumberWiderThanWidthNeverCut", file("img", ""), base(sequence(SequenceRule::number(12345, 3, kBegin))), "12345img"},
    PipelineCase{"NegativeWidthIsZero", file("img", ""), base(sequence(SequenceRule::number(7, -2, kBegin))), "7img"},
    PipelineCase{"SmallestNumber", file("", ""), base(sequence(SequenceRule::number(std::numeric_limits<std::int64_t>::min(), 25, kWhole))), "-0000009223372036854775808"},
    PipelineCase{"NumberAtOffset", file("img", ""), base(sequence(SequenceRule::number(1, 2, at(RulePosition::offset(1))))), "i01mg"},
    PipelineCase{"AlphabetReplacesWhole", file("img", ""), base(sequence(SequenceRule::alphabet(27, 0, kWhole))), "aa"},
    PipelineCase{"AlphabetZeroIsDecimal", file("img", ""), base(sequence(SequenceRule::alphabet(0, 0, kWhole))), "0"},
    PipelineCase{"AlphabetNegativePadded", file("img", ""), base(sequence(SequenceRule::alphabet(-3, 3, kWhole))), "-003"},
    PipelineCase{"AlphabetPaddedWithZeros", file("img", ""), base(sequence(SequenceRule::alphabet(2, 3, kEnd))), "img00b"},
    PipelineCase{"AlphabetZ", file("", ""), base(sequence(SequenceRule::alphabet(26, 0, kWhole))), "z"},
    PipelineCase{"AlphabetAZ", file("", ""), base(sequence(SequenceRule::alphabet(52, 0, kWhole))), "az"},
    PipelineCase{"AlphabetBA", file("", ""), base(sequence(SequenceRule::alphabet(53, 0, kWhole))), "ba"},
    PipelineCase{"AlphabetZZ", file("", ""), base(sequence(SequenceRule::alphabet(702, 0, kWhole))), "zz"},
    PipelineCase{"AlphabetAAA", file("", ""), base(sequence(SequenceRule::alphabet(703, 0, kWhole))), "aaa"},
    PipelineCase{"AlphabetLargest", file("", ""), base(sequence(SequenceRule::alphabet(std::numeric_limits<std::int64_t>::max(), 0, kWhole))), "crpxnlskvljfhg"},
    PipelineCase{"RandomAsGiven", file("img", ""), base(sequence(SequenceRule::random("x7Q", at(RulePosition::offset(1))))), "ix7Qmg"},
    PipelineCase{"MissingCreationDateChangesNothing", file("img", ""), base(sequence(SequenceRule::date(RuleDateSource::creation, WindowsDateFormat::compactDate, kWhole))), "img"},
    PipelineCase{"ModificationDate", withDates(file("img", ""), {}, kMay6), base(sequence(SequenceRule::date(RuleDateSource::modification, WindowsDateFormat::compactDate, kEnd))), "img20230506"},
    PipelineCase{"CurrentDateQuotedTime", file("img", ""), base(sequence(SequenceRule::date(RuleDateSource::current, WindowsDateFormat::quotedTime, kWhole))), "2023-05-06 14'03'09"},
    PipelineCase{"ExtensionNumber", file("img", "x"), extension(sequence(SequenceRule::number(1, 2, kWhole))), "img.01"},
    PipelineCase{"FolderIgnoresExtensionSequence", folder("img"), extension(sequence(SequenceRule::number(1, 2, kWhole))), "img"}),
    caseName);

// Trimming concerns the end of the complete name, so "name  " keeps its spaces when ".txt"
// follows. It starts only if the last character is a space and then takes other blanks before it
// too: "a \t " becomes "a", while "a\t" stays. An extension is trimmed first; if nothing is left
// of it, the base is now the end and is trimmed as well. A name left empty gets its input base
// back without an extension, or the whole name for a folder.
INSTANTIATE_TEST_SUITE_P(EmptyNames, PipelineTable, ::testing::Values(
    PipelineCase{"FileWithExtensionKeepsTrailingSpaces", file("name  ", "txt"), {}, "name  .txt"},
    PipelineCase{"FileWithoutExtensionLosesTrailingSpaces", file("name  ", ""), {}, "name"},
    PipelineCase{"FolderLosesSpaceTabSpace", folder("a \t "), {}, "a"},
    PipelineCase{"FolderEndingInTabUnchanged", folder("a\t"), {}, "a\t"},
    PipelineCase{"LineBreakWithNoSpaceAfterUnchanged", file("name \n", ""), {}, "name \n"},
    PipelineCase{"NoBreakSpaceBeforeSpaceGoesToo", file("name\xC2\xA0 ", ""), {}, "name"},
    PipelineCase{"BaseOfSpacesOnlyGetsInputBack", file("x", ""), base(edit(NameEdit::replaceAll("   "))), "x"},
    PipelineCase{"ExtensionTrailingSpacesTrimmed", file("a", "txt  "), {}, "a.txt"},
    PipelineCase{"EmptiedExtensionThenBaseTrimmed", file("a ", "txt"), extension(edit(NameEdit::replaceAll(""))), "a"},
    PipelineCase{"EmptiedFolderGetsWholeNameBack", folder("Photos", "2023"), base(edit(NameEdit::replaceAll(" "))), "Photos.2023"},
    PipelineCase{"RestoredBaseHasNoExtension", file("a", "  "), base(edit(NameEdit::replaceAll(""))), "a"}),
    caseName);

// The first-letter rules change ASCII letters only, while the word-initial rules follow Unicode
// and may lengthen the text, as sharp s becomes "SS". Underscores and digits belong to a word;
// spaces, hyphens and apostrophes end one, hence "Don'T". Some literals are split after a hex
// escape because a following "a" or "e" would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(WordCases, PipelineTable, ::testing::Values(
    PipelineCase{"UppercaseFirst", file("abc", ""), base(wordCase(WordCaseRule::uppercaseFirst)), "Abc"},
    PipelineCase{"UppercaseFirstDigitUnchanged", file("1abc", ""), base(wordCase(WordCaseRule::uppercaseFirst)), "1abc"},
    PipelineCase{"UppercaseFirstOnlyASCII", file("\xC3\xA9lan", ""), base(wordCase(WordCaseRule::uppercaseFirst)), "\xC3\xA9lan"},
    PipelineCase{"LowercaseFirst", file("ABC", ""), base(wordCase(WordCaseRule::lowercaseFirst)), "aBC"},
    PipelineCase{"WordInitials", file("hello world-foo", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "Hello World-Foo"},
    PipelineCase{"UnderscoreJoinsWords", file("foo_bar baz", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "Foo_bar Baz"},
    PipelineCase{"ApostropheSplitsWords", file("don't", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "Don'T"},
    PipelineCase{"AnyScriptInitial", file("\xC3\xA9lan vital", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "\xC3\x89lan Vital"},
    PipelineCase{"DigitsStartWordsToo", file("2nd take", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "2nd Take"},
    PipelineCase{"SharpSInitialBecomesTwoLetters", file("\xC3\x9F" "a b", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "SSa B"},
    PipelineCase{"CaselessInitialsStay", file("\xE4\xB8\xAD\xE6\x96\x87 abc", ""), base(wordCase(WordCaseRule::uppercaseWordInitials)), "\xE4\xB8\xAD\xE6\x96\x87 Abc"},
    PipelineCase{"LowercaseInitials", file("HELLO WORLD", ""), base(wordCase(WordCaseRule::lowercaseWordInitials)), "hELLO wORLD"},
    PipelineCase{"UppercaseSharpS", file("stra\xC3\x9F" "e", ""), base(wordCase(WordCaseRule::uppercase)), "STRASSE"},
    PipelineCase{"LowercaseAccents", file("\xC3\x80\xC3\x89X", ""), base(wordCase(WordCaseRule::lowercase)), "\xC3\xA0\xC3\xA9x"},
    PipelineCase{"ExtensionUppercase", file("a", "jpg"), extension(wordCase(WordCaseRule::uppercase)), "a.JPG"},
    PipelineCase{"FolderIgnoresExtensionCase", folder("a", "jpg"), extension(wordCase(WordCaseRule::uppercase)), "a.jpg"}),
    caseName);

// Pinyin runs before the sequence stage, so the number stays outside: P(...)01. The script
// conversions run after it and after trimming, so "a" with number 1 gives T(a01), and "a  " gives
// S(a) rather than S(a  ). Word case comes later still and changes the marker itself.
INSTANTIATE_TEST_SUITE_P(Conversions, PipelineTable, ::testing::Values(
    PipelineCase{"PinyinBeforeSequence", file("\xE4\xB8\xAD", ""), {NameRuleSet{.chineseConversion = ChineseConversion::pinyin, .sequence = SequenceRule::number(1, 2, kEnd)}, {}}, "P(\xE4\xB8\xAD)01"},
    PipelineCase{"TraditionalAfterSequence", file("a", ""), {NameRuleSet{.chineseConversion = ChineseConversion::traditional, .sequence = SequenceRule::number(1, 2, kEnd)}, {}}, "T(a01)"},
    PipelineCase{"SimplifiedAfterEmptyNameProtection", file("a  ", ""), base(conversion(ChineseConversion::simplified)), "S(a)"},
    PipelineCase{"WordCaseAfterConversion", file("a", ""), {NameRuleSet{.chineseConversion = ChineseConversion::traditional, .wordCase = WordCaseRule::lowercase}, {}}, "t(a)"},
    PipelineCase{"ExtensionPinyin", file("a", "b"), extension(conversion(ChineseConversion::pinyin)), "a.P(b)"},
    PipelineCase{"ExtensionTraditional", file("a", "b"), extension(conversion(ChineseConversion::traditional)), "a.T(b)"},
    PipelineCase{"BaseRulesOnlyOnBase", file("a", "b"), base(conversion(ChineseConversion::simplified)), "S(a).b"},
    PipelineCase{"FolderIgnoresExtensionConversion", folder("a", "b"), extension(conversion(ChineseConversion::pinyin)), "a.b"}),
    caseName);

// For tests that need several calls or a look at the stages. As with the table, each test gets a
// new processor.
class RulePipeline : public ::testing::Test {
protected:
    RulePipelineProcessor processor{std::make_shared<MarkingChineseConverter>()};
};

// With no rules, each snapshot must repeat the input, with the folder's two parts already joined
// into the base before the first stage is recorded.
TEST_F(RulePipeline, FolderWithoutRulesSnapshotsEveryStageInOrder)
{
    const auto result = processor.process(folder("Photos", "2023"), {}, kNow, kShanghai);
    EXPECT_EQ(result.baseName(), "Photos.2023");
    EXPECT_EQ(result.extensionName(), "");
    EXPECT_EQ(result.finalName(), "Photos.2023");
    // Pinned exactly, so a change to the version string cannot pass unnoticed.
    EXPECT_EQ(result.compatibilityVersion(), "lqbr-windows-rule-pipeline-2023-v1");
    const auto stages = allCases<RulePipelineStage>();
    // An assertion rather than an expectation: it ends the test on a mismatch, before the loop
    // could index past the shorter list.
    ASSERT_EQ(result.stages().size(), stages.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        // Compares by position, so the snapshots must come in the order in which allCases lists
        // the stages.
        EXPECT_EQ(result.stages()[i], (RuleStageSnapshot{stages[i], "Photos.2023", "", "Photos.2023"}));
    }
}

TEST_F(RulePipeline, SnapshotsFollowTheNameThroughTheStages)
{
    // Each rule set here changes the text in a way that shows where its stage ran. The edit adds
    // "x" before the swap, so "a-bx" turns into "bx-a"; the trailing space in "md " shows when
    // trimming happens.
    const RenameRulePipeline pipeline{
        NameRuleSet{.edit = NameEdit::insert("x", RulePosition::end()), .swapSeparator = "-",
                    .chineseConversion = ChineseConversion::pinyin, .sequence = SequenceRule::number(1, 2, kEnd),
                    .wordCase = WordCaseRule::uppercase},
        NameRuleSet{.edit = NameEdit::replaceAll("md "), .wordCase = WordCaseRule::uppercase}};
    const auto result = processor.process(file("a-b", "txt"), pipeline, kNow, kShanghai);
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& s : result.stages()) parts.emplace_back(s.baseName, s.extensionName);
    // Counting from 0, the base goes through edit, swap, pinyin and number in 0 to 3 before the
    // extension changes at 4. The space disappears at 8, ahead of the word case for the base at 11
    // and the extension at 12. Repeated entries are stages that had nothing to do.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"a-bx", "txt"},      {"bx-a", "txt"},      {"P(bx-a)", "txt"},   {"P(bx-a)01", "txt"}, {"P(bx-a)01", "md "},
        {"P(bx-a)01", "md "}, {"P(bx-a)01", "md "}, {"P(bx-a)01", "md "}, {"P(bx-a)01", "md"},  {"P(bx-a)01", "md"},
        {"P(bx-a)01", "md"},  {"P(BX-A)01", "md"},  {"P(BX-A)01", "MD"},  {"P(BX-A)01", "MD"}};
    EXPECT_EQ(parts, expected);
    // A snapshot's composed name uses both parts as they stand at that stage, so the extension is
    // still "txt" here, before its own edit.
    EXPECT_EQ(result.stages()[3].composedName, "P(bx-a)01.txt");
    EXPECT_EQ(result.finalName(), "P(BX-A)01.MD");
}

TEST_F(RulePipeline, DateFormatsInTheGivenTimeZone)
{
    // The two Chinese formats differ in padding: the date alone writes month and day as 5 and 6,
    // the one with a time as 05 and 06.
    const std::vector<std::pair<WindowsDateFormat, std::string>> expected{
        {WindowsDateFormat::dashedDate, "2023-05-06"},
        {WindowsDateFormat::chineseDate, "2023\xE5\xB9\xB4" "5\xE6\x9C\x88" "6\xE6\x97\xA5"},
        {WindowsDateFormat::compactDate, "20230506"},
        {WindowsDateFormat::quotedTime, "2023-05-06 14'03'09"},
        {WindowsDateFormat::dashedDateTime, "2023-05-06-14-03-09"},
        {WindowsDateFormat::chineseDateTime,
         "2023\xE5\xB9\xB4" "05\xE6\x9C\x88" "06\xE6\x97\xA5 14\xE6\x97\xB6" "03\xE5\x88\x86" "09\xE7\xA7\x92"},
        {WindowsDateFormat::compactDateTime, "20230506140309"}};
    for (const auto& [format, text] : expected) {
        const auto pipeline = base(sequence(SequenceRule::date(RuleDateSource::current, format, kWhole)));
        EXPECT_EQ(processor.process(file("x", ""), pipeline, kNow, kShanghai).finalName(), text) << rawValue(format);
    }
    // The same instant read in UTC is eight hours earlier, so the hour is 06 instead of 14. This
    // fails if the zone argument is ignored.
    const auto compact = base(sequence(SequenceRule::date(RuleDateSource::current, WindowsDateFormat::compactDateTime, kWhole)));
    EXPECT_EQ(processor.process(file("x", ""), compact, kNow, RuleTimeZone{"UTC"}).finalName(), "20230506060309");
    // Before 1970 the instant still rounds down to its second.
    const RuleDate beforeEpoch{milliseconds(-500)};
    // Half a second before the epoch belongs to second -1, which is 23:59:59 on the last day of
    // 1969. Rounding toward zero would give 19700101000000.
    EXPECT_EQ(processor.process(file("x", ""), compact, beforeEpoch, RuleTimeZone{"UTC"}).finalName(), "19691231235959");
}

TEST_F(RulePipeline, SequenceWidthIsClampedJustPastTheNameLimit)
{
    // The pipeline itself never cuts a name at 255 bytes: the planners refuse a longer one. A huge
    // width is clamped to 256, still one byte too many, so the verdict stays the same.
    const auto huge = base(sequence(SequenceRule::number(7, std::numeric_limits<std::int64_t>::max(), kWhole)));
    const std::string name = processor.process(file("x", "txt"), huge, kNow, kShanghai).finalName();
    // 255 zeros and the digit make the 256 characters; the extension is added on top and plays no
    // part in the clamp.
    EXPECT_EQ(name, std::string(255, '0') + "7.txt");

    const auto wide = base(sequence(SequenceRule::number(7, 300, kWhole)));
    EXPECT_EQ(processor.process(file("x", ""), wide, kNow, kShanghai).finalName().size(), 256u);

    // With no sequence rule nothing is clamped: a base of 300 characters passes through whole.
    const std::string longBase(300, 'a');
    EXPECT_EQ(processor.process(file(longBase, "txt"), {}, kNow, kShanghai).finalName(), longBase + ".txt");
}

// Calls pad directly with text, number and width. The number supplies the sign: when it is
// negative, the zeros go after the leading "-", which does not count toward the width.
TEST(SequencePadding, CountsGraphemeClusters)
{
    // One user-perceived character each, of 2 and 4 code points.
    const std::string decomposed = "e" + kCombiningAcute;
    // Four regional indicators pair up into two clusters, so width 3 leaves room for a single
    // zero. Counting code points would add none, and so would counting bytes.
    const std::string flag = "\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3" "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5";
    EXPECT_EQ(RuleText::pad(decomposed, 1, 3), "00" + decomposed);
    EXPECT_EQ(RuleText::pad(flag, 1, 3), "0" + flag);
    EXPECT_EQ(RuleText::pad("-" + decomposed, -1, 2), "-0" + decomposed);
    // A width at the bottom of the 64-bit range means no padding; subtracting the text length from
    // it without a check would overflow.
    EXPECT_EQ(RuleText::pad("12", 12, std::numeric_limits<std::int64_t>::min()), "12");
}

TEST_F(RulePipeline, CatastrophicPatternTimesOutAndLeavesTheNameAlone)
{
    // The nested repeats can divide 40 letters among themselves in a vast number of ways, and the
    // final "b" makes each attempt fail at "$". A backtracking matcher tries them in turn until
    // its limit stops it.
    const std::string base40 = std::string(40, 'a') + "b";
    const auto pipeline = base(edit(NameEdit::deleteRegularExpression("(a+)+$")));
    const auto result = processor.process(file(base40, "txt"), pipeline, kNow, kShanghai);
    EXPECT_EQ(result.finalName(), base40 + ".txt");
    EXPECT_EQ(result.timedOutStages(), std::vector<RulePipelineStage>{RulePipelineStage::baseEdit});

    // The same pattern on a name it handles quickly applies; other rows are unaffected.
    const auto quick = processor.process(file("aaa", "txt"), pipeline, kNow, kShanghai);
    // The three letters all match and are removed; the extension keeps the result from being
    // empty, so the old base is not restored. This call passes no batch record, so the earlier
    // time-out does not hold the pattern back.
    EXPECT_EQ(quick.finalName(), ".txt");
    EXPECT_TRUE(quick.timedOutStages().empty());

    // The extension stage reports under its own name.
    const auto onExtension = processor.process(file("x", base40), extension(edit(NameEdit::deleteRegularExpression("(a+)+$"))), kNow, kShanghai);
    EXPECT_EQ(onExtension.finalName(), "x." + base40);
    EXPECT_EQ(onExtension.timedOutStages(), std::vector<RulePipelineStage>{RulePipelineStage::extensionEdit});
}

// Covers the record that the caller passes to each call of a batch. Once a pattern has timed out,
// later rows with the same record skip it and keep their names, instead of each waiting for the
// limit again.
TEST(RulePipelineBatch, StopsRunningAPatternOnceItTimedOut)
{
    // Meant to remove "-draft"; the other branch backtracks without end on a run of "a" that does
    // not end the name.
    const std::string runaway = "(a+)+$|-draft";
    // The test keeps its own pointer to the matcher it hands over, so it can read the counts per
    // pattern after the rows have run.
    auto matcher = std::make_shared<Fakes::CountingPatternMatcher>();
    const RulePipelineProcessor processor(nullptr, matcher);
    // Base and extension use the same pattern text, which lets the test show that a time-out in
    // one part also stops the pattern in the other.
    const auto pipeline = RenameRulePipeline{edit(NameEdit::deleteRegularExpression(runaway)),
                                             edit(NameEdit::deleteRegularExpression(runaway))};

    // Every fifth name from the fourth on would time out; the first does, the rest are not tried.
    constexpr std::size_t kRows = 10'000;
    constexpr std::size_t kFirstTimeOut = 3;
    // Lives outside the loop because it carries the time-out from row to row; a new one for each
    // row would run the pattern again every time.
    RulePatternTimeOuts timeOuts;
    std::size_t renamed = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
        // Rows 0 to 2 are "report-0" and so on; row 3 is the first with the long run of "a".
        // Inside the loop this string hides the helper base(), so the pipeline has to be built
        // before it.
        const std::string base = (i % 5 == kFirstTimeOut ? std::string(40, 'a') + "b" : "report") + "-" + std::to_string(i);
        const auto result = processor.process(file(base + "-draft", "txt-draft"), pipeline, kNow, kShanghai, timeOuts);
        if (i < kFirstTimeOut) {
            EXPECT_EQ(result.finalName(), base + ".txt") << i;
            EXPECT_TRUE(result.timedOutStages().empty()) << i;
            ++renamed;
        } else {
            // Neither part is touched: the extension's stage is not run either, once the pattern is out.
            EXPECT_EQ(result.finalName(), base + "-draft.txt-draft") << i;
            // A skipped stage is reported just like one that ran out of time, so a caller learns
            // for each row that its rule was not applied.
            EXPECT_EQ(result.timedOutStages(),
                      (std::vector<RulePipelineStage>{RulePipelineStage::baseEdit, RulePipelineStage::extensionEdit}))
                << i;
        }
    }
    EXPECT_EQ(renamed, kFirstTimeOut);
    // Three base names and three extensions before the time-out, then the one that timed out.
    EXPECT_EQ(matcher->runs(runaway), 2 * kFirstTimeOut + 1);
    EXPECT_EQ(matcher->timeOuts(runaway), 1u);

    // Another batch starts afresh; a row on its own always runs the pattern.
    RulePatternTimeOuts next;
    EXPECT_EQ(processor.process(file("notes-draft", "txt"), pipeline, kNow, kShanghai, next).finalName(), "notes.txt");
    EXPECT_EQ(processor.process(file("notes-draft", "txt"), pipeline, kNow, kShanghai).finalName(), "notes.txt");
    // The last two calls run the pattern on base and extension each, adding 4 to the earlier 7.
    // "txt" has nothing to remove but still costs a run.
    EXPECT_EQ(matcher->runs(runaway), 2 * kFirstTimeOut + 1 + 4);
}

// Several threads call process on one const processor with the same pipeline. Traced once: "ab12
// cd" loses its digits, gains the date at the end, and word case then gives "Ab Cd2023-05-06".
TEST_F(RulePipeline, SharedAcrossThreadsGivesTheSameNames)
{
    const RenameRulePipeline pipeline{
        NameRuleSet{.edit = NameEdit::deleteRegularExpression("[0-9]+"),
                    .sequence = SequenceRule::date(RuleDateSource::current, WindowsDateFormat::dashedDate, kEnd),
                    .wordCase = WordCaseRule::uppercaseWordInitials},
        {}};
    const RulePipelineProcessor copy = processor; // copies share the cache
    // Sized before any thread starts, so each thread writes only its own element and the vector
    // never reallocates under them; no lock is needed.
    std::vector<std::string> names(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < names.size(); ++t) {
        // The index is copied because the loop goes on changing it. The rest is captured by
        // reference, so the threads must finish before these locals go out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) names[t] = copy.process(file("ab12 cd", "txt"), pipeline, kNow, kShanghai).finalName();
        });
    }
    // Joining has to come before the names are read, and a thread still joinable when its object
    // is destroyed would end the program.
    for (auto& thread : threads) thread.join();
    for (const auto& name : names) EXPECT_EQ(name, "Ab Cd2023-05-06.txt");
}

// Uses real conversion data in place of the marker. The syllables are joined without spaces or
// tone marks, and the number follows them because pinyin runs first.
TEST(RulePipelineWithPinnedConverter, PinyinThenNumberAndScriptConversion)
{
    const RulePipelineProcessor processor; // the application's converter
    const RenameRulePipeline pinyinNumbered{
        NameRuleSet{.chineseConversion = ChineseConversion::pinyin, .sequence = SequenceRule::number(1, 2, kEnd)}, {}};
    EXPECT_EQ(processor.process(file("\xE4\xB8\xAD\xE6\x96\x87", "txt"), pinyinNumbered, kNow, kShanghai).finalName(),
              "zhongwen01.txt");
    // 简体中文 -> 簡體中文 and back.
    const std::string simplified = "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87";
    // Only the first two characters differ between the scripts; the last two are the same in both
    // and must come through unchanged in either direction.
    const std::string traditional = "\xE7\xB0\xA1\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87";
    EXPECT_EQ(processor.process(file(simplified, ""), base(conversion(ChineseConversion::traditional)), kNow, kShanghai).finalName(),
              traditional);
    EXPECT_EQ(processor.process(file(traditional, ""), base(conversion(ChineseConversion::simplified)), kNow, kShanghai).finalName(),
              simplified);
}

} // namespace
} // namespace BatchRenameCore
