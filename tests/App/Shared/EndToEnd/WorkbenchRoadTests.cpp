// Roads through the real window where what the list shows must be what the disk gets: creation
// after a row is deleted with its own button and after the kind is switched, the documents made
// without a template, and names extracted into documents and read back in.

#include "App/Workspace/MainWorkspaceViewModel/WorkspaceCreationPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceExtractionPart.h"
#include "App/Workspace/MainWorkspaceViewModel/WorkspaceNoticesPart.h"
#include "EndToEndApplication.h"
#include "EndToEndDriver.h"
#include "EndToEndHome.h"

#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchDropdownMenuPanel.h"
#include "App/Views/RuleEditorView/Controls/WorkbenchTextFields.h"
#include "App/Views/RuleEditorView/RuleEditorRows.h"
#include "App/Views/RuleEditorView/RuleEditorTabRow.h"
#include "App/Views/RuleEditorView/WorkbookImportBlocks.h"
#include "App/Views/Workspace/MainWorkspaceView.h"
#include "App/Views/Workspace/WorkspaceFileTableModel.h"
#include "App/Views/Workspace/WorkspaceHomeView.h"
#include "App/Views/Workspace/WorkspaceListColumns.h"
#include "App/Views/Workspace/WorkspaceRowAffordanceGeometry.h"
#include "App/Views/Workspace/WorkspaceTaskListView.h"
#include "App/Workspace/MainWorkspaceViewModel/MainWorkspaceViewModel.h"
#include "Infrastructure/Documents/XLSX/ZIPTestBuilder.h"
#include "support/LongestMainThreadTask.h"
#include "support/RequiredEnvironment.h"
#include "support/RoomyDesktop.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

namespace fs = std::filesystem;
using Phase = WorkspaceOperationPhase::Case;
using RowCase = WorkspaceRowStatus::Case;

std::set<std::string> workbenchRoadNamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

bool workbenchRoadIsTerminal(Phase phase) {
    return phase == Phase::succeeded || phase == Phase::partial || phase == Phase::failed ||
           phase == Phase::cancelled || phase == Phase::permissionLimited;
}

// Runs `script` with Debian's python3, answers its exit status.
int workbenchRoadPython(const std::string& script) {
    const std::string file = EndToEndHome::freshFolder("python") + "/script.py";
    std::ofstream(file) << script;
    return std::system((TestSupport::systemPython() + " " + file).c_str());
}

