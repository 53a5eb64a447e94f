/*
 * Checks how the rule draft that a user edits becomes the rename pipeline for one item. The
 * selected tab decides the base-name edit and whether a sequence token is added; case, Chinese
 * conversion, separator and extension settings join in, except on the import tab, which ignores
 * them. makePipeline and sequenceRule take a zero-based item index and give nothing when the
 * number no longer fits in 64 bits. Two further parts guard typed text: validation returns the
 * first message that applies to a name, and screening repairs refused fields with the help of the
 * previous draft.
 */
#include "App/Workspace/WorkspaceRuleDraft.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace LQBatchRename {
namespace {

using namespace BatchRenameCore;

// Shorthand for the sequence of an untouched draft: a number in front of the name, with width 1
// unless given.
SequenceRule numberAtBeginning(std::int64_t value, std::int64_t width = 1) {
    return SequenceRule::number(value, width, SequencePlacement::insert(RulePosition::beginning()));
}

TEST(WorkspaceRuleDraft, DefaultDraftNumbersItemsFromOneAtTheBeginning)
{
    const WorkspaceRuleDraft draft;
    EXPECT_TRUE(draft.isValid());
    EXPECT_EQ(draft.validationMessage(), std::nullopt);
    // Without an index the result is a plain pipeline. With one it is an optional, because the
    // number of a later item can overflow.
    const RenameRulePipeline pipeline = draft.makePipeline();
    EXPECT_EQ(pipeline.baseName.edit, NameEdit::none());
    EXPECT_EQ(pipeline.baseName.sequence, numberAtBeginning(1));
    EXPECT_EQ(pipeline.baseName.swapSeparator, std::nullopt);
    EXPECT_EQ(pipeline.extensionName, NameRuleSet{});
    // Indexes count from 0, so index 3 is the fourth item: 1 + 3 * 1 = 4.
    EXPECT_EQ(draft.makePipeline(3)->baseName.sequence, numberAtBeginning(4));
    EXPECT_EQ(draft.sequenceRule(3), numberAtBeginning(4));
    EXPECT_EQ(draft.sequenceDateSource, RuleDateSource::creation);
    EXPECT_EQ(draft.deleteLength, 1);
}

TEST(WorkspaceRuleDraft, SequenceClampsStepWidthAndOffsets)
{
    WorkspaceRuleDraft draft;
    // A step or width below 1 counts as 1, and a negative offset as 0. With start 1 and index 2
    // the number is therefore 1 + 2 * 1 = 3, where a step of 0 would have left it at 1.
    draft.sequenceStep = 0;
    draft.sequenceWidth = 0;
    draft.sequencePosition = WorkspaceSequencePosition::custom;
    draft.sequenceOffset = -4;
    const auto offsetZero = SequencePlacement::insert(RulePosition::offset(0));
    EXPECT_EQ(draft.sequenceRule(2), SequenceRule::number(3, 1, offsetZero));
    // A negative step also counts as 1, so the numbers still rise: 10 + 2 * 1 = 12.
    draft.sequenceStep = -7;
    draft.sequenceStart = 10;
    draft.sequenceWidth = 3;
    EXPECT_EQ(draft.sequenceRule(2), SequenceRule::number(12, 3, offsetZero));
    draft.sequenceStep = 5;
    draft.sequenceStart = -3; // a negative start enters unchanged
    EXPECT_EQ(draft.sequenceRule(0), SequenceRule::number(-3, 3, offsetZero));

    // The insert tab raises its own offset to 0 in the same way. The offset matters for the custom
    // position; with end chosen, the -1 left in the field has no effect.
    draft.selectedTab = WorkspaceRuleTab::insert;
    draft.insertText = "x";
    draft.insertPosition = WorkspaceRulePosition::custom;
    draft.insertPositionOffset = -1;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::insert("x", RulePosition::offset(0)));
    draft.insertPosition = WorkspaceRulePosition::end;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::insert("x", RulePosition::end()));
}

