/*
 * Drives the creation side of the main workspace view model through its setters and checks the
 * rows, pattern, status line and notices that come out. The CreationWorkbench fixture gives each
 * test a new view model over a scratch desktop folder, while the harness supplies the clock,
 * random draws, stored settings and folder authorisation that the tests script. Setters rebuild
 * the preview rows, so a test changes a setting and reads the rows straight after. Order matters:
 * a kind switch rewrites the pattern and may drop the template, and a position or offset moves the
 * placeholder inside the pattern. Two parameterised tables cover the naming rules and the
 * extension swaps.
 */
#include "MainWorkspaceViewModelHarness.h"

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceListPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "Infrastructure/FileAccess/WorkspaceSecurityScopeStore.h"
#include "Packages/Support/CanonicalJSON.h"
#include "Packages/Support/StoredZIPArchiveV1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace LQBatchRename::Testing {
namespace {

using BatchRenameCore::JSONObject;
using BatchRenameCore::JSONValue;
using Kind = CreationOutputKindV1;
using Mode = WorkspaceSequenceMode;
using Position = WorkspaceSequencePosition;

// Copies the names in list order, so one comparison checks the number of rows and their order as
// well as the texts.
std::vector<std::string> previewNames(const MainWorkspaceViewModel& viewModel) {
    std::vector<std::string> names;
    for (const auto& row : viewModel.rows()) names.push_back(row.previewName);
    return names;
}

// A complete settings record as the settings panel stores it.
JSONObject settingsRecord() {
    // Both output folder choices are off here: createOutputFolder is false and
    // creationOutputFolderOverride is absent, which is allowed. Tests turn on, spoil or erase
    // single entries of the copy they get.
    return JSONObject{{"pressEnterToRename", false},           {"rememberSettingParameters", false},
                      {"createOutputFolder", false},           {"automaticallyResolveNameConflicts", false},
                      {"theme", "system"},                     {"motion", "system"},
                      {"localeIdentifier", "zh-Hans"}};
}

// The workbench on "create files" with a desktop folder in the scratch folder, and the custom tab.
class CreationWorkbench : public ::testing::Test {
protected:
    void SetUp() override {
        desktop = harness.scratch.path() + "/Desktop";
        // A fatal failure here makes GoogleTest skip the test body, so no test runs with a null
        // view model.
        ASSERT_EQ(::mkdir(desktop.c_str(), 0755), 0);
        // Set before make(); a harness without a desktop leaves the view model with no output
        // folder, as CreationWorkbenchWithoutDesktop checks.
        harness.desktop = desktop;
        viewModel = harness.make();
        viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
        viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    }

    // Puts the kind first (it rewrites the pattern), then the pattern, then the rest.
    void configure(Kind kind, const std::string& pattern, std::int64_t count) {
        viewModel->creation().setCreationKind(kind);
        viewModel->creation().setCreationPattern(pattern);
        viewModel->creation().setCreationCount(count);
    }

    // Members are destroyed in reverse order, so the harness, declared first, outlives the view
    // model that works with its clock, random source and settings.
    MainWorkspaceViewModelHarness harness;
    std::string desktop;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
};

// MARK: - Names of the custom tab

struct NameCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    Kind kind;
    std::string pattern;
    std::int64_t count;
    Mode mode;
    // Width, start and increment are given as typed, out of range on purpose in some cases: width
    // is used between 1 and 12, start from 0 (letters from 1), increment from 1.
    std::int64_t width;
    std::int64_t start;
    std::int64_t increment;
    Position position;
    // Counts characters of the base with the placeholder taken out, and matters only with
    // Position::custom.
    std::int64_t offset;
    std::vector<std::string> expected;
};

// The fixture is built anew for each table entry, so no setting carries over from one case to the
// next.
class CreationNames : public CreationWorkbench, public ::testing::WithParamInterface<NameCase> {};

TEST_P(CreationNames, FollowThePatternTokenAndPosition) {
    const NameCase& c = GetParam();
    configure(c.kind, c.pattern, c.count);
    viewModel->creation().setCreationSequenceMode(c.mode);
    viewModel->creation().setCreationSequenceWidth(c.width);
    viewModel->creation().setCreationSequenceStart(c.start);
    viewModel->creation().setCreationSequenceIncrement(c.increment);
    // A choice of position moves the placeholder in the pattern; the number goes where it stands.
    viewModel->creation().setCreationSequencePosition(c.position == Position::beginning ? Position::end : Position::beginning);
    // The call above went to a different position first, so this one is a real change in every
    // case, whatever position the view model started with.
    viewModel->creation().setCreationSequencePosition(c.position);
    // Comes after the position because an offset moves the placeholder only while the position is
    // custom.
    viewModel->creation().setCreationSequencePositionOffset(c.offset);

    EXPECT_EQ(previewNames(*viewModel), c.expected);
}