class WorkbenchRoad : public ::testing::Test {
protected:
    void start(const char* road, WorkspaceFeature feature) {
        driver.reset();
        application.reset();
        application = std::make_unique<EndToEndApplication>();
        driver = std::make_unique<EndToEndDriver>(application->window(), QString::fromUtf8(road));
        application->window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&application->window()));
        ASSERT_NO_FATAL_FAILURE(driver->click(application->workbench().homeView()->tile(feature)));
        ASSERT_TRUE(driver->waitFor([&] { return !application->workbench().isHomeFaceShown(); }));
        ASSERT_EQ(workspace().selectedFeature(), feature);
    }
    void TearDown() override {
        driver.reset();
        application.reset();
    }

    Testing::ScopedRoomyDesktop desktop;
    MainWorkspaceViewModel& workspace() const { return application->workspace(); }

    void selectTab(const char* row, int index) {
        RuleEditorTabRow* tabs = nullptr;
        ASSERT_TRUE(driver->waitFor([&] { return (tabs = driver->shown<RuleEditorTabRow>(row)) != nullptr; })) << row;
        ASSERT_NO_FATAL_FAILURE(driver->click(tabs->tabs().at(static_cast<std::size_t>(index))));
        ASSERT_EQ(tabs->selectedIndex(), index);
    }

    QWidget* textArea(const char* name) const {
        QWidget* found = driver->shown(name);
        if (found && !qobject_cast<FormalWorkbenchTextArea*>(found)) found = found->findChild<FormalWorkbenchTextArea*>();
        return found;
    }

    void chooseOutputFolder(const fs::path& folder) {
        auto* picker = driver->shown<RuleEditorPathPicker>("creation-output-folder");
        ASSERT_NE(picker, nullptr);
        ASSERT_NO_FATAL_FAILURE(driver->click(picker->pathButton()));
        ASSERT_NO_FATAL_FAILURE(driver->answerPanel(folder.string()));
        ASSERT_TRUE(driver->waitFor([&] { return workspace().creation().creationOutputPath() == folder.string(); }));
    }

    void setCount(int count) {
        auto* box = driver->shown<RuleEditorNumberBox>("creation-count");
        ASSERT_NE(box, nullptr);
        ASSERT_NO_FATAL_FAILURE(driver->type(box->field(), QString::number(count)));
        QTest::keyClick(box->field(), Qt::Key_Return);
        ASSERT_EQ(workspace().creation().creationCount(), count);
    }

    // Opens the dropdown named `name` and clicks the option titled `title` in its menu.
    void chooseInDropdown(const char* name, const QString& title) {
        auto* dropdown = driver->shown<FormalWorkbenchDropdown>(name);
        ASSERT_NE(dropdown, nullptr) << name;
        ASSERT_NO_FATAL_FAILURE(driver->click(dropdown));
        ASSERT_TRUE(driver->waitFor([&] { return dropdown->isMenuOpen(); }));
        auto* menu = dynamic_cast<WorkbenchDropdownMenuPanel*>(dropdown->menuPanel());
        ASSERT_NE(menu, nullptr);
        const int row = static_cast<int>(dropdown->content().optionTitles.indexOf(title));
        ASSERT_GE(row, 0) << title.toStdString();
        QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->rowRect(row).center().toPoint());
        ASSERT_TRUE(driver->waitFor([&] { return !dropdown->isMenuOpen(); }));
        ASSERT_EQ(dropdown->content().selectionTitle, title);
    }

    // Answers the open file panel with the file `path`, as its accept button would.
    void answerFilePanel(const fs::path& path) {
        QFileDialog* panel = nullptr;
        ASSERT_TRUE(driver->waitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(top);
                if (dialog && dialog->isVisible() && dialog->fileMode() != QFileDialog::Directory) panel = dialog;
            }
            return panel != nullptr;
        })) << "no file panel opened";
        // The path typed into the panel's name field, as a user can (the folder's listing may not
        // be read yet).
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.string()));
        const QPointer<QFileDialog> open(panel); // the panel deletes itself once closed
        static_cast<QDialog*>(panel)->accept();
        QCoreApplication::processEvents();
        ASSERT_TRUE(open.isNull() || !open->isVisible()) << "the panel did not take " << path;
    }

    // Writes a workbook of `names` (openpyxl) and imports it through the import tab's button.
    void importNames(const std::vector<std::string>& names) {
        const std::string workbook = EndToEndHome::freshFolder("names") + "/names.xlsx";
        std::string script = "import openpyxl\nbook = openpyxl.Workbook()\n";
        for (const auto& name : names) script += "book.active.append(['" + name + "'])\n";
        script += "book.save('" + workbook + "')\n";
        ASSERT_EQ(workbenchRoadPython(script), 0);
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("creation-import-button")));
        ASSERT_NO_FATAL_FAILURE(answerFilePanel(workbook));
        const bool imported = driver->waitFor([&] { return workspace().rows().size() == names.size() && !workspace().isBusy(); });
        driver->screenshot("imported");
        ASSERT_TRUE(imported) << workspace().operationStatus().message;
    }

    // Clicks the delete button of the listed row `rowIndex` at its place on screen.
    void deleteRowWithItsButton(int rowIndex) {
        auto* list = driver->shownOfType<WorkspaceTaskListView>();
        ASSERT_NE(list, nullptr);
        auto* model = qobject_cast<WorkspaceFileTableModel*>(list->model());
        ASSERT_NE(model, nullptr);
        int operate = -1;
        for (int section = 0; section < model->columnCount(); ++section) {
            if (model->column(section) == WorkspaceListColumn::operate) operate = section;
        }
        ASSERT_GE(operate, 0);
        const QModelIndex index = model->index(rowIndex, operate);
        list->scrollTo(index);
        QCoreApplication::processEvents();
        const QRect cell = list->visualRect(index);
        const auto button = WorkspaceRowButtons::rect(WorkspaceRowButtonKind::remove,
                                                      {double(cell.x()), double(cell.y()), double(cell.width()),
                                                       double(cell.height())});
        const QPoint at(int(button.x + button.width / 2), int(button.y + button.height / 2));
        QTest::mouseMove(list->viewport(), at);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QCoreApplication::processEvents();
    }

    Phase startAndWait(const char* step) {
        driver->click(driver->shown("toolbar-start-button"));
        if (HasFatalFailure()) return Phase::empty;
        EXPECT_TRUE(driver->waitFor([&] {
            return workbenchRoadIsTerminal(workspace().operationStatus().phase.kind) && !workspace().isBusy() &&
                   !workspace().extraction().extractionProgress();
        })) << workspace().operationStatus().message;
        driver->screenshot(step);
        return workspace().operationStatus().phase.kind;
    }

    // Adds the files of `folder` through the toolbar's folder import and its panel.
    void importFolder(const fs::path& folder, std::size_t expectedRows) {
        ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("toolbar-import-files-from-folders")));
        ASSERT_NO_FATAL_FAILURE(driver->answerPanel(folder.string()));
        ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == expectedRows && !workspace().isBusy(); }))
            << workspace().rows().size() << " rows";
    }

    std::vector<std::string> originalNames() const {
        std::vector<std::string> names;
        for (const auto& row : workspace().rows()) names.push_back(row.originalName);
        return names;
    }

    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& row : workspace().rows()) names.push_back(row.previewName);
        return names;
    }

    // The count the list's header shows, as "noun count".
    QString headerCount() const {
        auto* kind = driver->shown<QLabel>("file-collection-meta-kind");
        auto* count = driver->shown<QLabel>("file-collection-meta-count");
        return kind && count ? kind->text() + QLatin1Char(' ') + count->text() : QString();
    }

    std::unique_ptr<EndToEndApplication> application;
    std::unique_ptr<EndToEndDriver> driver;
};

