/*
 * Drives the date and time field and its popup panel with simulated input, from the click that
 * opens the popup to the write that ends it. The field reads its date through a getter and writes
 * it through a setter, and the fixture stands behind both with one variable and a count of writes.
 * The panel edits a private draft, so a test can look at the draft, the calendar shown and the
 * bound date separately. Popups are deleted through posted events, which some tests deliver by
 * hand before going on. A table of rectangles at the end covers where the popup is placed.
 */
#include "App/Views/RuleEditorView/Controls/FormalWorkbenchDropdown.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerField.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerGeometry.h"
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerPanel.h"

#include "support/FakeClock.h"
#include "support/QtTestApplication.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

TimePoint workspaceDateTimePickerAt(std::int64_t epochSeconds) { return TimePoint(seconds(epochSeconds)); }

// 2024-03-15 10:20:30.250 UTC.
const TimePoint march15 = workspaceDateTimePickerAt(1710498030) + milliseconds(250);

// Finds the first button below the parent that is shown and carries the name, or null if there is
// none. Hidden buttons are passed over.
QAbstractButton* buttonNamed(QWidget* parent, const QString& accessibleName) {
    for (auto* button : parent->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(parent) && button->accessibleName() == accessibleName) return button;
    return nullptr;
}

// Reads the calendar grid as ISO dates. Day cells are direct children of the panel whose names
// have ten characters, such as 2024-03-15, so the length keeps other buttons out. The list follows
// the order of the panel's children, and the tests take its front as the grid's first day.
QStringList visibleDays(QWidget* panel) {
    QStringList days;
    for (auto* button : panel->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
        if (button->isVisibleTo(panel) && button->accessibleName().size() == 10) days << button->accessibleName();
    return days;
}

// The members are public because the table of ways to close the popup reaches them through a
// reference to this class, which protected access would not allow from a derived test.
class DateTimePicker : public ::testing::Test {
public:
    void SetUp() override {
        Testing::qtTestApplication();
        window = std::make_unique<QWidget>();
        window->resize(420, 120);
        // The field holds no date of its own to edit: the two functions tie it to the fixture's
        // selection. The window owns the field as its parent.
        field = new WorkspaceDateTimePickerField(
            clock, QStringLiteral("创建时间"),
            {[this] { return selection; },
             [this](TimePoint date) {
                 // Counting as well as storing lets a test tell an unwanted write of the same date
                 // from no write.
                 selection = date;
                 ++writes;
             }},
            window.get(), "UTC");
        field->move(10, 40);
        window->show();
        // The popup is placed from the field's position on the screen, so the window has to be
        // showing first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens the popup as a user would and returns its panel, which belongs to that opening alone;
    // a later opening needs a new call.
    WorkspaceDateTimePickerPanel* open() {
        QTest::mouseClick(field, Qt::LeftButton);
        EXPECT_TRUE(field->isPopoverOpen());
        return field->panel();
    }

    void click(QWidget* panel, const QString& accessibleName) {
        QAbstractButton* button = buttonNamed(panel, accessibleName);
        ASSERT_NE(button, nullptr) << accessibleName.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Looks for the value inside one column only, because a name such as 00 occurs in the hour,
    // minute and second columns alike.
    void clickTime(QWidget* panel, const char* column, const QString& value) {
        auto* scroll = panel->findChild<QScrollArea*>(QString::fromLatin1(column));
        ASSERT_NE(scroll, nullptr) << column;
        click(scroll->widget(), value);
    }

    Fakes::FakeClock clock; // 2026-03-01 08:00 UTC
    TimePoint selection = march15;
    int writes = 0;
    std::unique_ptr<QWidget> window;
    WorkspaceDateTimePickerField* field = nullptr;
};

TEST_F(DateTimePicker, FieldShowsTheDateAndItsIdentity) {
    EXPECT_EQ(field->objectName(), QStringLiteral("attribute-date-time-创建时间"));
    EXPECT_EQ(field->accessibleName(), QStringLiteral("创建时间"));
    EXPECT_EQ(field->text(), QStringLiteral("2024-03-15 10:20:30"));
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("2024-03-15 10:20:30"));
    EXPECT_EQ(field->size(), QSize(190, 34));

    // Needs neither a parent nor a setter as long as nothing is confirmed.
    WorkspaceDateTimePickerField other(clock, QStringLiteral("修改时间"), {[this] { return selection; }, {}}, nullptr, "UTC");
    EXPECT_EQ(other.objectName(), QStringLiteral("attribute-date-time-修改时间"));

    // A time before 1970 reads rounded down, not toward the epoch.
    selection = TimePoint(milliseconds(-500));
    // The selection was changed behind the field's back, so the field is told to read it again.
    field->refresh();
    EXPECT_EQ(field->text(), QStringLiteral("1969-12-31 23:59:59"));
}

TEST_F(DateTimePicker, PointingHandOnlyWhileEnabled) {
    // Qt sets this attribute when a widget has its own cursor and clears it when the cursor is
    // unset, so a disabled field shows its parent's cursor.
    EXPECT_TRUE(field->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(field->cursor().shape(), Qt::PointingHandCursor);
    field->setEnabled(false);
    EXPECT_FALSE(field->testAttribute(Qt::WA_SetCursor));
    field->setEnabled(true);

    auto* panel = open();
    for (const char* clickable : {"date-time-ok", "date-time-cancel"})
        EXPECT_EQ(panel->findChild<QWidget*>(QString::fromLatin1(clickable))->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(buttonNamed(panel, QStringLiteral("2024-03-15"))->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(DateTimePicker, DisabledFieldIsDimmedAndDoesNotOpen) {
    field->setFill(Qt::black);
    // Half way down the 34 pixel height and near the left edge, clear of both the rounded corners
    // and the text.
    const QPoint probe(3, 17);
    EXPECT_EQ(field->grab().toImage().pixelColor(probe), QColor(Qt::black));

    field->setEnabled(false);
    // Samples the bare window 20 pixels above the field, so the expected colour follows the
    // platform's palette.
    const QColor background = window->grab(QRect(field->pos() + QPoint(0, -20), QSize(4, 4))).toImage().pixelColor(1, 1);
    const QColor dimmed = field->grab().toImage().pixelColor(probe);
    // Black at 45 percent opacity lets 55 percent of the background through: a red of 240 would
    // come out as 132. The tolerance of 3 takes up rounding.
    EXPECT_NEAR(dimmed.red(), background.red() * 0.55, 3);

    // Click, key and direct call are three separate ways to open, and a disabled field has to
    // refuse them all.
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Return);
    field->openPopover();
    EXPECT_FALSE(field->isPopoverOpen());
    EXPECT_EQ(field->panel(), nullptr);
}

TEST_F(DateTimePicker, ConfirmingAPickedDayAndTimeWritesOnceAndCloses) {
    auto* panel = open();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("workspace-date-time-picker"));
    EXPECT_EQ(panel->size(), QSize(496, 326));

    click(panel, QStringLiteral("2024-04-02")); // a trailing day of March's grid
    clickTime(panel, "date-time-hour-column", QStringLiteral("08"));
    clickTime(panel, "date-time-minute-column", QStringLiteral("00"));
    clickTime(panel, "date-time-second-column", QStringLiteral("00"));
    EXPECT_EQ(writes, 0); // the draft is private until confirmed
    // 1 April 2024 is a Monday, so April's grid begins with Sunday 31 March. In March's grid the
    // first cell would be 25 February.
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-03-31")); // April is shown

    QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("date-time-ok")), Qt::LeftButton);
    EXPECT_EQ(writes, 1);
    // The picked times leave whole seconds; the quarter second of the old selection is gone.
    EXPECT_EQ(selection, workspaceDateTimePickerAt(1712044800)); // 2024-04-02 08:00:00
    EXPECT_EQ(field->text(), QStringLiteral("2024-04-02 08:00:00"));
    EXPECT_FALSE(field->isPopoverOpen());
}

TEST_F(DateTimePicker, ConfirmingWithoutAnEditKeepsTheDateExactly) {
    auto* panel = open();
    // Confirming an untouched draft must not write. A date rebuilt from its displayed parts would
    // lose the 250 milliseconds.
    QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("date-time-ok")), Qt::LeftButton);
    EXPECT_FALSE(field->isPopoverOpen());
    EXPECT_EQ(selection, march15); // fraction of a second included; nothing to write
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(field->text(), QStringLiteral("2024-03-15 10:20:30"));
}

