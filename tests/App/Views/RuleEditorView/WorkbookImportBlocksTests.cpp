/*
 * Covers the parts shown around importing names from a workbook, from plain geometry up to whole
 * widgets. The line layout is tested without widgets, by handing prepare a made-up measure;
 * revealing is tested against a file manager that records the paths it is asked for. The widget
 * tests share a fixture and observe the blocks through their labels, named children and the
 * callbacks handed to them.
 */
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"

#include "App/Views/RuleEditorView/ImportProblemListLayout.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "support/RecordingFileManager.h"
#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

// ---- Line geometry ----

TEST(ImportProblemListLayout, MeasuresOncePerWidthAndFindsTheLinesOfABand) {
    ImportProblemListLayout layout;
    layout.setLines({"a", "bb", "c"});
    int measured = 0;
    std::vector<int> widths;
    // Stands in for text metrics: a line is 10 high per character, whatever the width, so
    // positions can be worked out by hand. The recorded widths show what prepare passes on.
    const auto measure = [&](const std::string& line, int width) {
        ++measured;
        widths.push_back(width);
        return 10 * static_cast<int>(line.size()); // 10, 20, 10
    };
    EXPECT_TRUE(layout.prepare(200, measure));
    EXPECT_EQ(measured, 3);
    // The measure gets the width left between the two insets, not the full 200.
    EXPECT_EQ(widths.front(), 200 - 2 * ImportProblemListLayout::inset);
    EXPECT_FALSE(layout.prepare(200, measure)); // the same width is not measured again
    EXPECT_EQ(measured, 3);
    // Inset 12, then 10 + 8, 20 + 8, 10, inset 12.
    EXPECT_EQ(layout.top(0), 12);
    EXPECT_EQ(layout.top(1), 30);
    EXPECT_EQ(layout.top(2), 58);
    // 58 + 10 + 12: the last line is followed by the inset alone, without a gap of 8.
    EXPECT_EQ(layout.totalHeight(), 80);

    using Range = std::pair<std::size_t, std::size_t>;
    struct Case {
        // Both ranges leave out their end: a band from 22 to 31 covers pixel 30 but not 31, and
        // lines {1, 2} means the second line alone.
        int top, bottom;
        Range lines;
    };
    const Case cases[] = {
        {0, 80, {0, 3}},  // everything
        {0, 12, {0, 0}},  // the top inset only
        {22, 30, {0, 0}}, // the gap between the first line (12…22) and the second (30…50)
        {21, 30, {0, 1}}, // the first line's last pixel
        {22, 31, {1, 2}}, // the second line's first pixel
        {15, 16, {0, 1}}, // inside the first line
        {50, 58, {0, 0}}, // the gap after the second line
        {49, 58, {1, 2}}, // the second line's last pixel
        {40, 60, {1, 3}}, // the second line's end and the third line's start
        {75, 90, {3, 3}}, // below the last line
    };
    for (const auto& c : cases) {
        const Range got = layout.linesIn(c.top, c.bottom);
        const std::size_t count = got.second - got.first;
        // An empty result may start anywhere, so only its length is compared and the start given
        // in the table does not count.
        if (c.lines.second == c.lines.first) {
            EXPECT_EQ(count, 0u) << c.top << "-" << c.bottom;
        } else {
            EXPECT_EQ(got, c.lines) << c.top << "-" << c.bottom;
        }
    }

    EXPECT_TRUE(layout.prepare(300, measure)); // a new width measures again
    EXPECT_EQ(measured, 6);
    // New lines make the old measurements void, so prepare answers true again although the width
    // is still 300.
    layout.setLines({});
    EXPECT_TRUE(layout.prepare(300, measure));
    // No lines means no insets either: 0, not 24.
    EXPECT_EQ(layout.totalHeight(), 0);
    EXPECT_EQ(layout.linesIn(0, 100), (Range{0, 0}));
}

// ---- Revealing ----

using RecordingFileManager = Fakes::RecordingFileManager;

TEST(RevealInFileManager, SelectsTheItemItselfRatherThanOpeningItsFolder) {
    TestSupport::TemporaryFolder folder;
    const std::string file = folder.path() + "/names.xlsx";
    // An empty file will do: these checks depend on the path existing, not on its content.
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    RecordingFileManager fileManager;
    revealWorkbookInFileManager(fileManager, "");
    EXPECT_TRUE(fileManager.revealed.empty());
    revealWorkbookInFileManager(fileManager, "/gone/away.xlsx"); // not tested for existence
    EXPECT_EQ(fileManager.revealed, std::vector<std::string>{"/gone/away.xlsx"});

    fileManager.revealed.clear();
    // Surrounding white space is trimmed first, so this counts as an empty path and is ignored,
    // just as a path that does not exist is.
    revealPathInFileManager(fileManager, "   \n");
    revealPathInFileManager(fileManager, folder.path() + "/missing.docx");
    EXPECT_TRUE(fileManager.revealed.empty());
    revealPathInFileManager(fileManager, file + "\n");
    revealPathInFileManager(fileManager, "  " + folder.path());
    // What reaches the file manager is the trimmed path: the newline and the leading spaces are
    // gone.
    EXPECT_EQ(fileManager.revealed, (std::vector<std::string>{file, folder.path()}));
    EXPECT_TRUE(fileManager.opened.empty()); // a folder alone would leave the user looking for the item
}