// A row deleted with its trash button is not created; the others are, and only they say so.
TEST_F(WorkbenchRoad, ADeletedCustomRowIsNotCreated) {
    const fs::path output = EndToEndHome::freshFolder("creation-delete") + "/out";
    fs::create_directories(output);
    ASSERT_NO_FATAL_FAILURE(start("creation-delete", WorkspaceFeature::createFolders));
    ASSERT_NO_FATAL_FAILURE(selectTab("creation-editor-tabs", 1));
    ASSERT_NO_FATAL_FAILURE(driver->type(textArea("creation-name-field"), QStringLiteral("dir")));
    ASSERT_NO_FATAL_FAILURE(setCount(3));
    ASSERT_NO_FATAL_FAILURE(chooseOutputFolder(output));
    ASSERT_TRUE(driver->waitFor([&] { return workspace().rows().size() == 3; }));
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"1dir", "2dir", "3dir"}));

    ASSERT_NO_FATAL_FAILURE(deleteRowWithItsButton(1));
    ASSERT_EQ(rowNames(), (std::vector<std::string>{"1dir", "3dir"}));
    EXPECT_EQ(headerCount(), QStringLiteral("文件夹 2"));
    driver->screenshot("deleted");

    ASSERT_EQ(startAndWait("created"), Phase::succeeded) << workspace().operationStatus().message;
    const fs::path made = workspace().creationResolvedOutputPath();
    EXPECT_EQ(workbenchRoadNamesIn(made), (std::set<std::string>{"1dir", "3dir"}));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"1dir", "3dir"}));
    for (const auto& row : workspace().rows()) EXPECT_EQ(row.status.kind, RowCase::succeeded) << row.previewName;
}

// Names imported from a list of Word files take the kind's extension in place of theirs when the
// kind is switched, before and after a batch; the header names what is made (files, also from the
// folder feature's import tab).
TEST_F(WorkbenchRoad, AKindSwitchReplacesTheImportedNamesExtension) {
    LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    const std::string road = EndToEndHome::freshFolder("creation-kind");
    const fs::path output = road + "/out";
    fs::create_directories(output);
    ASSERT_NO_FATAL_FAILURE(start("creation-kind", WorkspaceFeature::createFolders));
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("Word")));
    ASSERT_NO_FATAL_FAILURE(chooseOutputFolder(output));
    ASSERT_NO_FATAL_FAILURE(importNames({"N01 甲.docx", "N02 乙.docx"}));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"N01 甲.docx", "N02 乙.docx"}));
    EXPECT_EQ(headerCount(), QStringLiteral("文件 2"));

    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("Excel")));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"N01 甲.xlsx", "N02 乙.xlsx"}));
    driver->screenshot("excel");
    ASSERT_EQ(startAndWait("created"), Phase::succeeded) << workspace().operationStatus().message;
    const fs::path made = workspace().creationResolvedOutputPath();
    EXPECT_EQ(workbenchRoadNamesIn(made), (std::set<std::string>{"N01 甲.xlsx", "N02 乙.xlsx"}));

    // After the batch: the next kind again replaces the extension.
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("TXT")));
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"N01 甲.txt", "N02 乙.txt"}));
}

