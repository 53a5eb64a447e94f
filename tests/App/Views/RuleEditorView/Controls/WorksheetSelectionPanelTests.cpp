/*
 * Drives the overlay that asks which worksheet to import, sending simulated mouse and key input to
 * a real, active window. Each test opens it through present(), which lays the panel over the
 * fixture's window and hands it an in-memory store and two callbacks that append to one answer
 * string. The tests then read the panel's geometry and pixels, the recorded answers, and the index
 * left in the store. The panel is deleted through a posted event, so panelGone() has to deliver
 * that event before the guarded pointer can turn null.
 */
#include "App/Views/RuleEditorView/Controls/WorksheetSelectionPanel.h"

#include "ControlPixels.h"
#include "Infrastructure/FileAccess/FileAccessFakes.h"
#include "support/QtTestApplication.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace LQBatchRename {
namespace {

using BatchRenameCore::JSONValue;
using Infrastructure::Testing::InMemoryKeyValueStore;
using Testing::qtTestApplication;

class WorksheetChooser : public ::testing::Test {
protected:
    void SetUp() override {
        // The QApplication has to exist before the first widget is constructed.
        qtTestApplication();
        window = std::make_unique<QWidget>();
        // The dialog rectangle and the pixel positions expected below are worked out from this
        // size.
        window->resize(1000, 600);
        Testing::makeWhiteHost(window.get());
        // Sits below the overlay to catch leaked focus, keys or clicks. The window owns it as its
        // Qt parent, so the raw pointer is not deleted by the fixture.
        underneath = new QLineEdit(window.get());
        underneath->setGeometry(10, 10, 200, 28);
        window->show();
        window->activateWindow();
        // Keyboard focus and window shortcuts need an active window, so a test goes no further if
        // activation fails.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    WorksheetSelectionPanelView* present(std::vector<std::string> names = {"表一", "表二", "表三"}) {
        // The member is assigned only when this call returns. Both callbacks capture the fixture
        // and read the member later, when an answer arrives.
        panel = WorksheetSelectionPanelView::present(
            window.get(), std::move(names), store,
            [this] {
                answers += "cancel;";
                // Sampled inside the callback, so it tells whether the panel was already hidden
                // when it answered.
                panelVisibleWhenAnswered = panel && panel->isVisible();
            },
            [this](int index) {
                answers += "confirm " + std::to_string(index) + ";";
                panelVisibleWhenAnswered = panel && panel->isVisible();
            });
        // Lets the pending show, layout and focus events run, so the tests start from a settled
        // panel.
        QCoreApplication::processEvents();
        return panel;
    }

    // The overlay deletes itself after answering.
    bool panelGone() {
        // deleteLater() only posts an event; asking for that event type by name delivers it
        // without a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return panel.isNull();
    }

    std::optional<JSONValue> remembered() { return store.value(kLastImportedWorksheetIndexKey); }

