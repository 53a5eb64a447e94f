#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/RuleEditorManualNameNotice.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorScrollBody.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace LQBatchRename {
namespace {

using Feature = WorkspaceFeature;
using Property = WorkspacePublishedProperty;
using Tab = WorkspaceRuleTab;

// ---- Which frame pieces show (no Qt widgets) ----

TEST(RuleEditorFrameRulesTest, TabRowsFollowTheFeature) {
    const std::pair<Feature, std::optional<RuleEditorTabKind>> cases[] = {
        {Feature::fileRename, RuleEditorTabKind::rename},      {Feature::folderRename, RuleEditorTabKind::rename},
        {Feature::createFolders, RuleEditorTabKind::creation}, {Feature::createFiles, RuleEditorTabKind::creation},
        {Feature::fileAttributes, std::nullopt},               {Feature::folderAttributes, std::nullopt},
        {Feature::fileExtraction, std::nullopt},               {Feature::folderExtraction, std::nullopt},
    };
    for (const auto& [feature, kind] : cases) EXPECT_EQ(ruleEditorTabKind(feature), kind) << rawValue(feature);
    EXPECT_EQ(ruleEditorTabTitles(RuleEditorTabKind::rename),
              (QStringList{"自定义", "插入", "替换", "删除", "导入"}));
    EXPECT_EQ(ruleEditorTabTitles(RuleEditorTabKind::creation), (QStringList{"导入创建", "自定义创建"}));
}

TEST(RuleEditorFrameRulesTest, TheManualNameNoticeShowsOnRenameTabsOtherThanImportWithHandEditedRows) {
    struct Case {
        Feature feature;
        Tab tab;
        std::int64_t count;
        std::optional<std::int64_t> shown;
    };
    const Case cases[] = {
        {Feature::fileRename, Tab::custom, 0, std::nullopt}, {Feature::fileRename, Tab::custom, 1, 1},
        {Feature::folderRename, Tab::delete_, 3, 3},         {Feature::fileRename, Tab::importRule, 3, std::nullopt},
        {Feature::fileAttributes, Tab::custom, 3, std::nullopt}, {Feature::createFiles, Tab::custom, 3, std::nullopt},
        {Feature::fileExtraction, Tab::insert, 3, std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ruleEditorManualNameNoticeCount(entry.feature, entry.tab, entry.count), entry.shown)
            << rawValue(entry.feature) << " " << static_cast<int>(entry.tab) << " " << entry.count;
    }
    EXPECT_EQ(ruleEditorManualNameNoticeTitle(3), QStringLiteral("有 3 项使用列表中的单项名称"));
}

TEST(RuleEditorFrameRulesTest, TheCustomNameWarningNamesWhatTheFileSystemRefusesOnTheCustomTabOnly) {
    const auto draft = [](Tab tab, std::string name) {
        WorkspaceRuleDraft value;
        value.selectedTab = tab;
        value.customName = std::move(name);
        return value;
    };
    struct Case {
        Feature feature;
        WorkspaceRuleDraft draft;
        std::optional<std::string> warning;
    };
    const Case cases[] = {
        {Feature::fileRename, draft(Tab::custom, ""), std::nullopt}, // never "文件名不能为空"
        {Feature::fileRename, draft(Tab::custom, "报告"), std::nullopt},
        {Feature::fileRename, draft(Tab::custom, "报告."), "文件名不能以英文点号“.”结尾"},
        {Feature::folderRename, draft(Tab::custom, " 报告"), "文件名首尾不能有空格或换行"},
        {Feature::fileRename, draft(Tab::custom, "报告 "), "文件名首尾不能有空格或换行"},
        {Feature::fileRename, draft(Tab::custom, std::string(256, 'a')), "生成的新文件名过长"},
        {Feature::fileRename, draft(Tab::custom, std::string(255, 'a')), std::nullopt},
        {Feature::fileRename, draft(Tab::insert, "报告."), std::nullopt},
        {Feature::fileAttributes, draft(Tab::custom, "报告."), std::nullopt},
        {Feature::createFiles, draft(Tab::custom, "报告."), std::nullopt},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(ruleEditorCustomNameWarning(entry.feature, entry.draft), entry.warning) << entry.draft.customName;
    }
}

// ---- The frame over the real view model ----

WorkspaceFileRow fileRow(std::string id, const std::string& path) {
    return WorkspaceFileRow(std::move(id), WorkspaceFileImportMetadata{path, false, std::nullopt, std::nullopt});
}

class RuleEditorFrameTest : public ::testing::Test {
protected:
    RuleEditorFrameTest() {
        Testing::qtTestApplication();
        viewModel = harness.make();
        panel = std::make_unique<QWidget>();
        hub = new RuleEditorBindingHub(*viewModel, panel.get());
        const QColor accent = designQColor(theme.accent);
        strip = new RuleEditorTabStrip(*viewModel, *hub, RuleEditorPalette::standard(), accent, panel.get());
        notice = new RuleEditorManualNameNotice(*viewModel, RuleEditorPalette::standard(), accent, panel.get());
        body = new RuleEditorScrollBody(*viewModel, designQColor(theme.warning), panel.get());
        auto* layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(strip);
        layout->addWidget(notice);
        layout->addWidget(body, 1);
        panel->setFixedSize(335, 600);
        panel->show();
        QCoreApplication::processEvents();
    }