// Office files made without a template are documents their programs open: python-docx and
// openpyxl read the Word and Excel files, and the presentation's package holds every part its
// relationships name, each declared in its content types, down to the slide master, its layout
// and theme.
TEST_F(WorkbenchRoad, OfficeFilesWithoutATemplateAreEmptyDocuments) {
    LQ_REQUIRE_SYSTEM_PYTHON("docx");
    LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    const fs::path output = EndToEndHome::freshFolder("creation-office") + "/out";
    fs::create_directories(output);
    // The folder creation's import tab makes files of the kind chosen there.
    ASSERT_NO_FATAL_FAILURE(start("creation-office", WorkspaceFeature::createFolders));
    ASSERT_NO_FATAL_FAILURE(chooseOutputFolder(output));
    ASSERT_NO_FATAL_FAILURE(importNames({"新建文件1"}));
    for (const auto& [title, name] : {std::pair{"Word", "新建文件1.docx"}, std::pair{"Excel", "新建文件1.xlsx"},
                                      std::pair{"PPT", "新建文件1.pptx"}}) {
        ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QString::fromUtf8(title)));
        ASSERT_TRUE(driver->waitFor([&] { return rowNames() == std::vector<std::string>{name}; })) << title;
        ASSERT_EQ(startAndWait(title), Phase::succeeded) << title << ": " << workspace().operationStatus().message;
    }
    const fs::path made = workspace().creationResolvedOutputPath();
    ASSERT_EQ(workbenchRoadNamesIn(made), (std::set<std::string>{"新建文件1.docx", "新建文件1.xlsx", "新建文件1.pptx"}));
    for (const auto& entry : fs::directory_iterator(made)) EXPECT_GT(fs::file_size(entry.path()), 0U) << entry.path();

    const std::string folder = made.string();
    EXPECT_EQ(workbenchRoadPython("import docx, openpyxl\n"
                        "document = docx.Document('" + folder + "/新建文件1.docx')\n"
                        "assert [p.text for p in document.paragraphs] == [''], document.paragraphs\n"
                        "book = openpyxl.load_workbook('" + folder + "/新建文件1.xlsx')\n"
                        "assert book.sheetnames == ['Sheet1'], book.sheetnames\n"
                        "assert book.active.max_row == 1 and book.active['A1'].value is None\n"),
              0);
    EXPECT_EQ(workbenchRoadPython(R"(import posixpath, sys, zipfile
import xml.etree.ElementTree as ET
package = zipfile.ZipFile(')" + folder + R"(/新建文件1.pptx')
names = set(package.namelist())
parts = {name: ET.fromstring(package.read(name)) for name in names}
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
REL = '{http://schemas.openxmlformats.org/package/2006/relationships}'
R = '{http://schemas.openxmlformats.org/officeDocument/2006/relationships}'
P = '{http://schemas.openxmlformats.org/presentationml/2006/main}'
types = parts['[Content_Types].xml']
defaults = {d.get('Extension'): d.get('ContentType') for d in types.iter(CT + 'Default')}
overrides = {o.get('PartName').lstrip('/'): o.get('ContentType') for o in types.iter(CT + 'Override')}
def content_type(name):
    return overrides.get(name) or defaults.get(name.rsplit('.', 1)[-1])
for name in names:
    assert name == '[Content_Types].xml' or content_type(name), name
assert all(name in names for name in overrides), overrides
def related(source):
    folder, leaf = posixpath.split(source)
    rels = posixpath.join(folder, '_rels', leaf + '.rels')
    found = {}
    for rel in parts[rels].iter(REL + 'Relationship'):
        target = posixpath.normpath(posixpath.join(folder, rel.get('Target')))
        assert target in names, (source, target)
        found[rel.get('Id')] = (rel.get('Type').rsplit('/', 1)[-1], target)
    return found
main = related('')['rId1'][1]
assert content_type(main).endswith('presentationml.presentation.main+xml'), main
assert parts[main].tag == P + 'presentation'
main_rels = related(main)
masters = [main_rels[m.get(R + 'id')][1] for m in parts[main].iter(P + 'sldMasterId')]
assert masters and parts[main].find(P + 'sldSz') is not None
for master in masters:
    assert content_type(master).endswith('slideMaster+xml')
    master_rels = related(master)
    assert 'theme' in [kind for kind, _ in master_rels.values()]
    layouts = [master_rels[l.get(R + 'id')][1] for l in parts[master].iter(P + 'sldLayoutId')]
    assert layouts
    for layout in layouts:
        assert content_type(layout).endswith('slideLayout+xml')
        assert [target for kind, target in related(layout).values() if kind == 'slideMaster'] == [master]
theme = [target for kind, target in main_rels.values() if kind == 'theme'][0]
A = '{http://schemas.openxmlformats.org/drawingml/2006/main}'
for element in ('clrScheme', 'fontScheme', 'fmtScheme'):
    assert parts[theme].find('.//' + A + element) is not None, element
)"),
              0);
}

