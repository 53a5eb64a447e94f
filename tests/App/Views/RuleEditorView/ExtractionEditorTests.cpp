/*
 * Drives the extraction page inside a real RuleEditorView with mouse, key and input method events,
 * and checks it against the view model in both directions. Clicks and typing must land in the
 * extraction draft or the settings, and changes made on the model must show on the controls. The
 * fixture joins a view model, an editor and the registered page to a scripted folder chooser and a
 * recording file manager, so no system panel opens. Recorders of published changes count the
 * writes, which catches a control that writes twice or echoes a change back.
 */
#include "App/Views/RuleEditorView/ExtractionEditor.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchAttentionFlash.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModelHarness.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/WorkspaceFileManagerRevealing.h"
#include "Infrastructure/Bundle/BundleInformation.h"
#include "Packages/Support/KeyValueStoring.h"
#include "support/QtTestApplication.h"
#include "support/RecordingFileManager.h"

#include <QInputMethodEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Property = WorkspacePublishedProperty;
using Testing::qtTestApplication;

// Counts how often one property was published. The tests build the recorder after their preparing
// writes, so the number covers just the action being checked.
long extractionEditorDidChangeCount(const Testing::PublishedChangeRecorder& recorder, Property property) {
    const auto properties = recorder.changedProperties();
    return std::count(properties.begin(), properties.end(), property);
}

// Keeps each request's answer for the test to give.
class ScriptedFolderChooser final : public RuleEditorFolderChoosing {
public:
    // Holds one answer at a time: a second request made before the first is answered replaces the
    // earlier callback, while the count and the prompts keep growing.
    void chooseFolder(QWidget*, const std::string& prompt,
                      std::function<void(std::optional<std::string>)> answer) override {
        ++requests;
        prompts.push_back(prompt);
        pending = std::move(answer);
    }
    // The callback is taken out and the slot cleared before the call, so a callback that asks for
    // a folder again stores its new answer without losing it, and answering twice for one request
    // fails. ASSERT_TRUE leaves this helper only; the calling test runs on.
    void answer(std::optional<std::string> folder) {
        auto callback = std::move(pending);
        pending = nullptr;
        ASSERT_TRUE(callback) << "no panel was asked for";
        callback(std::move(folder));
    }
    int requests = 0;
    std::vector<std::string> prompts;
    std::function<void(std::optional<std::string>)> pending;
};

using RecordingFileManager = Fakes::RecordingFileManager;

// Trailing slashes do not count as an empty last name: "/home/user/a b//" gives "a b". A path made
// of slashes alone has no name to show and gives "/", while an empty path stays empty.
TEST(ExtractionDirectoryDisplayName, ShowsTheFolderByItsLastName) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"/home/user/Desktop/输出", "输出"},
        {"/home/user/Desktop/输出/", "输出"},
        {"/home/user/a b//", "a b"},
        {"/", "/"},
        {"//", "/"},
        {"/top", "top"},
    };
    for (const auto& [path, shown] : cases) EXPECT_EQ(extractionDirectoryDisplayName(path), shown) << path;
}

class ExtractionEditorPage : public ::testing::Test {
protected:
    // The application object comes first because Qt widgets cannot be built without one. The page
    // is registered before the editor is shown, and the pending events are then processed so that
    // tests reading visibility and sizes see the page as laid out.
    void SetUp() override {
        qtTestApplication();
        viewModel = harness.make();
        viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
        editor = std::make_unique<RuleEditorView>(*viewModel, DesignTheme::resolve(DesignColorScheme::light, false));
        editor->resize(RuleEditorView::panelWidth, 720);
        page = registerExtractionSection(*editor, {&chooser, &fileManager, harness.main.get(), harness.clock.get()});
        editor->show();
        QApplication::processEvents();
    }

    // Changes the phase on a copy of the current status, so the message and the other status
    // fields keep their values.
    void setPhase(WorkspaceOperationPhase::Case phase) {
        auto status = viewModel->operationStatus();
        status.phase = WorkspaceOperationPhase::of(phase);
        viewModel->setOperationStatus(status);
    }

