/*
 * Drives the confirmation sheet with key, pointer, hover and paint events and checks which action
 * ran, when it ran and how the sheet looks. The fixture owns a shown window, and present() puts a
 * sheet on it whose two actions append to one string. An answer first hides the sheet, a later
 * turn of the event loop runs the action, and then the sheet is destroyed. Tests therefore spin
 * the loop before they read the string, and a guarded pointer tells them when the sheet is gone.
 * The compositor test replaces the installed desktop query for its own duration and clears it on
 * the way out.
 */
#include "App/Views/Workspace/WorkspaceConfirmationDialog.h"

#include "DesignSystem/Views/DesktopSurface.h"
#include "support/QtTestApplication.h"

#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using Testing::qtTestApplication;

class ConfirmationDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // A QApplication must exist before the first QWidget is constructed, so this call has to
        // stay ahead of the window.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(640, 480);
        window->show();
    }

    // A clear-list sheet on the window whose actions record what ran and whether the sheet was still
    // showing at that moment.
    WorkspaceConfirmationDialog* present(const std::string& message = {}) {
        auto texts = workspaceClearListConfirmationTexts();
        // An empty message keeps the stock clear-list text; the layout test passes a long one to
        // force wrapping.
        if (!message.empty()) texts.message = message;
        // The window is handed over as owner and deletes the sheet with itself. The QPointer
        // member only watches: it turns null when the sheet is destroyed, however that happens.
        dialog = new WorkspaceConfirmationDialog(
            texts,
            [this] {
                ran += "cancel;";
                // A sheet already destroyed counts as not visible, so the null check comes before
                // the call.
                visibleWhenRun = dialog && dialog->isVisible();
            },
            [this] {
                ran += "confirm;";
                visibleWhenRun = dialog && dialog->isVisible();
            },
            window.get());
        dialog->present();
        return dialog;
    }

    std::unique_ptr<QWidget> window;
    QPointer<WorkspaceConfirmationDialog> dialog;
    std::string ran;
    // Starts as true so that a check for false fails when no action ran to write it.
    bool visibleWhenRun = true;
};

// Each case builds a new sheet on the same window, sends its key, then sends Return as a second
// answer. For Escape the record must stay "cancel;" and not grow to "cancel;confirm;".
TEST_F(ConfirmationDialog, KeysAnswerOnceAndTheSheetClosesBeforeTheAction) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool toFocusedButton;
        const char* expected;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false, "confirm;"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, false, "confirm;"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, false, "cancel;"},
        {"Return on the focused cancel button", Qt::Key_Return, Qt::NoModifier, true, "confirm;"},
        {"Escape on the focused confirm button", Qt::Key_Escape, Qt::NoModifier, true, "cancel;"},
    };
    for (const auto& c : cases) {
        // The record and the flag are shared by the whole loop, so a case must not inherit the
        // last one's result.
        ran.clear();
        visibleWhenRun = true;
        auto* sheet = present();
        ASSERT_TRUE(sheet->isVisible()) << c.name;
        EXPECT_TRUE(sheet->isModal()) << c.name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << c.name;
        QWidget* target = sheet;
        // Picks the button whose own action is the opposite of the expected one. Return goes to
        // the cancel button and must still confirm; Escape goes to the confirm button and must
        // still cancel. A button that handled the key itself would give the wrong entry.
        if (c.toFocusedButton) {
            target = std::string(c.expected) == "confirm;" ? static_cast<QWidget*>(sheet->cancelButton())
                                                           : static_cast<QWidget*>(sheet->confirmButton());
        }
        QTest::keyClick(target, c.key, c.modifiers);
        // A second key reaches a sheet that has already answered: nothing more runs.
        if (dialog) QTest::keyClick(sheet, Qt::Key_Return);
        // The sheet lives until its action has run, so once the pointer is null the record is
        // final and can be compared.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); })) << c.name << ": an answered sheet is released";
        EXPECT_EQ(ran, c.expected) << c.name;
        EXPECT_FALSE(visibleWhenRun) << c.name;
    }
}

