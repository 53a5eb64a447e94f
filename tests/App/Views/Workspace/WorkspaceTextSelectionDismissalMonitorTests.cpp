/*
 * Presses the mouse in a real, active window and checks what that does to a focused text field, an
 * inline name editor and a selected read-only name. The fixture keeps one monitor alive through
 * each test and no test calls it directly: the outcome is read from focus, selection and the
 * notices of a shared object. A press elsewhere ends editing with one notice naming the window,
 * while a press on the field or its holder raises none. Because the spy gathers notices from every
 * step, tests clear it where only later presses should count.
 */
#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"
#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"
#include "App/Views/Workspace/WorkspaceTextSelectionDismissalMonitor.h"
#include "support/QtTestApplication.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename::Testing {
namespace {

QString workspaceTextSelectionDismissalMonitorQs(const char* text) { return QString::fromUtf8(text); }

// A window with a new-name field inside a holder, a read-only name and an empty area.
class SelectionDismissal : public ::testing::Test {
protected:
    void SetUp() override {
        // No QWidget can be built before a QApplication exists, so this call has to stay first.
        qtTestApplication();
        monitor = std::make_unique<WorkspaceTextSelectionDismissalMonitor>();
        window = std::make_unique<QWidget>();
        window->resize(400, 300);
        holder = new QWidget(window.get());
        // The holder covers y 0 to 59 and the field x 10 to 209, y 10 to 39, so (50, 25) hits the
        // field and (300, 25) only the holder. The empty area starts at y 150, which is where
        // (200, 250) lands.
        holder->setGeometry(0, 0, 400, 60);
        field = new QLineEdit(workspaceTextSelectionDismissalMonitorQs("新名字"), holder);
        field->setGeometry(10, 10, 200, 30);
        name = new WorkspaceReadOnlySelectableName(workspaceTextSelectionDismissalMonitorQs("原名字.txt"), Qt::black, std::nullopt, window.get());
        name->setGeometry(10, 100, 200, 20);
        empty = new QWidget(window.get());
        empty->setGeometry(0, 150, 400, 150);
        window->show();
        window->activateWindow();
        // In a window that is not active, setFocus() only records the wish and hasFocus() stays
        // false, so the focus checks depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        notices = std::make_unique<QSignalSpy>(&WorkspaceFilenameEditingNotice::shared(),
                                               &WorkspaceFilenameEditingNotice::editingDidEnd);
    }
    // A press where the platform delivers it: to the window, at a point in it.
    void click(QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        // Clicking the native window rather than a widget leaves it to Qt to find the child under
        // the point, as with a real press.
        QTest::mouseClick(window->windowHandle(), button, {}, point);
        QCoreApplication::processEvents();
    }
    void editField() {
        field->setFocus();
        QCoreApplication::processEvents();
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(field->hasFocus());
    }
    int noticesFor(QWidget* expected) const {
        int count = 0;
        for (const auto& arguments : *notices) count += arguments.at(0).value<QWidget*>() == expected ? 1 : 0;
        // With one notice for the window and one for another widget the count is 1 of 2, so this
        // fails even though the caller's expected 1 is met.
        EXPECT_EQ(count, notices->count()) << "every notice names the window";
        return count;
    }

    // Members are destroyed in reverse order: the spy, then the window, then the monitor, which
    // therefore outlives the widgets. The raw pointers below belong to the window through their Qt
    // parents.
    std::unique_ptr<WorkspaceTextSelectionDismissalMonitor> monitor;
    std::unique_ptr<QWidget> window;
    QWidget* holder = nullptr;
    QLineEdit* field = nullptr;
    WorkspaceReadOnlySelectableName* name = nullptr;
    QWidget* empty = nullptr;
    std::unique_ptr<QSignalSpy> notices;
};