    std::unique_ptr<QWidget> window;
    QLineEdit* underneath = nullptr;
    InMemoryKeyValueStore store;
    QPointer<WorksheetSelectionPanelView> panel;
    std::string answers;
    // Starts as true, so a callback that never ran cannot pass for one that found the panel
    // hidden.
    bool panelVisibleWhenAnswered = true;
};

TEST_F(WorksheetChooser, CoversTheHostWithACentredDialogThatFollowsItsSize) {
    auto* chooser = present();
    EXPECT_EQ(chooser->geometry(), window->rect());
    // The width is 26 percent of 1000, which is 260. Centring gives (1000 - 260) / 2 = 370 across
    // and (600 - 302) / 2 = 149 down.
    EXPECT_EQ(chooser->dialog()->geometry(), QRect(370, 149, 260, 302));
    window->resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(chooser->geometry(), window->rect());
    // 26 percent of 500 is 130; the height does not depend on the window.
    EXPECT_EQ(chooser->dialog()->size(), QSize(130, 302));

    // Narrow, the prompt wraps onto more lines yet the dialog keeps its height.
    EXPECT_GT(chooser->promptLabel()->height(), chooser->promptLabel()->fontMetrics().height() * 2);
    window->grab().save(Testing::screenshotPath(QStringLiteral("worksheet-chooser-narrow.png")));
}

TEST_F(WorksheetChooser, DimsTheWindowAndPaintsTheRowsAndButtons) {
    store.setValue(kLastImportedWorksheetIndexKey, JSONValue(1));
    auto* chooser = present();
    const QImage image = window->grab().toImage();
    image.save(Testing::screenshotPath(QStringLiteral("worksheet-chooser.png")));
    // White under black at half opacity.
    EXPECT_TRUE(Testing::colorNear(image.pixelColor(900, 20), Testing::overWhite(Qt::black, 0.5)));
    EXPECT_EQ(image.pixelColor(chooser->dialog()->geometry().topLeft() + QPoint(40, 10)), QColor(Qt::white));
    // The probe lies 4 pixels in from the button's top left corner, where the fill shows clear of
    // the caption.
    const QPoint confirmCentre = chooser->confirmButton()->mapTo(window.get(), QPoint(4, 4));
    EXPECT_EQ(image.pixelColor(confirmCentre), QColor(0x63, 0x7D, 0xFF));

    // Both images are 14 by 14, so (7, 7) is the middle: white in either state. What tells them
    // apart is the blue at (3, 7) in the selected one, and the corner outside the circle stays
    // transparent.
    const QImage selected = ModalSessionRow::radioImage(true, QColor(0x79, 0xBB, 0xFF));
    const QImage unselected = ModalSessionRow::radioImage(false, QColor(0x79, 0xBB, 0xFF));
    EXPECT_EQ(selected.size(), QSize(14, 14));
    EXPECT_EQ(selected.pixelColor(3, 7), QColor(0x79, 0xBB, 0xFF));
    EXPECT_EQ(selected.pixelColor(7, 7), QColor(Qt::white));
    EXPECT_EQ(unselected.pixelColor(7, 7), QColor(Qt::white));
    EXPECT_EQ(unselected.pixelColor(0, 0).alpha(), 0);
    EXPECT_TRUE(chooser->row(1)->isSelected());
    EXPECT_FALSE(chooser->row(0)->isSelected());
}

TEST_F(WorksheetChooser, ARowPickedBeforeCancelIsStillRemembered) {
    auto* chooser = present();
    EXPECT_EQ(chooser->selectedIndex(), 0);
    QTest::mouseClick(chooser->row(2), Qt::LeftButton);
    // The second click on the same row must leave it selected: the rows act as radio buttons and
    // do not toggle off.
    QTest::mouseClick(chooser->row(2), Qt::LeftButton);
    EXPECT_EQ(chooser->selectedIndex(), 2);
    EXPECT_TRUE(chooser->row(2)->isSelected());
    EXPECT_TRUE(chooser->row(2)->isChecked());
    EXPECT_FALSE(chooser->row(0)->isSelected());
    EXPECT_FALSE(chooser->row(0)->isChecked());
    EXPECT_EQ(remembered(), JSONValue(2));
    QTest::mouseClick(chooser->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(answers, "cancel;");
    EXPECT_TRUE(panelGone());
    EXPECT_EQ(remembered(), JSONValue(2));

    // The next question preselects it.
    EXPECT_EQ(present()->selectedIndex(), 2);
}

TEST_F(WorksheetChooser, KeysAnswerOnceAndArrowsDoNotMoveTheChoice) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, "confirm 1;"},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "confirm 1;"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "cancel;"},
    };
    for (const auto& c : cases) {
        store.setValue(kLastImportedWorksheetIndexKey, JSONValue(1));
        answers.clear();
        // Set again for each case, since the previous answer left it false.
        panelVisibleWhenAnswered = true;
        auto* chooser = present();
        QTest::keyClick(chooser, Qt::Key_Down);
        QTest::keyClick(chooser, Qt::Key_Up);
        EXPECT_EQ(chooser->selectedIndex(), 1) << c.name;
        QTest::keyClick(chooser, c.key, c.modifiers);
        // The panel still exists here because its deletion is deferred, so the repeated key
        // reaches a live object and must add no second answer.
        QTest::keyClick(chooser, c.key, c.modifiers);
        EXPECT_EQ(answers, c.expected) << c.name;
        EXPECT_FALSE(panelVisibleWhenAnswered) << c.name;
        EXPECT_TRUE(panelGone()) << c.name;
    }
}

TEST_F(WorksheetChooser, ConfirmWithoutTouchingTheListRemembersThePreselectedIndex) {
    auto* chooser = present({"甲", "乙"});
    // Opening the panel writes nothing; the index is stored by a pick or by confirming.
    EXPECT_FALSE(remembered());
    QTest::mouseClick(chooser->confirmButton(), Qt::LeftButton);
    EXPECT_EQ(answers, "confirm 0;");
    EXPECT_EQ(remembered(), JSONValue(0));
}

TEST_F(WorksheetChooser, KeepsTheKeyboardInsideWhileItShows) {
    auto* chooser = present();
    // Tries to take the focus away from the overlay in code, which the panel has to undo.
    underneath->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(underneath->hasFocus());
    EXPECT_TRUE(chooser->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == chooser);
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_TRUE(underneath->text().isEmpty());

    // Tab only moves between the two buttons.
    for (int i = 0; i < 4; ++i) {
        // Four presses go round the two buttons twice, so wrapping at the end is covered as well.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == chooser->cancelButton() || focused == chooser->confirmButton());
    }
    // The window's shortcuts wait for the answer.
    int shortcutRuns = 0;
    // With the default context this shortcut fires whenever its window is active, so the overlay
    // has to hold it back itself.
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), window.get());
    QObject::connect(shortcut, &QShortcut::activated, [&shortcutRuns] { ++shortcutRuns; });
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(shortcutRuns, 0);
    // A click on the dimmed area reaches nothing underneath.
    QTest::mouseClick(chooser, Qt::LeftButton, Qt::NoModifier, QPoint(100, 20));
    // The click at (100, 20) fell within the line edit, which spans 10 to 210 across and 10 to 38
    // down, so a leaked click would have focused it.
    EXPECT_FALSE(underneath->hasFocus());
    EXPECT_TRUE(answers.empty());

    QTest::keyClick(chooser, Qt::Key_Escape);
    ASSERT_TRUE(panelGone());
    underneath->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(underneath, Qt::Key_O, Qt::ControlModifier);
    // The same shortcut runs once the panel is gone, which shows that it was held back and not
    // broken.
    EXPECT_EQ(shortcutRuns, 1);
}