// Serves as a huge count and, less one, as a start value whose next step would overflow a signed
// integer.
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// Some results worked out: letters from 1 in steps of 26 take the values 1, 27 and 53, so "a",
// "aa", "ba". From the largest integer less one, a step of 5 would overflow, so the second and
// third rows stay at the largest integer. With two placeholders both are taken out and one token
// goes in, "1AB". In the combining mark case offset 1 passes the letter and its accent together,
// though they are three bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationNames,
    ::testing::Values(
        NameCase{"PlaceholderAloneTakesTheKindsExtension", Kind::wordDocument, "{序号}", 2, Mode::number, 3, 1, 1,
                 Position::beginning, 0, {"001.docx", "002.docx"}},
        NameCase{"NoPlaceholderRepeatsTheBase", Kind::textFile, "报告", 3, Mode::number, 1, 1, 1, Position::beginning, 0,
                 {"报告.txt", "报告.txt", "报告.txt"}},
        NameCase{"EmptyPatternNamesNewItems", Kind::directory, "", 2, Mode::number, 1, 1, 1, Position::beginning, 0,
                 {"新建文件", "新建文件"}},
        NameCase{"Beginning", Kind::textFile, "新建文件{序号}.txt", 1, Mode::number, 1, 1, 1, Position::beginning, 0,
                 {"1新建文件.txt"}},
        NameCase{"EndIsBeforeTheExtension", Kind::textFile, "{序号}新建文件.txt", 1, Mode::number, 1, 1, 1,
                 Position::end, 0, {"新建文件1.txt"}},
        NameCase{"EndBeforeAnExtensionInCapitals", Kind::textFile, "{序号}新建文件.TXT", 1, Mode::number, 1, 1, 1,
                 Position::end, 0, {"新建文件1.TXT"}},
        NameCase{"CustomOffsetCountsCharacters", Kind::textFile, "新建文件{序号}.txt", 1, Mode::number, 1, 1, 1,
                 Position::custom, 4, {"新建文件1.txt"}},
        NameCase{"CustomOffsetKeepsACombiningMarkWithItsLetter", Kind::directory, "{序号}e\xCC\x81x", 1, Mode::number,
                 1, 7, 1, Position::custom, 1, {"e\xCC\x81" "7x"}},
        NameCase{"TwoPlaceholdersGiveOneToken", Kind::directory, "A{序号}B{序号}", 1, Mode::number, 1, 1, 1,
                 Position::beginning, 0, {"1AB"}},
        NameCase{"WidthBelowOneIsOne", Kind::directory, "{序号}", 2, Mode::number, 0, 9, 1, Position::beginning, 0,
                 {"9", "10"}},
        NameCase{"WidthAboveTwelveIsTwelve", Kind::directory, "{序号}", 1, Mode::number, 20, 1, 1, Position::beginning,
                 0, {"000000000001"}},
        NameCase{"LongerValuesAreNotCut", Kind::directory, "{序号}", 2, Mode::number, 3, 999, 1, Position::beginning, 0,
                 {"999", "1000"}},
        NameCase{"NegativeStartCountsFromZero", Kind::directory, "{序号}", 2, Mode::number, 1, -5, 1,
                 Position::beginning, 0, {"0", "1"}},
        NameCase{"IncrementBelowOneStepsByOne", Kind::directory, "{序号}", 3, Mode::number, 1, 4, 0,
                 Position::beginning, 0, {"4", "5", "6"}},
        NameCase{"IncrementSteps", Kind::directory, "{序号}", 3, Mode::number, 2, 1, 5, Position::beginning, 0,
                 {"01", "06", "11"}},
        NameCase{"ValuesPastTheLargestIntegerStayAtIt", Kind::directory, "{序号}", 3, Mode::number, 1, kInt64Max - 1, 5,
                 Position::beginning, 0, {"9223372036854775806", "9223372036854775807", "9223372036854775807"}},
        NameCase{"LettersAreBijectiveBase26", Kind::directory, "{序号}", 3, Mode::letter, 1, 1, 26,
                 Position::beginning, 0, {"a", "aa", "ba"}},
        NameCase{"LettersAroundZz", Kind::directory, "{序号}", 2, Mode::letter, 1, 702, 1, Position::beginning, 0,
                 {"zz", "aaa"}},
        NameCase{"LettersFromBelowOneStartAtA", Kind::directory, "{序号}", 2, Mode::letter, 1, -4, 25,
                 Position::beginning, 0, {"a", "z"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreationWorkbench, CountIsUsedBetweenOneAndTenThousandWhateverIsTyped) {
    configure(Kind::directory, "{序号}", 1);
    // Pairs of the count typed and the rows expected. The closing 5 shows that a huge count leaves
    // nothing behind once a normal one is typed.
    for (const auto& [count, rows] : std::vector<std::pair<std::int64_t, std::size_t>>{
             {0, 1}, {-3, 1}, {20000, 10000}, {1000000000, 10000}, {kInt64Max, 10000}, {5, 5}}) {
        viewModel->creation().setCreationCount(count);
        // Fatal on purpose: back() below must not be called on an empty list.
        ASSERT_EQ(viewModel->rows().size(), rows) << count;
        // Items are numbered from 1, so the last id ends in the number of rows.
        EXPECT_EQ(viewModel->rows().back().id(), "create-item-" + std::to_string(rows)) << count;
        EXPECT_EQ(viewModel->operationStatus().total, static_cast<std::int64_t>(rows)) << count;
    }
}

TEST_F(CreationWorkbench, AHugeCountInRandomModeDrawsAtMostTenThousandTokens) {
    // The count is set before random mode, so the switch to random has to cope with a billion
    // requested rows.
    configure(Kind::directory, "{序号}", 1000000000);
    harness.random->counter = 1000; // no draw below the rejection threshold of the digit alphabet
    viewModel->creation().setCreationSequenceMode(Mode::random);

    EXPECT_EQ(viewModel->rows().size(), 10000u);
    // Each draw moves the counter on by one and a token is one digit long here, so 10000 rows cost
    // exactly 10000 draws.
    EXPECT_EQ(harness.random->counter, 1000u + 10000u);
    // A pattern edit rebuilds the rows with the tokens already drawn, so the counter must stand
    // still.
    viewModel->creation().setCreationPattern("{序号}x");
    EXPECT_EQ(harness.random->counter, 1000u + 10000u);
}

TEST_F(CreationWorkbench, AMegabytePatternDoesNotMakeMegabyteNames) {
    // Uncut, 10000 names of 5 MiB each would take over 50 GB, so the base has to be shortened
    // before the rows are made.
    configure(Kind::directory, std::string(5 * 1024 * 1024, 'a') + "{序号}", 10000);
    viewModel->creation().setCreationSequencePosition(Position::end);

    ASSERT_EQ(viewModel->rows().size(), 10000u);
    std::size_t longest = 0;
    for (const auto& row : viewModel->rows()) longest = std::max(longest, row.previewName.size());
    // At most 1024 bytes of the base plus five for the longest number, 10000; size() counts bytes,
    // not characters.
    EXPECT_LE(longest, 1024u + 5u);
    // The base is cut, not replaced: the name still starts with the pattern's own text.
    EXPECT_EQ(viewModel->rows().front().previewName.substr(0, 4), "aaaa");
}

TEST_F(CreationWorkbench, RowsArePlannedItemsInTheOutputFolder) {
    configure(Kind::directory, "{序号}项目", 2);

    ASSERT_EQ(viewModel->rows().size(), 2u);
    const WorkspaceFileRow& row = viewModel->rows()[1];
    EXPECT_EQ(row.id(), "create-item-2");
    // A planned item has no earlier name on disk, so its original name equals the preview name.
    EXPECT_EQ(row.originalName, "2项目");
    EXPECT_EQ(row.previewName, "2项目");
    EXPECT_EQ(row.parentPath, desktop);
    // The closing slash marks a folder; the text file further down gets none.
    EXPECT_EQ(row.sourceURL(), desktop + "/2项目/");
    EXPECT_TRUE(row.isDirectory());
    // Nothing exists on disk yet, so there is no creation date to show.
    EXPECT_FALSE(row.createdAt.has_value());
    EXPECT_EQ(row.status, WorkspaceRowStatus::awaitingPreview());
    EXPECT_FALSE(row.isSelected);

    viewModel->creation().setCreationKind(Kind::textFile);
    // Read from rows() again, because the kind switch rebuilt the list that the reference above
    // pointed into. The ".txt" comes from the switch, which adds the new kind's extension to a
    // pattern that had none.
    EXPECT_FALSE(viewModel->rows()[0].isDirectory());
    EXPECT_EQ(viewModel->rows()[0].sourceURL(), desktop + "/1项目.txt");
}

TEST_F(CreationWorkbench, EveryRebuildRaisesTheSourceRevisionByOneAndOnlyCreationFeaturesRebuild) {
    configure(Kind::directory, "{序号}", 3);
    const auto before = viewModel->sourceRevision();
    viewModel->creation().rebuildCreationPreviewRows();
    // Exactly one step per rebuild, even though no setting changed and the names are the same.
    EXPECT_EQ(viewModel->sourceRevision(), before + 1);

    // This view model never selects a creation feature, so even an explicit rebuild must leave its
    // list empty and its revision at 0.
    MainWorkspaceViewModelHarness other;
    auto renaming = other.make();
    renaming->creation().setCreationTab(WorkspaceCreationTab::custom);
    renaming->creation().rebuildCreationPreviewRows();
    EXPECT_TRUE(renaming->rows().empty());
    EXPECT_EQ(renaming->sourceRevision(), 0);
}

TEST_F(CreationWorkbench, DateTokensAreTheMomentOfTheRebuildOnEveryRow) {
    // 08:00 UTC: the same calendar day in every zone from UTC-8 to UTC+15.
    configure(Kind::directory, "{序号}报告", 3);
    // The date comes from the harness clock, not the system clock, and all rows share the one
    // moment of the rebuild.
    viewModel->creation().setCreationSequenceMode(Mode::date);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"2026-03-01报告", "2026-03-01报告", "2026-03-01报告"}));

    // A full day keeps the time at 08:00 UTC, so the result still does not depend on the zone. The
    // format change below rebuilds the rows, and the names then show both the new day and the new
    // format.
    harness.clock->advance(std::chrono::hours(24));
    viewModel->creation().setCreationSequenceDateFormat(BatchRenameCore::WindowsDateFormat::compactDate);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"20260302报告", "20260302报告", "20260302报告"}));
}

