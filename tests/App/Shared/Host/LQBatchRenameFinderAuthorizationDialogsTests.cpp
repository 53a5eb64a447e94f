/*
 * Checks the Qt dialogs that ask for access to files and folders and that warn when access fails,
 * by driving real widgets without a user. A shared fixture supplies a visible parent window, a
 * scratch folder and a panel whose callback records what was answered. Tests open a dialog through
 * present, fetch the live widget from the object that presented it, inspect its properties, then
 * accept, reject or click it in code. The answer count and the recorded selection are read
 * afterwards to see how the dialog ended.
 */
#include "App/Shared/Host/LQBatchRenameFinderAuthorizationDialogs.h"

#include "support/QtTestApplication.h"
#include "support/TemporaryFolder.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace LQBatchRename {
namespace {

class FinderAuthorizationDialogs : public ::testing::Test {
protected:
    // One folder and one plain file side by side let the tests offer both kinds of item; the
    // folder is not empty, so entering it would differ visibly from choosing it.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->show();
        std::filesystem::create_directory(folder.path() + "/Photos");
        folder.write("Photos/a.jpg", "a");
        folder.write("b.jpg", "b");
    }
    FinderAuthorizationPanelRequest request(bool files) {
        FinderAuthorizationPanelRequest r;
        r.canChooseFiles = files;
        r.prompt = "授权并继续";
        r.message = "请选择";
        r.startingFolder = folder.path();
        return r;
    }
    // The callback writes into the fixture, so a test reads the outcome from answers and selection
    // after closing the returned dialog.
    QFileDialog* open(const FinderAuthorizationPanelRequest& r) {
        EXPECT_TRUE(panel.present(r, [this](std::optional<std::vector<std::string>> s) {
            ++answers;
            selection = std::move(s);
        }));
        return panel.openPanel();
    }
    static void choose(QFileDialog* dialog, const QString& names) {
        dialog->selectFile(names);
        // QFileDialog declares accept as protected while QDialog has it public; the call is
        // virtual, so the file dialog's own checks still run.
        static_cast<QDialog*>(dialog)->accept(); // what the confirm button does
    }

    // Declared first because a QApplication must exist before any widget is built.
    QApplication& application = Testing::qtTestApplication();
    TestSupport::TemporaryFolder folder;
    std::unique_ptr<QWidget> window;
    // The panel is constructed before SetUp creates the window, so it gets a function that looks
    // the window up when called, not a pointer that would still be null.
    QtFinderAuthorizationPanel panel{[this] { return window.get(); }};
    std::optional<std::vector<std::string>> selection;
    // Tells a cancelled panel from one not yet answered: selection is empty in both cases, but the
    // count is 1 in the first and 0 in the second.
    int answers = 0;
};

TEST_F(FinderAuthorizationDialogs, ThePanelSelectsFilesAndFoldersTogetherWindowModal) {
    QFileDialog* dialog = open(request(true));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->parentWidget(), window.get());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(dialog->testOption(QFileDialog::ReadOnly)) << "no folder can be made in it";
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), folder.path());
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Open)->text(), QString::fromUtf8("授权并继续"));
    auto* message = dialog->findChild<QLabel*>(QStringLiteral("lqbatchrename-finder-authorization-message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), QString::fromUtf8("请选择"));
    for (auto* view : dialog->findChildren<QAbstractItemView*>()) {
        EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection) << view->objectName().toStdString();
    }

    // Several names go into one string, each in double quotes and separated by a space.
    choose(dialog, QStringLiteral("\"Photos\" \"b.jpg\""));
    EXPECT_EQ(answers, 1);
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(*selection, (std::vector<std::string>{folder.path() + "/Photos", folder.path() + "/b.jpg"}))
        << "the folder is accepted, not opened";
}

TEST_F(FinderAuthorizationDialogs, AFoldersOnlyPanelRefusesFiles) {
    QFileDialog* dialog = open(request(false));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
    // A refused choice leaves the dialog open and unanswered, so the same dialog can take the
    // folder next.
    choose(dialog, QStringLiteral("b.jpg"));
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(dialog->isVisible());
    choose(dialog, QStringLiteral("Photos"));
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(selection, (std::vector<std::string>{folder.path() + "/Photos"}));
}

TEST_F(FinderAuthorizationDialogs, ACancelledPanelAnswersNothingOnce) {
    QFileDialog* dialog = open(request(true));
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(selection.has_value());
}

TEST_F(FinderAuthorizationDialogs, WithoutAWindowNoPanelOpens) {
    QtFinderAuthorizationPanel windowless{[] { return static_cast<QWidget*>(nullptr); }};
    EXPECT_FALSE(windowless.present(request(true), [this](auto) { ++answers; }));
    EXPECT_EQ(windowless.openPanel(), nullptr);
    EXPECT_EQ(answers, 0);
}

TEST_F(FinderAuthorizationDialogs, TheAlertIsAWindowModalWarningWithOneButton) {
    QtFinderPermissionAlert alerts{[this] { return window.get(); }};
    alerts.present({"无法访问所选项目", "说明。建议。", "好"});
    // QPointer turns null when the box is destroyed, which lets the end of the test watch for the
    // deletion without touching a dangling pointer.
    QPointer<QMessageBox> box = alerts.openAlert();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_EQ(box->text(), QString::fromUtf8("无法访问所选项目"));
    EXPECT_EQ(box->windowTitle(), QString::fromUtf8("无法访问所选项目"));
    EXPECT_EQ(box->informativeText(), QString::fromUtf8("说明。建议。"));
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QString::fromUtf8("好"));
    box->buttons().front()->click();
    // Waiting processes events, so a deletion that is deferred to the event loop can still happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); }));
}

} // namespace
} // namespace LQBatchRename
