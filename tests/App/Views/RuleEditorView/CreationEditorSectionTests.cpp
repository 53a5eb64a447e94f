/*
 * Drives the creation section of the rule editor as a user would, with clicks, typed keys and
 * input method events, and checks the view model, the published changes and the visible controls.
 * The CreationEditor fixture builds a real view model and editor but replaces the choosers, the
 * workbook reader and the file manager with fakes, so a test decides when a panel is answered.
 * After each action settle() must run before the widgets are read, because updates and deletions
 * arrive through queues. The last two tests cover the reveal of the output folder and the real
 * folder chooser by themselves.
 */
#include "App/Views/RuleEditorView/CreationEditorSection.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/RuleEditorView/WorkbookNameImport.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceImportPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;
using Property = WorkspacePublishedProperty;

// Keeps each request and its answer for the test to give.
class RecordingFileChooser final : public RuleEditorFileChoosing {
public:
    void chooseFile(QWidget*, const RuleEditorFileChoice& choice,
                    std::function<void(std::optional<std::string>)> answer) override {
        choices.push_back(choice);
        answers.push_back(std::move(answer));
    }
    // choices[i] and answers[i] belong to the same request. Until a test calls the answer, the
    // request counts as an open panel; calling it with no value stands for cancelling.
    std::vector<RuleEditorFileChoice> choices;
    std::vector<std::function<void(std::optional<std::string>)>> answers;
};

// The counterpart for folders: it keeps the button prompt and the answer of each request under the
// same index.
class RecordingFolderChooser final : public RuleEditorFolderChoosing {
public:
    void chooseFolder(QWidget*, const std::string& prompt, std::function<void(std::optional<std::string>)> answer) override {
        prompts.push_back(prompt);
        answers.push_back(std::move(answer));
    }
    std::vector<std::string> prompts;
    std::vector<std::function<void(std::optional<std::string>)>> answers;
};

using RecordingFileManager = Fakes::RecordingFileManager;

// Does not call back, so a read started here would stay unfinished. The tests in this suite either
// cancel the import panel or leave it open, and set imported names directly on the view model.
class SilentWorkbookReader final : public WorkbookReadingOnWorker {
public:
    void read(std::string, std::stop_token, std::function<void(WorkbookReadOutcome)>) override {}
    void importNames(std::shared_ptr<const Infrastructure::XLSXDecodedWorkbook>, int, std::stop_token,
                     std::function<void(WorkbookNamesOutcome)>) override {}
};

// Leaves the question unanswered, for the same reason as the reader.
class SilentWorksheetChooser final : public WorksheetChoosing {
public:
    void chooseWorksheet(QWidget*, std::vector<std::string>, std::function<void(std::optional<int>)>) override {}
};