    void setName(const std::string& name) {
        auto draft = viewModel->extractionDraft();
        draft.outputName = name;
        viewModel->setExtractionDraft(draft);
    }

    // Searches the whole widget tree below the editor by object name. The result is null when the
    // name is missing and also when the widget has another type, so a null check covers both.
    template <class T>
    T* find(const char* identifier) const {
        return editor->findChild<T*>(QString::fromLatin1(identifier));
    }

    // Members are destroyed in reverse order, so the editor goes before the view model it refers
    // to, and both go before the chooser, file manager and harness whose addresses the page was
    // given.
    Testing::MainWorkspaceViewModelHarness harness;
    ScriptedFolderChooser chooser;
    RecordingFileManager fileManager;
    std::unique_ptr<MainWorkspaceViewModel> viewModel;
    std::unique_ptr<RuleEditorView> editor;
    ExtractionEditor* page = nullptr;
};

TEST_F(ExtractionEditorPage, FreshDraftShowsItsDefaults) {
    ASSERT_EQ(editor->sectionContent(RuleEditorSection::extraction), page);
    EXPECT_EQ(editor->currentSection(), RuleEditorSection::extraction);
    ASSERT_NE(find<QWidget>("extraction-editor"), nullptr);

    auto* extension = find<FormalWorkbenchCheckBox>("extraction-includes-extension");
    ASSERT_NE(extension, nullptr);
    EXPECT_TRUE(extension->isVisible());
    EXPECT_TRUE(extension->isChecked());
    for (const char* identifier : {"extraction-includes-path", "extraction-includes-creation-time",
                                   "extraction-includes-modification-time"}) {
        auto* box = find<FormalWorkbenchCheckBox>(identifier);
        ASSERT_NE(box, nullptr) << identifier;
        EXPECT_FALSE(box->isChecked()) << identifier;
    }
    EXPECT_EQ(page->pathCheckBox()->title(), "提取文件路径");
    EXPECT_EQ(page->creationTimeCheckBox()->title(), "提取文件创建时间");
    EXPECT_EQ(page->modificationTimeCheckBox()->title(), "提取文件修改时间");

    auto* name = find<FormalWorkbenchTextArea>("extraction-output-name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toPlainText(), "文件名提取");
    EXPECT_EQ(name->placeholder(), "请输入导出文件名称");
    // The expected height is that of the widget around the text area, so it is read from the
    // parent.
    EXPECT_EQ(name->parentWidget()->height(), 72);

    auto* format = find<FormalWorkbenchDropdown>("extraction-output-format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->content().optionTitles, QStringList({"xlsx", "docx", "txt"}));
    EXPECT_EQ(format->content().selectedRow, 0);
    // A lower bound rather than an exact width, because this dropdown may grow with the row.
    EXPECT_GE(format->width(), ruleEditorFlexibleDropdownMinimumWidth);
    EXPECT_EQ(format->height(), 34);

    ASSERT_NE(find<QWidget>("extraction-output-path"), nullptr);
    // Until a folder is chosen the field asks for one: no name that reads as a chosen folder.
    EXPECT_EQ(page->pathPicker()->pathButton()->title(), QStringLiteral("请选择保存路径"));
    EXPECT_FALSE(page->pathPicker()->revealButton()->isEnabled()) << "no folder to reveal";
    EXPECT_NE(find<FormalWorkbenchCheckBox>("extraction-create-output-folder"), nullptr);
    EXPECT_FALSE(page->createsOutputFolderCheckBox()->isChecked());

    // The picture is for looking at; the result of saving it is not checked, so a failed save does
    // not fail the test.
    editor->grab().save(Testing::screenshotPath(QStringLiteral("extraction-editor-file.png")));
}

TEST_F(ExtractionEditorPage, FolderExtractionHasNoExtensionRowAndKeepsItsValue) {
    auto* extension = find<FormalWorkbenchCheckBox>("extraction-includes-extension");
    ASSERT_NE(extension, nullptr);
    // The box starts ticked, so this click stores false. A value that differs from the default is
    // needed to tell a kept value from one that was reset by the switch of feature.
    QTest::mouseClick(extension, Qt::LeftButton);
    ASSERT_FALSE(viewModel->extractionDraft().includesExtension);

    viewModel->setSelectedFeature(WorkspaceFeature::folderExtraction);
    QApplication::processEvents();
    EXPECT_EQ(find<FormalWorkbenchCheckBox>("extraction-includes-extension"), extension)
        << "the hidden row keeps its identifier";
    EXPECT_FALSE(extension->isVisible());
    for (auto* box : {page->pathCheckBox(), page->creationTimeCheckBox(), page->modificationTimeCheckBox()}) {
        EXPECT_TRUE(box->isVisible()) << box->title().toStdString();
    }
    editor->grab().save(Testing::screenshotPath(QStringLiteral("extraction-editor-folder.png")));

    viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
    QApplication::processEvents();
    EXPECT_TRUE(extension->isVisible());
    EXPECT_FALSE(viewModel->extractionDraft().includesExtension) << "the unticked extension survives the switch";
    EXPECT_FALSE(extension->isChecked());
}

TEST_F(ExtractionEditorPage, EachCheckBoxWritesItsOwnFieldOnce) {
    struct Case {
        const char* identifier;
        // A pointer to member lets one loop read and flip the field that belongs to the box,
        // without a branch per box.
        bool WorkspaceExtractionDraft::*field;
    };
    const std::vector<Case> cases{
        {"extraction-includes-extension", &WorkspaceExtractionDraft::includesExtension},
        {"extraction-includes-path", &WorkspaceExtractionDraft::includesPath},
        {"extraction-includes-creation-time", &WorkspaceExtractionDraft::includesCreationTime},
        {"extraction-includes-modification-time", &WorkspaceExtractionDraft::includesModificationTime},
    };
    for (const auto& [identifier, field] : cases) {
        auto* box = find<FormalWorkbenchCheckBox>(identifier);
        ASSERT_NE(box, nullptr) << identifier;
        const WorkspaceExtractionDraft before = viewModel->extractionDraft();
        // A new recorder per box starts the count from zero, so the expected number is 1 each time
        // round.
        Testing::PublishedChangeRecorder recorder(*viewModel);

        QTest::mouseClick(box, Qt::LeftButton);

        // The expected draft is the earlier one with a single field flipped. For the path box,
        // includesPath goes from false to true and the rest must match, so a box wired to a
        // neighbouring field fails the comparison.
        WorkspaceExtractionDraft expected = before;
        expected.*field = !(before.*field);
        EXPECT_EQ(viewModel->extractionDraft(), expected) << identifier << ": only its own field changes";
        EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 1) << identifier;
        EXPECT_EQ(box->isChecked(), expected.*field) << identifier;
    }

    // A change from elsewhere shows on the box without being written back.
    Testing::PublishedChangeRecorder recorder(*viewModel);
    auto draft = viewModel->extractionDraft();
    draft.includesPath = !draft.includesPath;
    viewModel->setExtractionDraft(draft);
    EXPECT_EQ(page->pathCheckBox()->isChecked(), draft.includesPath);
    // The single change is the test's own call to setExtractionDraft; a box that wrote the value
    // back would make it 2.
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 1);
}

