#include "App/Views/RuleEditorView/RuleEditorAssembly.h"

#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

class RecordingFiles final : public RuleEditorFileChoosing {
public:
    void chooseFile(QWidget*, const RuleEditorFileChoice& choice,
                    std::function<void(std::optional<std::string>)> answer) override {
        choices.push_back(choice);
        answers.push_back(std::move(answer));
    }
    void closePanel() override { ++closed; }
    std::vector<RuleEditorFileChoice> choices;
    std::vector<std::function<void(std::optional<std::string>)>> answers;
    int closed = 0;
};

class RecordingFolders final : public RuleEditorFolderChoosing {
public:
    void chooseFolder(QWidget*, const std::string&, std::function<void(std::optional<std::string>)>) override {}
    void closePanel() override { ++closed; }
    int closed = 0;
};

class SilentReader final : public WorkbookReadingOnWorker {
public:
    void read(std::string path, std::function<void(WorkbookReadOutcome)>) override { paths.push_back(path); }
    std::vector<std::string> paths;
};

class SilentWorksheets final : public WorksheetChoosing {
public:
    void chooseWorksheet(QWidget*, std::vector<std::string>, std::function<void(std::optional<int>)>) override {}
};

class SilentFileManager final : public WorkspaceFileManagerRevealing {
public:
    bool revealItem(const std::string&) override { return false; }
    bool openFolder(const std::string&) override { return false; }
};

class WorkbenchRuleEditor : public ::testing::Test {
protected:
    void SetUp() override {
        Testing::qtTestApplication();
        viewModel = harness.make();
        RuleEditorEnvironment environment;
        environment.mainExecutor = harness.main;
        environment.clock = harness.clock;
        environment.userDefaults = harness.defaults;
        environment.fileManager = std::make_shared<SilentFileManager>();
        environment.files = files;
        environment.folders = folders;
        environment.workbookReader = reader;
        environment.worksheets = std::make_shared<SilentWorksheets>();
        editor.reset(makeWorkbenchRuleEditor(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false),
                                             std::move(environment)));
        editor->resize(RuleEditorView::panelWidth, 900);
        editor->show();
        settle();
    }
    void TearDown() override {
        editor.reset();
        settle();
    }
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
    }
    void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        settle();
    }
    QAbstractButton* button(const char* name) const {
        return editor->findChild<QAbstractButton*>(QString::fromUtf8(name));
    }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::shared_ptr<RecordingFiles> files = std::make_shared<RecordingFiles>();
    std::shared_ptr<RecordingFolders> folders = std::make_shared<RecordingFolders>();
    std::shared_ptr<SilentReader> reader = std::make_shared<SilentReader>();
    std::unique_ptr<RuleEditorView> editor;
};

TEST_F(WorkbenchRuleEditor, EveryPageHoldsItsSection) {
    for (const auto section : {RuleEditorSection::rename, RuleEditorSection::attributes, RuleEditorSection::extraction,
                               RuleEditorSection::creation}) {
        EXPECT_NE(editor->sectionContent(section), nullptr) << int(section);
    }
}

// Both features with tabs show their tab row above the page, and a click on a tab switches it.
TEST_F(WorkbenchRuleEditor, RenameAndCreationPagesShowTheirTabRows) {
    struct Case {
        WorkspaceFeature feature;
        const char* shown;
        const char* hidden;
    };
    const Case cases[] = {
        {WorkspaceFeature::fileRename, "rule-editor-five-tabs", "creation-editor-tabs"},
        {WorkspaceFeature::createFolders, "creation-editor-tabs", "rule-editor-five-tabs"},
        {WorkspaceFeature::createFiles, "creation-editor-tabs", "rule-editor-five-tabs"},
    };
    for (const auto& c : cases) {
        viewModel->setSelectedFeature(c.feature);
        settle();
        auto* shown = editor->findChild<RuleEditorTabRow*>(QString::fromUtf8(c.shown));
        auto* hidden = editor->findChild<RuleEditorTabRow*>(QString::fromUtf8(c.hidden));
        ASSERT_NE(shown, nullptr) << c.shown;
        ASSERT_NE(hidden, nullptr) << c.hidden;
        EXPECT_TRUE(shown->isVisible()) << c.shown;
        EXPECT_FALSE(hidden->isVisible()) << c.hidden;
    }
    auto* creationTabs = editor->findChild<RuleEditorTabRow*>(QStringLiteral("creation-editor-tabs"));
    ASSERT_EQ(viewModel->creationTab(), WorkspaceCreationTab::importRule);
    click(creationTabs->tabs().at(1));
    EXPECT_EQ(viewModel->creationTab(), WorkspaceCreationTab::custom);
    EXPECT_TRUE(editor->findChild<QWidget*>(QStringLiteral("creation-editor"))->isVisible());
}

TEST_F(WorkbenchRuleEditor, EachImportButtonStartsItsOwnImportAndRestsWhileItRuns) {
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    QAbstractButton* renameButton = button("rule-import-button");
    click(renameButton);
    ASSERT_EQ(files->choices.size(), 1u);
    EXPECT_EQ(files->choices[0], workbookImportFileChoice(WorkbookNameImportTarget::ruleNames));
    EXPECT_FALSE(renameButton->isEnabled());
    files->answers[0](std::nullopt);
    settle();
    EXPECT_TRUE(renameButton->isEnabled());

    viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
    settle();
    QAbstractButton* creationButton = button("creation-import-button");
    click(creationButton);
    ASSERT_EQ(files->choices.size(), 2u);
    EXPECT_EQ(files->choices[1], workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    EXPECT_FALSE(creationButton->isEnabled());
}

TEST_F(WorkbenchRuleEditor, APanelAnsweredAfterTheEditorIsGoneChangesNothing) {
    auto draft = viewModel->ruleDraft();
    draft.selectedTab = WorkspaceRuleTab::importRule;
    viewModel->setRuleDraft(draft);
    settle();
    click(button("rule-import-button"));
    ASSERT_EQ(files->answers.size(), 1u);

    editor.reset();
    settle();
    EXPECT_GE(files->closed, 1);
    EXPECT_GE(folders->closed, 1);
    files->answers[0](std::string("/tmp/names.xlsx"));
    settle();
    EXPECT_TRUE(reader->paths.empty());
    EXPECT_TRUE(viewModel->ruleDraft().importedFileName.empty());
}

} // namespace
} // namespace LQBatchRename