// Counts the changes of one property. Tests use it to tell a single write from a repeated one,
// which the final value alone would not show.
long didChangeCount(const Testing::PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

// Holds one editor showing the creation section for files. It starts on the import tab, so tests
// of the custom tab call useCustomTab() first.
class CreationEditor : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt needs its application object before the first widget is made.
        qtTestApplication();
        viewModel = harness.make();
        viewModel->setSelectedFeature(WorkspaceFeature::createFiles);
        editor = std::make_unique<RuleEditorView>(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
        import = std::make_unique<WorkbookNameImport>(*viewModel,
                                                      WorkbookNameImport::Ports{files, reader, worksheets},
                                                      WorkbookNameImportTarget::creationNames);
        // Comes after the import object, which the section receives together with the fakes, and
        // before show(), so the first layout already contains the section.
        section = registerCreationSection(*editor, CreationEditorPorts{*import, files, folders, fileManager});
        editor->resize(RuleEditorView::panelWidth, 900);
        editor->show();
        settle();
    }
    // The editor goes first because its section was given the import object. Left to the members'
    // reverse order, the import would be destroyed before the editor.
    void TearDown() override {
        editor.reset();
        import.reset();
    }

    // Brings the widgets up to date with the view model: first the work queued for the main
    // thread, then Qt's events, which may include updates caused by that work.
    void settle() {
        harness.main->runAll();
        QCoreApplication::processEvents();
        // processEvents() does not carry out deleteLater() when no event loop runs. Without this
        // step, replaced widgets would still be found by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Searches the whole editor, including the tab that is hidden. Where both tabs use a name,
    // shown() is the one that tells them apart.
    template <class T = QWidget>
    T* find(const QString& name) const {
        return editor->findChild<T*>(name);
    }
    // The control named `name` inside the visible editor of the open tab.
    template <class T = QWidget>
    T* shown(const QString& name) const {
        // Both pages have controls of the same name, such as creation-kind, so the search starts
        // at the page of the open tab. It also finds hidden controls; whether one can be seen is
        // for isShown() to say.
        QWidget* page = viewModel->creation().creationTab() == WorkspaceCreationTab::custom ? section->customEditor()
                                                                                 : section->importEditor();
        return page->findChild<T*>(name);
    }
    // The object name belongs to the container, so the text area is looked up inside it. The
    // container must exist.
    FormalWorkbenchTextArea* nameField() const {
        return section->customEditor()->findChild<QWidget*>(QStringLiteral("creation-name-field"))
            ->findChild<FormalWorkbenchTextArea*>();
    }
    // Clicks the middle of the widget and settles. A disabled widget ignores the click, which
    // tests use to show that nothing happens. A failed assertion here ends this helper, not the
    // test that called it.
    void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
        settle();
    }
    // Chooses a radio option by its visible title, within the open tab.
    void clickOption(const QString& group, const QString& title) {
        auto* radios = shown<RuleEditorRadioGroup>(group);
        ASSERT_NE(radios, nullptr) << group.toStdString();
        click(radios->option(title));
    }
    // Asks whether the widget would be visible if the editor were, so the result depends on the
    // hide and show state inside the editor and not on the window system. A missing widget counts
    // as not shown.
    bool isShown(QWidget* widget) const { return widget && widget->isVisibleTo(editor.get()); }
    void useCustomTab() {
        viewModel->creation().setCreationTab(WorkspaceCreationTab::custom);
        settle();
    }
    // Saves a picture for people to look at; no expectation depends on it.
    void screenshot(const QString& name) { editor->grab().save(Testing::screenshotPath(name)); }

    Testing::MainWorkspaceViewModelHarness harness;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    // The fakes are declared before the editor and the import object, so they are still alive when
    // those are destroyed.
    RecordingFileChooser files;
    RecordingFolderChooser folders;
    RecordingFileManager fileManager;
    SilentWorkbookReader reader;
    SilentWorksheetChooser worksheets;
    std::unique_ptr<RuleEditorView> editor;
    std::unique_ptr<WorkbookNameImport> import;
    // Set by registerCreationSection() and not deleted by the fixture.
    CreationEditorSection* section = nullptr;
};

// Exactly one of the two editors is visible at a time, and both stay in existence, so each can be
// asked about while the other is open.
TEST_F(CreationEditor, TheTabChoosesTheEditorAndBothTabsShowTheKindTheyUse) {
    ASSERT_EQ(viewModel->creation().creationTab(), WorkspaceCreationTab::importRule);
    EXPECT_TRUE(isShown(section->importEditor()));
    EXPECT_FALSE(isShown(section->customEditor()));
    EXPECT_EQ(section->importEditor()->objectName(), "creation-editor-import");
    screenshot(QStringLiteral("creation-files-import.png"));

    useCustomTab();
    EXPECT_FALSE(isShown(section->importEditor()));
    EXPECT_TRUE(isShown(section->customEditor()));
    EXPECT_EQ(section->customEditor()->objectName(), "creation-editor");
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-kind-row"))));
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-template-block"))));
    screenshot(QStringLiteral("creation-files-custom.png"));

    // Folders are made as folders unless another kind is chosen: the custom tab shows the kind
    // it makes, and no template while that kind is a folder.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    // The tab is chosen explicitly again, so the checks do not rely on which tab is open after the
    // change of feature.
    useCustomTab();
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-kind-row"))));
    EXPECT_EQ(shown<FormalWorkbenchDropdown>(QStringLiteral("creation-kind"))->content().selectionTitle, "文件夹");
    EXPECT_FALSE(isShown(shown(QStringLiteral("creation-template-block"))));
    screenshot(QStringLiteral("creation-folders-custom.png"));

    // The import tab offers the kind for folders too; folders have no template.
    viewModel->creation().setCreationTab(WorkspaceCreationTab::importRule);
    settle();
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-kind-row"))));
    EXPECT_FALSE(isShown(shown(QStringLiteral("creation-template-block"))));
    screenshot(QStringLiteral("creation-folders-import.png"));
}