TEST_F(CreationWorkbench, RandomTokensStayUntilTheRandomSettingsChange) {
    configure(Kind::directory, "{序号}报告", 3);
    // Digits are draws modulo 10, letters modulo 26 (every scripted draw is above the rejection threshold).
    harness.random->script = {1003, 1001, 1004, 1005, 1009, 1007, 1000, 2625, 2601, 2602, 2603};
    viewModel->creation().setCreationSequenceMode(Mode::random);
    // The first three draws, 1003, 1001 and 1004, give 3, 1 and 4.
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"3报告", "1报告", "4报告"}));

    // None of the next three calls may draw: the tokens 3, 1 and 4 belong to the rows and only
    // move with the placeholder.
    viewModel->creation().setCreationSequencePosition(Position::beginning);
    viewModel->creation().setCreationPattern("{序号}计划");
    viewModel->creation().setCreationSequencePosition(Position::end); // moves the placeholder behind the name
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"计划3", "计划1", "计划4"}));

    // Growing from 3 to 5 rows keeps the first three tokens and draws two more, 1005 and 1009.
    viewModel->creation().setCreationCount(5);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"计划3", "计划1", "计划4", "计划5", "计划9"}));
    viewModel->creation().setCreationCount(2); // the tokens past the count are dropped, not kept aside
    viewModel->creation().setCreationCount(4);
    // The cut to two rows dropped 4, 5 and 9; growing to four draws 1007 and 1000, so 7 and 0
    // follow instead of the old tokens.
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"计划3", "计划1", "计划7", "计划0"}));

    // A new alphabet discards every token, the kept ones too. 2625 mod 26 = 25 gives "z", and 2601
    // to 2603 give 1, 2 and 3, so "b", "c" and "d".
    viewModel->creation().setCreationSequenceRandomRule(WorkspaceRandomRule::letters);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"计划z", "计划b", "计划c", "计划d"}));
}

TEST_F(CreationWorkbench, ARandomLengthChangeDrawsTokensOfTheNewLength) {
    configure(Kind::directory, "{序号}", 2);
    // The counter hands out 1000, 1001 and so on, so the digits simply run 0, 1, 2 onwards across
    // the whole test.
    harness.random->counter = 1000;
    viewModel->creation().setCreationSequenceMode(Mode::random);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"0", "1"}));

    // The old tokens are not lengthened: draws 1002 to 1007 make two new ones, 234 and 567.
    viewModel->creation().setCreationSequenceRandomLength(3);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"234", "567"}));
    // A length of 40 is used as 12, so the two tokens take draws 1008 to 1019 and 1020 to 1031.
    viewModel->creation().setCreationSequenceRandomLength(40);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"890123456789", "012345678901"}));
}

// MARK: - The imported-names tab and the status line

