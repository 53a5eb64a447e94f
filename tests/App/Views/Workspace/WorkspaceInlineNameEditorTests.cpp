/*
 * Tests the in-place name editor inside a real, active window, because much of its behaviour
 * depends on gaining and losing the focus. The fixture plays the host: its answers record each
 * commit or restore request and reply with a flag that a test can change. A test opens the editor,
 * sends keys, clipboard text, focus or input method events to its field, and then compares the
 * text, the recorded requests and the signals. An edit ends as committed or cancelled, while a
 * refused commit leaves it open. Tests that need several edits replace the editor each time.
 */
#include "App/Views/Workspace/WorkspaceInlineNameEditor.h"

#include "support/QtTestApplication.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

// A window holding one editor over a 300 × 60 new-name column and another field to take the focus.
class InlineNameEditor : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(520, 120);
        other = new QLineEdit(window.get());
        other->setGeometry(10, 80, 200, 24);
        editor = new WorkspaceInlineNameEditor(window.get());
        editor->setGeometry(200, 0, 300, 60);
        // Given before any edit begins, since committing and restoring both ask the host through
        // these.
        editor->setAnswers(answers());
        window->show();
        window->activateWindow();
        // Without an active window hasFocus() stays false, and the tests on focus would fail for
        // the wrong reason. A failure here stops the test before its body runs.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // The values are the base name, the extension, the original file name and whether the item is
    // a folder. A restored name is taken from the third: "Original.JPG" gives "Original".
    void open(const WorkspaceNameEditSession::Start& start = {"report", ".txt", "Original.JPG", false}) {
        editor->begin(start);
        // The focus is asked of the editor but has to arrive in its field, where the keys are
        // sent.
        editor->setFocus();
        ASSERT_TRUE(editor->field()->hasFocus());
    }

    // The callbacks read the flags when they are called, not when they are made, so a test can
    // refuse one commit and accept the next with the same editor.
    WorkspaceNameEditSession::Answers answers() {
        return {[this](const std::string& base) {
                    commits.push_back(base);
                    return commitAnswer;
                },
                [this] {
                    ++restores;
                    return restoreAnswer;
                }};
    }

    // Looked up through the current editor at each call, since several tests replace the editor.
    QLineEdit* field() const { return editor->field(); }
    // Puts the caret at the end, so typing appends.
    void caretToEnd() { QTest::keyClick(field(), Qt::Key_End); }

    // Owns the other field and the editors through Qt's parent link. A child deleted early removes
    // itself from its parent, so it is not deleted twice.
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
    // A QPointer turns null when its editor is deleted, so no stale pointer is left behind between
    // the cases of a loop.
    QPointer<WorkspaceInlineNameEditor> editor;
    bool commitAnswer = true;
    bool restoreAnswer = true;
    // Holds refused requests too, because a name is recorded before the answer is given.
    std::vector<std::string> commits;
    int restores = 0;
};

TEST_F(InlineNameEditor, OpensWithTheWholeBaseNameSelectedAndTheExtensionBeside) {
    open();
    EXPECT_EQ(field()->text(), QStringLiteral("report"));
    // With everything selected the first typed key replaces the name, which many tests below rely
    // on.
    EXPECT_EQ(field()->selectedText(), QStringLiteral("report"));
    EXPECT_TRUE(editor->extensionLabel()->isVisible());
    EXPECT_EQ(editor->extensionLabel()->text(), QStringLiteral(".txt"));
    EXPECT_GT(editor->extensionLabel()->geometry().left(), field()->geometry().right());
    EXPECT_EQ(editor->objectName(), QStringLiteral("workspace-inline-name-editor"));
    EXPECT_EQ(field()->objectName(), QStringLiteral("workspace-inline-name-field"));
    field()->grab().save(Testing::screenshotPath(QStringLiteral("inline-name-editor.png")));
    editor->grab().save(Testing::screenshotPath(QStringLiteral("inline-name-editor-whole.png")));

    QSignalSpy cancelled(editor.data(), &WorkspaceInlineNameEditor::cancelled);
    other->setFocus(); // the unchanged name ends the edit without writing anything
    EXPECT_FALSE(editor->isEditing());
    // An unchanged name ends as cancelled and not as committed, so the host is not asked to write
    // anything.
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(commits.empty());
}