    void record() { recorder = std::make_unique<Testing::PublishedChangeRecorder>(*viewModel); }
    int writesOf(Property property) const {
        const auto properties = recorder->changedProperties();
        return static_cast<int>(std::count(properties.begin(), properties.end(), property));
    }
    void setDraft(const std::function<void(WorkspaceRuleDraft&)>& change) {
        WorkspaceRuleDraft draft = viewModel->ruleDraft();
        change(draft);
        viewModel->setRuleDraft(draft);
        QCoreApplication::processEvents();
    }
    void screenshot(const char* name) {
        QCoreApplication::processEvents();
        panel->grab().save(Testing::screenshotPath(QString::fromUtf8(name)));
    }
    FormalWorkbenchTabButton* tab(RuleEditorTabRow* row, const char* title) const {
        for (auto* button : row->tabs()) {
            if (button->title() == QString::fromUtf8(title)) return button;
        }
        return nullptr;
    }

    DesignTheme theme = DesignTheme::resolve(DesignColorScheme::light, false);
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<QWidget> panel;
    RuleEditorBindingHub* hub = nullptr;
    RuleEditorTabStrip* strip = nullptr;
    RuleEditorManualNameNotice* notice = nullptr;
    RuleEditorScrollBody* body = nullptr;
    std::unique_ptr<Testing::PublishedChangeRecorder> recorder;
};

TEST_F(RuleEditorFrameTest, RenameTabsSwitchOnlyTheSelectedTabAndTheSelectedOneWritesNothing) {
    auto* five = panel->findChild<RuleEditorTabRow*>(QStringLiteral("rule-editor-five-tabs"));
    ASSERT_EQ(five, strip->renameTabs());
    EXPECT_TRUE(five->isVisible());
    EXPECT_FALSE(strip->creationTabs()->isVisible());
    EXPECT_EQ(five->size(), QSize(294, 55));
    EXPECT_EQ(five->x(), (335 - 294) / 2);
    EXPECT_EQ(five->tabs().size(), 5U);
    EXPECT_EQ(five->selectedIndex(), 0);

    setDraft([](WorkspaceRuleDraft& draft) { draft.insertText = "前缀"; });
    record();
    QTest::mouseClick(tab(five, "删除"), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, Tab::delete_);
    EXPECT_EQ(viewModel->ruleDraft().insertText, "前缀"); // the other tabs' entries stay
    EXPECT_EQ(writesOf(Property::ruleDraft), 1);
    EXPECT_EQ(five->selectedIndex(), 3);
    EXPECT_TRUE(tab(five, "删除")->isChecked());

    record();
    QTest::mouseClick(tab(five, "删除"), Qt::LeftButton);
    EXPECT_EQ(writesOf(Property::ruleDraft), 0);

    // A change made elsewhere moves the underline.
    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::importRule; });
    EXPECT_EQ(five->selectedIndex(), 4);
    screenshot("rule-editor-frame-rename-import.png");
}