TEST_F(ExtractionEditorPage, ChoosingAFormatDropsATypedDocumentEndingInTheSameWrite) {
    struct Case {
        std::string typed;
        int row;
        std::string name;
        ExtractionOutputFormat format;
    };
    // The first row loses its outer spaces, its line break and its ending, although that is in
    // capitals. In "archive.tar" the ending is not one of the three offered formats, so it counts
    // as part of the name and stays.
    const std::vector<Case> cases{
        {"  季度报告.XLSX \n", 1, "季度报告", ExtractionOutputFormat::docx},
        {" plain name ", 2, "plain name", ExtractionOutputFormat::txt},
        {"notes.txt", 0, "notes", ExtractionOutputFormat::xlsx},
        {"archive.tar", 1, "archive.tar", ExtractionOutputFormat::docx},
    };
    auto* format = page->formatDropdown();
    for (const auto& [typed, row, name, chosen] : cases) {
        auto draft = viewModel->extractionDraft();
        draft.outputName = typed;
        // The draft must start in a format other than the chosen one, since choosing the current
        // format writes nothing. The row that picks xlsx therefore starts from txt, and the others
        // start from xlsx.
        draft.outputFormat = chosen == ExtractionOutputFormat::xlsx ? ExtractionOutputFormat::txt
                                                                     : ExtractionOutputFormat::xlsx;
        viewModel->setExtractionDraft(draft);
        Testing::PublishedChangeRecorder recorder(*viewModel);

        // Sends the dropdown's signal directly, without opening its list. Rows follow the option
        // titles: 0 is xlsx, 1 is docx and 2 is txt.
        Q_EMIT format->activated(row);

        EXPECT_EQ(viewModel->extractionDraft().outputName, name) << typed;
        EXPECT_EQ(viewModel->extractionDraft().outputFormat, chosen) << typed;
        EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 1) << typed << ": one draft write";
        EXPECT_EQ(format->content().selectedRow, row);
        EXPECT_EQ(page->nameArea()->toPlainText().toStdString(), name);
    }

    // The format already chosen writes nothing.
    Testing::PublishedChangeRecorder recorder(*viewModel);
    // The last case left the draft on docx, which is row 1, so this repeats the current choice.
    Q_EMIT format->activated(1);
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 0);
}

