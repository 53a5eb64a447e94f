/*
 * Checks the pieces around the rule editor's pages: the tab rows, the notice about hand-edited
 * names and the warning about a custom name. Tables of cases first test the plain functions that
 * decide what shows. The widgets are then laid out over a real view model, placed in the whole
 * editor, and finally run over a fake host whose feature, rows and busy state the test sets and
 * announces itself. A click travels through a widget to the model or host, and the resulting
 * announcement brings the widgets up to date. Pending events are processed where layout or
 * visibility has to settle before a check.
 */
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceFakePartHost.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/RuleEditorCustomNameWarning.h"
#include "App/Views/RuleEditorView/RuleEditorManualNameNotice.h"
#include "App/Views/RuleEditorView/RuleEditorPalette.h"
#include "App/Views/RuleEditorView/RuleEditorSectionTops.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspacePreviewPart.h"
#include "DesignSystem/Views/DesignQt.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QLabel>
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

TEST(RuleEditorFrameRulesTest, TheManualNameNoticeShowsOnRenameTabsOtherThanImportWithHandEditedRows) {
    // An empty shown value means that the notice stays hidden; otherwise it is the number its
    // title gives.
    struct Case {
        Feature feature;
        Tab tab;
        std::int64_t count;
        std::optional<std::int64_t> shown;
    };
    // The notice needs a rename feature, a tab other than import and a count above zero. The rows
    // break one of these conditions at a time: three edited rows show as 3 on the delete tab of
    // folder renaming, but not at all on the import tab or for file attributes.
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
    // Sets just the two fields the warning is tested with; the rest of the draft keeps its
    // defaults.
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
    // The pair of long names marks the length limit: 255 letters pass and 256 are too long. The
    // last three rows repeat a name that ends in a dot, which is refused on the custom tab of a
    // rename feature, to show that another tab or another feature brings no warning.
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
    // The id is the key by which the tests later give a row a hand-edited name. The paths they
    // pass, such as "/x/a.txt", are never created on disk.
    return WorkspaceFileRow(std::move(id), WorkspaceFileImportMetadata{path, false, std::nullopt, std::nullopt});
}

