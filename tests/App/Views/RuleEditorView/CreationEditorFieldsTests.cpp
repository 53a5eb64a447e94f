/*
 * Exercises how the base name typed for new files is joined with the sequence token {序号}, and what
 * the creation editor's number fields, option titles and template row show. The table calls
 * composeCreationPattern directly, while the CreationBaseNameBinding cases go through the view
 * model, where the pattern, the position and its offset are shared state. A write through the
 * binding strips typed tokens, puts one back by the current position and stores the result as the
 * pattern. The later cases compare lookup functions with literal values.
 */
#include "App/Views/RuleEditorView/CreationEditorFields.h"

#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"

#include "Packages/BatchRenameCore/RuleDomain/RulePipelineCache.h"

#include <gtest/gtest.h>

#include <chrono>

#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::RuleDateSource;
using BatchRenameCore::WindowsDateFormat;
using Position = WorkspaceSequencePosition;

// One row of the table. The name becomes the suffix of the generated test, so it must be unique
// and made of letters and digits.
struct ComposeCase {
    const char* name;
    std::string typed;
    // True when the result must carry a token. With false, even a token in the typed text is
    // removed and none is put back.
    bool keepsToken;
    Position position;
    // Matters for the custom position and counts characters as a reader sees them, not bytes or
    // scalars. Out of range values are clamped: 3 in "AB" gives "AB{序号}" and -1 gives "{序号}AB".
    std::int64_t offset;
    std::string expected;
    // Written without its dot and matched whatever the case: "pdf" fits 报告.PDF, so the end
    // position means before the dot. An extension that does not match counts as part of the name.
    std::optional<std::string_view> extension = std::nullopt;
};

class ComposeCreationPattern : public ::testing::TestWithParam<ComposeCase> {};

// Typed tokens are removed before the position is applied: "{序号}报{序号}告" becomes "报告", then
// "报告{序号}" for the end position.
TEST_P(ComposeCreationPattern, PutsOneTokenBackByThePositionRule) {
    const auto& row = GetParam();
    EXPECT_EQ(composeCreationPattern(row.typed, row.keepsToken, row.position, row.offset, row.extension), row.expected);
}