TEST_F(CreationWorkbench, ImportedNamesTakeTheKindsExtensionOnceInAnyCase) {
    viewModel->creation().setCreationKind(Kind::wordDocument);
    viewModel->creation().setCreationImportedNames({"REPORT.DOCX", "计划", "纪要.docx.bak"});
    viewModel->creation().setCreationTab(WorkspaceCreationTab::importRule);

    // "REPORT.DOCX" already has the extension, in capitals, and stays as it is. "纪要.docx.bak" has
    // it only in the middle, so it is added at the end.
    EXPECT_EQ(previewNames(*viewModel),
              (std::vector<std::string>{"REPORT.DOCX", "计划.docx", "纪要.docx.bak.docx"}));
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing));
    // On this tab the total is the number of imported names, not the creation count.
    EXPECT_EQ(viewModel->operationStatus().total, 3);
}

TEST_F(CreationWorkbench, AnEmptyImportTabAsksForATable) {
    // The count belongs to the custom tab; with four items asked for, the import tab still lists
    // nothing until names are imported.
    viewModel->creation().setCreationCount(4);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::importRule);

    EXPECT_TRUE(viewModel->rows().empty());
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::empty));
    EXPECT_EQ(viewModel->operationStatus().message, "请先导入名称表格");
    EXPECT_EQ(viewModel->operationStatus().total, 0);
}

TEST(CreationWorkbenchWithoutDesktop, ListsTheRowsAndAsksForAFolder) {
    // harness.desktop is left unset, so there is no default folder to fall back on.
    MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);

    // The missing folder does not hold back the preview: the default count of one still gives a
    // row, and the status stays in editing while it asks for a folder.
    ASSERT_EQ(viewModel->rows().size(), 1u);
    EXPECT_EQ(viewModel->operationStatus().message, "请选择创建目录");
    EXPECT_EQ(viewModel->operationStatus().phase, WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::editing));
    EXPECT_TRUE(viewModel->creation().creationOutputPath().empty());
    EXPECT_TRUE(viewModel->creation().creationResolvedOutputURL().empty());
    // The missing folder shows in two ways: the resolved path is an empty string, while the
    // validated path is an empty optional.
    EXPECT_FALSE(viewModel->creation().validCreationOutputDirectoryPath().has_value());
    // With no path to ask about, the router must not be called at all.
    EXPECT_TRUE(harness.actions->authorizedDirectories.empty());
}

// MARK: - Pattern edits

TEST_F(CreationWorkbench, APatternWithAForbiddenCharacterIsTakenBack) {
    configure(Kind::directory, "{序号}报告", 2);
    const auto before = previewNames(*viewModel);
    // A question mark, a slash, double quotes and a tab, each in an otherwise usable pattern.
    for (const std::string refused : {"{序号}报?告", "a/b{序号}", "{序号}\"x\"", "x\ty{序号}"}) {
        viewModel->creation().setCreationPattern(refused);
        // The whole edit is undone; the offending character is not just stripped, which would
        // leave "{序号}报告" in the first case but another name in the others.
        EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}报告") << refused;
        EXPECT_EQ(previewNames(*viewModel), before) << refused;
    }
}

struct ExtensionSwapCase {
    // Used as the GoogleTest case name, so it follows the same limits as NameCase::name.
    const char* name;
    Kind from;
    Kind to;
    std::string pattern;
    std::string expected;
};

class CreationKindSwitch : public CreationWorkbench, public ::testing::WithParamInterface<ExtensionSwapCase> {};

TEST_P(CreationKindSwitch, SwapsThePatternsExtension) {
    const auto& c = GetParam();
    // The static function is checked alone first, then the setters below must reach the same
    // pattern.
    EXPECT_EQ(WorkspaceCreationPart::patternByReplacingExtension(c.pattern, c.from, c.to), c.expected);

    viewModel->creation().setCreationKind(c.from);
    // Set after the first kind, since choosing a kind rewrites the pattern and would spoil the
    // starting text.
    viewModel->creation().setCreationPattern(c.pattern);
    viewModel->creation().setCreationKind(c.to);
    EXPECT_EQ(viewModel->creation().creationPattern(), c.expected);
}

// Only the old kind's own extension is taken off, in any letter case, and then the new kind's is
// added. So "表.csv" becomes "表.csv.xlsx" when leaving text files, and a folder named "x.docx" has
// nothing to take off and ends up as "x.docx.docx".
INSTANTIATE_TEST_SUITE_P(
    Table, CreationKindSwitch,
    ::testing::Values(ExtensionSwapCase{"TextToWord", Kind::textFile, Kind::wordDocument, "新建文件{序号}.txt",
                                        "新建文件{序号}.docx"},
                      ExtensionSwapCase{"TextToFolder", Kind::textFile, Kind::directory, "新建文件{序号}.txt",
                                        "新建文件{序号}"},
                      ExtensionSwapCase{"FolderToWordAppendsEvenAfterTheSameExtension", Kind::directory,
                                        Kind::wordDocument, "x.docx", "x.docx.docx"},
                      ExtensionSwapCase{"UpperCaseExtensionIsTakenOff", Kind::wordDocument, Kind::pdfDocument,
                                        "A.DOCX", "A.pdf"},
                      ExtensionSwapCase{"OtherExtensionStays", Kind::textFile, Kind::excelWorkbook, "表.csv",
                                        "表.csv.xlsx"},
                      ExtensionSwapCase{"OtherKindAddsNothing", Kind::powerPointPresentation, Kind::other, "p.pptx",
                                        "p"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CreationWorkbench, ACustomOffsetMovesThePlaceholderWithinTheBase) {
    configure(Kind::directory, "ab{序号}", 1);
    viewModel->creation().setCreationSequencePositionOffset(1);
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab{序号}"); // the position is not custom: nothing moves

    viewModel->creation().setCreationSequencePosition(Position::custom);
    // The offset is held to the length of the base: 99 counts as 2 for "ab", which puts the
    // placeholder at the end.
    viewModel->creation().setCreationSequencePositionOffset(99);
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab{序号}");
    EXPECT_EQ(previewNames(*viewModel), std::vector<std::string>{"ab1"});
    // Measured in "ab" without the placeholder, so 1 falls between the two letters.
    viewModel->creation().setCreationSequencePositionOffset(1);
    EXPECT_EQ(viewModel->creation().creationPattern(), "a{序号}b");
    EXPECT_EQ(previewNames(*viewModel), std::vector<std::string>{"a1b"});
    // An offset below zero counts as zero, the very front.
    viewModel->creation().setCreationSequencePositionOffset(-7);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}ab");
    EXPECT_EQ(previewNames(*viewModel), std::vector<std::string>{"1ab"});

    // With the placeholder gone, a change of offset must not bring one back.
    viewModel->creation().setCreationPattern("ab");
    viewModel->creation().setCreationSequencePositionOffset(1);
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab"); // no placeholder to move
}

TEST_F(CreationWorkbench, SequenceSwitchesRewriteThePattern) {
    configure(Kind::textFile, "新建文件{序号}.txt", 1);
    // Only the placeholder leaves the pattern; the name and extension stay.
    viewModel->creation().setCreationUsesSequence(false);
    EXPECT_EQ(viewModel->creation().creationPattern(), "新建文件.txt");
    EXPECT_FALSE(viewModel->creation().creationUsesSequence());
    // Switching on again puts the placeholder in front here, not behind the name where it stood
    // before.
    viewModel->creation().setCreationUsesSequence(true);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件.txt");
    // Switching on twice must not add a second placeholder.
    viewModel->creation().setCreationUsesSequence(true);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件.txt");

    viewModel->creation().setCreationSequenceOnly(false); // not sequence-only: nothing happens
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件.txt");
    // Drops the base name but keeps the extension, so the file is still of its kind.
    viewModel->creation().setCreationSequenceOnly(true);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}.txt");
    EXPECT_TRUE(viewModel->creation().creationSequenceOnly());
    EXPECT_EQ(previewNames(*viewModel), std::vector<std::string>{"1.txt"});
    // The earlier base is not remembered: leaving sequence-only brings back the default file
    // pattern, with the number behind the name rather than in front as it was before.
    viewModel->creation().setCreationSequenceOnly(false);
    EXPECT_EQ(viewModel->creation().creationPattern(), "新建文件{序号}.txt");
    EXPECT_EQ(viewModel->creation().defaultCreationFilePattern(), "新建文件{序号}.txt");

    // Folders have a default of their own: no extension, and the number in front.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel->creation().setCreationKind(Kind::directory);
    viewModel->creation().setCreationSequenceOnly(true);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}");
    viewModel->creation().setCreationSequenceOnly(false);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件");
}