TEST_F(InlineNameEditor, AFolderShowsNoExtension) {
    // A folder's name is used whole: ".2024" is part of the base name and not split off as an
    // extension.
    open({"album.2024", "", "album.2024", true});
    EXPECT_FALSE(editor->extensionLabel()->isVisible());
}

TEST_F(InlineNameEditor, TheBoxIsFramedInTheAccentColour) {
    open();
    const QImage image = editor->grab().toImage();
    // Computes the layout again from the same size, extension width and field height, so the
    // sample point follows the box if its position changes.
    const auto frames = WorkspaceInlineNameEditorFrames::make(300, 60, editor->extensionLabel()->fontMetrics().horizontalAdvance(
                                                                           QStringLiteral(".txt")),
                                                              field()->sizeHint().height());
    // The middle of the left edge, well away from the corners.
    const QColor border = image.pixelColor(frames.box.x, frames.box.y + frames.box.height / 2);
    // Antialiasing may blend the line with what lies beside it, so each channel may be off by up
    // to 23. For red, 0x72 is 114, so 91 to 137 pass.
    EXPECT_LT(std::abs(border.red() - 0x72), 24) << border.name().toStdString();
    EXPECT_LT(std::abs(border.green() - 0x89), 24) << border.name().toStdString();
    EXPECT_LT(std::abs(border.blue() - 0xFE), 24) << border.name().toStdString();
}

TEST_F(InlineNameEditor, RefusedKeystrokesRestoreTheLastAcceptedTextWithTheCaretAtItsEnd) {
    struct Case {
        const char* name;
        bool appendToName; // false: the first key replaces the selected name
        QString keys;
        QString expected;
        int refusals;
    };
    // In the last case "<" is refused, "x" accepted, and ">" and "|" refused, which gives
    // "reportx" and 3 refusals. A lone "." would replace the selected name and start it with a
    // full stop, so "report" comes back; inside a name a full stop is fine.
    const Case cases[] = {
        {"SlashAfterLetter", false, QStringLiteral("a/"), QStringLiteral("a"), 1},
        {"LeadingFullStop", false, QStringLiteral("."), QStringLiteral("report"), 1},
        {"InnerFullStop", false, QStringLiteral("a.b"), QStringLiteral("a.b"), 0},
        {"SeveralForbidden", true, QStringLiteral("<x>|"), QStringLiteral("reportx"), 3},
    };
    for (const auto& c : cases) {
        editor = new WorkspaceInlineNameEditor(window.get());
        editor->setGeometry(200, 0, 300, 60);
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden editor could not take the focus.
        editor->show();
        open();
        QSignalSpy refused(editor.data(), &WorkspaceInlineNameEditor::keystrokeRefused);
        QSignalSpy live(editor.data(), &WorkspaceInlineNameEditor::liveTextChanged);
        if (c.appendToName) caretToEnd();
        QTest::keyClicks(field(), c.keys);
        EXPECT_EQ(field()->text(), c.expected) << c.name;
        EXPECT_EQ(field()->cursorPosition(), c.expected.size()) << c.name;
        EXPECT_EQ(refused.count(), c.refusals) << c.name;
        // When the first key is refused nothing new was accepted, so no live text is demanded for
        // that case.
        if (c.expected != QStringLiteral("report")) {
            ASSERT_FALSE(live.isEmpty()) << c.name;
            EXPECT_EQ(live.last().at(0).toString(), c.expected) << c.name;
        }
        // Ends the edit before the editor goes, so that deleting it has nothing left to commit.
        editor->cancel();
        delete editor;
    }
}