// The page tops and the rename content's warning as the editor stacks them: top part over a
// content column 20 in from the panel's sides.
class RuleEditorFrameTest : public ::testing::Test {
protected:
    RuleEditorFrameTest() {
        // Has to come before the first widget, which needs the application object.
        Testing::qtTestApplication();
        viewModel = harness.make();
        panel = std::make_unique<QWidget>();
        // A child of the panel, so it is deleted together with it. Both tops share this one hub.
        hub = new RuleEditorBindingHub(*viewModel, panel.get());
        const QColor accent = designQColor(theme.accent);
        renameTop = makeRuleEditorRenameTop(*viewModel, *hub, RuleEditorPalette::standard(), accent);
        creationTop = makeRuleEditorCreationTop(*viewModel, *hub, RuleEditorPalette::standard(), accent);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(20, 0, 20, 20);
        editor = new QWidget(content);
        editor->setFixedHeight(120);
        rows->addWidget(editor);
        warning = new RuleEditorCustomNameWarning(*viewModel, designQColor(theme.warning), content);
        rows->addWidget(warning);
        rows->addStretch(1);
        auto* layout = new QVBoxLayout(panel.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        layout->addWidget(renameTop);
        layout->addWidget(creationTop);
        layout->addWidget(content, 1);
        panel->setFixedSize(335, 360);
        panel->show();
        // Lets the layout settle, so that the tests can read sizes and positions straight away.
        QCoreApplication::processEvents();
        // The lookups go by object name and give null when nothing matches, which is why tests
        // assert the pointers before using them.
        five = panel->findChild<RuleEditorTabRow*>(QStringLiteral("rule-editor-five-tabs"));
        two = panel->findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
        notice = panel->findChild<RuleEditorManualNameNotice*>(QStringLiteral("manual-name-override-notice"));
    }

    // A new recorder starts empty, so calling this again drops the changes counted so far.
    void record() { recorder = std::make_unique<Testing::PublishedChangeRecorder>(*viewModel); }
    // Needs record() to have been called first, since the recorder is null until then.
    int writesOf(Property property) const {
        const auto properties = recorder->changedProperties();
        return static_cast<int>(std::count(properties.begin(), properties.end(), property));
    }
    // Edits a copy of the current draft and assigns it whole, so fields the change does not touch
    // keep their values. Events are processed afterwards, so the widgets can be checked right
    // after the call.
    void setDraft(const std::function<void(WorkspaceRuleDraft&)>& change) {
        WorkspaceRuleDraft draft = viewModel->ruleDraft();
        change(draft);
        viewModel->setRuleDraft(draft);
        QCoreApplication::processEvents();
    }
    // One page's top as the panel shows it.
    void screenshot(QWidget* shownTop, const char* name) {
        // Both tops are stacked in this panel, so the other one is hidden for the picture and both
        // are shown again afterwards, leaving the panel ready for later checks.
        renameTop->setVisible(shownTop == renameTop);
        creationTop->setVisible(shownTop == creationTop);
        QCoreApplication::processEvents();
        panel->grab().save(Testing::screenshotPath(QString::fromUtf8(name)));
        renameTop->show();
        creationTop->show();
    }
    // Gives null when no tab has this title. The tests click the result directly, so the title
    // must match exactly.
    FormalWorkbenchTabButton* tab(RuleEditorTabRow* row, const char* title) const {
        for (auto* button : row->tabs()) {
            if (button->title() == QString::fromUtf8(title)) return button;
        }
        return nullptr;
    }

    DesignTheme theme = DesignTheme::resolve(DesignColorScheme::light, false);
    // Members are destroyed from last to first: the recorder, the panel with its widgets, the view
    // model and then the harness. That order keeps the view model alive for the widgets and the
    // recorder that refer to it.
    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<QWidget> panel;
    // The plain pointers from here on own nothing; these objects belong to the panel through their
    // Qt parents.
    RuleEditorBindingHub* hub = nullptr;
    QWidget* renameTop = nullptr;
    QWidget* creationTop = nullptr;
    QWidget* editor = nullptr;
    RuleEditorCustomNameWarning* warning = nullptr;
    RuleEditorTabRow* five = nullptr;
    RuleEditorTabRow* two = nullptr;
    RuleEditorManualNameNotice* notice = nullptr;
    std::unique_ptr<Testing::PublishedChangeRecorder> recorder;
};

TEST_F(RuleEditorFrameTest, RenameTabsSwitchOnlyTheSelectedTabAndTheSelectedOneWritesNothing) {
    ASSERT_NE(five, nullptr);
    // This order also fixes the indexes used below: delete is 3 and import is 4.
    EXPECT_EQ(ruleEditorTabTitles(RuleEditorTabKind::rename), (QStringList{"自定义", "插入", "替换", "删除", "导入"}));
    EXPECT_EQ(five->size(), QSize(294, 55));
    // The row is centred in the panel: 335 - 294 leaves 41, and whole-number division by 2 gives
    // 20.
    EXPECT_EQ(five->x(), (335 - 294) / 2);
    EXPECT_EQ(five->tabs().size(), 5U);
    EXPECT_EQ(five->selectedIndex(), 0);

    // Leaves an entry on the insert tab for the switch to preserve. It comes before record(), so
    // this assignment is not counted.
    setDraft([](WorkspaceRuleDraft& draft) { draft.insertText = "前缀"; });
    record();
    QTest::mouseClick(tab(five, "删除"), Qt::LeftButton);
    EXPECT_EQ(viewModel->ruleDraft().selectedTab, Tab::delete_);
    EXPECT_EQ(viewModel->ruleDraft().insertText, "前缀"); // the other tabs' entries stay
    EXPECT_EQ(writesOf(Property::ruleDraft), 1);
    EXPECT_EQ(five->selectedIndex(), 3);
    EXPECT_TRUE(tab(five, "删除")->isChecked());

    // The delete tab is already selected. With a fresh recorder, a click on it must assign no
    // draft and still leave nothing to count.
    record();
    QTest::mouseClick(tab(five, "删除"), Qt::LeftButton);
    EXPECT_EQ(writesOf(Property::ruleDraft), 0);

    // A change made elsewhere moves the underline.
    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::importRule; });
    EXPECT_EQ(five->selectedIndex(), 4);
    screenshot(renameTop, "rule-editor-frame-rename-import.png");
}