// ---- Widgets ----

WorkspaceImportFeedback partialFeedback(int problems) {
    WorkspaceImportFeedback feedback;
    feedback.kind = WorkspaceImportFeedbackKind::partial;
    feedback.message = "导入完成";
    feedback.detail = "已导入 3 个名称，忽略 " + std::to_string(problems) + " 个";
    for (int i = 0; i < problems; ++i) {
        // Rows start at 2, and a row and its message are added together so that both lists stay in
        // step: two problems give rows 2 and 3.
        feedback.problemRows.push_back(i + 2);
        feedback.problemMessages.push_back("第" + std::to_string(i + 2) + "行格式有误：空白单元格");
    }
    return feedback;
}

class WorkbookImportBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { qtTestApplication(); }
    // Default-constructed, and a member, so it outlives the widgets that each test builds from it.
    WorkbookImportPalette palette;
};

TEST_F(WorkbookImportBlocksTest, BannerShowsTitleDetailAndProblemsInOrder) {
    ImportResultBanner banner(palette);
    banner.resize(300, 400);
    banner.setFeedback(partialFeedback(2));
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("⚠️部分名称未导入，请检查以下问题。"));
    // Some names were left out: a warning, in the warning colour.
    EXPECT_EQ(banner.titleLabel()->palette().color(QPalette::WindowText), palette.warning);
    // isHidden is asked instead of isVisible: the banner is never shown, so isVisible would be
    // false for its children in either case.
    EXPECT_FALSE(banner.detailLabel()->isHidden());
    EXPECT_FALSE(banner.problemList()->isHidden());
    EXPECT_EQ(banner.problemList()->layoutOfLines().lines(),
              (std::vector<std::string>{"第2行格式有误：空白单元格", "第3行格式有误：空白单元格"}));

    WorkspaceImportFeedback failure;
    failure.kind = WorkspaceImportFeedbackKind::failure;
    // The same banner is used again, so the detail and problems of the partial import have to be
    // taken away.
    banner.setFeedback(failure); // no detail, no problems: the title only
    EXPECT_EQ(banner.titleLabel()->text(), QStringLiteral("🚫导入失败"));
    EXPECT_EQ(banner.titleLabel()->palette().color(QPalette::WindowText), QColor(0xD7, 0x47, 0x47));
    EXPECT_TRUE(banner.detailLabel()->isHidden());
    EXPECT_TRUE(banner.problemList()->isHidden());
}