TEST_F(WorksheetChooser, ThreeOrMoreWorksheetsScrollInsideTheNinetyPixelBox) {
    auto* two = present({"甲", "乙"});
    EXPECT_EQ(two->list()->height(), 90);
    // Two rows of 30 and the 20 of padding make 80, which fits in 90 and leaves nothing to scroll.
    EXPECT_EQ(two->list()->verticalScrollBar()->maximum(), 0);
    QTest::keyClick(two, Qt::Key_Escape);
    auto* three = present({"甲", "乙", "丙"});
    EXPECT_EQ(three->list()->height(), 90);
    // Three rows of 30 and 10 above and below: 110 of content in the box of 90.
    EXPECT_EQ(three->list()->verticalScrollBar()->maximum(), 20);
    EXPECT_FALSE(three->list()->verticalScrollBar()->isVisible());
}

// The longest names a workbook hands over (the reader cuts a name at 255 characters and marks the
// cut): each row shows the start of its name cut to the row's width, within the dialog.
TEST_F(WorksheetChooser, ALongNameIsCutToItsRow) {
    std::string longest;
    for (int i = 0; i < 255; ++i) longest += "表";
    longest += "…";
    auto* chooser = present({longest, "乙" + longest});
    for (int index : {0, 1}) {
        ModalSessionRow* row = chooser->row(index);
        ASSERT_NE(row, nullptr);
        const QString shown = row->shownTitle();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_LT(shown.size(), 100);
        EXPECT_LE(row->fontMetrics().horizontalAdvance(shown), row->width());
        // Maps the row's right edge into the dialog's coordinates, since a row could fit its text
        // and still stick out of the dialog.
        EXPECT_LE(row->mapTo(chooser->dialog(), QPoint(row->width(), 0)).x(), chooser->dialog()->width());
        EXPECT_TRUE(shown.startsWith(QStringLiteral("  ") + QString::fromUtf8(index == 0 ? "表表" : "乙表")));
        // The whole name stays the row's text for assistive tools.
        EXPECT_EQ(row->accessibleName(), QString::fromStdString(index == 0 ? longest : "乙" + longest));
    }
    EXPECT_FALSE(chooser->grab().isNull());
}

// A workbook of 1,000 sheets with long names in several scripts: the list makes the rows in view
// only (three show), and the rows further down as the list scrolls to them.
TEST_F(WorksheetChooser, MakesOnlyTheRowsInView) {
    std::vector<std::string> names;
    for (int i = 0; i < 1'000; ++i) {
        // size() counts bytes, not characters. Each round adds 15 bytes, so "0 " grows from 2 to
        // 602 bytes after 40 rounds.
        std::string name = std::to_string(i) + " ";
        while (name.size() < 600) name += "表a\xD8\xB9\xD7\x90\xE0\xA4\x95\xF0\x9F\x98\x80";
        names.push_back(name);
    }
    auto* chooser = present(names);
    // Rendering the panel brings its layout up to date before the built rows are counted.
    chooser->grab();
    EXPECT_GE(chooser->builtRowCount(), 3U);
    EXPECT_LE(chooser->builtRowCount(), 5U);
    QScrollBar* bar = chooser->list()->verticalScrollBar();
    // The content is 10 + 1000 × 30 + 10 = 30020 high; less the box of 90 that leaves 29930, the
    // same as 20 + 30 × 997. The range covers all the rows although few of them exist.
    EXPECT_EQ(bar->maximum(), 20 + 30 * 997);
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    chooser->grab();
    // Leaves room for the rows built at the top and those built at the bottom, but not for the
    // ones jumped over.
    EXPECT_LE(chooser->builtRowCount(), 10U);
    ModalSessionRow* last = chooser->row(999);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->isVisibleTo(chooser));
    EXPECT_TRUE(last->shownTitle().startsWith(QStringLiteral("  999 "))) << last->shownTitle().toStdString();
    EXPECT_TRUE(last->shownTitle().endsWith(QChar(0x2026)));
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_EQ(chooser->selectedIndex(), 999);
    EXPECT_TRUE(last->isSelected());
    EXPECT_FALSE(chooser->row(0)->isSelected());
}

} // namespace
} // namespace LQBatchRename
