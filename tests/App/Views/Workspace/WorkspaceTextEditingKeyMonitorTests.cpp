/*
 * Checks how Ctrl key presses become text commands when the keyboard layout isn't Latin, first as
 * a plain mapping from event to letter, then through live widgets. The mapping test calls the
 * monitor's static function directly. The fixture tests instead install the monitor once for the
 * process and send events through the application to an editable field, a selectable read-only
 * name, or a plain window. The monitor and the system clipboard outlive each test, so tests seed
 * the clipboard before relying on its text.
 */
#include "WorkspaceClipboardFake.h"

#include "App/Views/Workspace/WorkspaceReadOnlySelectableName.h"
#include "App/Views/Workspace/WorkspaceTextEditingKeyMonitor.h"
#include "support/QtTestApplication.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename::Testing {
namespace {

QString workspaceTextEditingKeyMonitorQs(const char* text) { return QString::fromUtf8(text); }

// X11 key codes of the physical A, X, C and V keys, and of a key that is none of them.
constexpr quint32 kPhysicalA = 38;
constexpr quint32 kPhysicalC = 54;
constexpr quint32 kPhysicalV = 55;
constexpr quint32 kPhysicalQ = 24;

// The scan code alone carries the physical position; the native virtual key and native modifiers
// stay zero, so a match on a non-Latin key can only come from that code.
QKeyEvent press(int key, Qt::KeyboardModifiers modifiers, quint32 scanCode, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
}

TEST(TextEditingKeys, CtrlStandsForTheCommandKeyOnAnyLayout) {
    // Key events take the keyboard device of the running application.
    Testing::qtTestApplication();
    // An empty letter means the chord is no command at all, as opposed to a letter that has no
    // action.
    struct Case {
        const char* name;
        QKeyEvent event;
        std::optional<char> letter;
    };
    // A Latin key decides by itself: J on code 54 gives 'j', not 'c'. A non-Latin key falls back
    // to its position: 0x0421 on code 54 gives 'c', while 0x0419 on code 24 matches nothing.
    // Shift, Alt or Meta beside Ctrl rules the chord out, but the keypad flag does not.
    const Case cases[] = {
        {"Ctrl+A", press(Qt::Key_A, Qt::ControlModifier, kPhysicalA), 'a'},
        {"Ctrl+C, keypad flag ignored", press(Qt::Key_C, Qt::ControlModifier | Qt::KeypadModifier, kPhysicalC), 'c'},
        {"Cyrillic ES on the physical C", press(0x0421, Qt::ControlModifier, kPhysicalC, workspaceTextEditingKeyMonitorQs("с")), 'c'},
        {"Cyrillic EF on the physical A", press(0x0424, Qt::ControlModifier, kPhysicalA, workspaceTextEditingKeyMonitorQs("ф")), 'a'},
        {"Dvorak: the letter wins over the position", press(Qt::Key_J, Qt::ControlModifier, kPhysicalC), 'j'},
        {"other key of a non-Latin layout", press(0x0419, Qt::ControlModifier, kPhysicalQ, workspaceTextEditingKeyMonitorQs("й")), std::nullopt},
        {"Ctrl+Shift+V", press(Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, kPhysicalV), std::nullopt},
        {"Ctrl+Alt+C", press(Qt::Key_C, Qt::ControlModifier | Qt::AltModifier, kPhysicalC), std::nullopt},
        {"Ctrl+Meta+C", press(Qt::Key_C, Qt::ControlModifier | Qt::MetaModifier, kPhysicalC), std::nullopt},
        {"Meta+C alone", press(Qt::Key_C, Qt::MetaModifier, kPhysicalC), std::nullopt},
        {"C alone", press(Qt::Key_C, Qt::NoModifier, kPhysicalC, workspaceTextEditingKeyMonitorQs("c")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceTextEditingKeyMonitor::commandLetter(c.event), c.letter);
    }
}

class TextEditingKeyMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        qtTestApplication();
        // The result is ignored because an earlier test in the same process may already have
        // installed the monitor.
        WorkspaceTextEditingKeyMonitor::installIfNeeded();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        field = new QLineEdit(workspaceTextEditingKeyMonitorQs("原名"), window.get());
        name = new WorkspaceReadOnlySelectableName(workspaceTextEditingKeyMonitorQs("只读名.txt"), Qt::black, std::nullopt, window.get());
        // Copies from the name land in this fake, whereas the line edit uses the system clipboard,
        // so the two are checked in different places.
        name->setClipboard(&clipboard);
        column->addWidget(field);
        column->addWidget(name);
        window->show();
        window->activateWindow();
        // Keyboard focus needs an active window; a failure here skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    // Sends the key the way the platform does: to the focused widget, through the application.
    void send(QWidget& target, QKeyEvent event) {
        target.setFocus();
        QCoreApplication::processEvents();
        QApplication::sendEvent(&target, &event);
    }

    // Declared before the window so that it is destroyed after the name that was given its
    // address.
    RecordingClipboard clipboard;
    std::unique_ptr<QWidget> window;
    // The window owns both widgets as their Qt parent, so these pointers are never deleted here.
    QLineEdit* field = nullptr;
    WorkspaceReadOnlySelectableName* name = nullptr;
};

TEST_F(TextEditingKeyMonitor, InstallsOncePerProcess) {
    // SetUp has already made the first call, so this one is refused whatever order the tests run
    // in.
    EXPECT_FALSE(WorkspaceTextEditingKeyMonitor::installIfNeeded());
}

TEST_F(TextEditingKeyMonitor, ActsOnTheFocusedFieldFromThePhysicalKey) {
    QGuiApplication::clipboard()->setText(workspaceTextEditingKeyMonitorQs("贴"));
    send(*field, press(0x0424, Qt::ControlModifier, kPhysicalA, workspaceTextEditingKeyMonitorQs("ф")));
    EXPECT_EQ(field->selectedText(), workspaceTextEditingKeyMonitorQs("原名"));
    send(*field, press(0x0421, Qt::ControlModifier, kPhysicalC, workspaceTextEditingKeyMonitorQs("с")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), workspaceTextEditingKeyMonitorQs("原名"));
    // With everything selected, the paste replaces the old name instead of inserting beside it.
    field->selectAll();
    QGuiApplication::clipboard()->setText(workspaceTextEditingKeyMonitorQs("贴"));
    send(*field, press(0x041C, Qt::ControlModifier, kPhysicalV, workspaceTextEditingKeyMonitorQs("м")));
    EXPECT_EQ(field->text(), workspaceTextEditingKeyMonitorQs("贴"));

    // A read-only field copies but neither pastes nor cuts.
    field->setReadOnly(true);
    field->selectAll();
    // Code 53 is the physical X key, so this is a cut; with the whole text selected, it would
    // leave the field empty if it went through.
    send(*field, press(0x0427, Qt::ControlModifier, 53, workspaceTextEditingKeyMonitorQs("ч")));
    EXPECT_EQ(field->text(), workspaceTextEditingKeyMonitorQs("贴"));
    send(*field, press(0x041C, Qt::ControlModifier, kPhysicalV, workspaceTextEditingKeyMonitorQs("м")));
    EXPECT_EQ(field->text(), workspaceTextEditingKeyMonitorQs("贴"));
}

TEST_F(TextEditingKeyMonitor, TheFocusedTextClaimsItsShortcutsBeforeApplicationShortcuts) {
    struct Case {
        const char* name;
        QWidget* focus;
        QKeyEvent event;
        bool claimed;
    };
    // Not const, because delivery changes each event's accepted flag.
    Case cases[] = {
        {"copy on the physical C", field,
         QKeyEvent(QEvent::ShortcutOverride, 0x0421, Qt::ControlModifier, kPhysicalC, 0, 0, workspaceTextEditingKeyMonitorQs("с")), true},
        {"not a command letter", field, QKeyEvent(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, 39, 0, 0),
         false},
        {"paste in a read-only name", name,
         QKeyEvent(QEvent::ShortcutOverride, Qt::Key_V, Qt::ControlModifier, kPhysicalV, 0, 0), false},
        {"not a text widget", window.get(),
         QKeyEvent(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, kPhysicalC, 0, 0), false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocusPolicy(Qt::StrongFocus);
        c.focus->setFocus();
        QCoreApplication::processEvents();
        // Qt events start out accepted, so the flag is cleared first; otherwise an unclaimed
        // shortcut would look claimed.
        c.event.ignore();
        QApplication::sendEvent(c.focus, &c.event);
        EXPECT_EQ(c.event.isAccepted(), c.claimed);
    }
}

TEST_F(TextEditingKeyMonitor, AReadOnlyNameSelectsAllAndCopiesItsSource) {
    send(*name, press(Qt::Key_A, Qt::ControlModifier, kPhysicalA));
    EXPECT_TRUE(name->isWholeNameSelected());
    send(*name, press(0x0421, Qt::ControlModifier, kPhysicalC, workspaceTextEditingKeyMonitorQs("с")));
    // Comparing the whole list also proves that one key press made exactly one copy.
    EXPECT_EQ(clipboard.copies, QStringList{workspaceTextEditingKeyMonitorQs("只读名.txt")});
    QKeyEvent paste = press(Qt::Key_V, Qt::ControlModifier, kPhysicalV);
    // Called directly to see the return value: false reports that the target cannot carry out the
    // command, here a paste into read-only text.
    EXPECT_FALSE(WorkspaceTextEditingKeyMonitor::perform(paste, *name));
    EXPECT_FALSE(WorkspaceTextEditingKeyMonitor::perform(paste, *window)) << "not a text widget";
}

} // namespace
} // namespace LQBatchRename::Testing
