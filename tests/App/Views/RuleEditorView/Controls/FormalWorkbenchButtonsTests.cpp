/*
 * Exercises the painted workbench buttons as live widgets inside a white host window. A test
 * places a control, sends it hover or click events, then judges it by single pixels of a window
 * grab, by a click counter that the control's action raises, or by its own state. A control has to
 * be placed before its pixels are read, because the grab is taken from the window that holds it.
 * Hover state stays until a leave event, so later steps in a test build on earlier ones.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchButtons.h"

#include "DesignSystem/Views/DesignQt.h"

#include "DesignSystem/Views/WorkbenchCursorHover.h"
#include "support/QtTestApplication.h"
#include "ControlPixels.h"

#include <QAccessible>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace LQBatchRename {
namespace {

using Testing::colorNear;
using Testing::overWhite;
using Testing::pixelOf;

const QColor kAccent(0x1E, 0x6F, 0xFF);
const QColor kInk(0x20, 0x21, 0x24);
// White doubles as the host's background, so expecting it at a point usually means that the
// control painted nothing there.
const QColor kWhite(Qt::white);

// The enter event goes straight to the widget, so the result does not depend on where the pointer
// really is. No leave event follows by itself: the widget stays hovered until unhover is called.
void hover(QWidget* widget) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)));
    QCoreApplication::sendEvent(widget, &enter);
}
void unhover(QWidget* widget) {
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

// GoogleTest builds a new fixture object for each test, so the host and the click count start
// fresh every time.
class WorkbenchButtons : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before the first QWidget is constructed.
        Testing::qtTestApplication();
        host = std::make_unique<QWidget>();
        Testing::makeWhiteHost(host.get());
        host->resize(400, 200);
    }
    // Places `control` at (20, 20) in the shown host, at its size hint unless `size` is given.
    template <typename Control>
    Control* place(Control* control, QSize size = {}) {
        control->setParent(host.get());
        // A default-constructed QSize is -1 by -1 and therefore invalid, which is what selects the
        // size hint.
        control->setGeometry(QRect(QPoint(20, 20), size.isValid() ? size : control->sizeHint()));
        host->show();
        // setParent leaves a widget hidden, and a child added to a window that is already visible
        // does not appear with it, so the control needs its own show.
        control->show();
        return control;
    }

    // Owns the placed controls through Qt's parent-child tree, so tests create them with new and
    // normally never delete them.
    std::unique_ptr<QWidget> host;
    int clicks = 0;
};

TEST_F(WorkbenchButtons, SelectedTabIsUnderlinedAndNeverShowsTheHoverFill) {
    auto* tab = place(new FormalWorkbenchTabButton(QStringLiteral("重命名"), true, kAccent, kInk, [this] { ++clicks; }),
                      QSize(120, 36));
    hover(tab);
    ASSERT_TRUE(tab->isHovered());
    // In a 36 px high tab, y = 33 is the last row above a 2 px gap made of rows 34 and 35. The
    // next check samples row 35, inside that gap.
    EXPECT_TRUE(colorNear(pixelOf(tab, {60, 36 - 3}), kAccent)) << "underline 2 above the bottom";
    EXPECT_TRUE(colorNear(pixelOf(tab, {60, 36 - 1}), kWhite)) << "nothing below the underline";
    // Centred on x = 60, a 14 px underline runs from about 53 to 67, so x = 40 is well outside it.
    EXPECT_TRUE(colorNear(pixelOf(tab, {40, 36 - 3}), kWhite)) << "the underline is 14 wide";
    EXPECT_TRUE(colorNear(pixelOf(tab, {3, 10}), kWhite)) << "no hover fill while selected";

    // No new enter event is sent: the tab is still hovered from before, so deselecting it must
    // bring out the fill at once.
    tab->setSelected(false);
    EXPECT_TRUE(colorNear(pixelOf(tab, {3, 10}), QColor(0xEC, 0xED, 0xEF)));
    EXPECT_TRUE(colorNear(pixelOf(tab, {60, 36 - 3}), QColor(0xEC, 0xED, 0xEF))) << "no underline";
    unhover(tab);
    EXPECT_TRUE(colorNear(pixelOf(tab, {3, 10}), kWhite));
}

TEST_F(WorkbenchButtons, TabClickRunsTheActionAndReportsSelectionToAccessibility) {
    auto* tab = place(new FormalWorkbenchTabButton(QStringLiteral("A&B"), false, kAccent, kInk, [this] { ++clicks; }),
                      QSize(120, 36));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tab);
    ASSERT_NE(accessible, nullptr);
    EXPECT_FALSE(accessible->state().checked);
    // Qt button texts use & to mark a shortcut letter, so a title handled that way would be
    // announced as AB.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("A&B")) << "titles are plain text";

    QTest::mouseClick(tab, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(tab->isSelected()) << "the caller decides the selection";

    tab->setSelected(true);
    // The interface fetched before the change is read again, so it has to report the tab's current
    // state and not a copy taken earlier.
    EXPECT_TRUE(accessible->state().checked);
}

TEST_F(WorkbenchButtons, PointingHandOnlyWhileEnabledIncludingTheEnclosingSubtree) {
    auto* tab = place(new FormalWorkbenchTabButton(QStringLiteral("创建"), false, kAccent, kInk, {}), QSize(80, 36));
    auto* cursor = tab->findChild<WorkbenchCursorHover*>();
    ASSERT_NE(cursor, nullptr);
    hover(tab);
    EXPECT_TRUE(tab->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(tab->cursor().shape(), Qt::PointingHandCursor);

    // Only the host is disabled. The tab becomes disabled through its parent, so the cursor rule
    // must look at the effective state and not just at the tab's own flag.
    host->setEnabled(false);
    hover(tab);
    EXPECT_FALSE(cursor->showsCursor());
    EXPECT_FALSE(tab->testAttribute(Qt::WA_SetCursor)) << "a disabled subtree keeps the arrow";
}

TEST_F(WorkbenchButtons, RadioOptionIndicatorByState) {
    auto* option = place(new FormalWorkbenchRadioOption(QStringLiteral("开头"), false, kAccent, kInk, [this] { ++clicks; }));
    EXPECT_EQ(option->height(), 32);
    // The indicator starts at x = 4 and its centre is 7 px further in, at x = 11; y = 16 is the
    // middle of the 32 px row.
    const QPoint centre(4 + 7, 16);
    const QPoint ring(4, 16);         // the ring's left edge
    const QPoint fill(option->width() - 2, 16); // right padding: only the row fill

    EXPECT_TRUE(colorNear(pixelOf(option, centre), kWhite));
    // The thin ring is antialiased against white, so its edge pixel is only roughly the nominal
    // grey and needs a wide tolerance.
    EXPECT_TRUE(colorNear(pixelOf(option, ring), QColor(0x87, 0x8A, 0x93), 40));
    EXPECT_TRUE(colorNear(pixelOf(option, fill), kWhite));

    hover(option);
    // A negative check avoids naming the exact blended accent. The red channels are far apart,
    // 0x87 = 135 for the grey against 0x1E = 30 for the accent, so a tolerance of 20 tells them
    // apart.
    EXPECT_FALSE(colorNear(pixelOf(option, ring), QColor(0x87, 0x8A, 0x93), 20)) << "hover turns the ring accent";
    EXPECT_TRUE(colorNear(pixelOf(option, fill), QColor(0xEC, 0xED, 0xEF)));

    // The option is still hovered here, so this shows that being disabled overrides the hover
    // look.
    option->setEnabled(false);
    EXPECT_TRUE(colorNear(pixelOf(option, ring), QColor(0x87, 0x8A, 0x93), 40)) << "disabled: ring at rest";
    EXPECT_TRUE(colorNear(pixelOf(option, fill), kWhite)) << "disabled: no hover fill";

    option->setEnabled(true);
    option->setSelected(true);
    // White at the centre proves little alone, since an unselected option is white there too. The
    // next check completes it: 5 px out is beyond the dot's 3 px radius but within the circle's 7
    // px.
    EXPECT_TRUE(colorNear(pixelOf(option, centre), kWhite)) << "the 6 px dot";
    EXPECT_TRUE(colorNear(pixelOf(option, centre + QPoint(5, 0)), kAccent)) << "accent circle around the dot";

    QTest::mouseClick(option, Qt::LeftButton, {}, fill);
    EXPECT_EQ(clicks, 1) << "the whole row is the hit area";
}

TEST_F(WorkbenchButtons, IconButtonIsTintedAtRestAndStepperFillsOnlyWhileEnabled) {
    auto* icon = place(new FormalWorkbenchIconButton("folder", [this] { ++clicks; }));
    EXPECT_EQ(icon->size(), QSize(34, 34));
    // Worked for red: 0x62 is 98, and 255 - 0.1 * (255 - 98) + 0.5 = 239.8, cut to 239. The tint
    // is faint, so the checks allow a difference of just 2.
    const QColor iconRest = overWhite(QColor(0x62, 0x62, 0x66), 0.1);
    EXPECT_TRUE(colorNear(pixelOf(icon, {3, 17}), iconRest, 2)) << "never transparent at rest";
    hover(icon);
    EXPECT_TRUE(colorNear(pixelOf(icon, {3, 17}), QColor(0xDA, 0xDB, 0xE0), 2));
    icon->setEnabled(false);
    EXPECT_TRUE(colorNear(pixelOf(icon, {3, 17}), iconRest, 2));

    auto* stepper = new FormalWorkbenchStepperButton("chevron.up", [this] { ++clicks; });
    place(stepper);
    // place puts every control at (20, 20), where the stepper would cover the 34 px icon button,
    // so it is moved aside.
    stepper->move(100, 20);
    EXPECT_EQ(stepper->size(), QSize(16, 15));
    EXPECT_TRUE(colorNear(pixelOf(stepper, {1, 7}), kWhite));
    hover(stepper);
    EXPECT_TRUE(colorNear(pixelOf(stepper, {1, 7}), QColor(0xE5, 0xE6, 0xEA), 2));
    // (15, 14) is the last pixel of the 16 by 15 button, so the hit area must reach its corner.
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(15, 14));
    // Both buttons raise the same counter, but the icon button is never clicked, so the single
    // click comes from the stepper.
    EXPECT_EQ(clicks, 1);
    stepper->setEnabled(false);
    EXPECT_TRUE(colorNear(pixelOf(stepper, {1, 7}), kWhite));
    QTest::mouseClick(stepper, Qt::LeftButton, {}, QPoint(8, 7));
    EXPECT_EQ(clicks, 1) << "a disabled stepper does nothing";
}

TEST_F(WorkbenchButtons, PathButtonCutsOneLineAsToldAndGreysAPlaceholder) {
    const QString path = QStringLiteral("/home/someone/Documents/Projects/a-rather-long-folder-name/final-output");
    // The flags say which end of the path must survive the cut: /home at the start, output at the
    // end.
    struct Case {
        const char* name;
        Qt::TextElideMode mode;
        bool keepsStart, keepsEnd;
    };
    const Case cases[] = {
        {"tail", Qt::ElideRight, true, false},
        {"middle", Qt::ElideMiddle, true, true},
        {"head", Qt::ElideLeft, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = place(new FormalWorkbenchPathButton(path, false, c.mode, kInk, {}), QSize(160, 34));
        const QString shown = button->shownTitle();
        // U+2026 is the ellipsis character; finding it proves that the path was too long and
        // really was cut.
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(shown.startsWith(QStringLiteral("/home")), c.keepsStart) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral("output")), c.keepsEnd) << shown.toStdString();
        // The text has 160 - 2 * 8 = 144 px of room.
        EXPECT_LE(QFontMetricsF(designFont(13)).horizontalAdvance(shown), 160 - 16) << "padded 8 on both sides";
        // Removed before the next round, which places its button at the same spot in the same
        // host.
        delete button;
    }

    // Pure red ink makes use of the title ink measurable, because greys have almost equal red and
    // green channels.
    const QColor red(0xFF, 0, 0);
    auto* button = place(new FormalWorkbenchPathButton(QStringLiteral("请选择文件夹"), true, Qt::ElideRight, red, {}),
                         QSize(200, 34));
    EXPECT_GE(button->minimumSizeHint().height(), 34);
    EXPECT_TRUE(colorNear(pixelOf(button, {2, 17}), QColor(0xF6, 0xF6, 0xF7), 2));
    // Gives the largest excess of red over green among the button's pixels, or 0 if there is none.
    // Solid red text would give 255 and a neutral grey about 0, so the limits of 10 and 100 leave
    // room for antialiasing. The button is a direct child of the host, so its geometry is already
    // in the host's coordinates.
    const auto darkestRedness = [&] {
        const QImage image = host->grab(button->geometry()).toImage();
        int reddest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                reddest = std::max(reddest, pixel.red() - pixel.green());
            }
        return reddest;
    };
    EXPECT_LT(darkestRedness(), 10) << "a placeholder is grey whatever the title ink";
    button->setTitle(QStringLiteral("/tmp/output"), false);
    EXPECT_GT(darkestRedness(), 100) << "a chosen path uses the title ink";
    hover(button);
    EXPECT_TRUE(colorNear(pixelOf(button, {2, 17}), QColor(0xEC, 0xED, 0xEF), 2));
}

TEST_F(WorkbenchButtons, CheckBoxFlipsOnceFromAnywhereInItsRow) {
    auto* box = place(new FormalWorkbenchCheckBox(QStringLiteral("创建时间"), {kAccent, QColor(0xDC, 0xDF, 0xE6)}));
    int flips = 0;
    bool lastValue = false;
    // clicked is emitted for user clicks and carries the new state, so a click handled twice would
    // show up as an extra flip.
    QObject::connect(box, &QAbstractButton::clicked, [&](bool checked) {
        ++flips;
        lastValue = checked;
    });
    EXPECT_GE(box->height(), 30);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() - 2, box->height() / 2)); // on the label
    EXPECT_EQ(flips, 1);
    EXPECT_TRUE(lastValue);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, 2)); // above the box, still in the row
    EXPECT_EQ(flips, 2);
    EXPECT_FALSE(lastValue);
}

TEST_F(WorkbenchButtons, CheckBoxLooksByState) {
    const QColor border(0xDC, 0xDF, 0xE6);
    auto* box = place(new FormalWorkbenchCheckBox(QStringLiteral("修改时间"), {kAccent, border}));
    const QPoint boxInside(2, box->height() / 2 - 5); // inside the box, clear of the check mark
    const QPoint rowOnly(20, 2); // between the box and the label, above both
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), kWhite));

    {
        // Blocks the box's signals while the state is set from code, so its look must update
        // without any listener reacting. The inner scope ends the blocking before the next step.
        const QSignalBlocker blocker(box);
        box->setChecked(true);
    }
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), kAccent, 6));
    {
        const QSignalBlocker blocker(box);
        box->setChecked(false);
    }

    hover(box);
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), QColor(0xF1, 0xF2, 0xF4), 2));
    EXPECT_TRUE(colorNear(pixelOf(box, rowOnly), QColor(0xEC, 0xED, 0xEF), 2));

    // Disabled: the whole row at 0.45; the box still follows the pointer, the row fill does not.
    box->setEnabled(false);
    // For red, 0xF1 is 241, and 255 - 0.45 * 14 + 0.5 = 249.2, cut to 249. At full opacity it
    // would be 241, which a tolerance of 1 rejects.
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), overWhite(QColor(0xF1, 0xF2, 0xF4), 0.45), 1));
    EXPECT_TRUE(colorNear(pixelOf(box, rowOnly), kWhite, 0));
    EXPECT_FALSE(box->testAttribute(Qt::WA_SetCursor) && box->cursor().shape() == Qt::PointingHandCursor);
}

// Draws the controls in a grid of states and saves the picture for viewing. It asserts that the
// grab and the save succeed, not how the controls look.
TEST_F(WorkbenchButtons, ScreenshotSheetOfControlStates) {
    auto* sheet = new QWidget(host.get());
    auto* grid = new QGridLayout(sheet);
    const auto add = [&](int row, int column, QWidget* control, bool hovered = false, bool enabled = true) {
        grid->addWidget(control, row, column);
        // Enabled is set before the hover is sent, so the disabled samples receive the pointer
        // while already disabled.
        control->setEnabled(enabled);
        if (hovered) hover(control);
    };
    const QColor border(0xDC, 0xDF, 0xE6);
    add(0, 0, new FormalWorkbenchTabButton(QStringLiteral("重命名"), true, kAccent, kInk, {}));
    add(0, 1, new FormalWorkbenchTabButton(QStringLiteral("属性"), false, kAccent, kInk, {}), true);
    add(0, 2, new FormalWorkbenchTabButton(QStringLiteral("提取"), false, kAccent, kInk, {}));
    add(1, 0, new FormalWorkbenchRadioOption(QStringLiteral("开头"), true, kAccent, kInk, {}));
    add(1, 1, new FormalWorkbenchRadioOption(QStringLiteral("末尾"), false, kAccent, kInk, {}), true);
    add(1, 2, new FormalWorkbenchRadioOption(QStringLiteral("自定义"), false, kAccent, kInk, {}), true, false);
    add(2, 0, new FormalWorkbenchStepperButton("chevron.up", {}), true);
    add(2, 1, new FormalWorkbenchStepperButton("chevron.down", {}));
    add(2, 2, new FormalWorkbenchIconButton("folder", {}));
    add(3, 0, new FormalWorkbenchPathButton(QStringLiteral("请选择"), true, Qt::ElideMiddle, kInk, {}));
    add(3, 1, new FormalWorkbenchPathButton(QStringLiteral("/home/someone/Documents/output"), false, Qt::ElideMiddle, kInk, {}), true);
    add(3, 2, new FormalWorkbenchIconButton("folder", {}), true);
    auto* on = new FormalWorkbenchCheckBox(QStringLiteral("创建时间"), {kAccent, border});
    on->setChecked(true);
    add(4, 0, on);
    add(4, 1, new FormalWorkbenchCheckBox(QStringLiteral("修改时间"), {kAccent, border}), true);
    add(4, 2, new FormalWorkbenchCheckBox(QStringLiteral("停用"), {kAccent, border}), true, false);
    // The host has no layout that would size the sheet, so the sheet is sized by hand, at least
    // 420 by 220, and the host is then fitted to it.
    sheet->resize(sheet->sizeHint().expandedTo(QSize(420, 220)));
    host->resize(sheet->size());
    host->show();
    const QImage image = sheet->grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(Testing::screenshotPath(QStringLiteral("workbench-controls.png"))));
}

TEST_F(WorkbenchButtons, DisabledCheckBoxBoxFollowsTheRealPointer) {
    auto* box = place(new FormalWorkbenchCheckBox(QStringLiteral("停用"), {kAccent, kInk}));
    box->setEnabled(false);
    const QPoint boxInside(2, box->height() / 2 - 5);
    // Starts outside the box, which is placed at (20, 20), so the next move is a real entry. Both
    // moves are aimed at the host, not the box, so hovering must be noticed without a hand-made
    // enter event.
    QTest::mouseMove(host.get(), QPoint(5, 5));
    QTest::mouseMove(host.get(), box->geometry().center());
    EXPECT_TRUE(box->isHovered());
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), overWhite(QColor(0xF1, 0xF2, 0xF4), 0.45), 1));
    QTest::mouseMove(host.get(), QPoint(5, 5));
    EXPECT_FALSE(box->isHovered());
    // White drawn at 0.45 over white is still white, so an exact match is possible.
    EXPECT_TRUE(colorNear(pixelOf(box, boxInside), kWhite, 0));
}

} // namespace
} // namespace LQBatchRename