TEST(WorkspaceRuleDraft, SequenceKindsAndPlacements)
{
    WorkspaceRuleDraft draft;
    draft.sequenceMode = WorkspaceSequenceMode::letter;
    // Letter values start at 1, and the floor applies to the finished value, not to the start.
    // Start 0 gives 0 for index 0, raised to 1, then 0 + 1 = 1 and 0 + 2 = 2. Raising the start
    // first would give 2 already at index 1.
    draft.sequenceStart = 0;
    const auto beginning = SequencePlacement::insert(RulePosition::beginning());
    EXPECT_EQ(draft.sequenceRule(0), SequenceRule::alphabet(1, 1, beginning));
    EXPECT_EQ(draft.sequenceRule(1), SequenceRule::alphabet(1, 1, beginning));
    EXPECT_EQ(draft.sequenceRule(2), SequenceRule::alphabet(2, 1, beginning));

    // With sequenceOnly the token replaces the whole name, so the beginning position used above no
    // longer applies.
    draft.sequenceOnly = true;
    draft.sequenceMode = WorkspaceSequenceMode::date;
    draft.sequenceDateSource = RuleDateSource::modification;
    draft.sequenceDateFormat = WindowsDateFormat::compactDateTime;
    // Index 5 leaves no trace in the expected rule, as a date does not count items.
    EXPECT_EQ(draft.sequenceRule(5), SequenceRule::date(RuleDateSource::modification,
                                                        WindowsDateFormat::compactDateTime,
                                                        SequencePlacement::replaceAll()));

    draft.sequenceMode = WorkspaceSequenceMode::random;
    draft.sequenceRandomLength = 6;
    draft.sequenceRandomRule = WorkspaceRandomRule::letters;
    // The text is made from the item index right away, so the rule holds a finished token that is
    // the same on each call for index 4.
    EXPECT_EQ(draft.sequenceRule(4),
              SequenceRule::random(WorkspaceRuleDraft::randomSequenceText(6, WorkspaceRandomRule::letters, 4),
                                   SequencePlacement::replaceAll()));

    // The switch wins over the mode and sequenceOnly, which are both still set from above.
    draft.sequenceEnabled = false;
    EXPECT_EQ(draft.sequenceRule(0), SequenceRule::none());
    EXPECT_EQ(draft.makePipeline().baseName.sequence, SequenceRule::none());
}