TEST_F(InlineNameEditor, ReturnAndKeypadEnterCommitAndEscapeCancels) {
    struct Case {
        const char* name;
        QString typed; // empty with `clear`: the text is erased
        bool clear;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::vector<std::string> commits;
        int restores;
        int committedSignals;
        int cancelledSignals;
        QString committedText;
    };
    // Each row ends in exactly one signal. An erased name asks the host to restore instead of
    // committing an empty one, and committed then carries "Original", the original file name
    // without its extension.
    const Case cases[] = {
        {"ReturnChanged", QStringLiteral("summary"), false, Qt::Key_Return, Qt::NoModifier, {"summary"}, 0, 1, 0,
         QStringLiteral("summary")},
        {"KeypadEnterChanged", QStringLiteral("summary"), false, Qt::Key_Enter, Qt::KeypadModifier, {"summary"}, 0, 1, 0,
         QStringLiteral("summary")},
        {"ReturnUnchangedWritesNothing", QString(), false, Qt::Key_Return, Qt::NoModifier, {}, 0, 0, 1, QString()},
        {"ReturnEmptyRestores", QString(), true, Qt::Key_Return, Qt::NoModifier, {}, 1, 1, 0, QStringLiteral("Original")},
        {"EscapeAfterEdits", QStringLiteral("summary"), false, Qt::Key_Escape, Qt::NoModifier, {}, 0, 0, 1, QString()},
    };
    for (const auto& c : cases) {
        // The records belong to the fixture and would otherwise carry over from the previous case.
        commits.clear();
        restores = 0;
        editor = new WorkspaceInlineNameEditor(window.get());
        editor->setGeometry(200, 0, 300, 60);
        editor->setAnswers(answers());
        editor->show();
        open();
        QSignalSpy committed(editor.data(), &WorkspaceInlineNameEditor::committed);
        QSignalSpy cancelled(editor.data(), &WorkspaceInlineNameEditor::cancelled);
        // The whole base name is still selected, so one Delete empties the field.
        if (c.clear) QTest::keyClick(field(), Qt::Key_Delete);
        if (!c.typed.isEmpty()) QTest::keyClicks(field(), c.typed);
        QTest::keyClick(field(), c.key, c.modifiers);

        EXPECT_EQ(commits, c.commits) << c.name;
        EXPECT_EQ(restores, c.restores) << c.name;
        EXPECT_EQ(committed.count(), c.committedSignals) << c.name;
        EXPECT_EQ(cancelled.count(), c.cancelledSignals) << c.name;
        if (!committed.isEmpty()) {
            EXPECT_EQ(committed.first().at(0).toString(), c.committedText) << c.name;
        }
        if (c.key == Qt::Key_Escape) {
            // Escape also puts back the text the edit began with, not just ends it.
            EXPECT_EQ(field()->text(), QStringLiteral("report")) << c.name;
        }
        EXPECT_FALSE(editor->isEditing()) << c.name;
        EXPECT_FALSE(field()->text().contains(QLatin1Char('\n'))) << c.name;

        // Once over, losing the focus commits nothing more.
        other->setFocus();
        EXPECT_EQ(commits, c.commits) << c.name;
        // Ending by key and then losing the focus must not end the edit twice, so both signals
        // together are counted once.
        EXPECT_EQ(committed.count() + cancelled.count(), 1) << c.name;
        delete editor;
    }
}