TEST_F(ExtractionEditorPage, TypedNameIsWrittenAsTypedAndComposingWritesNothing) {
    auto* area = page->nameArea();
    // Selecting all and pressing Backspace clears the default name, so the typed keys form the
    // whole text.
    area->setFocus();
    area->selectAll();
    QTest::keyClick(area, Qt::Key_Backspace);
    QTest::keyClicks(area, QStringLiteral("list.txt"));
    EXPECT_EQ(viewModel->extractionDraft().outputName, "list.txt") << "a typed ending stays until a format is chosen";
    EXPECT_EQ(viewModel->extractionDraft().outputFormat, ExtractionOutputFormat::xlsx);

    Testing::PublishedChangeRecorder recorder(*viewModel);
    // Text still being composed is shown in the area but is not part of its content yet. Writing
    // it would put the half-typed "ming" into the file name.
    QInputMethodEvent preedit(QStringLiteral("ming"), {});
    QApplication::sendEvent(area, &preedit);
    EXPECT_EQ(viewModel->extractionDraft().outputName, "list.txt");
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 0);

    // The commit ends the composition. Its text goes in at the cursor, after "list.txt", and must
    // reach the draft as one write.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("名"));
    QApplication::sendEvent(area, &commit);
    EXPECT_EQ(viewModel->extractionDraft().outputName, "list.txt名");
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 1);
}