TEST_F(ConfirmationDialog, PointerPressesRunTheirOwnAction) {
    present();
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // The click only hides the sheet; the action needs another turn of the loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, "cancel;");
    // Without this the second wait would end at once on the leftover "cancel;".
    ran.clear();
    present();
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !ran.empty(); }));
    EXPECT_EQ(ran, "confirm;");
}

// The close is answered on its own: the sheet is hidden when the click returns and the action runs
// on a later turn, once, whatever else reaches the sheet in between.
TEST_F(ConfirmationDialog, TheActionRunsOnceAfterTheSheetIsHidden) {
    auto* sheet = present();
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    // No events are processed between the click and these checks, so they see the state exactly as
    // the click left it.
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(sheet->backingStore(), nullptr) << "the window's backing store goes with the close";
    EXPECT_EQ(ran, "") << "the action waits for a later turn";
    ASSERT_FALSE(dialog.isNull()) << "the sheet holds its action until it runs";
    QTest::mouseClick(sheet->confirmButton(), Qt::LeftButton);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // accept and reject are public virtual slots of QDialog, so calls through the base type still
    // reach any override in the sheet.
    static_cast<QDialog*>(sheet)->reject();
    static_cast<QDialog*>(sheet)->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
    EXPECT_EQ(ran, "confirm;");
    EXPECT_FALSE(visibleWhenRun);
}

TEST_F(ConfirmationDialog, AnActionStillWaitingWhenTheOwnerGoesNeverRuns) {
    auto* sheet = present();
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Proves that the action is still pending; otherwise the rest of the test would not exercise a
    // waiting action.
    ASSERT_EQ(ran, "");
    // Destroys the window and its child sheet immediately, before the loop gets a turn to run the
    // action.
    window.reset();
    EXPECT_TRUE(dialog.isNull()) << "the sheet goes with its owner";
    // A zero timer set now fires after any the answer set before it.
    bool later = false;
    QTimer::singleShot(0, [&later] { later = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return later; }));
    EXPECT_EQ(ran, "");
}

TEST_F(ConfirmationDialog, IdentifiersAndButtonTitlesComeFromTheTexts) {
    // The time attribute feature changes the title, while the object names keep their
    // "undo-file-name" prefix. Both actions are empty, which is fine because the sheet is neither
    // presented nor answered.
    auto* sheet = makeWorkspaceUndoConfirmation(WorkspaceFeature::fileAttributes, {}, {}, window.get());
    EXPECT_EQ(sheet->objectName(), "undo-file-name-confirmation");
    EXPECT_EQ(sheet->titleLabel()->text(), QString::fromUtf8("撤回时间属性"));
    EXPECT_EQ(sheet->cancelButton()->objectName(), "undo-file-name-cancel");
    EXPECT_EQ(sheet->confirmButton()->objectName(), "undo-file-name-confirm");
    EXPECT_EQ(sheet->cancelButton()->text(), QString::fromUtf8("取消"));
    EXPECT_EQ(sheet->confirmButton()->text(), QString::fromUtf8("确定"));
    // Deleting a child takes it out of its parent's list, so the window does not delete it a
    // second time.
    delete sheet;
}

TEST_F(ConfirmationDialog, KeepsItsSizeAndWrapsLongMessagesAtTheTextWidth) {
    std::string words;
    for (int i = 0; i < 30; ++i) words += "word ";
    present(words);
    // Lets pending layout work finish before geometry is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog->size(), QSize(320, 176));
    // The 320 wide sheet less 20 of padding on each side leaves 280 for the text.
    EXPECT_EQ(dialog->messageLabel()->width(), 280);
    EXPECT_TRUE(dialog->messageLabel()->wordWrap());
    // A height above one font line at that width shows that the text really breaks into several
    // lines.
    EXPECT_GT(dialog->messageLabel()->heightForWidth(280), QFontMetrics(dialog->messageLabel()->font()).height());
    // The message stays above the buttons however long it is.
    EXPECT_LE(dialog->messageLabel()->geometry().bottom(), dialog->cancelButton()->y());
    // Both buttons sit at the right edge, cancel before confirm, inside the 20 side padding.
    EXPECT_EQ(dialog->confirmButton()->geometry().right(), 320 - 20 - 1);
    // QRect::right() is the last pixel inside, x + width - 1. The confirm button therefore ends at
    // 299, and the extra 1 taken off here leaves the 12 free pixels between the buttons.
    EXPECT_EQ(dialog->confirmButton()->x() - dialog->cancelButton()->geometry().right() - 1, 12);
    dialog->grab().save(Testing::screenshotPath(QStringLiteral("workspace-confirmation-dialog.png")));
}

