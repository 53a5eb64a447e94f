/*
 * Checks that the file and folder choosers open a Qt panel without blocking, answer a request
 * once, and offer only the names the request allows. A request passes a choice and a callback to
 * the chooser, which returns while the panel shows; accepting, cancelling or closing the panel
 * then calls back with a path or with nothing. A finished panel stays alive until Qt's deferred
 * deletion, so the tests deliver those events by hand where they need the old panel gone. The
 * choices themselves come from plain functions, whose file name globs are checked directly.
 */
#include "App/Views/RuleEditorView/RuleEditorFileChooser.h"

#include "App/Views/RuleEditorView/RuleEditorDesktopPorts.h"

#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

class RuleEditorFileChooserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A QWidget cannot be constructed before the application object exists, so this call comes
        // first.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
    }
    void TearDown() override {
        // Closing an open panel answers its request, and that callback writes to this fixture, so
        // it has to happen while the members are still alive.
        chooser.closePanel();
        // Delivers pending deleteLater requests now, while the parent window still exists, instead
        // of leaving them to an event loop the test does not run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Counts the answers besides keeping the last one, so a second call shows even when it brings
    // the same path.
    void choose(const RuleEditorFileChoice& choice) {
        chooser.chooseFile(window.get(), choice, [this](std::optional<std::string> path) {
            ++answers;
            answer = std::move(path);
        });
    }

    // Declared before the chooser, so the chooser is destroyed while its parent window still
    // exists.
    std::unique_ptr<QWidget> window;
    QtRuleEditorFileChooser chooser;
    int answers = 0;
    // Empty both before any answer and after a cancelled panel; the counter tells the two apart.
    std::optional<std::string> answer;
};

TEST_F(RuleEditorFileChooserTest, WorkbookPanelIsConfiguredAndOpenedWithoutBlocking) {
    choose(workbookImportFileChoice(WorkbookNameImportTarget::ruleNames));
    // open() returned: the panel shows window-modal while this test goes on.
    QFileDialog* panel = chooser.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    // Qt's own dialog is built from widgets, which is what lets the lookup below find the message
    // label inside the panel.
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("导入文件名表格"));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("导入"));
    // The globs are joined by spaces into a single filter entry, so they apply together and the
    // user need not switch between file types.
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.xlsx *.xlsm *.xltx *.xltm *.xls")});
    // Without this flag the filters ignore letter case, so "*.xlsx" also admits "BOOK.XLSX".
    EXPECT_FALSE(panel->filter().testFlag(QDir::CaseSensitive));
    auto* message = panel->findChild<QLabel*>(QStringLiteral("rule-editor-file-panel-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(),
              QStringLiteral("请选择 Excel 文件（.xlsx/.xlsm/.xltx/.xltm）；首个使用列将按行映射到当前列表。"));
    // Opening alone must not call back; the answer waits until the panel finishes.
    EXPECT_EQ(answers, 0);
}