// Names holding a carriage return and the text "_x0041_" are written so that they read back as
// they are: the workbook's cell text escapes them, the Word document's text keeps the carriage
// return (python-docx), and the workbook, imported into the rename's import tab, names the rows
// after themselves: the extraction's header row is no name.
TEST_F(WorkbenchRoad, ExtractedNamesReadBackExactly) {
    LQ_REQUIRE_SYSTEM_PYTHON("docx");
    const std::string road = EndToEndHome::freshFolder("documents");
    const fs::path source = road + "/资料";
    const fs::path output = road + "/导出";
    fs::create_directories(source);
    fs::create_directories(output);
    for (const char* name : {"a\rb.txt", "_x0041_.txt", "plain.txt"}) std::ofstream(source / name) << name;

    ASSERT_NO_FATAL_FAILURE(start("documents", WorkspaceFeature::fileExtraction));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, 3));
    const std::vector<std::string> extracted = originalNames();
    ASSERT_NO_FATAL_FAILURE(driver->type(driver->shown("extraction-output-name"), QStringLiteral("names")));
    auto* path = driver->shown("extraction-output-path");
    ASSERT_NE(path, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(path->findChild<RuleEditorPathPicker*>()->pathButton()));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(output.string()));
    ASSERT_TRUE(driver->waitFor([&] { return !workspace().extractionDraft().targetDirectoryPath.empty(); }));
    ASSERT_EQ(startAndWait("xlsx"), Phase::succeeded) << workspace().operationStatus().message;
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("extraction-output-format", QStringLiteral("docx")));
    ASSERT_EQ(startAndWait("docx"), Phase::succeeded) << workspace().operationStatus().message;

    std::vector<fs::path> workbooks;
    std::vector<fs::path> documents;
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (entry.path().extension() == ".xlsx") workbooks.push_back(entry.path());
        if (entry.path().extension() == ".docx") documents.push_back(entry.path());
    }
    ASSERT_EQ(workbooks.size(), 1U);
    ASSERT_EQ(documents.size(), 1U);
    // The cells' text as written, and the document's paragraphs as python-docx reads them.
    EXPECT_EQ(workbenchRoadPython("import zipfile\n"
                        "sheet = zipfile.ZipFile('" + workbooks[0].string() + "').read('xl/worksheets/sheet1.xml')\n"
                        "assert b'\\r' not in sheet, sheet\n"
                        "assert b'>a_x000D_b.txt<' in sheet and b'>_x005F_x0041_.txt<' in sheet, sheet\n"),
              0);
    EXPECT_EQ(workbenchRoadPython("import docx\n"
                        "texts = [p.text for p in docx.Document('" + documents[0].string() + "').paragraphs]\n"
                        "assert any(t.startswith('a\\rb.txt') for t in texts), texts\n"
                        "assert any(t.startswith('_x0041_.txt') for t in texts), texts\n"),
              0);

    // The workbook read back in as names for the same files: each keeps its own name.
    ASSERT_NO_FATAL_FAILURE(start("documents-import", WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, 3));
    ASSERT_EQ(originalNames(), extracted);
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 4));
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("rule-import-button")));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(workbooks[0]));
    // A name with a carriage return cannot be a new name (the import marks its row); every other
    // row is named after itself, which it is only when no header row shifts the list.
    const auto ownNames = [&] {
        if (workspace().isBusy() || workspace().rows().size() != extracted.size()) return false;
        for (const auto& row : workspace().rows()) {
            if (row.originalName != "a\rb.txt" && row.previewName != row.originalName) return false;
        }
        return true;
    };
    EXPECT_TRUE(driver->waitFor(ownNames)) << ::testing::PrintToString(rowNames());
    driver->screenshot("imported");
}