TEST_F(ConfirmationDialog, HoverChangesTheFillAndTheCancelOutlineStays) {
    present();
    auto* confirm = dialog->confirmButton();
    auto* cancel = dialog->cancelButton();
    // A point inside the shape above the title.
    const QPoint probe(WorkspaceConfirmationActionButton::kWidth / 2, 4);
    // Each grab paints the button again, so the colour follows its current state. QColor::name()
    // yields lower-case #rrggbb without alpha, so the expected strings must be written that way.
    const auto pixel = [&](QWidget* button) { return button->grab().toImage().pixelColor(probe).name(); };
    EXPECT_EQ(pixel(confirm), "#4a64f0");
    EXPECT_EQ(pixel(cancel), "#ffffff");

    for (auto* button : {confirm, cancel}) {
        // The event is sent straight to the button, which keeps the result independent of where
        // the real cursor is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(button, &enter);
    }
    EXPECT_TRUE(confirm->isHovered());
    EXPECT_EQ(pixel(confirm), "#3f58e0");
    EXPECT_EQ(pixel(cancel), "#e3e3e3");
    // The outline: the top edge of the cancel shape is grey.
    EXPECT_EQ(cancel->grab().toImage().pixelColor(WorkspaceConfirmationActionButton::kWidth / 2, 0).name(), "#747579");

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(confirm, &leave);
    EXPECT_FALSE(confirm->isHovered());
    EXPECT_EQ(pixel(confirm), "#4a64f0");
}

// A desktop whose compositing answer the test sets.
class Desktop final : public DesktopSurfaceQuery {
public:
    explicit Desktop(bool compositing) : m_compositing(compositing) {}
    std::optional<QRect> availableArea(const QWidget&) const override { return std::nullopt; }
    bool isCompositing(const QWidget&) const override { return m_compositing; }

private:
    bool m_compositing;
};

// The sheet's rounded corners need a compositor to blend with the window beneath; without one the
// see-through corner pixels show black, so the sheet is drawn opaque with square corners.
TEST_F(ConfirmationDialog, TheSheetIsSquareAndOpaqueWithoutACompositorAndRoundedWithOne) {
    // The installed query outlives the test body, so a destructor clears it on every way out of
    // the scope.
    struct Restore {
        ~Restore() { installDesktopSurfaceQuery(nullptr); }
    } restore;
    for (const bool compositing : {false, true}) {
        SCOPED_TRACE(compositing ? "compositor" : "no compositor");
        // Installed before the sheet is constructed, so the sheet meets this answer from the
        // start.
        installDesktopSurfaceQuery(std::make_shared<Desktop>(compositing));
        WorkspaceConfirmationDialog* sheet = present();
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QImage drawn = sheet->grab().toImage();
        const QColor corner = drawn.pixelColor(0, 0);
        if (compositing) {
            EXPECT_EQ(corner.alpha(), 0) << "the rounded corner lets the window beneath show";
        } else {
            // The comparison includes alpha, so a see-through white would not pass.
            EXPECT_EQ(corner, QColor(Qt::white)) << "the corner is part of the opaque sheet";
        }
        // The middle of the top edge lies clear of the corners and must be white in both modes.
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 2), QColor(Qt::white));
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The old sheet has to be gone before the next pass installs another query and reuses the
        // pointer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
    }
}

} // namespace
} // namespace LQBatchRename