// What the import tab chose is what the custom tab makes: it shows the same kind and template,
// and an import leaves the custom tab's count as the user set it.
TEST_F(CreationEditor, TheCustomTabShowsTheKindAndTemplateChosenOnTheImportTabAndKeepsItsCount) {
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    useCustomTab();
    auto* count = shown<RuleEditorNumberBox>(QStringLiteral("creation-count"));
    ASSERT_NE(count, nullptr);
    // Selecting everything first makes the typed 3 replace the old count instead of being added to
    // its digits.
    count->field()->setFocus();
    count->field()->selectAll();
    QTest::keyClicks(count->field(), QStringLiteral("3"));
    QTest::keyClick(count->field(), Qt::Key_Return);
    settle();
    ASSERT_EQ(viewModel->creation().creationCount(), 3);

    viewModel->creation().setCreationTab(WorkspaceCreationTab::importRule);
    settle();
    auto* kind = shown<FormalWorkbenchDropdown>(QStringLiteral("creation-kind"));
    ASSERT_NE(kind, nullptr);
    // Emits the dropdown's signal directly, without opening its list. The index counts from zero
    // in the order of the titles.
    Q_EMIT kind->activated(5); // TXT
    settle();
    ASSERT_EQ(viewModel->creation().creationKind(), CreationOutputKindV1::textFile);
    TestSupport::TemporaryFolder scratch;
    const std::string letter = scratch.path() + "/letter.txt";
    // The temporary QFile creates an empty file and closes it at the end of the statement. The
    // path then names a file that really exists.
    ASSERT_TRUE(QFile(QString::fromStdString(letter)).open(QIODevice::WriteOnly));
    click(shown<RuleEditorPathPicker>(QStringLiteral("creation-template-picker"))->pathButton());
    ASSERT_EQ(files.answers.size(), 1u);
    files.answers[0](letter);
    settle();
    ASSERT_EQ(viewModel->creation().creationTemplatePath(), letter);
    std::vector<WorkspaceImportedRuleName> names;
    // Nine names against a count of three, so a count overwritten by the import would be noticed.
    for (int row = 1; row <= 9; ++row) names.push_back({row, "名" + std::to_string(row), {}});
    viewModel->creation().applyImportedCreationNames("names.xlsx", scratch.path() + "/names.xlsx", names, false);
    settle();
    ASSERT_EQ(viewModel->rows().size(), 9u);

    useCustomTab();
    // The rows now follow the custom tab again: 3 by its count, where the import tab had 9.
    EXPECT_EQ(viewModel->creation().creationCount(), 3);
    // The pointer was taken before the import, so this also relies on the custom page keeping its
    // number box while the other tab is used.
    EXPECT_EQ(count->field()->text(), QStringLiteral("3"));
    EXPECT_EQ(viewModel->rows().size(), 3u);
    ASSERT_TRUE(isShown(shown(QStringLiteral("creation-kind-row"))));
    EXPECT_EQ(shown<FormalWorkbenchDropdown>(QStringLiteral("creation-kind"))->content().selectionTitle, "TXT");
    ASSERT_TRUE(isShown(shown(QStringLiteral("creation-template-block"))));
    auto* picker = shown<RuleEditorPathPicker>(QStringLiteral("creation-template-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->pathButton()->title().toStdString(), letter);
    screenshot(QStringLiteral("creation-folders-custom-text.png"));
}

// Choosing the current kind again must not publish a change; a real choice must publish exactly
// one.
TEST_F(CreationEditor, TheKindDropdownListsTheSevenKindsAndWritesTheChoiceOnce) {
    auto* kind = shown<FormalWorkbenchDropdown>(QStringLiteral("creation-kind"));
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->content().optionTitles,
              (QStringList{"文件夹", "Word", "Excel", "PPT", "PDF", "TXT", "其他"}));
    EXPECT_EQ(kind->content().selectionTitle, "TXT");
    // The width may grow with the available room, while the height is fixed.
    EXPECT_GE(kind->width(), 168);
    EXPECT_EQ(kind->height(), 34);

    Testing::PublishedChangeRecorder recorder(*viewModel);
    Q_EMIT kind->activated(5); // TXT again: nothing changes
    EXPECT_EQ(didChangeCount(recorder, Property::creationKind), 0);
    // Index 4 is PDF, which needs a template, so the hint changes along with the kind.
    Q_EMIT kind->activated(4);
    settle();
    EXPECT_EQ(viewModel->creation().creationKind(), CreationOutputKindV1::pdfDocument);
    EXPECT_EQ(didChangeCount(recorder, Property::creationKind), 1);
    auto* hint = shown<QLabel>(QStringLiteral("creation-template-hint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "请导入模板文件");
    EXPECT_EQ(shown<FormalWorkbenchDropdown>(QStringLiteral("creation-kind"))->content().selectionTitle, "PDF");
}

// Follows a template from the empty state through choosing and revealing, then checks that a late
// answer does not reach another feature.
TEST_F(CreationEditor, TheTemplateRowChoosesByKindRevealsAndDropsAnAnswerForAnotherFeature) {
    auto* picker = shown<RuleEditorPathPicker>(QStringLiteral("creation-template-picker"));
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->pathButton()->title(), "点击导入文件模板");
    EXPECT_FALSE(picker->revealButton()->isEnabled());
    auto* hint = shown<QLabel>(QStringLiteral("creation-template-hint"));
    EXPECT_EQ(hint->text(), "未导入模板，生成的文件内容将为空");
    EXPECT_TRUE(isShown(hint));

    TestSupport::TemporaryFolder scratch;
    const std::string plan = scratch.path() + "/plan.txt";
    ASSERT_TRUE(QFile(QString::fromStdString(plan)).open(QIODevice::WriteOnly));
    click(picker->pathButton());
    ASSERT_EQ(files.choices.size(), 1u);
    // The panel's settings must be those for the current kind, here TXT.
    EXPECT_EQ(files.choices[0], creationTemplateFileChoice(CreationOutputKindV1::textFile));
    files.answers[0](plan);
    settle();
    EXPECT_EQ(viewModel->creation().creationTemplatePath(), plan);
    EXPECT_EQ(viewModel->operationStatus().message, "已选择文件模板");
    EXPECT_EQ(picker->pathButton()->title().toStdString(), plan);
    // Once a path is set there is nothing left to hint at, and the reveal button becomes usable.
    EXPECT_FALSE(isShown(hint));
    ASSERT_TRUE(picker->revealButton()->isEnabled());
    click(picker->revealButton());
    EXPECT_EQ(fileManager.revealed, std::vector<std::string>{plan}) << "the template is shown selected in its folder";
    EXPECT_TRUE(fileManager.opened.empty());

    // An answer that comes after the feature changed is dropped; so is a cancelled panel.
    click(picker->pathButton());
    ASSERT_EQ(files.answers.size(), 2u);
    // The second request was made for files but is answered while folders are selected. Storing it
    // would give the folder feature a template that was never chosen for it.
    viewModel->setSelectedFeature(WorkspaceFeature::createFolders);
    settle();
    // Read after the switch, so the check compares with whatever this feature holds and not with
    // an assumed value.
    const std::string folderTemplate = viewModel->creation().creationTemplatePath();
    files.answers[1](scratch.path() + "/other.txt");
    settle();
    EXPECT_EQ(viewModel->creation().creationTemplatePath(), folderTemplate);
}

TEST_F(CreationEditor, TheOutputFolderRowShowsTheDesktopUntilAFolderIsChosen) {
    auto* picker = section->importEditor()->findChild<RuleEditorPathPicker*>(QStringLiteral("creation-output-folder"));
    ASSERT_NE(picker, nullptr);
    // The desktop title and the disabled reveal button hold only while no folder is authorized, so
    // this is asserted first.
    ASSERT_FALSE(viewModel->hasAuthorizedCreationOutputDirectory());
    EXPECT_EQ(picker->pathButton()->title(), "桌面");
    EXPECT_FALSE(picker->revealButton()->isEnabled());

    TestSupport::TemporaryFolder scratch;
    const std::string folder = scratch.path() + "/Out";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    click(picker->pathButton());
    ASSERT_EQ(folders.prompts, std::vector<std::string>{"选择"});
    // Answering with a folder also authorizes it. The row then shows just its last name, "Out",
    // and not the full path.
    folders.answers[0](folder);
    settle();
    ASSERT_TRUE(viewModel->hasAuthorizedCreationOutputDirectory());
    EXPECT_EQ(picker->pathButton()->title(), "Out");
    ASSERT_TRUE(picker->revealButton()->isEnabled());
    click(picker->revealButton());
    // Until the first creation makes the software subfolder, its parent is shown.
    const std::string resolved = viewModel->creation().creationResolvedOutputURL();
    ASSERT_EQ(fileManager.opened.size(), 1u);
    EXPECT_TRUE(fileManager.opened[0] == resolved || fileManager.opened[0] == folder) << fileManager.opened[0];
    // Which folder is expected depends on the disk: the resolved output folder if it exists,
    // otherwise the chosen one above it.
    EXPECT_EQ(fileManager.opened[0], QFileInfo(QString::fromStdString(resolved)).isDir() ? resolved : folder);
}

TEST_F(CreationEditor, TheOutputFolderSwitchWritesTheModulesChoiceOnce) {
    useCustomTab();
    auto* box = shown<FormalWorkbenchCheckBox>(QStringLiteral("creation-create-output-folder"));
    ASSERT_NE(box, nullptr);
    // The test flips whatever value it finds, so it does not depend on the default.
    const bool before = viewModel->creation().creationCreatesOutputFolder();
    EXPECT_EQ(box->isChecked(), before);
    Testing::PublishedChangeRecorder recorder(*viewModel);
    click(box);
    EXPECT_EQ(viewModel->creation().creationCreatesOutputFolder(), !before);
    EXPECT_EQ(box->isChecked(), !before);
    // One change shows that updating the box from the view model does not write the value a second
    // time.
    EXPECT_EQ(didChangeCount(recorder, Property::creationCreatesOutputFolder), 1);
}

// The field shows the name without its token, while each edit stores it with the token at the
// chosen place.
TEST_F(CreationEditor, TypingTheNameKeepsTheTokenAtItsPositionAndWritesOncePerCommittedEdit) {
    useCustomTab();
    viewModel->creation().setCreationSequencePosition(WorkspaceSequencePosition::end);
    // The token is stored in front although the position is the end, so the first typed key must
    // also move it.
    viewModel->creation().setCreationPattern("{序号}x");
    settle();
    FormalWorkbenchTextArea* field = nameField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->toPlainText(), "x");

    field->setFocus();
    field->selectAll();
    Testing::PublishedChangeRecorder recorder(*viewModel);
    QTest::keyClicks(field, QStringLiteral("ab"));
    settle();
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab{序号}");
    // Each key is an edit of its own: "a" and then "ab", hence two changes.
    EXPECT_EQ(didChangeCount(recorder, Property::creationPattern), 2);

    // A composition writes nothing until it is committed; the commit writes once.
    QInputMethodEvent preedit(QStringLiteral("zhong"), {});
    QCoreApplication::sendEvent(field, &preedit);
    settle();
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab{序号}");
    EXPECT_EQ(didChangeCount(recorder, Property::creationPattern), 2);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("中"));
    QCoreApplication::sendEvent(field, &commit);
    settle();
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab中{序号}");
    EXPECT_EQ(didChangeCount(recorder, Property::creationPattern), 3);

    // A slash is refused: the pattern stays and the field shows it again.
    QTest::keyClicks(field, QStringLiteral("/"));
    settle();
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab中{序号}");
}