// Names extracted with their extensions (the default), the workbook saved again by LibreOffice and
// imported back on the same folder: every row is named after its own file, with its extension
// once. The two names a new name cannot hold (a carriage return, a tab) keep their rows: those
// files keep their names and are marked, and no later row takes another row's name.
TEST_F(WorkbenchRoad, AnExtractionSavedByLibreOfficeNamesEveryRowAgain) {
    LQ_REQUIRE_TOOL("soffice");
    const std::string road = EndToEndHome::freshFolder("office-road");
    const fs::path source = road + "/资料";
    const fs::path output = road + "/导出";
    const fs::path resaved = road + "/另存";
    fs::create_directories(source);
    fs::create_directories(output);
    const std::vector<std::string> names{"=1+1.txt", "a\rb.txt", "a\tb.txt", "normal.txt", "报告.docx", "zz"};
    for (const auto& name : names) std::ofstream(source / name) << name;

    ASSERT_NO_FATAL_FAILURE(start("office-extract", WorkspaceFeature::fileExtraction));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, names.size()));
    ASSERT_TRUE(workspace().extractionDraft().includesExtension);
    const std::vector<std::string> extracted = originalNames();
    ASSERT_NO_FATAL_FAILURE(driver->type(driver->shown("extraction-output-name"), QStringLiteral("names")));
    auto* path = driver->shown("extraction-output-path");
    ASSERT_NE(path, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(path->findChild<RuleEditorPathPicker*>()->pathButton()));
    ASSERT_NO_FATAL_FAILURE(driver->answerPanel(output.string()));
    ASSERT_TRUE(driver->waitFor([&] { return !workspace().extractionDraft().targetDirectoryPath.empty(); }));
    ASSERT_EQ(startAndWait("extracted"), Phase::succeeded) << workspace().operationStatus().message;
    std::vector<fs::path> workbooks;
    for (const auto& entry : fs::recursive_directory_iterator(output)) {
        if (entry.path().extension() == ".xlsx") workbooks.push_back(entry.path());
    }
    ASSERT_EQ(workbooks.size(), 1U);
    // LibreOffice opens the workbook and saves it again, with a profile of its own.
    const std::string command = "cd '" + road + "' && soffice --headless --norestore -env:UserInstallation=file://" + road +
                                "/profile --convert-to xlsx --outdir '" + resaved.string() + "' '" +
                                workbooks[0].string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path workbook = resaved / workbooks[0].filename();
    ASSERT_TRUE(fs::exists(workbook));

    ASSERT_NO_FATAL_FAILURE(start("office-import", WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(importFolder(source, names.size()));
    ASSERT_EQ(originalNames(), extracted);
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 4));
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("rule-import-button")));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(workbook));
    const auto refused = [](const std::string& name) { return name.find_first_of("\r\t") != std::string::npos; };
    // Row i takes the workbook's row i, its own name; a refused row keeps its name and says why.
    const auto rowsNamed = [&] {
        if (workspace().isBusy() || workspace().rows().size() != extracted.size()) return false;
        for (std::size_t i = 0; i < extracted.size(); ++i) {
            const auto& row = workspace().rows()[i];
            if (row.previewName != extracted[i]) return false;
            if (refused(extracted[i]) && row.status.code != "imported-name-refused") return false;
        }
        return true;
    };
    const bool named = driver->waitFor(rowsNamed);
    driver->screenshot("imported");
    ASSERT_TRUE(named) << ::testing::PrintToString(rowNames());
    for (std::size_t i = 0; i < extracted.size(); ++i) {
        if (refused(extracted[i])) {
            EXPECT_EQ(workspace().rows()[i].status.taskListLabel(), "表格中的名称不可用，保留原名称");
        }
    }

    // Each row's file (it holds the name it was made with) has the name its row shows.
    for (std::size_t i = 0; i < extracted.size(); ++i) {
        const std::string shown = workspace().rows()[i].previewName;
        std::ifstream file(source / shown);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, extracted[i]) << "row " << i << " shows " << shown;
    }
    EXPECT_EQ(workbenchRoadNamesIn(source), std::set<std::string>(names.begin(), names.end()));
}