TEST_F(RuleEditorFrameTest, CreationShowsItsTwoTabsAndAttributesAndExtractionNone) {
    viewModel->setSelectedFeature(Feature::createFiles);
    QCoreApplication::processEvents();
    auto* two = panel->findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->isVisible());
    EXPECT_FALSE(strip->renameTabs()->isVisible());
    EXPECT_EQ(two->tabs().size(), 2U);
    EXPECT_EQ(two->tabs()[0]->width(), 147);
    record();
    QTest::mouseClick(tab(two, "自定义创建"), Qt::LeftButton);
    EXPECT_EQ(viewModel->creationTab(), WorkspaceCreationTab::custom);
    EXPECT_EQ(writesOf(Property::creationTab), 1);
    EXPECT_EQ(two->selectedIndex(), 1);
    screenshot("rule-editor-frame-creation-custom.png");

    for (const Feature feature : {Feature::fileAttributes, Feature::folderExtraction}) {
        viewModel->setSelectedFeature(feature);
        QCoreApplication::processEvents();
        EXPECT_TRUE(strip->isHidden()) << rawValue(feature);
        EXPECT_EQ(body->y(), 0) << rawValue(feature); // the editor area starts right away
    }
    screenshot("rule-editor-frame-extraction.png");
}

TEST_F(RuleEditorFrameTest, TheNoticeCountsHandEditedRowsHidesOnImportAndApplyClearsThem) {
    EXPECT_TRUE(notice->isHidden());
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});
    ASSERT_TRUE(viewModel->updateManualPreviewName("a", "手改.txt"));
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->findChild<QWidget*>(QStringLiteral("manual-name-override-notice")), notice);
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->titleLabel()->text(), QStringLiteral("有 1 项使用列表中的单项名称"));
    EXPECT_EQ(notice->applyButton()->objectName(), QStringLiteral("apply-workbench-rules-to-all"));
    screenshot("rule-editor-frame-rename-notice.png");

    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::importRule; });
    EXPECT_TRUE(notice->isHidden());
    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::replace; });
    EXPECT_FALSE(notice->isHidden());

    QTest::mouseClick(notice->applyButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->manualPreviewOverrideCount(), 0);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(RuleEditorFrameTest, WhileBusyTheTabsAndTheApplyLinkRest) {
    viewModel->setRows({fileRow("a", "/x/a.txt")});
    ASSERT_TRUE(viewModel->updateManualPreviewName("a", "手改.txt"));
    WorkspaceOperationStatus running;
    running.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    viewModel->setOperationStatus(running);
    QCoreApplication::processEvents();
    ASSERT_TRUE(viewModel->isBusy());
    EXPECT_FALSE(strip->isEnabled());
    EXPECT_FALSE(notice->applyButton()->isEnabled());

    record();
    QTest::mouseClick(tab(strip->renameTabs(), "插入"), Qt::LeftButton);
    QTest::mouseClick(notice->applyButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, Tab::custom);
    EXPECT_EQ(viewModel->manualPreviewOverrideCount(), 1);
    EXPECT_TRUE(recorder->changedProperties().empty());
    screenshot("rule-editor-frame-busy.png");

    viewModel->setOperationStatus(WorkspaceOperationStatus{});
    QCoreApplication::processEvents();
    EXPECT_TRUE(strip->isEnabled());
    EXPECT_TRUE(notice->applyButton()->isEnabled());
}

TEST_F(RuleEditorFrameTest, TheEditorAreaScrollsVerticallyWithItsInsetsAndShowsTheWarningBelowTheEditor) {
    EXPECT_EQ(body->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    auto* editor = new QWidget;
    editor->setFixedHeight(900);
    body->setEditor(editor);
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->mapTo(body->widget(), QPoint()).x(), RuleEditorScrollBody::horizontalInset);
    EXPECT_EQ(editor->width(), body->viewport()->width() - 2 * RuleEditorScrollBody::horizontalInset);
    QCoreApplication::processEvents(); // the scroll area takes the content's new size a round later
    EXPECT_GT(body->verticalScrollBar()->maximum(), 0);

    EXPECT_TRUE(body->warningRow()->isHidden());
    setDraft([](WorkspaceRuleDraft& draft) { draft.customName = "报告."; });
    EXPECT_FALSE(body->warningRow()->isHidden());
    EXPECT_EQ(body->warningLabel()->text(), QStringLiteral("文件名不能以英文点号“.”结尾"));
    EXPECT_GT(body->warningRow()->y(), editor->y() + editor->height() - 1);
    body->verticalScrollBar()->setValue(body->verticalScrollBar()->maximum());
    screenshot("rule-editor-frame-rename-custom-warning.png");

    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::insert; });
    EXPECT_TRUE(body->warningRow()->isHidden());
}

} // namespace
} // namespace LQBatchRename