// Walks through numbering off and on, the three positions and sequence only. The steps build on
// each other, so their order matters.
TEST_F(CreationEditor, TheNumberingSwitchesAndPositionsMoveTheToken) {
    useCustomTab();
    viewModel->creation().setCreationPattern("ab{序号}");
    viewModel->creation().setCreationSequencePosition(WorkspaceSequencePosition::end);
    settle();
    auto* numbering = shown<FormalWorkbenchCheckBox>(QStringLiteral("creation-uses-sequence"));
    auto* sequence = shown(QStringLiteral("creation-sequence-section"));
    ASSERT_NE(numbering, nullptr);
    EXPECT_TRUE(numbering->isChecked());
    EXPECT_TRUE(sequence->isEnabled());

    // Turning numbering off removes the token from the pattern and disables the controls that
    // would place it.
    click(numbering);
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab");
    EXPECT_FALSE(sequence->isEnabled());
    // Turned on again, the token comes first whatever the position; choosing a position places it.
    click(numbering);
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}ab");
    clickOption(QStringLiteral("creation-sequence-position"), QStringLiteral("末尾"));
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}ab") << "the position already selected writes nothing";
    // Going to another position and back makes the choice of the end a real change, which is what
    // moves the token.
    clickOption(QStringLiteral("creation-sequence-position"), QStringLiteral("开头"));
    clickOption(QStringLiteral("creation-sequence-position"), QStringLiteral("末尾"));
    EXPECT_EQ(viewModel->creation().creationPattern(), "ab{序号}");

    // Custom: the offset row shows and places the token by characters.
    auto* offsetRow = shown<RuleEditorCollapsingRow>(QStringLiteral("creation-sequence-position-custom-offset"));
    ASSERT_NE(offsetRow, nullptr);
    // The row stays in the layout and is collapsed to a height of zero, so it can be found by name
    // while hidden.
    EXPECT_FALSE(offsetRow->isShown());
    EXPECT_EQ(offsetRow->height(), 0);
    // Set before custom is chosen, so the click places the token at once: offset 1 in "ab" gives
    // "a{序号}b".
    viewModel->creation().setCreationSequencePositionOffset(1);
    clickOption(QStringLiteral("creation-sequence-position"), QStringLiteral("自定义"));
    EXPECT_EQ(viewModel->creation().creationPattern(), "a{序号}b");
    EXPECT_TRUE(offsetRow->isShown());

    // Sequence only: the position row is off and the offset row collapses although custom is chosen.
    auto* only = shown<FormalWorkbenchCheckBox>(QStringLiteral("creation-sequence-only"));
    click(only);
    // The typed name is gone and the extension of the current kind, TXT, follows the token.
    EXPECT_EQ(viewModel->creation().creationPattern(), "{序号}.txt");
    EXPECT_TRUE(only->isChecked());
    EXPECT_FALSE(shown(QStringLiteral("creation-sequence-position"))->isEnabled());
    EXPECT_FALSE(offsetRow->isShown());
    EXPECT_EQ(offsetRow->objectName(), "creation-sequence-position-custom-offset");
    screenshot(QStringLiteral("creation-custom-sequence-only.png"));
}