TEST(WorkspaceRuleDraft, SequenceValueOutsideSixtyFourBitsGivesNoPipeline)
{
    WorkspaceRuleDraft draft;
    // With step 1 the second item lands exactly on the largest 64-bit value. The third would pass
    // it and gets no rule, and so no pipeline, instead of a wrapped number.
    draft.sequenceStart = std::numeric_limits<std::int64_t>::max() - 1;
    EXPECT_EQ(draft.sequenceRule(1), numberAtBeginning(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(draft.sequenceRule(2), std::nullopt);
    EXPECT_EQ(draft.makePipeline(2), std::nullopt);
    draft.sequenceStart = 1;
    // Here the product 2 * max is already too large before the start is added, so the
    // multiplication needs guarding as well as the sum.
    draft.sequenceStep = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(draft.makePipeline(2), std::nullopt);
    // Without a sequence the index no longer matters.
    draft.sequenceEnabled = false;
    EXPECT_TRUE(draft.makePipeline(2).has_value());
}

TEST(WorkspaceRuleDraft, RandomTokensAreReproducible)
{
    // Lengths are held between 1 and 32: 0 gives one character and 40 gives 32.
    EXPECT_EQ(WorkspaceRuleDraft::randomSequenceText(0, WorkspaceRandomRule::digits, 0).size(), 1U);
    EXPECT_EQ(WorkspaceRuleDraft::randomSequenceText(40, WorkspaceRandomRule::digits, 0).size(), 32U);
    // A negative ordinal counts as 0, so both calls start from the same state.
    EXPECT_EQ(WorkspaceRuleDraft::randomSequenceText(8, WorkspaceRandomRule::letters, -5),
              WorkspaceRuleDraft::randomSequenceText(8, WorkspaceRandomRule::letters, 0));
    EXPECT_NE(WorkspaceRuleDraft::randomSequenceText(8, WorkspaceRandomRule::letters, 1),
              WorkspaceRuleDraft::randomSequenceText(8, WorkspaceRandomRule::letters, 0));
    // Pairs each rule with the characters it may use; find_first_not_of returns npos when the text
    // holds no other character.
    for (const auto& [rule, alphabet] :
         {std::pair{WorkspaceRandomRule::digits, std::string("0123456789")},
          std::pair{WorkspaceRandomRule::letters,
                    std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")},
          std::pair{WorkspaceRandomRule::digitsAndLetters,
                    std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789")}}) {
        const std::string text = WorkspaceRuleDraft::randomSequenceText(32, rule, 7);
        EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos) << text;
    }
}

TEST(WorkspaceRuleDraft, RandomTokenMatchesTheGeneratorForKnownOrdinals)
{
    // Independent evaluation of the generator with 128-bit arithmetic.
    auto expected = [](std::int64_t length, const std::string& alphabet, std::int64_t ordinal) {
        // This is a linear congruential generator modulo 2^64. In 128 bits each product is exact,
        // so the remainder equals what unsigned 64-bit wraparound would give, without relying on
        // that wraparound.
        const unsigned __int128 m = 6364136223846793005ULL;
        const unsigned __int128 mod = static_cast<unsigned __int128>(1) << 64;
        // The seed is the ordinal plus 1, put through one multiply-and-add; for ordinal 0 that is
        // m + 1. The loop then steps the state again before it takes the first character. Leaving
        // out either step would change the token for the same item.
        unsigned __int128 state = ((static_cast<unsigned __int128>(ordinal < 0 ? 0 : ordinal) + 1) * m + 1) % mod;
        std::string out;
        for (std::int64_t i = 0; i < length; ++i) {
            state = (state * m + 1) % mod;
            out.push_back(alphabet[static_cast<std::size_t>(state % alphabet.size())]);
        }
        return out;
    };
    // The order of the alphabet is part of the result, because the remainder is an index into it.
    // Moving the digits to the front would yield other tokens.
    const std::string mixed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (std::int64_t ordinal : {0, 1, 2, 99, 123456}) {
        EXPECT_EQ(WorkspaceRuleDraft::randomSequenceText(12, WorkspaceRandomRule::digitsAndLetters, ordinal),
                  expected(12, mixed, ordinal));
        EXPECT_EQ(WorkspaceRuleDraft::randomSequenceText(5, WorkspaceRandomRule::digits, ordinal),
                  expected(5, "0123456789", ordinal));
    }
}

TEST(WorkspaceRuleDraft, TabEdits)
{
    WorkspaceRuleDraft draft;
    // The custom tab is selected by default, so a name alone is enough to produce an edit.
    draft.customName = "新名";
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::replaceAll("新名"));

    draft.selectedTab = WorkspaceRuleTab::replace;
    // A source without a replacement gives no edit; the empty replacement is not read as a request
    // to delete the matches.
    draft.replaceSource = "a";
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::none());
    draft.replaceReplacement = "b";
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::replaceMatches("a", "b"));
    EXPECT_EQ(draft.makePipeline().baseName.sequence, SequenceRule::none()); // only custom and insert add tokens

    draft.selectedTab = WorkspaceRuleTab::delete_;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRegularExpression("[A-Za-z]"));
    draft.deleteStyle = WorkspaceDeleteStyle::chineseCharacters;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRegularExpression("[\u4E00-\u9FFF]"));
    draft.deleteStyle = WorkspaceDeleteStyle::digits;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRegularExpression("[0-9]"));
    draft.deleteStyle = WorkspaceDeleteStyle::specialCharacters;
    // The class is negated, so it removes whatever is not an ASCII letter, an ASCII digit or in
    // the range U+4E00 to U+9FFF; spaces and punctuation go too. The two literal characters are
    // the same bounds as the escapes used above.
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRegularExpression("[^A-Za-z0-9一-鿿]"));
    // Deleting by text and deleting by position both give no edit until there is something to
    // delete: a text that is not empty, or a length above 0.
    draft.deleteStyle = WorkspaceDeleteStyle::specified;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::none());
    draft.deleteText = "x";
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteMatches("x"));
    draft.deleteMode = WorkspaceDeleteMode::position;
    draft.deleteLength = 0;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::none());
    draft.deleteLength = 2;
    // The offset of -3 is raised to 0. The last argument of deleteRange is true when the range is
    // anchored at the end of the name.
    draft.deleteOffset = -3;
    draft.deletePosition = WorkspaceDeletePosition::end;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRange(0, 2, true));
    draft.deletePosition = WorkspaceDeletePosition::beginning;
    draft.deleteOffset = 4;
    EXPECT_EQ(draft.makePipeline().baseName.edit, NameEdit::deleteRange(4, 2, false));
}