TEST_F(WorkbookImportBlocksTest, TenThousandProblemsPaintOnlyWhatIsInView) {
    ImportProblemListView list(palette);
    std::vector<std::string> lines;
    for (int i = 0; i < 10'000; ++i) lines.push_back("第" + std::to_string(i + 1) + "行格式有误：单元格内容不受支持");
    list.setLines(lines);
    const int height = list.heightForWidth(300);
    // 10,000 lines with gaps of 8 come to about 80,000 before any text, so the total has to
    // include the lines' own heights.
    EXPECT_GT(height, 10'000 * 8); // every line has its place
    list.resize(300, height);
    QPixmap target(300, 200);
    // Paints the 200-high band that starts at 5000 into the pixmap; the list need not be shown for
    // that.
    list.render(&target, QPoint(), QRegion(0, 5000, 300, 200));
    EXPECT_GT(list.lastPaintedLineCount(), 0u);
    // Twenty lines in 200 pixels would leave 10 each, of which 8 are gap, too little for a line of
    // text.
    EXPECT_LT(list.lastPaintedLineCount(), 20u);
}

TEST_F(WorkbookImportBlocksTest, FollowUpRunsItsActionsAndCarriesTheBannerIdentifier) {
    int replaced = 0;
    int revealed = 0;
    // The folder action comes first and the replace action second; both are empty functions in the
    // bare block below, which is never clicked.
    ExcelImportFollowUp followUp(QStringLiteral("/data/名单.xlsx"), [&] { ++revealed; }, [&] { ++replaced; },
                                 partialFeedback(1), QStringLiteral("rule-import-feedback"), palette);
    followUp.resize(320, 400);
    followUp.show();
    QTest::mouseClick(followUp.pathButton(), Qt::LeftButton);
    QTest::mouseClick(followUp.replaceButton(), Qt::LeftButton);
    QTest::mouseClick(followUp.folderButton(), Qt::LeftButton);
    // The path button replaces the workbook just as the replace button does, so two of the three
    // clicks count here.
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(revealed, 1);
    ASSERT_NE(followUp.banner(), nullptr);
    EXPECT_EQ(followUp.findChild<ImportResultBanner*>(QStringLiteral("rule-import-feedback")), followUp.banner());
    EXPECT_EQ(followUp.locationRow()->accessibleName(), QStringLiteral("导入表格路径"));
    EXPECT_EQ(followUp.replaceButton()->accessibleDescription(), QStringLiteral("重新选择 Excel 表格"));
    followUp.grab().save(Testing::screenshotPath(QStringLiteral("rule-import-follow-up.png")));

    // While busy the caller disables the block: nothing reacts.
    followUp.setEnabled(false);
    QTest::mouseClick(followUp.replaceButton(), Qt::LeftButton);
    QTest::mouseClick(followUp.folderButton(), Qt::LeftButton);
    EXPECT_EQ(replaced, 2);
    EXPECT_EQ(revealed, 1);

    ExcelImportFollowUp bare(QStringLiteral("名单.xlsx"), {}, {}, std::nullopt, QStringLiteral("x"), palette);
    // Without feedback no banner is made at all, rather than an empty one.
    EXPECT_EQ(bare.banner(), nullptr);
}

TEST_F(WorkbookImportBlocksTest, SampleLinkUnfoldsThePictureAndReportsTheState) {
    FileNameSampleHelpBlock block(false, QStringLiteral("rule-import-file-name-sample"), QStringLiteral("提示"), palette);
    std::vector<bool> reported;
    block.onPresentedChanged = [&](bool presented) { reported.push_back(presented); };
    block.resize(335, 600);
    block.show();
    auto* sample = block.findChild<QWidget*>(QStringLiteral("rule-import-file-name-sample"));
    ASSERT_NE(sample, nullptr);
    // findChild finds hidden widgets too: the picture's widget exists while folded and is merely
    // not visible.
    EXPECT_FALSE(sample->isVisible());
    EXPECT_NE(block.findChild<QWidget*>(QStringLiteral("rule-import-file-name-sample-preview")), nullptr);
    QTest::mouseClick(block.sampleLink(), Qt::LeftButton);
    EXPECT_TRUE(sample->isVisible());
    EXPECT_EQ(block.sampleLink()->accessibleDescription(), QStringLiteral("点击收起导入 Excel 文件名的填写示例"));
    block.grab().save(Testing::screenshotPath(QStringLiteral("rule-import-sample-unfolded.png")));
    QTest::mouseClick(block.sampleLink(), Qt::LeftButton);
    EXPECT_FALSE(sample->isVisible());
    // One report per click, with the new state; building and showing the block report nothing.
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
    // The editor keeps the state across rebuilds: a block made unfolded starts with the picture.
    FileNameSampleHelpBlock rebuilt(true, QStringLiteral("s"), QString(), palette);
    // isVisible depends on the parents as well, so the block has to be shown before the picture is
    // asked.
    rebuilt.show();
    EXPECT_TRUE(rebuilt.findChild<QWidget*>(QStringLiteral("s"))->isVisible());
}

TEST_F(WorkbookImportBlocksTest, PrimaryButtonIsThirtyFourHighAndClicksOnlyWhileEnabled) {
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    column->setContentsMargins(6, 20, 6, 0);
    auto* button = new ExcelImportPrimaryButton(palette, &panel);
    column->addWidget(button);
    // The stretch takes the height left over, so the button keeps its own 34.
    column->addStretch(1);
    panel.resize(335, 120);
    panel.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(button->height(), 34);
    // The layout's side margins of 6 take 12, leaving 323.
    EXPECT_EQ(button->width(), 335 - 12);
    EXPECT_EQ(button->accessibleName(), QStringLiteral("点击导入 Excel 表格"));
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5)); // the whole rectangle takes the click
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    button->setEnabled(true);
    std::vector<bool> hovers;
    button->onHoverChanged = [&](bool hovered) { hovers.push_back(hovered); };
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // Sent straight to the button, so the result does not hang on where the real pointer is.
    QCoreApplication::sendEvent(button, &enter);
    QCoreApplication::sendEvent(button, &enter); // no change, no report
    EXPECT_TRUE(button->isHovered());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    panel.grab().save(Testing::screenshotPath(QStringLiteral("rule-import-primary-button.png")));
}

} // namespace
} // namespace LQBatchRename