// MARK: - Output folder and template

TEST_F(CreationWorkbench, TheDesktopIsTheDefaultFolderWithItsOwnGrant) {
    configure(Kind::directory, "{序号}", 1);
    EXPECT_EQ(viewModel->creation().creationOutputPath(), desktop);
    // The harness router answers an authorisation with "grant:" and the path, so the id shows
    // which folder was asked for.
    EXPECT_EQ(viewModel->creation().creationOutputGrantID(), "grant:" + desktop);
    EXPECT_EQ(harness.actions->authorizedDirectories.front(), desktop);
    // The grant on the desktop also covers an item below it that has not been created.
    EXPECT_TRUE(viewModel->importedAccess().hasActiveDirectoryScope(desktop + "/1"));
    EXPECT_EQ(viewModel->creation().validCreationOutputDirectoryPath(), desktop);
}

TEST_F(CreationWorkbench, AChosenFolderIsGrantedStandardizedAndRebuildsTheRows) {
    configure(Kind::directory, "{序号}", 1);
    const std::string folder = harness.scratch.path() + "/out";
    // The folder has to exist for the check of the valid output directory at the end.
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const auto revision = viewModel->sourceRevision();

    // "sub" does not exist on disk, so the path must be reduced by its text alone: "/./", "sub/.."
    // and the doubled slash all fall away and leave the folder itself.
    viewModel->creation().applyCreationOutputDirectory(folder + "/./sub/..//");

    EXPECT_EQ(viewModel->creation().creationOutputPath(), folder);
    EXPECT_EQ(viewModel->creation().creationOutputGrantID(), "grant:" + folder);
    // The router is asked about the standardized path, not the one passed in.
    EXPECT_EQ(harness.actions->authorizedDirectories.back(), folder);
    EXPECT_EQ(viewModel->rows().front().parentPath, folder);
    // One step only: choosing a folder rebuilds the rows once.
    EXPECT_EQ(viewModel->sourceRevision(), revision + 1);
    EXPECT_EQ(viewModel->operationStatus().message, "已选择创建目录");
    EXPECT_EQ(viewModel->creation().validCreationOutputDirectoryPath(), folder);
}

TEST_F(CreationWorkbench, AFolderTheRouterRefusesLeavesThePreviousOne) {
    configure(Kind::directory, "{序号}", 1);
    const auto rows = viewModel->rows();
    // The router can refuse in two ways, with no answer or with an empty path, and both must count
    // as a refusal.
    for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("")}) {
        WorkspaceActionRouter router = harness.recordingActions();
        // Captures the answer by value, so the stored function does not depend on the loop
        // variable.
        router.authorizeDirectory = [answer](const std::string&) { return answer; };
        viewModel->updateActions(router);

        viewModel->creation().applyCreationOutputDirectory(harness.scratch.path() + "/elsewhere");
        EXPECT_EQ(viewModel->operationStatus().message, "无法授权创建目录");
        EXPECT_EQ(viewModel->creation().creationOutputPath(), desktop);
        EXPECT_EQ(viewModel->creation().creationOutputGrantID(), "grant:" + desktop);
        // The whole list is compared: a refused folder must not leave its path in any row.
        EXPECT_EQ(viewModel->rows(), rows);
    }
    // A relative path is never asked for.
    viewModel->updateActions(harness.recordingActions());
    // The router in place now grants what it is asked, so this refusal can only come from the
    // check of the path.
    viewModel->creation().applyCreationOutputDirectory("relative/folder");
    EXPECT_EQ(viewModel->operationStatus().message, "无法授权创建目录");
    EXPECT_EQ(viewModel->creation().creationOutputPath(), desktop);
}