TEST_F(RuleEditorFileChooserTest, AnswersOnceWithTheFileOrWithNothing) {
    TestSupport::TemporaryFolder folder;
    const QString path = QString::fromStdString(folder.path()) + QStringLiteral("/Names.XLSX");
    {
        // The panel picks existing files only, so an empty one is created. The inner block closes
        // it before the panel looks it up, and its upper-case extension has to pass the lower-case
        // globs.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    choose(workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    ASSERT_NE(chooser.openPanel(), nullptr);
    // A second request while the panel shows is answered with nothing and opens no second panel.
    std::optional<std::optional<std::string>> second;
    // The outer optional tells whether the callback ran and the inner one holds its answer, so a
    // set outer with an empty inner means "answered with nothing". The refusal has to arrive
    // before chooseFile returns, as the next check shows.
    chooser.chooseFile(window.get(), creationTemplateFileChoice(CreationOutputKindV1::pdfDocument),
                       [&](std::optional<std::string> path) { second = std::move(path); });
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(second->has_value());

    QFileDialog* panel = chooser.openPanel();
    panel->selectFile(path);
    static_cast<QDialog*>(panel)->accept(); // the file dialog's own accept, through its public base
    // One answer in all: the refused request went to its own callback and left the first panel
    // waiting for its file.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, path.toStdString());

    // Removes the accepted panel before the next request, so this test sees one panel at a time.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    choose(workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    ASSERT_NE(chooser.openPanel(), nullptr);
    // Cancelling counts as an answer too, and its empty value replaces the path left from the
    // first request.
    chooser.openPanel()->reject();
    EXPECT_EQ(answers, 2);
    EXPECT_FALSE(answer.has_value());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    choose(workbookImportFileChoice(WorkbookNameImportTarget::creationNames));
    // Closing an open panel answers like a cancel, and openPanel() is null at once, without
    // waiting for the deferred deletion.
    chooser.closePanel();
    EXPECT_EQ(answers, 3);
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(chooser.openPanel(), nullptr);
}

// A finished panel lingers until Qt deletes it. Closing it then must not answer a second time, and
// a new request must open a new panel rather than be answered with nothing as if one still showed.
TEST(RuleEditorChooserPanels, AFinishedPanelThatLingersAnswersNoMore) {
    qtTestApplication();
    QWidget window;
    QtRuleEditorFileChooser fileChooser;
    QtRuleEditorFolderChooser folderChooser;
    using Answer = std::function<void(std::optional<std::string>)>;
    // Gives both choosers the same shape, so the loop below puts them through identical steps.
    struct Case {
        const char* name;
        std::function<void(Answer)> choose;
        std::function<QFileDialog*()> openPanel;
        std::function<void()> closePanel;
    };
    const Case cases[] = {
        {"file",
         [&](Answer answer) {
             fileChooser.chooseFile(&window, workbookImportFileChoice(WorkbookNameImportTarget::ruleNames),
                                    std::move(answer));
         },
         [&] { return fileChooser.openPanel(); }, [&] { fileChooser.closePanel(); }},
        {"folder", [&](Answer answer) { folderChooser.chooseFolder(&window, "选择", std::move(answer)); },
         [&] { return folderChooser.openPanel(); }, [&] { folderChooser.closePanel(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int answers = 0;
        c.choose([&](std::optional<std::string>) { ++answers; });
        // A QPointer turns null when its dialog is destroyed, which lets the checks below tell a
        // finished panel that still exists from a deleted one.
        const QPointer<QFileDialog> first = c.openPanel();
        ASSERT_NE(first, nullptr);
        first->reject(); // the user cancels; the panel is deleted later
        ASSERT_EQ(answers, 1);
        ASSERT_NE(first, nullptr) << "the finished panel lingers until deferred deletion";
        // The dialog object still exists here, but openPanel() reports only a panel that has not
        // finished.
        EXPECT_EQ(c.openPanel(), nullptr);

        c.closePanel();
        EXPECT_EQ(answers, 1) << "closing a finished panel answers again";

        // No deferred deletion is delivered before this request, so the old panel is still around.
        // A separate counter shows which of the two requests gets an answer.
        int laterAnswers = 0;
        c.choose([&](std::optional<std::string>) { ++laterAnswers; });
        EXPECT_EQ(laterAnswers, 0) << "a new request is refused while the finished panel lingers";
        ASSERT_NE(c.openPanel(), nullptr);
        EXPECT_NE(c.openPanel(), first.data());
        c.closePanel();
        EXPECT_EQ(laterAnswers, 1);
        EXPECT_EQ(answers, 1);
        // Deletes the panels of this case before the next one starts and before the window goes
        // out of scope.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The names the panel lists in its current folder, once its model has read the folder.
QStringList listedNames(QFileDialog* panel) {
    // Without such a model the result is an empty list, so the caller's comparison fails instead
    // of reading through null.
    auto* model = panel->findChild<QFileSystemModel*>();
    if (!model) return {};
    QStringList names;
    const QModelIndex root = model->index(panel->directory().absolutePath());
    QTest::qWait(0);
    // QFileSystemModel reads folders in the background and adds rows through events, so the loop
    // keeps events running. It gives up after 200 waits of 10 ms, about two seconds; a folder that
    // yields no rows takes that long and returns an empty list.
    for (int attempt = 0; attempt < 200 && model->rowCount(root) == 0; ++attempt) QTest::qWait(10);
    for (int row = 0; row < model->rowCount(root); ++row) {
        const QModelIndex index = model->index(row, 0, root);
        // The model can either hide names that miss the filter or keep them as disabled rows. In
        // the second case only enabled rows count as shown, so "notes.txt" drops out both ways.
        const bool shown = !model->nameFilterDisables() || (model->flags(index) & Qt::ItemIsEnabled);
        if (shown) names << index.data().toString();
    }
    // Makes the result independent of the model's order. The sort is case-sensitive with capitals
    // first: "BOOK.XLSX", "Plan.Xlsm", "legacy.xls".
    names.sort();
    return names;
}

TEST_F(RuleEditorFileChooserTest, WorkbookGlobsMatchWhateverTheLetterCase) {
    TestSupport::TemporaryFolder folder;
    // Three names match a workbook glob in differing letter case; the text file matches none and
    // must be missing from the list.
    for (const char* name : {"BOOK.XLSX", "Plan.Xlsm", "legacy.xls", "notes.txt"}) {
        QFile file(QString::fromStdString(folder.path()) + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    choose(workbookImportFileChoice(WorkbookNameImportTarget::ruleNames));
    QFileDialog* panel = chooser.openPanel();
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(QString::fromStdString(folder.path()));
    EXPECT_EQ(listedNames(panel), (QStringList{QStringLiteral("BOOK.XLSX"), QStringLiteral("Plan.Xlsm"),
                                               QStringLiteral("legacy.xls")}));
}

TEST(TemplateNameGlobs, FollowTheCreationKind) {
    qtTestApplication();
    using Kind = CreationOutputKindV1;
    using Globs = std::vector<std::string>;
    // An empty list means that no glob narrows the panel, not that nothing may be chosen.
    EXPECT_EQ(templateNameGlobs(Kind::directory), Globs{});
    EXPECT_EQ(templateNameGlobs(Kind::other), Globs{});
    EXPECT_EQ(templateNameGlobs(Kind::wordDocument), (Globs{"*.docx", "*.doc"}));
    EXPECT_EQ(templateNameGlobs(Kind::excelWorkbook), (Globs{"*.xlsx", "*.xls"}));
    EXPECT_EQ(templateNameGlobs(Kind::powerPointPresentation), (Globs{"*.pptx", "*.ppt"}));
    const auto contains = [](const Globs& globs, const std::string& glob) {
        return std::find(globs.begin(), globs.end(), glob) != globs.end();
    };
    // For PDF and text only membership is checked, so their lists may hold further globs without
    // breaking the test.
    EXPECT_TRUE(contains(templateNameGlobs(Kind::pdfDocument), "*.pdf"));
    const Globs text = templateNameGlobs(Kind::textFile);
    EXPECT_TRUE(contains(text, "*.txt"));
    EXPECT_FALSE(contains(text, "*.pdf"));

    const auto choice = creationTemplateFileChoice(Kind::wordDocument);
    EXPECT_EQ(choice.prompt, "导入");
    EXPECT_EQ(choice.nameGlobs, (Globs{"*.docx", "*.doc"}));
}

TEST_F(RuleEditorFileChooserTest, TemplatePanelForFoldersListsEveryFile) {
    choose(creationTemplateFileChoice(CreationOutputKindV1::directory));
    QFileDialog* panel = chooser.openPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("导入"));
    const QStringList filters = panel->nameFilters();
    // Qt's own "All Files (*)" or nothing: no glob narrows the list.
    EXPECT_FALSE(filters.join(u' ').contains(QStringLiteral("*."))) << filters.join(u'|').toStdString();
    // The choice for a folder template brings no message, so the panel must not contain an empty
    // label for it.
    EXPECT_EQ(panel->findChild<QLabel*>(QStringLiteral("rule-editor-file-panel-message")), nullptr);
}

} // namespace
} // namespace LQBatchRename
