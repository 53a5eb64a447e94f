/*
 * Drives the Qt item chooser through real QFileDialog widgets and checks what it hands back. A
 * fixture owns a parent window, a scratch folder and the chooser; a test asks for a panel,
 * inspects its mode, options and button text, then accepts, rejects or closes it in code. The
 * answer arrives through a callback, into the fixture's optional or a test's own variables, so an
 * empty optional means that nothing was answered. Folders are created on disk before a panel is
 * asked to accept them.
 */
#include "App/Views/Workspace/WorkspaceItemPanels.h"

#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace LQBatchRename {
namespace {

class QtItemChooser : public ::testing::Test {
protected:
    // The application object has to exist before any QWidget is constructed, which is why the
    // window is a pointer filled here and not a plain member.
    void SetUp() override {
        Testing::qtTestApplication();
        window = std::make_unique<QWidget>();
        window->show();
    }
    // The request returns while the panel is still up, so the caller gets a live dialog to work
    // on; `chosen` stays empty until that dialog is accepted.
    QFileDialog* open(const WorkspaceItemChoice& choice) {
        chooser.choose(window.get(), choice, [this](std::vector<std::string> paths) { chosen = std::move(paths); });
        return chooser.openPanel();
    }
    // With no button box the result is an empty string, so the caller's text comparison fails
    // instead of dereferencing null.
    QString acceptText(QFileDialog* panel) {
        auto* box = panel->findChild<QDialogButtonBox*>();
        return box != nullptr ? box->button(QDialogButtonBox::Open)->text() : QString();
    }

    // Members are destroyed in reverse order: the chooser goes before the parent window, and the
    // folder is removed last.
    TestSupport::TemporaryFolder scratch;
    std::unique_ptr<QWidget> window;
    QtWorkspaceItemChooser chooser;
    std::optional<std::vector<std::string>> chosen;
};

TEST_F(QtItemChooser, SeveralFoldersAtOnceInAWindowModalPanelWithThePrompt) {
    for (const char* name : {"one", "two"}) std::filesystem::create_directory(scratch.path() + "/" + name);
    auto* panel = open(WorkspaceItemChoice{false, true, true, false, "导入"});
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(acceptText(panel), QString::fromUtf8("导入"));
    // Directory mode alone does not give multiple selection; the item views inside the dialog must
    // be switched to extended selection as well.
    for (auto* view : panel->findChildren<QAbstractItemView*>()) {
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection) << view->objectName().toStdString();
    }
    // A second request while the panel is up opens nothing more.
    chooser.choose(window.get(), WorkspaceItemChoice{true, false, true, false, "添加"}, [](auto) { FAIL(); });
    EXPECT_EQ(chooser.openPanel(), panel);

    panel->setDirectory(QString::fromStdString(scratch.path()));
    // Quoted names separated by a space are how QFileDialog's name field holds several entries;
    // they are resolved against the directory set just before.
    panel->selectFile(QStringLiteral("\"one\" \"two\""));
    // QFileDialog declares accept() protected while QDialog has it public, so the cast makes the
    // call compile; virtual dispatch still runs the file dialog's own version.
    static_cast<QDialog*>(panel)->accept(); // what the accept button does
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<std::string>{scratch.path() + "/one", scratch.path() + "/two"}));
}

TEST_F(QtItemChooser, ACancelledPanelAnswersNothing) {
    auto* panel = open(WorkspaceItemChoice{true, false, true, false, "添加"});
    ASSERT_NE(panel, nullptr);
    // The flags {true, false, true, false} give ExistingFiles, where {false, true, true, false} in
    // the test above gives Directory.
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(acceptText(panel), QString::fromUtf8("添加"));
    panel->reject();
    EXPECT_FALSE(chosen.has_value());
}

TEST_F(QtItemChooser, TheDestinationPanelTakesOneFolderAndMayCreateFolders) {
    std::filesystem::create_directory(scratch.path() + "/target");
    auto* panel = open(workspaceProcessingDestinationChoice());
    ASSERT_NE(panel, nullptr);
    // ReadOnly being off is what keeps folder creation available in the dialog; the grant panel
    // below expects the opposite.
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(acceptText(panel), QString::fromUtf8("选择"));
    panel->setDirectory(QString::fromStdString(scratch.path()));
    panel->selectFile(QStringLiteral("target"));
    static_cast<QDialog*>(panel)->accept(); // what the accept button does
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, std::vector<std::string>{scratch.path() + "/target"});
}

TEST_F(QtItemChooser, TheFolderGrantPanelOpensAtItsFolderWithItsMessageAndAnswersEitherWay) {
    std::filesystem::create_directory(scratch.path() + "/照片");
    const WorkspaceFolderGrantChoice choice{"授权所在文件夹并继续", "请选择“照片”文件夹。", scratch.path() + "/照片"};
    std::optional<std::string> granted;
    int cancels = 0;
    // Shared by both rounds, so the accepted and the cancelled panel come from an identical
    // request and differ only in how they end.
    const auto grant = [&] {
        chooser.chooseFolderToGrant(window.get(), choice, [&](std::string path) { granted = std::move(path); },
                                    [&] { ++cancels; });
        return chooser.openPanel();
    };

    auto* panel = grant();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(panel->testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(acceptText(panel), QString::fromUtf8("授权所在文件夹并继续"));
    EXPECT_EQ(panel->directory().absolutePath(), QString::fromStdString(choice.directoryPath));
    auto* message = panel->findChild<QLabel*>(QStringLiteral("workspace-item-panel-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8("请选择“照片”文件夹。"));
    // An absolute path makes selectFile move the dialog to the parent folder, so the directory
    // check has to come before this.
    panel->selectFile(QString::fromStdString(choice.directoryPath));
    static_cast<QDialog*>(panel)->accept();
    EXPECT_EQ(granted, choice.directoryPath);
    EXPECT_EQ(cancels, 0);

    // Clearing the first answer lets the later has_value() check prove that the cancelled round
    // granted nothing.
    granted.reset();
    QCoreApplication::processEvents(); // the closed panel goes
    panel = grant();
    ASSERT_NE(panel, nullptr);
    panel->reject();
    EXPECT_FALSE(granted.has_value());
    EXPECT_EQ(cancels, 1);
}

TEST_F(QtItemChooser, AClosedPanelAnswersNothingAndANewOneMayOpenAtOnce) {
    int answers = 0;
    chooser.chooseFolderToGrant(window.get(), WorkspaceFolderGrantChoice{"授权个人文件夹并继续", "", scratch.path()},
                                [&](std::string) { ++answers; }, [&] { ++answers; });
    // A QPointer turns null when its dialog is deleted, so the later comparison holds even if the
    // new panel is allocated at the old address.
    QPointer<QFileDialog> first = chooser.openPanel();
    ASSERT_NE(first, nullptr);
    chooser.closePanel();
    EXPECT_EQ(chooser.openPanel(), nullptr);
    // Both callbacks raise the same counter, so zero shows that closing from code counts neither
    // as a grant nor as a cancel.
    EXPECT_EQ(answers, 0);
    auto* second = open(WorkspaceItemChoice{true, false, true, false, "添加"});
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    second->reject();
}

} // namespace
} // namespace LQBatchRename