TEST_F(SelectionDismissal, APressOutsideTheFieldEndsItsEditingOnce) {
    for (const auto button : {Qt::LeftButton, Qt::RightButton}) {
        SCOPED_TRACE(button);
        editField();
        // The typed character gives the field a real edit to commit when the press takes its
        // focus.
        QTest::keyClick(field, Qt::Key_A);
        notices->clear();
        QSignalSpy finished(field, &QLineEdit::editingFinished);
        click(QPoint(200, 250), button);
        EXPECT_FALSE(field->hasFocus());
        EXPECT_EQ(finished.count(), 1) << "the field committed";
        EXPECT_EQ(noticesFor(window.get()), 1);
    }
}

TEST_F(SelectionDismissal, APressOutsideCommitsTheInlineNameEditor) {
    auto* editor = new WorkspaceInlineNameEditor(window.get());
    // Placed at y 60 to 89, between the holder and the read-only name, so the press at (200, 250)
    // falls outside it.
    editor->setGeometry(10, 60, 300, 30);
    std::vector<std::string> written;
    editor->setAnswers({[&](const std::string& name) {
                            written.push_back(name);
                            return true;
                        },
                        [] { return true; }});
    editor->begin({"旧名", ".txt", "旧名.txt", false});
    editor->show();
    editor->field()->setFocus();
    QCoreApplication::processEvents();
    // Without the selection, the typed text would be added to the name already there instead of
    // replacing it.
    editor->field()->selectAll();
    QTest::keyClicks(editor->field(), workspaceTextSelectionDismissalMonitorQs("renamed"));
    QSignalSpy committed(editor, &WorkspaceInlineNameEditor::committed);
    notices->clear();

    click(QPoint(200, 250));
    // Comparing the whole vector also rejects a second write, or a name with the ".txt" extension
    // attached.
    EXPECT_EQ(written, std::vector<std::string>{"renamed"});
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.front().at(0).toString(), workspaceTextSelectionDismissalMonitorQs("renamed"));
    EXPECT_EQ(noticesFor(window.get()), 1);
}

TEST_F(SelectionDismissal, APressOnTheTextOrItsHolderChangesNothing) {
    struct Case {
        const char* name;
        QPoint point;
    };
    const Case cases[] = {{"the field", QPoint(50, 25)}, {"the field's holder", QPoint(300, 25)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editField();
        notices->clear();
        click(c.point);
        EXPECT_TRUE(field->hasFocus());
        EXPECT_EQ(notices->count(), 0);
    }
}

TEST_F(SelectionDismissal, APressElsewhereClearsASelectedNameButItsOwnClickIsItsOwn) {
    const QPoint onName(20, 110);
    click(onName);
    ASSERT_TRUE(name->isWholeNameSelected());
    ASSERT_TRUE(name->hasFocus());
    // The field had the focus from the window's activation: that press ended its editing.
    EXPECT_EQ(noticesFor(window.get()), 1);
    notices->clear();

    // The second click on the selected name is the name's: it clears itself, no notice.
    click(onName);
    EXPECT_FALSE(name->isWholeNameSelected());
    EXPECT_EQ(notices->count(), 0);

    // Selects the name again so that the press outside has something to clear. The notices were
    // last cleared before the second click, so the single one expected below covers this click
    // too.
    click(onName);
    ASSERT_TRUE(name->isWholeNameSelected());
    click(QPoint(200, 250));
    EXPECT_FALSE(name->isWholeNameSelected());
    EXPECT_FALSE(name->hasFocus());
    EXPECT_EQ(noticesFor(window.get()), 1);
}

TEST_F(SelectionDismissal, NothingEditedNothingAnnounced) {
    // A plain QWidget takes no focus from a press. With ClickFocus the presses below can move the
    // focus onto the empty area itself, unlike in the other tests.
    empty->setFocusPolicy(Qt::ClickFocus);
    click(QPoint(200, 250));
    click(QPoint(200, 250), Qt::RightButton);
    EXPECT_EQ(notices->count(), 0);
}

} // namespace
} // namespace LQBatchRename::Testing