TEST_F(CreationWorkbench, TheSettingsMayAddTheProductsOwnFolder) {
    configure(Kind::directory, "{序号}", 1);
    const std::string key = "lqbatchrename.settings.v1";
    const std::string own = desktop + "/LQBatchRename";

    auto record = settingsRecord();
    record["createOutputFolder"] = true;
    harness.defaults->setValue(key, record);
    // The resolved folder follows the stored settings as soon as it is read, with no rebuild in
    // between.
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), own);
    // The resolved path is only a plan; the valid path also needs the folder to be on disk.
    EXPECT_FALSE(viewModel->creation().validCreationOutputDirectoryPath().has_value()); // not created yet
    ASSERT_EQ(::mkdir(own.c_str(), 0755), 0);
    EXPECT_EQ(viewModel->creation().validCreationOutputDirectoryPath(), own);
    // Writing the defaults calls no setter of the view model, so the test asks for the rebuild
    // that moves the rows into the new folder.
    viewModel->creation().rebuildCreationPreviewRows();
    EXPECT_EQ(viewModel->rows().front().parentPath, own);
    EXPECT_EQ(viewModel->creation().creationOutputPath(), desktop); // the grant stays on the chosen folder

    // createOutputFolder is still true in this record, so the desktop can only come from the false
    // override.
    record["creationOutputFolderOverride"] = false; // creation's own choice wins
    harness.defaults->setValue(key, record);
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), desktop);

    // The opposite mix: the general switch is off and only the override asks for the folder.
    auto onlyOverride = settingsRecord();
    onlyOverride["creationOutputFolderOverride"] = true;
    harness.defaults->setValue(key, onlyOverride);
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), own);
    // The same settings as JSON text must be ignored, so the folder falls back to the chosen one.
    harness.defaults->setValue(key, BatchRenameCore::encodeCanonicalJSON(onlyOverride)); // text is no record
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), desktop);

    auto undecodable = settingsRecord();
    undecodable["createOutputFolder"] = true;
    // One value that cannot be decoded voids the whole record, so the valid createOutputFolder
    // beside it has no effect.
    undecodable["theme"] = "purple";
    harness.defaults->setValue(key, undecodable);
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), desktop);
    undecodable = settingsRecord();
    undecodable["createOutputFolder"] = true;
    // A missing required entry voids the record in the same way, unlike the override, which may be
    // absent.
    undecodable.erase("motion");
    harness.defaults->setValue(key, undecodable);
    EXPECT_EQ(viewModel->creation().creationResolvedOutputURL(), desktop);
}

TEST_F(CreationWorkbench, AChosenTemplateIsStoredStandardized) {
    viewModel->creation().setCreationKind(Kind::pdfDocument);
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // template is read.
    std::ofstream(harness.scratch.path() + "/模板.pdf") << "%PDF-1.7\n";
    // No folder "t" was made, so the path is shortened as text; the stored path is the plain one.
    viewModel->creation().applyCreationTemplate(harness.scratch.path() + "/t/../模板.pdf");
    EXPECT_EQ(viewModel->creation().creationTemplatePath(), harness.scratch.path() + "/模板.pdf");
    EXPECT_EQ(viewModel->operationStatus().message, "已选择文件模板");
}