TEST_F(RuleEditorFrameTest, CreationTabsSetTheCreationTab) {
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(ruleEditorTabTitles(RuleEditorTabKind::creation), (QStringList{"导入创建", "自定义创建"}));
    EXPECT_EQ(two->size(), QSize(294, 55));
    // The two tabs share the row equally: 294 / 2 = 147.
    EXPECT_EQ(two->tabs()[0]->width(), 147);
    EXPECT_EQ(two->selectedIndex(), 0);
    record();
    QTest::mouseClick(tab(two, "自定义创建"), Qt::LeftButton);
    EXPECT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::custom);
    EXPECT_EQ(writesOf(Property::creationTab), 1);
    // The creation tab is kept by the creation part, so switching it must leave the rule draft
    // alone.
    EXPECT_EQ(writesOf(Property::ruleDraft), 0);
    EXPECT_EQ(two->selectedIndex(), 1);
    screenshot(creationTop, "rule-editor-frame-creation-custom.png");
}

TEST_F(RuleEditorFrameTest, TheNoticeCountsHandEditedRowsHidesOnImportAndApplyClearsThem) {
    ASSERT_NE(notice, nullptr);
    // isHidden() looks at the widget's own state and not at its parents, so these checks test the
    // notice's decision by itself.
    EXPECT_TRUE(notice->isHidden());
    // Two rows but a single edited name, so the 1 expected in the title counts edits and not rows.
    viewModel->setRows({fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")});
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("a", "手改.txt"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(notice->isHidden());
    EXPECT_EQ(notice->titleLabel()->text(), QStringLiteral("有 1 项使用列表中的单项名称"));
    EXPECT_EQ(notice->applyButton()->objectName(), QStringLiteral("apply-workbench-rules-to-all"));
    // The tab row is 55 high and the panel has no margins or spacing, so the notice starts
    // directly below it at 55.
    EXPECT_EQ(notice->mapTo(panel.get(), QPoint()).y(), 55);
    screenshot(renameTop, "rule-editor-frame-rename-notice.png");

    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::importRule; });
    EXPECT_TRUE(notice->isHidden());
    // The import tab only hides the notice. The edited name is kept, so the notice returns as soon
    // as another tab is selected.
    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::replace; });
    EXPECT_FALSE(notice->isHidden());
    // No events are processed between this call and the check, so the notice has to react during
    // the call itself.
    viewModel->setSelectedFeature(Feature::fileAttributes);
    EXPECT_TRUE(notice->isHidden());
    viewModel->setSelectedFeature(Feature::fileRename);
    EXPECT_FALSE(notice->isHidden());

    // The button clears the edited names, and with the count at 0 the notice has to hide without
    // any further step by the test.
    QTest::mouseClick(notice->applyButton(), Qt::LeftButton);
    EXPECT_EQ(viewModel->preview().manualPreviewOverrideCount(), 0);
    EXPECT_TRUE(notice->isHidden());
}