// The limits are the same for stepping and typing, and both hold the value at the bound instead of
// refusing it.
TEST_F(CreationEditor, TheCountBoxClampsTypingAndSteppersToOneThroughTenThousand) {
    useCustomTab();
    auto* count = shown<RuleEditorNumberBox>(QStringLiteral("creation-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->size(), QSize(70, 32));
    EXPECT_EQ(count->range(), (WorkbenchIntegerRange{1, 10'000}));

    click(count->downButton());
    EXPECT_EQ(viewModel->creation().creationCount(), 1);
    // Starts one below the maximum: the first step reaches 10,000 and the second has to stay
    // there.
    viewModel->creation().setCreationCount(9'999);
    settle();
    click(count->upButton());
    EXPECT_EQ(viewModel->creation().creationCount(), 10'000);
    click(count->upButton());
    EXPECT_EQ(viewModel->creation().creationCount(), 10'000);

    count->field()->setFocus();
    count->field()->selectAll();
    // Return is not pressed here, so the clamp applies to typing itself: 20000 is stored as
    // 10,000.
    QTest::keyClicks(count->field(), QStringLiteral("20000"));
    settle();
    EXPECT_EQ(viewModel->creation().creationCount(), 10'000);
}

// Each sequence type brings its own fields, so the visible boxes are counted again after every
// choice.
TEST_F(CreationEditor, TheTypeGridSwapsTheFieldsOfEachSequenceType) {
    useCustomTab();
    ASSERT_EQ(viewModel->creation().creationSequenceMode(), WorkspaceSequenceMode::number);
    // Looked up on each call instead of being kept, so a change of type cannot leave an old
    // pointer behind.
    auto fieldsHost = [this] { return shown(QStringLiteral("creation-sequence-mode-fields")); };
    auto boxes = [&] {
        std::vector<RuleEditorNumberBox*> found;
        for (auto* box : fieldsHost()->findChildren<RuleEditorNumberBox*>()) {
            // Boxes that are in the tree but hidden are left out, as only the fields of the chosen
            // type should count.
            if (isShown(box)) found.push_back(box);
        }
        return found;
    };
    ASSERT_EQ(boxes().size(), 3u);
    EXPECT_EQ(boxes()[0]->range(), (WorkbenchIntegerRange{0, 999'999}));

    clickOption(QStringLiteral("creation-sequence-mode"), QStringLiteral("字母"));
    EXPECT_EQ(viewModel->creation().creationSequenceMode(), WorkspaceSequenceMode::letter);
    ASSERT_EQ(boxes().size(), 2u);
    // The start value may be 0 for numbers but not for letters, whose lowest value is 1.
    EXPECT_EQ(boxes()[0]->range(), (WorkbenchIntegerRange{1, 999'999}));

    clickOption(QStringLiteral("creation-sequence-mode"), QStringLiteral("随机字符"));
    auto* rule = fieldsHost()->findChild<QWidget*>(QStringLiteral("creation-sequence-random-rule"));
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->findChild<FormalWorkbenchDropdown*>()->content().optionTitles,
              (QStringList{"纯数字", "纯字母", "数字加字母"}));
    ASSERT_EQ(boxes().size(), 1u);
    // The 63 is caption, gap and field together, as the CreationSequenceFields test adds them up.
    EXPECT_EQ(boxes()[0]->size(), QSize(63, 32));
    EXPECT_EQ(boxes()[0]->range(), (WorkbenchIntegerRange{1, 32}));
    EXPECT_EQ(rule->mapTo(fieldsHost(), QPoint(0, 0)).x(), 0) << "random fields start at the block's edge";
    screenshot(QStringLiteral("creation-custom-random.png"));

    clickOption(QStringLiteral("creation-sequence-mode"), QStringLiteral("当前时间"));
    EXPECT_EQ(viewModel->creation().creationSequenceMode(), WorkspaceSequenceMode::date);
    auto* source = fieldsHost()->findChild<FormalWorkbenchDropdown*>(QStringLiteral("creation-sequence-date-source"));
    auto* format = fieldsHost()->findChild<FormalWorkbenchDropdown*>(QStringLiteral("creation-sequence-date-format"));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(source->content().optionTitles, QStringList{"当前时间"});
    EXPECT_EQ(format->content().optionTitles,
              (QStringList{"2000-01-01", "2000年1月1日", "20000101", "2000-01-01 16'00'00", "2000-01-01-16-00-00",
                           "2000年1月1日 16时00分00秒", "20000101160000"}));
    EXPECT_EQ(format->size(), QSize(134, 32));
    // Index 2 is the title 20000101, the date written without separators.
    Q_EMIT format->activated(2);
    settle();
    EXPECT_EQ(viewModel->creation().creationSequenceDateFormat(), BatchRenameCore::WindowsDateFormat::compactDate);
    screenshot(QStringLiteral("creation-custom-date.png"));
}

// Takes the import area from no workbook through a cancelled import, a hidden success and a
// failure to a recorded workbook, and then to its replacement.
TEST_F(CreationEditor, TheImportAreaFollowsTheRecordedWorkbookAndTheOutcome) {
    EXPECT_EQ(section->importEditorKey(), "creation-import-false-none");
    auto* button = shown<QAbstractButton>(QStringLiteral("creation-import-button"));
    ASSERT_NE(button, nullptr);
    // Nothing to report means that the feedback widget does not exist, not that it is hidden.
    EXPECT_EQ(shown(QStringLiteral("creation-import-feedback")), nullptr);

    // The button starts the import with the creation panel and rests until the import ends.
    click(button);
    ASSERT_EQ(files.choices.size(), 1u);
    EXPECT_EQ(files.choices[0].title, "导入文件夹名称");
    EXPECT_FALSE(button->isEnabled());
    click(button);
    EXPECT_EQ(files.choices.size(), 1u) << "no second import while one runs";
    // No value is a cancelled panel. It must end the import, or the button would stay disabled.
    files.answers[0](std::nullopt);
    settle();
    EXPECT_TRUE(button->isEnabled());

    // A success is not shown while no workbook is recorded; a failure is.
    WorkspaceImportFeedback success;
    success.kind = WorkspaceImportFeedbackKind::success;
    viewModel->creation().setCreationImportPresentation(success);
    settle();
    EXPECT_EQ(section->importEditorKey(), "creation-import-false-success");
    EXPECT_EQ(shown(QStringLiteral("creation-import-feedback")), nullptr);
    viewModel->creation().reportCreationImportFailure("无法读取文件");
    settle();
    EXPECT_EQ(section->importEditorKey(), "creation-import-false-failure");
    EXPECT_NE(shown(QStringLiteral("creation-import-button")), nullptr);
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-import-feedback"))));
    screenshot(QStringLiteral("creation-import-failure.png"));

    // Recording a workbook replaces the earlier failure with a success, which is now shown because
    // a file name goes with it.
    viewModel->creation().applyImportedCreationNames("names.xlsx", "/tmp/names.xlsx", {{2, "甲"}, {3, "乙"}}, false);
    settle();
    EXPECT_EQ(section->importEditorKey(), "creation-import-true-success");
    // The key changes with the state, while the object name stays the same and remains usable for
    // lookups.
    EXPECT_EQ(section->importEditor()->objectName(), "creation-editor-import");
    // The follow-up block takes the place of the import button; both would otherwise offer to
    // start an import.
    EXPECT_EQ(shown(QStringLiteral("creation-import-button")), nullptr);
    auto* followUp = shown<ExcelImportFollowUp>(QStringLiteral("creation-import-follow-up"));
    ASSERT_NE(followUp, nullptr);
    EXPECT_EQ(followUp->pathButton()->text(), "/tmp/names.xlsx");
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-import-feedback"))));
    // The workbook is revealed in its folder and not opened, so the path arrives in revealed and
    // opened stays empty.
    click(followUp->folderButton());
    EXPECT_EQ(fileManager.revealed, std::vector<std::string>{"/tmp/names.xlsx"});
    EXPECT_TRUE(fileManager.opened.empty());
    // This request is left unanswered, so the second import is still running when the button is
    // checked.
    click(followUp->replaceButton());
    EXPECT_EQ(files.choices.size(), 2u);
    EXPECT_FALSE(followUp->replaceButton()->isEnabled()) << "off while the import runs";
    screenshot(QStringLiteral("creation-import-recorded.png"));
}

TEST_F(CreationEditor, TheSampleHelpKeepsItsUnfoldedStateAcrossARebuild) {
    auto* help = shown<FileNameSampleHelpBlock>(QStringLiteral("creation-import-sample-help"));
    ASSERT_NE(help, nullptr);
    EXPECT_FALSE(help->isPresented());
    click(help->sampleLink());
    // The state is kept in the editor's flags and not in the block, which is how it outlives the
    // block.
    EXPECT_TRUE(editor->flags().isCreationFileSamplePresented);
    EXPECT_TRUE(isShown(shown(QStringLiteral("creation-import-file-name-sample"))));

    viewModel->creation().reportCreationImportFailure("无法读取文件");
    settle();
    // The failure rebuilds the import area, so the block has to be looked up again; the earlier
    // pointer may refer to a deleted widget.
    auto* rebuilt = shown<FileNameSampleHelpBlock>(QStringLiteral("creation-import-sample-help"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isPresented());
}

// While any work runs, the fields, the steppers and the import must all be locked, or an edit
// could change what that work relies on.
TEST_F(CreationEditor, ABusyWorkbenchLeavesNothingToEditOrImport) {
    useCustomTab();
    FormalWorkbenchTextArea* field = nameField();
    auto* count = shown<RuleEditorNumberBox>(QStringLiteral("creation-count"));
    ASSERT_NE(count, nullptr);
    EXPECT_TRUE(field->isEnabled());
    // An import progress at one half is enough to make the view model busy; no actual import is
    // started.
    viewModel->imports().setImportProgress(WorkspaceProgressPresentation(WorkspaceProgressStage::importing, 0.5, false, "正在导入"));
    settle();
    ASSERT_TRUE(viewModel->isBusy());
    EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(count->upButton()->isEnabled());
    const std::int64_t before = viewModel->creation().creationCount();
    click(count->upButton());
    EXPECT_EQ(viewModel->creation().creationCount(), before);

    viewModel->creation().setCreationTab(WorkspaceCreationTab::importRule);
    settle();
    auto* button = shown<QAbstractButton>(QStringLiteral("creation-import-button"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    // Called directly, past the disabled button, to show that the function itself also refuses
    // while the workbench is busy.
    section->importCreationNames();
    EXPECT_TRUE(files.choices.empty()) << "no import while the workbench is busy";
    screenshot(QStringLiteral("creation-import-busy.png"));
}

// An existing folder is opened itself, and a missing one falls back to its direct parent. If the
// parent is missing too, or the path is relative or empty, nothing is opened.
TEST(CreationOutputFolderReveal, ShowsTheFolderOrItsParentUntilTheSubfolderIsMade) {
    TestSupport::TemporaryFolder scratch;
    const std::string out = scratch.path() + "/Out";
    // Creates Out as well as Made, so "NotYet" has an existing parent while "Gone/NotYet" has
    // none.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(out + "/Made")));
    struct Case {
        std::string path;
        std::vector<std::string> opened;
    };
    const Case cases[] = {
        {out + "/Made", {out + "/Made"}},
        {out + "/NotYet", {out}},
        {scratch.path() + "/Gone/NotYet", {}},
        {"Out/Made", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // A new fake for each case keeps the calls of one from showing up in the next.
        RecordingFileManager fileManager;
        revealCreationOutputFolder(fileManager, c.path);
        EXPECT_EQ(fileManager.opened, c.opened) << c.path;
    }
}

// Every request gets exactly one answer, whether the panel is closed or could not be opened at
// all.
TEST(RuleEditorFolderChooser, OpensANonNativeFolderPanelWithoutBlockingAndAnswersOnce) {
    qtTestApplication();
    QWidget window;
    QtRuleEditorFolderChooser chooser;
    std::vector<std::optional<std::string>> answers;
    chooser.chooseFolder(&window, "选择", [&](std::optional<std::string> path) { answers.push_back(path); });
    QFileDialog* panel = chooser.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), "选择");
    EXPECT_TRUE(answers.empty()) << "the panel is open, not run";

    // The second request is answered at once and leaves the first panel open, whose answer is
    // still due.
    chooser.chooseFolder(&window, "选择", [&](std::optional<std::string> path) { answers.push_back(path); });
    ASSERT_EQ(answers.size(), 1u) << "a second request while one panel shows is answered with nothing";
    EXPECT_EQ(answers[0], std::nullopt);

    // Closing counts as cancelling and gives the first request its answer. It also happens before
    // the end of the test, while the answers vector that the callback refers to still exists.
    chooser.closePanel();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], std::nullopt);
}

} // namespace
} // namespace LQBatchRename