TEST(WorkspaceRuleDraft, ImportTabIgnoresEveryOtherRule)
{
    WorkspaceRuleDraft draft;
    draft.selectedTab = WorkspaceRuleTab::importRule;
    // With no imported names there is nothing to apply, so the draft stays invalid until a row
    // arrives.
    EXPECT_FALSE(draft.isValid());
    draft.importedNames = {{2, "甲", std::nullopt}};
    EXPECT_TRUE(draft.isValid());
    // On other tabs these settings would show up in the pipeline. The expected value holds just
    // the imported edit, without even the sequence that is on by default, and the item index makes
    // no difference.
    draft.customName = "x";
    draft.swapSeparator = "-";
    draft.wordCase = WorkspaceWordCase::uppercase;
    draft.pinyinMode = WorkspacePinyinMode::pinyin;
    draft.appliesToExtension = true;
    draft.extensionCustomName = "txt";
    RenameRulePipeline expected;
    expected.baseName.edit = NameEdit::imported();
    EXPECT_EQ(draft.makePipeline(), expected);
    EXPECT_EQ(draft.makePipeline(9), expected);
}

TEST(WorkspaceRuleDraft, ConversionsCaseSeparatorAndExtension)
{
    WorkspaceRuleDraft draft;
    // Pinyin takes precedence over the simplified or traditional choice, which counts once pinyin
    // is off.
    draft.pinyinMode = WorkspacePinyinMode::pinyin;
    draft.simplifiedTraditionalMode = WorkspaceSimplifiedTraditionalMode::traditional;
    draft.chineseMode = WorkspaceChineseMode::simplified; // never read
    EXPECT_EQ(draft.chineseConversionValue(), ChineseConversion::pinyin);
    draft.pinyinMode = WorkspacePinyinMode::none;
    EXPECT_EQ(draft.chineseConversionValue(), ChineseConversion::traditional);
    draft.simplifiedTraditionalMode = WorkspaceSimplifiedTraditionalMode::simplified;
    EXPECT_EQ(draft.makePipeline().baseName.chineseConversion, ChineseConversion::simplified);

    draft.wordCase = WorkspaceWordCase::uppercaseWordInitials;
    draft.swapSeparator = "_";
    auto pipeline = draft.makePipeline();
    EXPECT_EQ(pipeline.baseName.wordCase, WordCaseRule::uppercaseWordInitials);
    EXPECT_EQ(pipeline.baseName.swapSeparator, std::optional<std::string>("_"));

    draft.extensionCustomName = "md";
    EXPECT_FALSE(draft.hasEffectiveExtensionEdit()); // not applied to the extension
    draft.appliesToExtension = true;
    EXPECT_TRUE(draft.hasEffectiveExtensionEdit());
    EXPECT_EQ(draft.makePipeline().extensionName.edit, NameEdit::replaceAll("md"));
    draft.extensionCustomName = " \u3000\n";
    EXPECT_FALSE(draft.hasEffectiveExtensionEdit());
    EXPECT_EQ(draft.makePipeline().extensionName, NameRuleSet{});
    draft.extensionEditMode = WorkspaceExtensionEditMode::replace;
    // The blank test on the replacement only decides whether there is an edit. Once there is one,
    // the leading space in the find text and the trailing space in the replacement are passed on
    // untrimmed.
    draft.extensionFind = " t";
    draft.extensionReplacement = "  ";
    EXPECT_FALSE(draft.hasEffectiveExtensionEdit());
    draft.extensionReplacement = "x ";
    EXPECT_TRUE(draft.hasEffectiveExtensionEdit());
    EXPECT_EQ(draft.makePipeline().extensionName.edit, NameEdit::replaceMatches(" t", "x ")); // as typed
}