TEST_F(RuleEditorFrameTest, TheWarningFollowsTheCustomNameBelowTheEditor) {
    // The custom name is still empty here, and an empty name brings no warning.
    EXPECT_TRUE(warning->isHidden());
    setDraft([](WorkspaceRuleDraft& draft) { draft.customName = "报告."; });
    EXPECT_FALSE(warning->isHidden());
    EXPECT_EQ(warning->messageLabel()->text(), QStringLiteral("文件名不能以英文点号“.”结尾"));
    // Both widgets have the same parent, so their positions compare directly. The warning may
    // start at the editor's lower edge or further down, which allows for layout spacing.
    EXPECT_GE(warning->y(), editor->y() + editor->height());
    // 20 is the left margin of the content column.
    EXPECT_EQ(warning->x(), 20);
    screenshot(renameTop, "rule-editor-frame-rename-custom-warning.png");

    // The name still ends in a dot; only the tab changes, and that alone must hide the warning.
    setDraft([](WorkspaceRuleDraft& draft) { draft.selectedTab = Tab::insert; });
    EXPECT_TRUE(warning->isHidden());
}

// The pieces in the editor itself: under the header, a top part per page that the page's busy lock
// covers as well.
TEST(RuleEditorPanelTest, PagesCarryTheirTopsUnderTheHeaderAndRestWhileBusy) {
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    auto viewModel = harness.make();
    RuleEditorView view(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
    auto* renameContent = new QWidget;
    auto* rows = new QVBoxLayout(renameContent);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->addWidget(new RuleEditorCustomNameWarning(*viewModel, designQColor(view.theme().warning)));
    view.registerSection(RuleEditorSection::rename, renameContent, makeRuleEditorRenameTop(view));
    view.registerSection(RuleEditorSection::creation, new QWidget, makeRuleEditorCreationTop(view));
    view.resize(RuleEditorView::panelWidth, 400);
    view.show();
    // Rows and the edited name arrive after the editor is already showing, so the notice has to
    // appear in response to the change and not just at construction.
    viewModel->setRows({fileRow("a", "/x/a.txt")});
    ASSERT_TRUE(viewModel->preview().updateManualPreviewName("a", "手改.txt"));
    QCoreApplication::processEvents();

    auto* five = view.findChild<RuleEditorTabRow*>(QStringLiteral("rule-editor-five-tabs"));
    auto* two = view.findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    auto* notice = view.findChild<RuleEditorManualNameNotice*>(QStringLiteral("manual-name-override-notice"));
    ASSERT_TRUE(five && two && notice);
    // isVisible() also takes the parents into account, so it tells whether a page's top is really
    // on screen. Both tops exist, but only the current page's may show.
    EXPECT_TRUE(five->isVisible());
    EXPECT_FALSE(two->isVisible());
    // Measured from the editor's own corner: x is 41 / 2 = 20 in whole numbers, and y is 20 + 40 +
    // 4 = 64.
    EXPECT_EQ(five->mapTo(&view, QPoint()), QPoint((335 - 294) / 2, 20 + 40 + 4));
    EXPECT_TRUE(notice->isVisible());
    view.grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-panel-rename.png")));

    // A running operation makes the view model busy, which must disable the top part along with
    // the page it belongs to.
    WorkspaceOperationStatus running;
    running.phase = WorkspaceOperationPhase::of(WorkspaceOperationPhase::Case::running);
    viewModel->setOperationStatus(running);
    QCoreApplication::processEvents();
    EXPECT_FALSE(five->tabs()[1]->isEnabled());
    EXPECT_FALSE(notice->applyButton()->isEnabled());
    // Made after the status change, so the recorder can hold only what the two clicks cause.
    Testing::PublishedChangeRecorder recorder(*viewModel);
    // Disabled widgets take no clicks, so neither the tab nor the edited name may change. The
    // count of 1 below shows that the name was not cleared.
    QTest::mouseClick(five->tabs()[1], Qt::LeftButton);
    QTest::mouseClick(notice->applyButton(), Qt::LeftButton);
    EXPECT_TRUE(recorder.changedProperties().empty());
    EXPECT_EQ(viewModel->preview().manualPreviewOverrideCount(), 1);
    view.grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-panel-rename-busy.png")));
    // Returning to the default status ends the lock. The check that a creation tab is enabled
    // further down depends on this.
    viewModel->setOperationStatus(WorkspaceOperationStatus{});

    // Creating folders leads to the creation section, so the two tab rows trade places.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    QCoreApplication::processEvents();
    EXPECT_TRUE(two->isVisible());
    EXPECT_FALSE(five->isVisible());
    EXPECT_TRUE(two->tabs()[0]->isEnabled());
    view.grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-panel-creation.png")));

    // Only the rename and creation sections were registered here, so with the attributes feature
    // neither tab row may remain on screen.
    viewModel->setSelectedFeature(WorkspaceFeature::fileAttributes);
    QCoreApplication::processEvents();
    EXPECT_FALSE(two->isVisible());
    EXPECT_FALSE(five->isVisible());
    view.grab().save(Testing::screenshotPath(QStringLiteral("rule-editor-panel-attributes.png")));
}

// ---- The notice over the preview part and a stand-in workbench, without the view model ----

// The notice counts the preview part's hand-edited rows and shows on the workbench's rename tabs
// but the import tab. It looks again when the workbench announces its feature, rules or rows, and
// at no other change: a change it does not hear leaves it as it was, even with the count changed.
TEST(RuleEditorManualNameNoticeOverParts, CountsThePreviewPartsNamesWhenTheWorkbenchAnnouncesItsRowsOrRules) {
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    // The fake host takes the view model's place: the test sets its rows, feature and status as
    // plain fields and then announces the property it wants noticed.
    Testing::WorkspaceFakePartHost host(harness);
    WorkspacePreviewPart preview(host);
    // The rows have to be there before the preview part is given edited names, which are looked up
    // by these ids.
    host.rowList = {fileRow("a", "/x/a.txt"), fileRow("b", "/x/b.txt")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* notice = new RuleEditorManualNameNotice(host, preview, RuleEditorPalette::standard(),
                                                  designQColor(DesignTheme::resolve(DesignColorScheme::light, false).accent));
    layout->addWidget(notice);
    window.resize(335, 120);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(notice->isVisible());

    ASSERT_TRUE(preview.updateManualPreviewName("a", "手改.txt"));
    ASSERT_TRUE(preview.updateManualPreviewName("b", "也改.txt"));
    // Confirms that there is something to count, so a notice that stays hidden below cannot be
    // explained by an empty preview part.
    ASSERT_EQ(preview.manualPreviewOverrideCount(), 2);
    preview.setActivePlan(std::nullopt); // the part's own change: not one the notice shows
    host.announce(Property::operationStatus);
    EXPECT_FALSE(notice->isVisible());

    // The rows announcement makes the notice read the count again, and both edits made earlier now
    // appear in its title.
    host.announce(Property::rows);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->titleLabel()->text(), QStringLiteral("有 2 项使用列表中的单项名称"));

    WorkspaceRuleDraft importTab = host.ruleDraft();
    importTab.selectedTab = Tab::importRule;
    host.setRuleDraft(importTab);
    host.announce(Property::ruleDraft);
    EXPECT_FALSE(notice->isVisible());
    // The default draft does not select the import tab, so from here on the feature alone decides
    // whether the notice shows.
    host.setRuleDraft(WorkspaceRuleDraft{});
    host.feature = Feature::createFiles;
    host.announce(Property::selectedFeature);
    EXPECT_FALSE(notice->isVisible());
    // Folder renaming is a rename feature too. The edited names survived both hidden phases, so
    // the notice comes back.
    host.feature = Feature::folderRename;
    host.announce(Property::selectedFeature);
    ASSERT_TRUE(notice->isVisible());

    // The link clears the names through the part; the notice goes with the rows' announcement.
    QTest::mouseClick(notice->applyButton(), Qt::LeftButton);
    EXPECT_EQ(preview.manualPreviewOverrideCount(), 0);
    // The part reports through its host, so the message ends up in the host's status.
    EXPECT_EQ(host.status.message, "已应用工作台规则到全部项目，请重新预览");
    host.announce(Property::rows);
    EXPECT_FALSE(notice->isVisible());
}

// ---- The panel over a stand-in workbench and real parts, without the view model ----

// The editor writes the rename rules through the workbench's rule-editing side and the creation tab
// through the creation part, resets through the workbench, follows the feature and the busy state
// the workbench announces, and nothing it was not told.
TEST(RuleEditorPanelOverParts, WritesThroughTheWorkbenchAndItsPartsAndFollowsWhatTheWorkbenchAnnounces) {
    Testing::qtTestApplication();
    Testing::MainWorkspaceViewModelHarness harness;
    Testing::WorkspaceFakePartHost host(harness);
    // Real parts over the same host, so a click on a creation tab can be followed into the
    // creation part's own state.
    Testing::WorkspaceFakeParts parts(host);
    RuleEditorView view(host, DesignTheme::resolve(DesignColorScheme::light, false));
    view.registerSection(RuleEditorSection::rename, new QWidget, makeRuleEditorRenameTop(view));
    view.registerSection(RuleEditorSection::creation, new QWidget, makeRuleEditorCreationTop(view));
    view.resize(RuleEditorView::panelWidth, 400);
    view.show();
    QCoreApplication::processEvents();
    auto* five = view.findChild<RuleEditorTabRow*>(QStringLiteral("rule-editor-five-tabs"));
    auto* two = view.findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    ASSERT_TRUE(five && two);
    ASSERT_EQ(view.currentSection(), RuleEditorSection::rename);

    // Index 3 is the delete tab; the click has to reach the draft that the host holds.
    QTest::mouseClick(five->tabs()[3], Qt::LeftButton);
    EXPECT_EQ(host.ruleDraft().selectedTab, Tab::delete_);
    // Changes the draft from outside the editor. The row has to move to index 4, the import tab,
    // without a click.
    WorkspaceRuleDraft elsewhere = host.ruleDraft();
    elsewhere.selectedTab = Tab::importRule;
    host.setRuleDraft(elsewhere);
    EXPECT_EQ(five->selectedIndex(), 4);

    QTest::mouseClick(view.resetButton(), Qt::LeftButton);
    // The host counts the resets it is asked for, so this shows that one click makes exactly one
    // request.
    EXPECT_EQ(host.workbenchResets, 1);

    // Setting the field tells the editor nothing; it locks when the busy property is announced.
    host.busy = true;
    host.announce(Property::isBusy);
    EXPECT_TRUE(view.isEditingLocked());
    // While locked, a click on the insert tab must leave the import tab selected in the draft.
    QTest::mouseClick(five->tabs()[1], Qt::LeftButton);
    EXPECT_EQ(host.ruleDraft().selectedTab, Tab::importRule);
    host.busy = false;
    host.announce(Property::isBusy);
    EXPECT_FALSE(view.isEditingLocked());

    // The feature has already changed, but only the rows are announced, so the editor must stay on
    // the rename section. It switches once the feature itself is announced.
    host.feature = Feature::createFolders;
    host.announce(Property::rows);
    EXPECT_EQ(view.currentSection(), RuleEditorSection::rename);
    host.announce(Property::selectedFeature);
    EXPECT_EQ(view.currentSection(), RuleEditorSection::creation);
    // Lets the newly shown page settle, so that the click below lands on a tab that is on screen.
    QCoreApplication::processEvents();
    QTest::mouseClick(two->tabs()[1], Qt::LeftButton);
    EXPECT_EQ(parts.creation.creationTab(), WorkspaceCreationTab::custom);
    // The row follows the creation part after the click: index 1 is the custom tab just stored
    // there.
    EXPECT_EQ(two->selectedIndex(), 1);
}

} // namespace
} // namespace LQBatchRename