// The setter may destroy the field while the field is still handling the confirmation, so nothing
// after the setter call may touch the field's members.
TEST_F(DateTimePicker, TheCallerMayRebuildTheFieldInAnswerToTheWrite) {
    QPointer<WorkspaceDateTimePickerField> rebuilt;
    // Assigned after its declaration because the setter refers to the pointer by reference and
    // must find the finished field there.
    rebuilt = new WorkspaceDateTimePickerField(clock, QStringLiteral("修改时间"),
                                               {[this] { return selection; },
                                                [&](TimePoint date) {
                                                    selection = date;
                                                    // Runs inside the click on the OK button, with the
                                                    // field's own call still on the stack.
                                                    delete rebuilt.data();
                                                }},
                                               window.get(), "UTC");
    rebuilt->show();
    QTest::mouseClick(rebuilt, Qt::LeftButton);
    auto* panel = rebuilt->panel();
    ASSERT_NE(panel, nullptr);
    click(panel, QStringLiteral("2024-03-20"));
    QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("date-time-ok")), Qt::LeftButton);
    EXPECT_TRUE(rebuilt.isNull());
    // The new day with the old time: 20 March at 10:20:30, without the fraction.
    EXPECT_EQ(selection, workspaceDateTimePickerAt(1710930030));
    // Lets objects queued for deletion go while the window and the clock still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(DateTimePicker, ReturnAndKeypadEnterConfirm) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    for (const Case& c : {Case{"Return", Qt::Key_Return, Qt::NoModifier}, Case{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier}}) {
        SCOPED_TRACE(c.name);
        // The previous round moved the selection to 20 March, so each round starts again from 15
        // March and a count of zero.
        selection = march15;
        writes = 0;
        auto* panel = open();
        click(panel, QStringLiteral("2024-03-20"));
        QTest::keyClick(panel, c.key, c.modifiers);
        EXPECT_FALSE(field->isPopoverOpen());
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(selection, workspaceDateTimePickerAt(1710930030)); // 2024-03-20 10:20:30
    }
}