// A template is copied under the kind's extension, so one of another type would make, say, ".pdf"
// files holding plain text: the file's content must be of the kind, whatever its name.
TEST_F(CreationWorkbench, ATemplateOfAnotherTypeIsRefusedAndTheChosenOneStays) {
    const std::string folder = harness.scratch.path();
    // Writes in binary mode, so the bytes stay exactly as given, and returns the full path for the
    // case table.
    const auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        return folder + "/" + name;
    };
    const std::string pdf = write("good.pdf", "%PDF-1.4\n%\xE2\xE3\n");
    // Builds a ZIP package with a single part; the path of that part is all that tells a Word
    // document from a workbook here.
    const auto package = [](const char* mainPart) {
        const DocumentBytes bytes = StoredZIPArchiveV1::encode({OOXMLPackagePartV1::text(mainPart, "<x/>")});
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string docx = write("good.docx", package("word/document.xml"));
    // A workbook and a bare ZIP header are ZIP packages too, but no Word document.
    const std::string workbook = write("book.xlsx", package("xl/workbook.xml"));
    const std::string zipHead = write("head.docx", std::string("PK\x03\x04", 4) + "rest");
    const std::string text = write("notes.txt", "纯文本\n");
    const std::string textNamedPDF = write("renamed.pdf", "plain text\n");
    const std::string oldWord = write("old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "x");
    struct Case {
        Kind kind;
        std::string path;
        bool accepted;
        std::string message;
    };
    // A refusal has one of two messages: content of another kind names the extension wanted, while
    // a missing file or a folder in place of a file says that the template cannot be read. The
    // workbook appears twice, refused for Word and accepted for Excel, so the verdict depends on
    // the kind and not on the file alone.
    const std::vector<Case> cases{
        {Kind::pdfDocument, pdf, true, "已选择文件模板"},
        {Kind::pdfDocument, text, false, "所选模板不是 .pdf 文件，请选择与文件类型一致的模板"},
        {Kind::pdfDocument, textNamedPDF, false, "所选模板不是 .pdf 文件，请选择与文件类型一致的模板"},
        {Kind::wordDocument, docx, true, "已选择文件模板"},
        {Kind::wordDocument, workbook, false, "所选模板不是 .docx 文件，请选择与文件类型一致的模板"},
        {Kind::wordDocument, zipHead, false, "所选模板不是 .docx 文件，请选择与文件类型一致的模板"},
        {Kind::excelWorkbook, workbook, true, "已选择文件模板"},
        {Kind::wordDocument, oldWord, false, "所选模板不是 .docx 文件，请选择与文件类型一致的模板"},
        {Kind::wordDocument, pdf, false, "所选模板不是 .docx 文件，请选择与文件类型一致的模板"},
        {Kind::textFile, text, true, "已选择文件模板"},
        {Kind::textFile, pdf, false, "所选模板不是 .txt 文件，请选择与文件类型一致的模板"},
        {Kind::pdfDocument, folder + "/missing.pdf", false, "无法读取所选模板，请确认文件存在后重新选择"},
        {Kind::pdfDocument, folder, false, "无法读取所选模板，请确认文件存在后重新选择"},
    };
    for (const Case& c : cases) {
        // The kind goes first, because a switch may itself remove a template and write its own
        // status message.
        viewModel->creation().setCreationKind(c.kind);
        // The plain setter stores a path without checking it, even one that does not exist. It
        // gives every case the same known path, so a refusal that cleared or replaced it would
        // show.
        viewModel->creation().setCreationTemplatePath("/before/模板");
        viewModel->creation().applyCreationTemplate(c.path);
        EXPECT_EQ(viewModel->creation().creationTemplatePath(), c.accepted ? c.path : "/before/模板") << c.path;
        EXPECT_EQ(viewModel->operationStatus().message, c.message) << c.path;
    }
}

// A template stays only while it suits the kind in force: a switch to a kind it does not suit lets
// it go and says so; a switch to folders keeps it (folders use none) for a switch back.
TEST_F(CreationWorkbench, AKindSwitchLetsGoOfATemplateThatDoesNotSuitTheNewKind) {
    const std::string folder = harness.scratch.path();
    const std::string pdf = folder + "/t.pdf";
    std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n";
    // Holds only the main Word part, which is enough for the template to be accepted as a Word
    // document.
    const DocumentBytes bytes = StoredZIPArchiveV1::encode({OOXMLPackagePartV1::text("word/document.xml", "<x/>")});
    const std::string docx = folder + "/t.docx";
    std::ofstream(docx, std::ios::binary) << std::string(bytes.begin(), bytes.end());
    struct Case {
        Kind chosenFor;
        std::string path;
        Kind switchedTo;
        bool kept;
    };
    const std::vector<Case> cases{
        {Kind::pdfDocument, pdf, Kind::textFile, false},
        {Kind::pdfDocument, pdf, Kind::wordDocument, false},
        {Kind::wordDocument, docx, Kind::excelWorkbook, false},
        {Kind::wordDocument, docx, Kind::powerPointPresentation, false},
        {Kind::wordDocument, docx, Kind::directory, true},
        {Kind::pdfDocument, pdf, Kind::other, true},
    };
    for (const Case& c : cases) {
        viewModel->creation().setCreationKind(c.chosenFor);
        viewModel->creation().applyCreationTemplate(c.path);
        // Makes sure the template was accepted before the switch; otherwise an empty path
        // afterwards would prove nothing.
        ASSERT_EQ(viewModel->creation().creationTemplatePath(), c.path);
        viewModel->creation().setCreationKind(c.switchedTo);
        EXPECT_EQ(viewModel->creation().creationTemplatePath(), c.kept ? c.path : "") << c.path;
        if (!c.kept) {
            EXPECT_EQ(viewModel->operationStatus().message, "原模板与新的文件类型不一致，已移除，请重新选择文件模板");
            // Fatal on purpose, since the next line dereferences the toast.
            ASSERT_TRUE(viewModel->notices().successToast()) << c.path;
            EXPECT_EQ(viewModel->notices().successToast()->message(), "原模板与新的文件类型不一致，已移除，请重新选择文件模板");
        }
        // Cleared so that a template kept in this round does not meet the kind switch that opens
        // the next one.
        viewModel->creation().setCreationTemplatePath({});
    }
}

// MARK: - Rows taken off the list, kinds switched

// A custom row taken off the list stays off through every rebuild (a start rebuilds the rows) until
// the count changes; the rows keep their item numbers.
TEST_F(CreationWorkbench, ARemovedCustomRowStaysOffUntilTheCountChanges) {
    configure(Kind::textFile, "a{序号}.txt", 3);
    ASSERT_EQ(previewNames(*viewModel), (std::vector<std::string>{"a1.txt", "a2.txt", "a3.txt"}));
    // Removed by id, "create-item-2", which is how a rebuild can recognise the item again under
    // another name.
    viewModel->list().remove(viewModel->rows()[1].id());
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"a1.txt", "a3.txt"}));
    viewModel->creation().rebuildCreationPreviewRows();
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"a1.txt", "a3.txt"}));
    // The new pattern renames every row, yet the second item must stay off the list.
    viewModel->creation().setCreationPattern("b{序号}.txt");
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"b1.txt", "b3.txt"}));
    // A changed count starts the list afresh, so "b2.txt" is back along with the new fourth row.
    viewModel->creation().setCreationCount(4);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"b1.txt", "b2.txt", "b3.txt", "b4.txt"}));
}

// Imported names that end in another kind's extension take the kind's own in its place, at once and
// after any later switch; other names get the extension added.
TEST_F(CreationWorkbench, ImportedNamesTakeTheKindsExtensionInPlaceOfAnother) {
    viewModel->creation().setCreationKind(Kind::wordDocument);
    viewModel->creation().applyImportedCreationNames(
        "n.xlsx", "/n.xlsx", {{1, "N01 名.docx"}, {2, "v1.2"}, {3, "报告.PDF"}, {4, "x.docx.bak"}}, false);
    // "报告.PDF" ends in another kind's extension, matched in any case, so it is replaced. The ".2"
    // of "v1.2" and the ".bak" belong to no kind, so ".docx" is added after them.
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"N01 名.docx", "v1.2.docx", "报告.docx", "x.docx.bak.docx"}));
    viewModel->creation().setCreationKind(Kind::excelWorkbook);
    // Extensions do not pile up over a switch: "报告" becomes "报告.xlsx", not "报告.docx.xlsx".
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"N01 名.xlsx", "v1.2.xlsx", "报告.xlsx", "x.docx.bak.xlsx"}));
    // Takes off "v1.2"; the kind switch that follows rebuilds the rows and must not bring it back.
    viewModel->list().remove(viewModel->rows()[1].id());
    viewModel->creation().setCreationKind(Kind::textFile);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"N01 名.txt", "报告.txt", "x.docx.bak.txt"}));
}

// The file-name notice speaks of the names listed now: "Dir " typed with the number in front
// ("1Dir " is refused) stops being refused once the number moves behind it ("Dir 1"), and the
// start is no longer held back.
TEST_F(CreationWorkbench, ANameRefusedWhileTypedStandsNoLongerOnceTheFinalNamesAreSound) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    viewModel->creation().setCreationCount(2);
    viewModel->creation().setCreationPattern("{序号}Dir ");
    ASSERT_EQ(previewNames(*viewModel), (std::vector<std::string>{"1Dir ", "2Dir "}));
    // Fatal, so that the final check really shows a notice going away and not one that never
    // appeared.
    ASSERT_TRUE(viewModel->notices().filenameValidationNoticeVisible());
    // Only the placeholder moves; the pattern is not typed again, so the position change itself
    // has to check the names anew. The space now stands inside the name instead of at its end.
    viewModel->creation().setCreationSequencePosition(Position::end);
    ASSERT_EQ(previewNames(*viewModel), (std::vector<std::string>{"Dir 1", "Dir 2"}));
    EXPECT_FALSE(viewModel->notices().filenameValidationNoticeVisible());
}