// "é" as e + combining acute (two scalars, one character); "👍🏽" a thumb with a skin tone (two
// scalars); "👩‍👩‍👧" a family joined by zero-width joiners (five scalars, one character).
INSTANTIATE_TEST_SUITE_P(
    Table, ComposeCreationPattern,
    ::testing::Values(
        ComposeCase{"Beginning", "报告", true, Position::beginning, 0, "{序号}报告"},
        ComposeCase{"End", "报告", true, Position::end, 0, "报告{序号}"},
        ComposeCase{"EndIsBeforeTheKindsExtension", "报告.txt", true, Position::end, 0, "报告{序号}.txt", "txt"},
        ComposeCase{"EndBeforeTheExtensionInCapitals", "报告.PDF", true, Position::end, 0, "报告{序号}.PDF", "pdf"},
        ComposeCase{"EndAfterAnotherExtension", "报告.txt", true, Position::end, 0, "报告.txt{序号}", "pdf"},
        ComposeCase{"CustomBetween", "AB", true, Position::custom, 1, "A{序号}B"},
        ComposeCase{"CustomPastTheEndIsClamped", "AB", true, Position::custom, 3, "AB{序号}"},
        ComposeCase{"CustomNegativeComesFirst", "AB", true, Position::custom, -1, "{序号}AB"},
        ComposeCase{"NoTokenWhenThePatternHadNone", "报告", false, Position::beginning, 0, "报告"},
        ComposeCase{"TypedTokenIsDropped", "{序号}报{序号}告", true, Position::end, 0, "报告{序号}"},
        ComposeCase{"TypedTokenDroppedWithoutSequence", "报{序号}告", false, Position::custom, 1, "报告"},
        ComposeCase{"CombiningMarkStaysWithItsLetter", "e\u0301x", true, Position::custom, 1, "e\u0301{序号}x"},
        ComposeCase{"EmojiWithSkinToneIsOneCharacter", "\U0001F44D\U0001F3FDA", true, Position::custom, 1,
                    "\U0001F44D\U0001F3FD{序号}A"},
        ComposeCase{"JoinedFamilyIsOneCharacter",
                    "\U0001F469\u200D\U0001F469\u200D\U0001F467\U0001F469\u200D\U0001F469\u200D\U0001F467", true,
                    Position::custom, 1,
                    "\U0001F469\u200D\U0001F469\u200D\U0001F467{序号}\U0001F469\u200D\U0001F469\u200D\U0001F467"},
        ComposeCase{"EmptyNameCustom", "", true, Position::custom, 4, "{序号}"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the binding against a real view model from the harness. The harness is declared first, so
// it is destroyed after the view model it made.
class CreationBaseNameBinding : public ::testing::Test {
protected:
    void SetUp() override { viewModel = harness.make(); }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

// The base name is the pattern with its tokens taken out; writing it back has to restore the
// token, as the user never sees it in the field.
TEST_F(CreationBaseNameBinding, ReadsThePatternWithoutTokensAndWritesByThePosition) {
    viewModel->creation().setCreationPattern("{序号}旧名");
    viewModel->creation().setCreationSequencePosition(Position::beginning);
    const auto name = creationBaseNameBinding(*viewModel);
    EXPECT_EQ(name.value(), "旧名");

    name.write("新名");
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新名");

    // The binding made earlier is used again on purpose: the position is read at the time of the
    // write, not when the binding was created.
    viewModel->creation().setCreationSequencePosition(Position::end);
    name.write("末尾");
    EXPECT_EQ(viewModel->creation().creationPattern(), "末尾{序号}");
}

// Two tokens in the stored pattern must collapse to one, otherwise a write would number each name
// twice.
TEST_F(CreationBaseNameBinding, PatternHoldingTheTokenTwiceReadsWithoutEitherAndKeepsOneOnWrite) {
    viewModel->creation().setCreationSequencePosition(Position::beginning);
    viewModel->creation().setCreationPattern("{序号}A{序号}");
    const auto name = creationBaseNameBinding(*viewModel);
    EXPECT_EQ(name.value(), "A");

    name.write("B");
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}B");
}

TEST_F(CreationBaseNameBinding, TypingATokenThatLeavesThePatternAsItWasWritesNothing) {
    viewModel->creation().setCreationSequencePosition(Position::beginning);
    viewModel->creation().setCreationPattern("{序号}AB");
    // Attached after the setup calls, so their changes are not counted.
    Testing::PublishedChangeRecorder recorder(*viewModel);

    // The typed token is dropped, leaving "AB", and the beginning position gives "{序号}AB" again.
    // That equals the stored pattern, so no change may be published.
    creationBaseNameBinding(*viewModel).write("AB{序号}");

    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}AB");
    EXPECT_TRUE(recorder.changes.empty());
}

TEST_F(CreationBaseNameBinding, RefusedNameLeavesThePreviousPattern) {
    viewModel->creation().setCreationSequencePosition(Position::end);
    viewModel->creation().setCreationPattern("好{序号}");

    // A colon is not allowed in a file name. The whole write is refused instead of being partly
    // applied, and the notice tells the user why.
    creationBaseNameBinding(*viewModel).write("坏:名");

    EXPECT_EQ(viewModel->creation().creationPattern(), "好{序号}");
    EXPECT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
}

// Applying the position rewrites the stored pattern itself, without any name being typed.
TEST_F(CreationBaseNameBinding, PositionChangeMovesTheTokenByCharacters) {
    viewModel->creation().setCreationPattern("{序号}e\u0301x");
    viewModel->creation().setCreationSequencePosition(Position::custom);
    viewModel->creation().setCreationSequencePositionOffset(1);
    viewModel->creation().setCreationPattern("{序号}e\u0301x"); // the pattern as the position row finds it

    // Offset 1 steps over the e and its combining accent together. Counting scalars would put the
    // token between them and tear the accent from its letter.
    applyCreationSequencePosition(*viewModel);
    EXPECT_EQ(viewModel->creation().creationPattern(), "e\u0301{序号}x");

    viewModel->creation().setCreationSequencePosition(Position::end);
    applyCreationSequencePosition(*viewModel);
    EXPECT_EQ(viewModel->creation().creationPattern(), "e\u0301x{序号}");

    // Numbering is off for this pattern, so a change of position must not turn it on again.
    viewModel->creation().setCreationPattern("无序号");
    viewModel->creation().setCreationSequencePosition(Position::beginning);
    applyCreationSequencePosition(*viewModel);
    EXPECT_EQ(viewModel->creation().creationPattern(), "无序号") << "no token is added to a pattern without one";
}

// Each field carries its caption, the property it edits and the inclusive limits of its value,
// followed by layout sizes.
TEST(CreationSequenceFields, RangesAndIndentFollowTheSequenceType) {
    using Property = WorkspacePublishedProperty;
    const auto number = creationSequenceNumberFields(WorkspaceSequenceMode::number);
    // The size is asserted first because indexing past the end of the vector would be undefined.
    ASSERT_EQ(number.size(), 3u);
    EXPECT_EQ(number[0], (CreationSequenceNumberField{"起始", Property::creationSequenceStart, 0, 999999, 6, 40}));
    EXPECT_EQ(number[1], (CreationSequenceNumberField{"增量", Property::creationSequenceIncrement, 1, 99, 6, 40}));
    EXPECT_EQ(number[2], (CreationSequenceNumberField{"位数", Property::creationSequenceWidth, 1, 99, 6, 40}));

    const auto letter = creationSequenceNumberFields(WorkspaceSequenceMode::letter);
    ASSERT_EQ(letter.size(), 2u);
    EXPECT_EQ(letter[0].minimum, 1) << "a letter sequence cannot start below 1";
    EXPECT_EQ(letter[0].caption, "起始");

    const auto random = creationSequenceNumberFields(WorkspaceSequenceMode::random);
    ASSERT_EQ(random.size(), 1u);
    EXPECT_EQ(random[0], (CreationSequenceNumberField{"字符数", Property::creationSequenceRandomLength, 1, 32, 16, 33}));
    // 16 + 33 + 14 = 63, the same width that the finished box has in the CreationEditor tests.
    EXPECT_EQ(random[0].labelSpacing + random[0].controlWidth + 14, 63) << "caption, gap and field are 63 wide";

    // A date sequence is set up by dropdowns, so it has no number fields.
    EXPECT_TRUE(creationSequenceNumberFields(WorkspaceSequenceMode::date).empty());

    // Random fields start at the block's edge; the other types are indented by 60.
    EXPECT_EQ(creationSequenceFieldsLeading(WorkspaceSequenceMode::random), 0);
    for (const auto mode : {WorkspaceSequenceMode::number, WorkspaceSequenceMode::letter, WorkspaceSequenceMode::date}) {
        EXPECT_EQ(creationSequenceFieldsLeading(mode), 60);
    }
}

TEST(CreationSequenceFields, OptionTitles) {
    EXPECT_EQ(randomRuleTitle(WorkspaceRandomRule::digits), "纯数字");
    EXPECT_EQ(randomRuleTitle(WorkspaceRandomRule::letters), "纯字母");
    EXPECT_EQ(randomRuleTitle(WorkspaceRandomRule::digitsAndLetters), "数字加字母");
    EXPECT_EQ(ruleDateSourceTitle(RuleDateSource::current), "当前时间");
    EXPECT_EQ(ruleDateSourceTitle(RuleDateSource::creation), "文件创建时间");
    EXPECT_EQ(ruleDateSourceTitle(RuleDateSource::modification), "文件修改时间");
    // All three sources have titles, but creation offers just the current time.
    EXPECT_EQ(creationDateSourceOptions(), std::vector<RuleDateSource>{RuleDateSource::current});
}

// Each title is the sample moment as the rule engine writes it in that format; only the Chinese
// date and time is shown without zero padding.
TEST(CreationSequenceFields, DateFormatTitlesAreTheSampleMomentInEachFormat) {
    using namespace std::chrono;
    // Midnight of the first of January 2000 plus 16 hours, that is 16:00:00. Formatting it in UTC
    // keeps the machine's own time zone from shifting the hour or the day.
    const BatchRenameCore::RuleDate moment = time_point_cast<milliseconds>(sys_days{year{2000} / January / 1} + hours{16});
    BatchRenameCore::RulePipelineCache engine;
    // Going through the list of all formats means that a format added to it is checked here
    // without a new case.
    for (const auto format : BatchRenameCore::kWindowsDateFormatAllCases) {
        const auto written = engine.formatDate(moment, format, BatchRenameCore::RuleTimeZone{"UTC"});
        ASSERT_TRUE(written.has_value());
        if (format == WindowsDateFormat::chineseDateTime) {
            EXPECT_EQ(*written, "2000年01月01日 16时00分00秒");
            EXPECT_EQ(windowsDateFormatTitle(format), "2000年1月1日 16时00分00秒");
        } else {
            EXPECT_EQ(windowsDateFormatTitle(format), *written) << rawValue(format);
        }
    }
}

// The two flags swap with the path: the first marks the placeholder text, the second enables the
// reveal button.
TEST(CreationTemplatePath, PlaceholderWhileNoneIsChosen) {
    EXPECT_EQ(creationTemplatePathDisplay(""), (CreationTemplatePathDisplay{"点击导入文件模板", true, false}));
    // A chosen path that may no longer exist still offers the reveal (the reveal then does nothing).
    EXPECT_EQ(creationTemplatePathDisplay("/gone/模板.docx"), (CreationTemplatePathDisplay{"/gone/模板.docx", false, true}));
}

} // namespace
} // namespace LQBatchRename