TEST_F(DateTimePicker, EveryWayOutButConfirmingWritesNothing) {
    // One way of leaving the popup. The function gets the fixture as well as the panel, since some
    // ways go through the field or the popup and not through the panel.
    struct Case {
        const char* name;
        std::function<void(DateTimePicker&, QWidget* panel)> leave;
    };
    const std::vector<Case> cases{
        {"CancelButton",
         [](DateTimePicker&, QWidget* panel) {
             QTest::mouseClick(panel->findChild<QAbstractButton*>(QStringLiteral("date-time-cancel")), Qt::LeftButton);
         }},
        {"EscapeInThePanel", [](DateTimePicker&, QWidget* panel) { QTest::keyClick(panel, Qt::Key_Escape); }},
        {"PressOutsideThePopup",
         [](DateTimePicker& test, QWidget*) { QTest::mouseClick(test.field->popover(), Qt::LeftButton, {}, QPoint(-30, -30)); }},
        {"FieldDisabledByABatch", [](DateTimePicker& test, QWidget*) { test.field->setEnabled(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case that disables the field would otherwise keep a case after it from opening.
        field->setEnabled(true);
        auto* panel = open();
        ASSERT_NE(panel, nullptr);
        // Edits both day and time first, so each way out has a changed draft to throw away.
        click(panel, QStringLiteral("2024-03-20"));
        clickTime(panel, "date-time-hour-column", QStringLiteral("23"));
        c.leave(*this, panel);
        EXPECT_FALSE(field->isPopoverOpen());
        EXPECT_EQ(writes, 0);
        EXPECT_EQ(selection, march15);
        // The popup is closed at once but deleted later; only after this does popover() return
        // null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(field->popover(), nullptr);
    }

    // Each opening starts again from the bound date.
    field->setEnabled(true);
    auto* panel = open();
    EXPECT_EQ(panel->model().state().draftDate, march15);
}

TEST_F(DateTimePicker, ThePressThatClosesThePopupOverTheFieldDoesNotReopenIt) {
    open();
    // Qt hands an outside press to the popup first, then again to the widget under the pointer.
    const QPoint onField = field->mapTo(field->window(), QPoint(20, 17));
    const QPoint inPopup = field->popover()->mapFromGlobal(field->window()->mapToGlobal(onField));
    // To the popup this press lies outside, so it closes.
    QTest::mousePress(field->popover(), Qt::LeftButton, {}, inPopup);
    EXPECT_FALSE(field->isPopoverOpen());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(20, 17), field->mapToGlobal(QPointF(20, 17)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Gives the second press the time of QTest's last mouse event, as the same physical press
    // would have when it is handed on. A press with a later time would be a new click.
    press.setTimestamp(QTest::lastMouseTimestamp);
    QCoreApplication::sendEvent(field, &press);
    // The release completes the click on the field, which must not open the popup either.
    QTest::mouseRelease(field, Qt::LeftButton, {}, QPoint(20, 17));
    EXPECT_FALSE(field->isPopoverOpen());

    // The next click opens it.
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->isPopoverOpen());
}

TEST_F(DateTimePicker, TimeColumnsCentreTheDraftsValues) {
    auto* panel = open();
    const auto offset = [&](const char* name) {
        return panel->findChild<QScrollArea*>(QString::fromLatin1(name))->verticalScrollBar()->value();
    };
    // Rows of 30 between spacers of 96 in a column 222 high: value v is centred at 30 × v.
    EXPECT_EQ(offset("date-time-hour-column"), 300);
    EXPECT_EQ(offset("date-time-minute-column"), 600);
    EXPECT_EQ(offset("date-time-second-column"), 900);
    // The columns lie on the panel's white; only the selected row is filled.
    const QRect column = panel->findChild<QScrollArea*>(QStringLiteral("date-time-minute-column"))->geometry();
    const QImage face = panel->grab(column).toImage();
    EXPECT_EQ(face.pixelColor(2, 10).name(), QStringLiteral("#ffffff"));
    // Row 111 is the middle of the 222 pixel column, where the selected value sits, and 2 pixels
    // from the left is clear of the digits. The probe at height 10 lands on an unselected row.
    EXPECT_EQ(face.pixelColor(2, 111).name(), QStringLiteral("#f0f2ff"));
    clickTime(panel, "date-time-hour-column", QStringLiteral("23"));
    // Eased into place over 0.12 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return offset("date-time-hour-column") == 690; }, 5000));
    EXPECT_EQ(panel->model().state().draftDate, workspaceDateTimePickerAt(1710544830)); // 2024-03-15 23:20:30
}

TEST_F(DateTimePicker, MonthAndYearMenusMoveTheCalendarOnly) {
    auto* panel = open();
    auto* monthMenu = panel->findChild<FormalWorkbenchDropdown*>(QStringLiteral("date-time-month-menu"));
    auto* yearMenu = panel->findChild<FormalWorkbenchDropdown*>(QStringLiteral("date-time-year-menu"));
    ASSERT_NE(monthMenu, nullptr);
    ASSERT_NE(yearMenu, nullptr);
    EXPECT_EQ(monthMenu->size(), QSize(68, 34));
    EXPECT_EQ(yearMenu->size(), QSize(60, 34));
    EXPECT_EQ(monthMenu->content().optionTitles,
              QStringList({"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"}));
    EXPECT_EQ(monthMenu->content().selectionTitle, QStringLiteral("三月"));
    EXPECT_EQ(monthMenu->configuration().menuWidth, 84);
    EXPECT_TRUE(monthMenu->configuration().compactMenu);
    EXPECT_EQ(yearMenu->content().optionTitles.front(), QStringLiteral("2017"));
    EXPECT_EQ(yearMenu->content().optionTitles.back(), QStringLiteral("2026"));
    // Rows count from 0 on the page starting with 2017, so 2024 is row 7.
    EXPECT_EQ(yearMenu->content().selectedRow, 7);
    EXPECT_EQ(yearMenu->configuration().maxVisibleRows, 10);

    // Sends the menu's signal directly, without opening the menu. Rows count from 0 and months
    // from 1, so row 11 is December.
    Q_EMIT monthMenu->activated(11); // 十二月
    EXPECT_EQ(monthMenu->content().selectionTitle, QStringLiteral("十二月"));
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-12-01"));
    EXPECT_EQ(panel->model().state().draftDate, march15);

    // Paging swaps the ten years on offer and leaves the calendar where it is; only choosing a
    // year moves it.
    yearMenu->configuration().onPage(-1);
    EXPECT_EQ(yearMenu->content().optionTitles.front(), QStringLiteral("2007"));
    EXPECT_EQ(yearMenu->content().selectedRow, -1); // 2024 is on another page
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-12-01"));
    Q_EMIT yearMenu->activated(2); // 2009
    EXPECT_EQ(yearMenu->content().selectionTitle, QStringLiteral("2009"));
    // The page now starts with 2007, so row 2 is 2009. The month stays December, and since 1
    // December 2009 is a Tuesday the grid starts two days earlier.
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2009-11-29"));
    EXPECT_EQ(panel->model().state().draftDate, march15);
}

TEST_F(DateTimePicker, MonthMenuOpensOverThePickerAndClosesWithIt) {
    auto* panel = open();
    auto* monthMenu = panel->findChild<FormalWorkbenchDropdown*>(QStringLiteral("date-time-month-menu"));
    QTest::mouseClick(monthMenu, Qt::LeftButton);
    ASSERT_TRUE(monthMenu->isMenuOpen());
    // Escape goes to the menu's own panel, the innermost popup, and must not reach the picker
    // behind it.
    QTest::keyClick(monthMenu->menuPanel(), Qt::Key_Escape); // closes the menu only
    EXPECT_FALSE(monthMenu->isMenuOpen());
    EXPECT_TRUE(field->isPopoverOpen());

    QTest::mouseClick(monthMenu, Qt::LeftButton);
    ASSERT_TRUE(monthMenu->isMenuOpen());
    // The menu starts on the displayed month, so one step down from March marks April and Return
    // takes it.
    QTest::keyClick(monthMenu->menuPanel(), Qt::Key_Down);
    QTest::keyClick(monthMenu->menuPanel(), Qt::Key_Return);
    EXPECT_FALSE(monthMenu->isMenuOpen());
    EXPECT_TRUE(field->isPopoverOpen());
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-03-31")); // April

    // A batch starting while the menu is open closes both and writes nothing.
    QTest::mouseClick(monthMenu, Qt::LeftButton);
    ASSERT_TRUE(monthMenu->isMenuOpen());
    // Disabling the field has to close a popup that in turn has a menu open, so both levels must
    // go in this one call.
    field->setEnabled(false);
    EXPECT_FALSE(monthMenu->isMenuOpen());
    EXPECT_FALSE(field->isPopoverOpen());
    EXPECT_EQ(writes, 0);
}

TEST_F(DateTimePicker, AYearFarBackOpensWithItsOwnPage) {
    selection = workspaceDateTimePickerAt(800000000); // 1995-05-09
    auto* panel = open();
    auto* yearMenu = panel->findChild<FormalWorkbenchDropdown*>(QStringLiteral("date-time-year-menu"));
    // A page ending with the current year would start at 2017 and leave out 1995, so the page ends
    // with the selected year.
    EXPECT_EQ(yearMenu->content().optionTitles.front(), QStringLiteral("1986"));
    EXPECT_EQ(yearMenu->content().optionTitles.back(), QStringLiteral("1995"));
}

TEST_F(DateTimePicker, NavigationButtonsAndTheSelectedDaysFill) {
    auto* panel = open();
    // Finds a navigation button by position, from the middle of the rectangle that the geometry
    // code gives for its index: 0 goes back, 1 shows the current month, 2 goes forward.
    const auto navigation = [&](int button) {
        const auto rect = WorkspaceDateTimePickerGeometry::navigationButtonRect(button);
        return qobject_cast<QAbstractButton*>(panel->childAt(int(rect.x + rect.width / 2), int(rect.y + rect.height / 2)));
    };
    // Probes 10 pixels up and left of the cell's middle, which is on the fill but beside the
    // digits.
    const auto fillOf = [&](const QString& day) {
        QAbstractButton* cell = buttonNamed(panel, day);
        return panel->grab(cell->geometry()).toImage().pixelColor(cell->width() / 2 - 10, cell->height() / 2 - 10).name();
    };
    EXPECT_EQ(fillOf(QStringLiteral("2024-03-15")), QStringLiteral("#f0f2ff"));
    EXPECT_TRUE(buttonNamed(panel, QStringLiteral("2024-03-15"))->isChecked()); // read out as the selected day
    EXPECT_FALSE(buttonNamed(panel, QStringLiteral("2024-03-16"))->isChecked());
    EXPECT_EQ(fillOf(QStringLiteral("2024-03-16")), QStringLiteral("#ffffff"));

    QTest::mouseClick(navigation(2), Qt::LeftButton);
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-03-31"));
    QTest::mouseClick(navigation(0), Qt::LeftButton);
    QTest::mouseClick(navigation(0), Qt::LeftButton);
    // One step forward and two back from March is February 2024, whose 1st is a Thursday, so the
    // grid starts with 28 January.
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2024-01-28"));
    QTest::mouseClick(navigation(1), Qt::LeftButton); // the current month: March 2026
    EXPECT_EQ(visibleDays(panel).front(), QStringLiteral("2026-03-01"));
    EXPECT_EQ(panel->model().state().draftDate, march15);
    // The draft is 15 March 2024. The same day and month of another year must not be marked as
    // selected.
    EXPECT_EQ(fillOf(QStringLiteral("2026-03-15")), QStringLiteral("#ffffff"));

    auto* ok = panel->findChild<QAbstractButton*>(QStringLiteral("date-time-ok"));
    EXPECT_EQ(ok->grab().toImage().pixelColor(4, 12).name(), QStringLiteral("#0b55e5"));
}

TEST_F(DateTimePicker, ScreenshotSheet) {
    // Declared first so that it is destroyed last: the fields and the panel are stack objects with
    // this parent, and each has to leave it before the parent deletes its children.
    QWidget sheet;
    sheet.resize(740, 360);
    WorkspaceDateTimePickerField enabled(clock, QStringLiteral("创建时间"), {[this] { return selection; }, {}}, &sheet, "UTC");
    WorkspaceDateTimePickerField disabled(clock, QStringLiteral("修改时间"), {[this] { return selection; }, {}}, &sheet, "UTC");
    enabled.move(10, 10);
    disabled.move(10, 60);
    disabled.setEnabled(false);
    WorkspaceDateTimeCalendar utc("UTC");
    // The panel is placed directly in the sheet, without a field or a popup, so one picture holds
    // all three. It gets empty callbacks because nothing is clicked.
    WorkspaceDateTimePickerPanel panel(clock, utc, WorkspaceDateTimePickerModel::opening(march15, clock.now(), utc), {}, {}, &sheet);
    panel.move(220, 10);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QImage picture = sheet.grab().toImage();
    EXPECT_TRUE(picture.save(Testing::screenshotPath(QStringLiteral("workspace-date-time-picker.png"))));
}

// The field's rectangle, the frame to stay within, and the place expected for a popup of 496 by
// 326.
struct PopoverCase {
    const char* name;
    WorkspacePickerRect field;
    WorkspacePickerRect frame;
    WorkspacePickerRect expected;
};

class DateTimePopoverPlacement : public ::testing::TestWithParam<PopoverCase> {};

TEST_P(DateTimePopoverPlacement, OpensBesideTheField) {
    const auto& c = GetParam();
    // The popup goes 8 pixels right of the field, centred on its height: 100 + 190 + 8 = 298
    // across and 400 + 17 - 163 = 254 down.
    EXPECT_EQ(workspaceDateTimePopoverRect(c.field, 496, 326, c.frame), c.expected);
}

// With the field at 1600, the right side would end at 2294, past 1920, so the popup moves left to
// 1096. In a frame 800 wide the left side would begin at -204, so it stays on the right at 498
// even though it runs over the edge. Vertically it is pushed back into the frame: 854 becomes 754
// at the bottom, and -116 becomes 25 at the top. An empty frame sets no limits, so -116 stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimePopoverPlacement,
    ::testing::Values(
        PopoverCase{"RightOfTheFieldCentred", {100, 400, 190, 34}, {0, 0, 1920, 1080}, {298, 417 - 163, 496, 326}},
        PopoverCase{"LeftWhenTheRightHasNoRoom", {1600, 400, 190, 34}, {0, 0, 1920, 1080}, {1600 - 8 - 496, 254, 496, 326}},
        PopoverCase{"RightWhenNeitherSideHasRoom", {300, 400, 190, 34}, {0, 0, 800, 1080}, {498, 254, 496, 326}},
        PopoverCase{"KeptInsideTheFrameBelow", {100, 1000, 190, 34}, {0, 0, 1920, 1080}, {298, 1080 - 326, 496, 326}},
        PopoverCase{"KeptInsideTheFrameAbove", {100, 30, 190, 34}, {0, 25, 1920, 1080}, {298, 25, 496, 326}},
        PopoverCase{"NoFrameMovesNothing", {100, 30, 190, 34}, {}, {298, 47 - 163, 496, 326}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace LQBatchRename