TEST_F(InlineNameEditor, ReturnAndEscapeReachTheFieldBeforeWindowShortcuts) {
    auto* returnAction = new QAction(window.get());
    returnAction->setShortcut(QKeySequence(Qt::Key_Return));
    // Qt offers a key to the focused widget as a ShortcutOverride before it fires a window
    // shortcut. The field has to claim these keys there, or the actions would trigger and the
    // editor would not see them.
    window->addAction(returnAction);
    auto* escapeAction = new QAction(window.get());
    escapeAction->setShortcut(QKeySequence(Qt::Key_Escape));
    window->addAction(escapeAction);
    auto* selectAllAction = new QAction(window.get());
    selectAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    window->addAction(selectAllAction);
    QSignalSpy returnFired(returnAction, &QAction::triggered);
    QSignalSpy escapeFired(escapeAction, &QAction::triggered);
    QSignalSpy selectAllFired(selectAllAction, &QAction::triggered);

    open();
    caretToEnd();
    QTest::keyClick(field(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field()->selectedText(), QStringLiteral("report"));
    // Ctrl+A selected the whole name, so "x" replaces it and the commit below is "x", not
    // "reportx".
    QTest::keyClicks(field(), QStringLiteral("x"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(commits, std::vector<std::string>{"x"});

    editor->deleteLater();
    QCoreApplication::processEvents();
    // Return has finished the first edit, so Escape needs a fresh editor to act on.
    editor = new WorkspaceInlineNameEditor(window.get());
    editor->setGeometry(200, 0, 300, 60);
    editor->show();
    open();
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_FALSE(editor->isEditing());

    EXPECT_EQ(returnFired.count(), 0);
    EXPECT_EQ(escapeFired.count(), 0);
    EXPECT_EQ(selectAllFired.count(), 0);
}

TEST_F(InlineNameEditor, PastedTextIsCheckedLikeTypedText) {
    open();
    caretToEnd();
    QSignalSpy refused(editor.data(), &WorkspaceInlineNameEditor::keystrokeRefused);
    // The paste is judged as a whole: "-a/b" holds one forbidden character, so nothing of it
    // stays, and it counts as one refusal and not one per character.
    QApplication::clipboard()->setText(QStringLiteral("-a/b"));
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field()->text(), QStringLiteral("report"));
    EXPECT_EQ(refused.count(), 1);
    QApplication::clipboard()->setText(QStringLiteral(" 2024"));
    QTest::keyClick(field(), Qt::Key_V, Qt::ControlModifier);
    // The space is accepted because the caret stood at the end, so it falls inside the name.
    EXPECT_EQ(field()->text(), QStringLiteral("report 2024"));
    EXPECT_EQ(refused.count(), 1);
}

TEST_F(InlineNameEditor, EditingShortcutsFollowThePhysicalKeyUnderOtherLayouts) {
    open();
    caretToEnd();
    // Ctrl with the keys of A and V on a Cyrillic layout: the key is the Cyrillic letter, the X
    // keycode is that of the Latin key.
    const auto press = [this](int cyrillicKey, quint32 scanCode) {
        // Built by hand because the native scan code matters here and QTest::keyClick has no
        // parameter for it.
        QKeyEvent event(QEvent::KeyPress, cyrillicKey, Qt::ControlModifier, scanCode, 0, 0);
        QApplication::sendEvent(field(), &event);
    };
    press(0x0424, 38); // Ф on the A key
    EXPECT_EQ(field()->selectedText(), QStringLiteral("report"));
    QApplication::clipboard()->setText(QStringLiteral("plan"));
    // Drops the selection left by Ctrl+A; otherwise the paste would replace "report" instead of
    // following it.
    caretToEnd();
    press(0x041C, 55); // М on the V key
    EXPECT_EQ(field()->text(), QStringLiteral("reportplan"));
    // Selects everything again, so that the cut below empties the field and moves "reportplan" to
    // the clipboard.
    press(0x0424, 38);
    press(0x0427, 53); // Ч on the X key
    EXPECT_EQ(field()->text(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("reportplan"));

    // Ctrl with Shift, or a key that is neither, is not an editing shortcut.
    QKeyEvent shifted(QEvent::KeyPress, 0x0424, Qt::ControlModifier | Qt::ShiftModifier, 38, 0, 0);
    QApplication::sendEvent(field(), &shifted);
    QKeyEvent other(QEvent::KeyPress, 0x0419, Qt::ControlModifier, 24, 0, 0);
    QApplication::sendEvent(field(), &other);
    // The field was empty before these two events, so any text in it now would have come from one
    // of them.
    EXPECT_EQ(field()->text(), QString());
}

// Counts the key presses that reach a widget.
class KeyPressCounter : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++count;
        // Lets the event go on, so that counting does not change how the keys are handled.
        return false;
    }
};

TEST_F(InlineNameEditor, KeysTheFieldDoesNotUseNeverReachTheTableBehindIt) {
    KeyPressCounter behind;
    // A key event that a widget does not accept goes on to its parents, so one the field let
    // through would be counted at the window.
    window->installEventFilter(&behind);
    open();
    QTest::keyClick(field(), Qt::Key_Up);
    // On a single line, Up goes to the start of the text. Shift+Down then selects from there to
    // the end, which is why the whole name is selected next.
    EXPECT_EQ(field()->cursorPosition(), 0);
    QTest::keyClick(field(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(field()->selectedText(), QStringLiteral("report"));
    // Return comes last because it ends the edit, and the other keys are meant for an open one.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_F5, Qt::Key_Return}) {
        QTest::keyClick(field(), key);
    }
    EXPECT_EQ(behind.count, 0);
    window->removeEventFilter(&behind);
}

TEST_F(InlineNameEditor, LosingTheFocusCommits) {
    open();
    QSignalSpy committed(editor.data(), &WorkspaceInlineNameEditor::committed);
    QTest::keyClicks(field(), QStringLiteral("summary"));
    other->setFocus();
    // Already recorded when setFocus returns, so the test need not wait for the event loop.
    EXPECT_EQ(commits, std::vector<std::string>{"summary"});
    EXPECT_EQ(committed.count(), 1);
    EXPECT_FALSE(editor->isEditing());
}

TEST_F(InlineNameEditor, ARefusedCommitKeepsTheTypedNameAndTakesTheFocusBack) {
    commitAnswer = false;
    open();
    QSignalSpy committed(editor.data(), &WorkspaceInlineNameEditor::committed);
    QTest::keyClicks(field(), QStringLiteral("taken"));
    other->setFocus();
    EXPECT_EQ(commits, std::vector<std::string>{"taken"});
    EXPECT_EQ(field()->text(), QStringLiteral("taken"));
    EXPECT_TRUE(editor->isEditing());
    // The field lost the focus in the middle of a focus change, so the test waits for it to come
    // back instead of expecting it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field()->hasFocus(); }, 10000));
    EXPECT_EQ(committed.count(), 0);

    // Return refused the same way keeps editing; a later accepted name ends it.
    QTest::keyClicks(field(), QStringLiteral("-2"));
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_TRUE(field()->hasFocus());
    commitAnswer = true;
    QTest::keyClicks(field(), QStringLiteral("-3"));
    EXPECT_TRUE(editor->commit());
    // Three names were offered to the host but only the last was accepted, so there is just one
    // committed signal.
    EXPECT_EQ(commits, (std::vector<std::string>{"taken", "taken-2", "taken-2-3"}));
    EXPECT_EQ(committed.count(), 1);
}

TEST_F(InlineNameEditor, AnEmptyNameTheHostWillNotRestoreStaysOpen) {
    restoreAnswer = false;
    open();
    QTest::keyClick(field(), Qt::Key_Backspace);
    // An empty name goes to the restore answer. When that is refused, commit() returns false and
    // the edit stays open with its empty field.
    EXPECT_FALSE(editor->commit());
    EXPECT_EQ(restores, 1);
    EXPECT_TRUE(editor->isEditing());
    EXPECT_EQ(field()->text(), QString());
}

TEST_F(InlineNameEditor, OnlyAFocusLossToAnotherWidgetCommits) {
    struct Case {
        Qt::FocusReason reason;
        bool commits;
    };
    // Opening a popup or switching to another window leaves the user in the middle of the edit, so
    // those two reasons must not write the name.
    const Case cases[] = {
        {Qt::PopupFocusReason, false},
        {Qt::ActiveWindowFocusReason, false},
        {Qt::MouseFocusReason, true},
        {Qt::TabFocusReason, true},
        {Qt::OtherFocusReason, true},
    };
    for (const auto& c : cases) {
        commits.clear();
        editor = new WorkspaceInlineNameEditor(window.get());
        editor->setGeometry(200, 0, 300, 60);
        editor->setAnswers(answers());
        editor->show();
        open();
        QTest::keyClicks(field(), QStringLiteral("n"));
        // Sent by hand to choose the reason; the real focus stays where it is, so only the reason
        // decides the outcome.
        QFocusEvent focusOut(QEvent::FocusOut, c.reason);
        QApplication::sendEvent(field(), &focusOut);
        EXPECT_EQ(commits.size(), c.commits ? 1U : 0U) << c.reason;
        EXPECT_EQ(editor->isEditing(), !c.commits) << c.reason;
        editor->cancel();
        delete editor;
    }
}

TEST_F(InlineNameEditor, AnEditorHiddenOrDestroyedByItsViewCommitsNothing) {
    open();
    QTest::keyClicks(field(), QStringLiteral("half typed"));
    // Qt takes the focus away from a widget being hidden, which must not be taken for the user
    // leaving the field.
    editor->hide();
    EXPECT_TRUE(commits.empty());
    editor->show();
    editor->setFocus();
    // Deleted while it has the focus again, so that tearing it down has a chance to cause a last
    // focus loss.
    delete editor;
    QCoreApplication::processEvents();
    EXPECT_TRUE(commits.empty());
}

TEST_F(InlineNameEditor, ARefreshOfTheRowDoesNotOverwriteWhatTheUserTyped) {
    open();
    QTest::keyClicks(field(), QStringLiteral("mine"));
    // A second begin during an edit must change nothing, neither the text nor the extension.
    // Escape below therefore returns to "report" from the first begin and not to "refreshed".
    editor->begin({"refreshed", ".md", "Other.md", false});
    EXPECT_EQ(field()->text(), QStringLiteral("mine"));
    EXPECT_EQ(editor->extensionLabel()->text(), QStringLiteral(".txt"));
    QTest::keyClick(field(), Qt::Key_Escape);
    EXPECT_EQ(field()->text(), QStringLiteral("report"));
}

TEST_F(InlineNameEditor, OnlyCommittedInputMethodTextIsChecked) {
    open();
    caretToEnd();
    QSignalSpy refused(editor.data(), &WorkspaceInlineNameEditor::keystrokeRefused);
    QSignalSpy live(editor.data(), &WorkspaceInlineNameEditor::liveTextChanged);

    // Composing: the marked text is not checked, even with a forbidden character in it.
    QInputMethodEvent composing(QStringLiteral("ni/"), {});
    QApplication::sendEvent(field(), &composing);
    // Marked text is still provisional, so refusing "ni/" here would interrupt the composition.
    EXPECT_EQ(refused.count(), 0);
    EXPECT_EQ(live.count(), 0);

    // Committed with a forbidden character: checked once and refused.
    QInputMethodEvent badCommit;
    badCommit.setCommitString(QStringLiteral("你/"));
    QApplication::sendEvent(field(), &badCommit);
    EXPECT_EQ(refused.count(), 1);
    // The whole committed piece is dropped, including its valid first character, just as with a
    // refused paste.
    EXPECT_EQ(field()->text(), QStringLiteral("report"));

    // Committed clean text while a new composition starts: waits for that composition to end.
    QInputMethodEvent commitAndCompose(QStringLiteral("h"), {});
    commitAndCompose.setCommitString(QStringLiteral("你"));
    QApplication::sendEvent(field(), &commitAndCompose);
    // "你" has been committed but "h" is still being composed, so the check and the live text are
    // put off.
    EXPECT_EQ(live.count(), 0);
    QInputMethodEvent finish;
    finish.setCommitString(QStringLiteral("好"));
    QApplication::sendEvent(field(), &finish);
    EXPECT_EQ(refused.count(), 1);
    // The end of the composition brings one check for both pieces: "report" plus "你" plus "好",
    // reported in a single signal.
    ASSERT_EQ(live.count(), 1);
    EXPECT_EQ(live.first().at(0).toString(), QStringLiteral("report你好"));
}

} // namespace
} // namespace LQBatchRename