TEST_F(ExtractionEditorPage, ChosenFolderShowsByItsNameAndIsRevealed) {
    TestSupport::TemporaryFolder desktop;
    const std::string folder = desktop.path() + "/输出";
    std::filesystem::create_directory(folder);

    QTest::mouseClick(page->pathPicker()->pathButton(), Qt::LeftButton);
    ASSERT_EQ(chooser.requests, 1);
    EXPECT_EQ(chooser.prompts.front(), "选择");
    chooser.answer(folder);

    EXPECT_EQ(viewModel->extractionDraft().targetDirectoryPath, folder);
    // The path and its grant must name the same folder, so both are checked after one answer.
    EXPECT_EQ(viewModel->extractionDraft().targetGrantID, "grant:" + folder);
    EXPECT_EQ(viewModel->operationStatus().message, "已选择输出目录");
    EXPECT_EQ(page->pathPicker()->pathButton()->title(), "输出");
    ASSERT_TRUE(page->pathPicker()->revealButton()->isEnabled());
    editor->grab().save(Testing::screenshotPath(QStringLiteral("extraction-editor-folder-chosen.png")));

    QTest::mouseClick(page->pathPicker()->revealButton(), Qt::LeftButton);
    // Comparing the whole list also proves that one click opens the folder once.
    EXPECT_EQ(fileManager.opened, std::vector<std::string>{folder});

    // A cancelled panel changes nothing.
    const auto before = viewModel->extractionDraft();
    QTest::mouseClick(page->pathPicker()->pathButton(), Qt::LeftButton);
    chooser.answer(std::nullopt);
    EXPECT_EQ(viewModel->extractionDraft(), before);
}

// The panel answers later, so the page has to compare the state at the answer with the state at
// the request. Each case opens the panel in a state that allows it, moves on, and then answers
// with a real folder.
TEST_F(ExtractionEditorPage, FolderAnsweredAfterTheStateMovedOnIsNotApplied) {
    TestSupport::TemporaryFolder scratch;
    struct Case {
        const char* what;
        std::function<void()> moveOn;
    };
    const std::vector<Case> cases{
        {"another feature", [&] { viewModel->setSelectedFeature(WorkspaceFeature::folderExtraction); }},
        {"a batch runs", [&] { setPhase(WorkspaceOperationPhase::Case::running); }},
    };
    for (const auto& [what, moveOn] : cases) {
        // Both parts of the state are set back because a case leaves its change behind: after the
        // first, the view model is still on folder extraction. The phase must be editing as well,
        // since the path button is disabled while a batch runs.
        viewModel->setSelectedFeature(WorkspaceFeature::fileExtraction);
        setPhase(WorkspaceOperationPhase::Case::editing);
        const auto before = viewModel->extractionDraft();
        // The number of authorized folders is kept as well as the draft, because a late answer
        // must not even get as far as authorizing the folder.
        const auto authorized = harness.actions->authorizedDirectories.size();
        QTest::mouseClick(page->pathPicker()->pathButton(), Qt::LeftButton);
        moveOn();
        // This also proves that the click opened the panel, as answering fails when no request is
        // pending. Without that, an unchanged draft would prove nothing.
        chooser.answer(scratch.path());
        EXPECT_EQ(viewModel->extractionDraft().targetDirectoryPath, before.targetDirectoryPath) << what;
        EXPECT_EQ(harness.actions->authorizedDirectories.size(), authorized) << what;
    }
}

TEST_F(ExtractionEditorPage, OutputFolderSwitchIsAnApplicationSetting) {
    auto* box = page->createsOutputFolderCheckBox();
    Testing::PublishedChangeRecorder recorder(*viewModel);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(viewModel->extraction().extractionCreatesOutputFolder());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionCreatesOutputFolder), 1);
    EXPECT_EQ(extractionEditorDidChangeCount(recorder, Property::extractionDraft), 0) << "not part of the draft";

    // Another session over the same settings starts with it ticked.
    auto other = harness.make();
    // The second session uses folder extraction while the box was ticked under file extraction, so
    // the setting is shown to hold across features as well as sessions.
    other->setSelectedFeature(WorkspaceFeature::folderExtraction);
    RuleEditorView otherEditor(*other, DesignTheme::resolve(DesignColorScheme::light, false));
    // The empty ports are enough here, as this page is neither asked for a folder nor told to
    // reveal one.
    auto* otherPage = registerExtractionSection(otherEditor, {});
    EXPECT_TRUE(otherPage->createsOutputFolderCheckBox()->isChecked());
}