struct NameCase {
    // Becomes the last part of the generated test name, so it must be unique in the table and made
    // of letters, digits or underscores.
    const char* name;
    std::string text;
    std::optional<std::string> message;
};

class FilenameValidation : public ::testing::TestWithParam<NameCase> {};

// Two rows break two rules at once to fix the order of the checks: .a:b reports the leading dot
// rather than the colon, and a leading blank together with a bad byte reports the encoding.
TEST_P(FilenameValidation, FirstFailingCheckGivesTheMessage)
{
    EXPECT_EQ(WorkspaceRuleDraft::filenameValidationMessage(GetParam().text), GetParam().message);
}

std::string repeated(const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// Control characters share this text although it does not list them: the table expects it for a
// tab and for 0x7F.
const std::string kNotice = "文件名不能包含下列任意字符：\n\\/|\"*:?<>";

// The length limit counts UTF-8 bytes, not characters. 名 takes 3 bytes, so 86 of them make 258
// bytes and are refused, while 85 make exactly 255 and pass. Dots and spaces inside a name are
// accepted, as the last row shows.
INSTANTIATE_TEST_SUITE_P(
    Table, FilenameValidation,
    ::testing::Values(NameCase{"Empty", "", "文件名不能为空"},
                      NameCase{"SingleDot", ".", "文件名不能以英文点号“.”开头"},
                      NameCase{"LeadingDotBeforeForbidden", ".a:b", "文件名不能以英文点号“.”开头"},
                      NameCase{"Colon", "a:b", kNotice},
                      NameCase{"Tab", "a\tb", kNotice},
                      NameCase{"Delete", std::string("a\x7f"), kNotice},
                      NameCase{"NotUTF8BeforeBlank", " a\xFF", "新文件名包含无效字符或过长"},
                      NameCase{"LeadingBlank", " a", "文件名首尾不能有空格或换行"},
                      NameCase{"TrailingIdeographicSpace", "a\u3000", "文件名首尾不能有空格或换行"},
                      NameCase{"TrailingDot", "a.", "文件名不能以英文点号“.”结尾"},
                      NameCase{"Bytes258", repeated("名", 86), "生成的新文件名过长"},
                      NameCase{"Bytes255", repeated("名", 85), std::nullopt},
                      NameCase{"Plain", "报告 v2.final", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceRuleDraft, NoticeListsTheNineCharacters)
{
    EXPECT_EQ(WorkspaceRuleDraft::illegalFilenameCharactersNotice, kNotice);
}

TEST(WorkspaceRuleDraft, CustomNameValidity)
{
    WorkspaceRuleDraft draft;
    // An empty custom name is valid in a draft, though filenameValidationMessage refuses an empty
    // text: here it stands for no edit of the name.
    draft.customName = "";
    EXPECT_TRUE(draft.isValid());
    draft.customName = "a.";
    EXPECT_FALSE(draft.isValid());
    EXPECT_EQ(draft.validationMessage(), std::optional<std::string>("文件名不能以英文点号“.”结尾"));
    draft.selectedTab = WorkspaceRuleTab::insert; // other tabs are always valid and carry no message
    EXPECT_TRUE(draft.isValid());
    EXPECT_EQ(draft.validationMessage(), std::nullopt);
}

TEST(WorkspaceRuleDraft, AcceptedFilenameField)
{
    using Kind = WorkspaceRuleDraft::FilenameFieldKind;
    using Field = WorkspaceRuleDraft::AcceptedField;
    // The result is the text to keep and whether the typed one was refused. The extra parentheses
    // stop the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(WorkspaceRuleDraft::acceptedFilenameField("a/b", "old", Kind::fragment), (Field{"old", true}));
    // A leading dot is refused for a full name but not for a fragment, which need not stand at the
    // start of the name.
    EXPECT_EQ(WorkspaceRuleDraft::acceptedFilenameField(".a", "old", Kind::fullName), (Field{"old", true}));
    EXPECT_EQ(WorkspaceRuleDraft::acceptedFilenameField(".a", "old", Kind::fragment), (Field{".a", false}));
    EXPECT_EQ(WorkspaceRuleDraft::acceptedFilenameField("", "old", Kind::fullName), (Field{"", false}));
    // Blanks at the ends and a closing dot are let through here, although
    // filenameValidationMessage refuses them in a finished name. Refusing the dot at once would
    // make a name such as a.b impossible to type one character at a time.
    EXPECT_EQ(WorkspaceRuleDraft::acceptedFilenameField(" a. ", "old", Kind::fullName), (Field{" a. ", false}));
}

TEST(WorkspaceRuleDraft, ScreeningPutsRefusedFieldsRight)
{
    // The previous draft supplies the fallback values. Refused delete, custom-name and extension
    // texts return to what they were, while insert and replace texts lose just the refused
    // characters.
    WorkspaceRuleDraft previous;
    previous.deleteText = "keep";
    previous.customName = "旧名";
    previous.insertText = "ins";
    previous.replaceSource = "src";
    previous.replaceReplacement = "rep";

    WorkspaceRuleDraft typed = previous;
    typed.deleteText = "a/b";
    auto screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_TRUE(screened.rejected);
    EXPECT_EQ(screened.draft, previous);

    typed = previous;
    typed.replaceSource = "x/";
    typed.swapSeparator = "-";
    screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_TRUE(screened.rejected);
    // The refused character is taken out; what was typed with it and the other texts stay.
    EXPECT_EQ(screened.draft.insertText, "ins");
    EXPECT_EQ(screened.draft.replaceSource, "x");
    EXPECT_EQ(screened.draft.replaceReplacement, "rep");
    EXPECT_EQ(screened.draft.swapSeparator, "-"); // not screened, kept as typed

    typed = previous;
    typed.insertText = "ab/";
    typed.replaceReplacement = "新:名";
    screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_TRUE(screened.rejected);
    EXPECT_EQ(screened.draft.insertText, "ab");
    EXPECT_EQ(screened.draft.replaceReplacement, "新名");

    // The leading dot sends the custom name back to its previous value, while the inserted text
    // keeps its dot because it is a fragment.
    typed = previous;
    typed.customName = ".hidden";
    typed.insertText = ".ok";
    screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_TRUE(screened.rejected);
    EXPECT_EQ(screened.draft.customName, "旧名");
    EXPECT_EQ(screened.draft.insertText, ".ok");

    // The find text goes back to its previous empty value; it does not become ab, as the insert
    // text would.
    typed = previous;
    typed.extensionFind = "a|b";
    typed.extensionReplacement = "fine";
    screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_TRUE(screened.rejected);
    EXPECT_EQ(screened.draft.extensionFind, "");
    EXPECT_EQ(screened.draft.extensionReplacement, "fine");

    // With no field refused, the typed draft comes back whole, including the changed name.
    typed = previous;
    typed.customName = "新名";
    screened = typed.replacingIllegalFilenameFields(previous);
    EXPECT_FALSE(screened.rejected);
    EXPECT_EQ(screened.draft, typed);
}

TEST(WorkspaceImportedRuleName, ValidOnlyWithoutIssueAndWithAName)
{
    // A name that is not empty and the absence of an issue are both needed: a recorded issue makes
    // the entry invalid even when it has a name.
    EXPECT_TRUE((WorkspaceImportedRuleName{1, "a", std::nullopt}.isValid()));
    EXPECT_FALSE((WorkspaceImportedRuleName{1, "", std::nullopt}.isValid()));
    EXPECT_FALSE((WorkspaceImportedRuleName{1, "a", std::string("空白单元格")}.isValid()));
}

} // namespace
} // namespace LQBatchRename