// A workbook of 10,000 names no file may take ("a/b") lists a problem line per row, shown and then
// replaced by another such workbook: the window wraps and measures a few shapes of line, not each
// of the 10,000 lines, so its main thread is never held for long.
TEST_F(WorkbenchRoad, TenThousandProblemRowsAreShownAndReplacedWithoutMeasuringEachLine) {
    const std::string road = EndToEndHome::freshFolder("problem-rows");
    const auto workbook = [&](const std::string& name, const std::string& text) {
        std::string sheetData;
        for (int row = 1; row <= 10'000; ++row) {
            sheetData += R"(<row r=")" + std::to_string(row) + R"("><c t="inlineStr"><is><t>)" + text + "</t></is></c></row>";
        }
        const fs::path path = road + "/" + name;
        std::ofstream(path, std::ios::binary) << ZIPTest::minimalWorkbook(sheetData).build();
        return path;
    };
    const fs::path first = workbook("first.xlsx", "a/b");
    const fs::path second = workbook("second.xlsx", "c|d");
    ASSERT_NO_FATAL_FAILURE(start("problem-rows", WorkspaceFeature::fileRename));
    ASSERT_NO_FATAL_FAILURE(selectTab("rule-editor-five-tabs", 4));

    const auto problemList = [&](std::size_t lines) -> ImportProblemListView* {
        auto* list = driver->shownOfType<ImportProblemListView>();
        return list && list->layoutOfLines().lines().size() == lines && !workspace().isBusy() ? list : nullptr;
    };
    ASSERT_NO_FATAL_FAILURE(driver->click(driver->shown("rule-import-button")));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(first));
    // From the answered panel on: the read, the problem rows shown, then replaced.
    Testing::LongestMainThreadTask longest;
    ASSERT_TRUE(driver->waitFor([&] { return problemList(10'000) != nullptr; }));
    QTest::qWait(50); // the list laid out and painted
    ImportProblemListView* shown = problemList(10'000);
    ASSERT_NE(shown, nullptr);
    driver->screenshot("shown");
    EXPECT_LE(shown->wrappedMeasureCount(), 40U) << "each line was wrapped by the font";
    EXPECT_LE(shown->lastPaintedLineCount(), 200U);

    auto* followUp = driver->shown<ExcelImportFollowUp>("rule-import-follow-up");
    ASSERT_NE(followUp, nullptr);
    ASSERT_NO_FATAL_FAILURE(driver->click(followUp->replaceButton()));
    ASSERT_NO_FATAL_FAILURE(answerFilePanel(second));
    ASSERT_TRUE(driver->waitFor([&] {
        return workspace().ruleDraft().importedFilePath == second.string() && problemList(10'000) != nullptr;
    }));
    QTest::qWait(50);
    shown = problemList(10'000);
    ASSERT_NE(shown, nullptr);
    driver->screenshot("replaced");
    EXPECT_LE(shown->wrappedMeasureCount(), 40U) << "each line was wrapped by the font";
    std::printf("longest main-thread task while shown and replaced: %.1f ms\n", longest.milliseconds());
}

// A template is checked against the kind in force whenever either changes: a PDF template is let
// go when the kind becomes TXT (the text file made is no PDF), a workbook is refused as a Word
// template, and a Word template is let go when the kind becomes Excel. The user is told each time.
TEST_F(WorkbenchRoad, ATemplateMustMatchTheKindInForce) {
    LQ_REQUIRE_SYSTEM_PYTHON("docx");
    LQ_REQUIRE_SYSTEM_PYTHON("openpyxl");
    const std::string road = EndToEndHome::freshFolder("creation-template");
    const fs::path output = road + "/out";
    fs::create_directories(output);
    const fs::path pdf = road + "/模板.pdf";
    std::ofstream(pdf) << "%PDF-1.4\n%%EOF\n";
    const fs::path word = road + "/模板.docx";
    const fs::path workbook = road + "/表格.xlsx";
    ASSERT_EQ(workbenchRoadPython("import docx, openpyxl\ndocx.Document().save('" + word.string() + "')\n"
                        "openpyxl.Workbook().save('" + workbook.string() + "')\n"),
              0);
    std::vector<std::string> notices;
    const auto watch = [&] {
        return workspace().observe([&](const WorkspacePropertyChange& change) {
            if (change.phase == WorkspaceChangePhase::didChange &&
                change.property == WorkspacePublishedProperty::successToast && workspace().notices().successToast()) {
                notices.push_back(workspace().notices().successToast()->message());
            }
        });
    };
    ASSERT_NO_FATAL_FAILURE(start("creation-template", WorkspaceFeature::createFolders));
    const auto token = watch();
    ASSERT_NO_FATAL_FAILURE(chooseOutputFolder(output));
    ASSERT_NO_FATAL_FAILURE(importNames({"新建文件1"}));
    const auto chooseTemplate = [&](const fs::path& file) {
        auto* picker = driver->shown<RuleEditorPathPicker>("creation-template-picker");
        ASSERT_NE(picker, nullptr);
        ASSERT_NO_FATAL_FAILURE(driver->click(picker->pathButton()));
        ASSERT_NO_FATAL_FAILURE(answerFilePanel(file));
    };
    const auto templateShown = [&] {
        auto* picker = driver->shown<RuleEditorPathPicker>("creation-template-picker");
        return picker ? picker->pathButton()->shownTitle() : QString();
    };

    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("PDF")));
    ASSERT_NO_FATAL_FAILURE(chooseTemplate(pdf));
    ASSERT_EQ(workspace().creation().creationTemplatePath(), pdf.string());
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("TXT")));
    EXPECT_EQ(workspace().creation().creationTemplatePath(), "");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "原模板与新的文件类型不一致，已移除，请重新选择文件模板");
    driver->screenshot("pdf-template-let-go");
    ASSERT_EQ(startAndWait("text-created"), Phase::succeeded) << workspace().operationStatus().message;
    const fs::path made = workspace().creationResolvedOutputPath();
    ASSERT_EQ(workbenchRoadNamesIn(made), (std::set<std::string>{"新建文件1.txt"}));
    EXPECT_EQ(fs::file_size(made / "新建文件1.txt"), 0U);

    // A workbook is a ZIP package too, but no Word document.
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("Word")));
    ASSERT_NO_FATAL_FAILURE(chooseTemplate(workbook));
    EXPECT_EQ(workspace().creation().creationTemplatePath(), "");
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "所选模板不是 .docx 文件，请选择与文件类型一致的模板");
    ASSERT_NO_FATAL_FAILURE(chooseTemplate(word));
    ASSERT_EQ(workspace().creation().creationTemplatePath(), word.string());
    EXPECT_TRUE(templateShown().contains(QStringLiteral("模板.docx"))) << templateShown().toStdString();
    ASSERT_NO_FATAL_FAILURE(chooseInDropdown("creation-kind", QStringLiteral("Excel")));
    EXPECT_EQ(workspace().creation().creationTemplatePath(), "");
    EXPECT_FALSE(templateShown().contains(QStringLiteral("模板.docx"))) << templateShown().toStdString();
}