// Settings that read but refuse every write (a full disk, a read-only home).
class UnwritableDefaults final : public Infrastructure::KeyValueStoring {
public:
    // With no stored value for any key, the settings start from their defaults, which is why the
    // box begins unticked.
    std::optional<BatchRenameCore::JSONValue> value(std::string_view) override { return std::nullopt; }
    void setValue(std::string_view, const BatchRenameCore::JSONValue&) override {
        throw std::runtime_error("read-only settings");
    }
    void removeValue(std::string_view) override { throw std::runtime_error("read-only settings"); }
};

TEST_F(ExtractionEditorPage, OutputFolderSwitchShowsTheStoredValueAgainWhenTheSaveFails) {
    // Takes the harness environment and swaps the settings store alone, so a different result can
    // come only from the refused write.
    auto environment = harness.environment();
    environment.userDefaults = std::make_shared<UnwritableDefaults>();
    // Built directly rather than through the harness in order to pass in the changed environment.
    // It is declared before its editor and so outlives it.
    MainWorkspaceViewModel refusing(BatchRenameCore::RulePipelineProcessor(), harness.recordingActions(),
                                    BatchRenameCore::RenameDiagnosticsV1::disabled(), false, nullptr, std::nullopt,
                                    environment);
    refusing.setSelectedFeature(WorkspaceFeature::fileExtraction);
    RuleEditorView refusingEditor(refusing, DesignTheme::resolve(DesignColorScheme::light, false));
    auto* refusingPage = registerExtractionSection(refusingEditor, {});
    refusingEditor.show();
    auto* box = refusingPage->createsOutputFolderCheckBox();
    ASSERT_FALSE(box->isChecked());

    // The click makes the store throw. The exception has to be caught before it reaches Qt's event
    // handling, which does not support exceptions passing through, and the user gets a status
    // message instead.
    QTest::mouseClick(box, Qt::LeftButton);

    EXPECT_FALSE(refusing.extraction().extractionCreatesOutputFolder());
    EXPECT_FALSE(box->isChecked()) << "the box shows the setting that stayed, not the click";
    EXPECT_EQ(refusing.operationStatus().message, "设置保存失败，请稍后重试");
}

TEST_F(ExtractionEditorPage, BusyWorkbenchDisablesThePage) {
    setPhase(WorkspaceOperationPhase::Case::running);
    // Confirms that the running phase counts as busy; otherwise the checks below would test an
    // idle page.
    ASSERT_TRUE(viewModel->isBusy());
    // The element type is spelled out because the controls have different classes, and a plain
    // braced list could not deduce one common pointer type.
    for (QWidget* control : std::initializer_list<QWidget*>{
             page->extensionCheckBox(), page->nameArea(), page->formatDropdown(), page->pathPicker()->pathButton(),
             page->createsOutputFolderCheckBox()}) {
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    }
    // A disabled widget ignores mouse presses, so no request may arrive. The fixture is new for
    // each test, which makes 0 the total.
    QTest::mouseClick(page->pathPicker()->pathButton(), Qt::LeftButton);
    EXPECT_EQ(chooser.requests, 0);

    // Leaving the running phase must enable the controls again without the page being rebuilt.
    setPhase(WorkspaceOperationPhase::Case::editing);
    EXPECT_TRUE(page->formatDropdown()->isEnabled());
}

TEST_F(ExtractionEditorPage, NewAttentionTokenFlashesThePathRow) {
    auto* flash = page->attentionFlash();
    ASSERT_NE(flash, nullptr);
    EXPECT_FALSE(flash->isHighlighted());
    // The token is a counter, so a request for attention is a value that differs from the last
    // one. Raising the current value by one keeps the test independent of where the counter
    // starts.
    viewModel->extraction().setExtractionOutputPathAttentionID(viewModel->extraction().extractionOutputPathAttentionID() + 1);
    EXPECT_EQ(flash->token(), viewModel->extraction().extractionOutputPathAttentionID());
    // The flash has the new token straight after the change, but the highlight is checked only
    // after the work queued on the harness's main queue has run.
    harness.main->runAll();
    EXPECT_TRUE(flash->isHighlighted());
}

} // namespace
} // namespace LQBatchRename