// MARK: - Reset

TEST_F(CreationWorkbench, ResetReturnsEverySettingAndEmptiesTheList) {
    // Every setting below gets a value other than its reset value, so one that the reset forgets
    // fails its check.
    configure(Kind::wordDocument, "{序号}.docx", 7);
    viewModel->creation().setCreationSequenceMode(Mode::letter);
    viewModel->creation().setCreationSequenceWidth(4);
    viewModel->creation().setCreationSequenceStart(3);
    viewModel->creation().setCreationSequenceIncrement(2);
    viewModel->creation().setCreationSequenceRandomLength(5);
    viewModel->creation().setCreationSequenceRandomRule(WorkspaceRandomRule::letters);
    viewModel->creation().setCreationSequenceDateFormat(BatchRenameCore::WindowsDateFormat::compactDate);
    viewModel->creation().setCreationSequenceDateSource(BatchRenameCore::RuleDateSource::modification);
    viewModel->creation().setCreationSequencePosition(Position::custom);
    viewModel->creation().setCreationSequencePositionOffset(2);
    viewModel->creation().setCreationTemplatePath("/t/a.pdf");
    viewModel->creation().setCreationImportedNames({"a"});
    viewModel->creation().setCreationImportFileName("names.xlsx");
    viewModel->creation().setCreationImportFilePath("/t/names.xlsx");
    viewModel->creation().setCreationImportPresentation(WorkspaceImportFeedback{});
    // A folder other than the desktop, so the return to the desktop after the reset can be seen.
    const std::string chosen = harness.scratch.path() + "/chosen";
    ASSERT_EQ(::mkdir(chosen.c_str(), 0755), 0);
    viewModel->creation().applyCreationOutputDirectory(chosen);
    ASSERT_EQ(viewModel->creation().creationOutputPath(), chosen);
    ASSERT_FALSE(viewModel->rows().empty());
    const auto revision = viewModel->sourceRevision();

    viewModel->creation().resetCreationWorkbench();

    // The reset goes back to the import tab, and with no imported names left the list is empty
    // although the count is 1.
    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    EXPECT_EQ(viewModel->creation().creationCount(), 1);
    EXPECT_EQ(viewModel->creation().creationSequenceWidth(), 1);
    EXPECT_EQ(viewModel->creation().creationSequenceStart(), 1);
    EXPECT_EQ(viewModel->creation().creationSequenceIncrement(), 1);
    EXPECT_EQ(viewModel->creation().creationSequenceMode(), Mode::number);
    EXPECT_EQ(viewModel->creation().creationSequenceRandomRule(), WorkspaceRandomRule::digits);
    EXPECT_EQ(viewModel->creation().creationSequenceRandomLength(), 1);
    EXPECT_EQ(viewModel->creation().creationSequenceDateSource(), BatchRenameCore::RuleDateSource::current);
    EXPECT_EQ(viewModel->creation().creationSequenceDateFormat(), BatchRenameCore::WindowsDateFormat::dashedDate);
    // Files: the number behind the name, where the default pattern shows it.
    EXPECT_EQ(viewModel->creation().creationSequencePosition(), Position::end);
    EXPECT_EQ(viewModel->creation().creationSequencePositionOffset(), 0);
    EXPECT_TRUE(viewModel->creation().creationTemplatePath().empty());
    EXPECT_FALSE(viewModel->creation().creationImportPresentation().has_value());
    EXPECT_TRUE(viewModel->creation().creationImportedNames().empty());
    EXPECT_TRUE(viewModel->creation().creationImportFileName().empty());
    EXPECT_TRUE(viewModel->creation().creationImportFilePath().empty());
    // Emptied, then filled again with the desktop by the rebuild of the kind's reaction.
    EXPECT_EQ(viewModel->creation().creationOutputPath(), desktop);
    EXPECT_EQ(viewModel->creation().creationOutputGrantID(), "grant:" + desktop);
    // The feature is still "create files", so the reset picks the text file kind.
    EXPECT_EQ(viewModel->creation().creationKind(), Kind::textFile);
    EXPECT_EQ(viewModel->creation().creationPattern(), "新建文件{序号}.txt");
    EXPECT_TRUE(viewModel->rows().empty());
    // The reset may rebuild more than once on its way, so only a rise is checked, not an exact
    // step.
    EXPECT_GT(viewModel->sourceRevision(), revision);

    // The custom tab shows that the default pattern and count are in force, not just stored.
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    EXPECT_EQ(previewNames(*viewModel), std::vector<std::string>{"新建文件1.txt"});
}

TEST_F(CreationWorkbench, ResetOnFoldersMakesFoldersAndDropsTheRandomTokens) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    configure(Kind::directory, "{序号}", 2);
    // 1001 and 1002 give the digits 1 and 2.
    harness.random->script = {1001, 1002};
    viewModel->creation().setCreationSequenceMode(Mode::random);
    ASSERT_EQ(previewNames(*viewModel), (std::vector<std::string>{"1", "2"}));

    viewModel->creation().resetCreationWorkbench();
    // The selected feature decides the kind after a reset: folders here, text files in the test
    // above.
    EXPECT_EQ(viewModel->creation().creationKind(), Kind::directory);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}新建文件");

    viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
    // The reset put the count back to 1, so two rows have to be asked for again.
    viewModel->creation().setCreationCount(2);
    // Other draws than before: tokens kept over the reset would show as 1 and 2 instead of 7 and
    // 8.
    harness.random->script = {1007, 1008};
    viewModel->creation().setCreationSequenceMode(Mode::random);
    EXPECT_EQ(previewNames(*viewModel), (std::vector<std::string>{"7新建文件", "8新建文件"}));
}

} // namespace
} // namespace LQBatchRename::Testing