// The final name is what is judged: "Dir " with the number at its end makes "Dir 1", whichever
// was set first, the name or the number's place.
TEST_F(WorkbenchRoad, ANameEndingInABlankIsJudgedWithItsNumber) {
    for (const bool nameFirst : {false, true}) {
        SCOPED_TRACE(nameFirst ? "name first" : "place first");
        const fs::path output = EndToEndHome::freshFolder(nameFirst ? "blank-name-first" : "blank-place-first") + "/out";
        fs::create_directories(output);
        ASSERT_NO_FATAL_FAILURE(start("creation-blank", WorkspaceFeature::createFolders));
        ASSERT_NO_FATAL_FAILURE(selectTab("creation-editor-tabs", 1));
        ASSERT_NO_FATAL_FAILURE(setCount(2));
        ASSERT_NO_FATAL_FAILURE(chooseOutputFolder(output));
        const auto placeAtEnd = [&] {
            auto* position = driver->shown<RuleEditorRadioGroup>("creation-sequence-position");
            ASSERT_NE(position, nullptr);
            ASSERT_NO_FATAL_FAILURE(driver->click(position->option(QStringLiteral("末尾"))));
        };
        if (!nameFirst) {
            ASSERT_NO_FATAL_FAILURE(placeAtEnd());
        }
        ASSERT_NO_FATAL_FAILURE(driver->type(textArea("creation-name-field"), QStringLiteral("Dir ")));
        if (nameFirst) {
            ASSERT_NO_FATAL_FAILURE(placeAtEnd());
        }
        ASSERT_TRUE(driver->waitFor([&] { return rowNames() == std::vector<std::string>{"Dir 1", "Dir 2"}; }))
            << ::testing::PrintToString(rowNames());
        driver->screenshot(nameFirst ? "name-first" : "place-first");
        ASSERT_EQ(startAndWait("created"), Phase::succeeded) << workspace().operationStatus().message;
        EXPECT_EQ(workbenchRoadNamesIn(workspace().creationResolvedOutputPath()), (std::set<std::string>{"Dir 1", "Dir 2"}));
    }
}

} // namespace
} // namespace LQBatchRename::Testing
