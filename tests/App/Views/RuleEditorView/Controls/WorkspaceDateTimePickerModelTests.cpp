/*
 * Checks the calendar arithmetic and the state behind the date and time picker, with no widgets
 * and a fixed current moment. A calendar turns moments into local date parts and back for one time
 * zone, and the model uses it to move a draft date, a displayed month and a page of ten years.
 * These three change separately, so most steps are followed by checks on the parts that had to
 * stay put. Expected moments are written as seconds since 1970.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace LQBatchRename {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

TimePoint at(std::int64_t epochSeconds) { return TimePoint(seconds(epochSeconds)); }

// 2026-03-01 08:00:00 UTC: the current year is 2026.
const TimePoint now = at(1772352000);

// Builds the page of ten consecutive years that starts with the given one, so years(2017) runs
// from 2017 to 2026.
std::vector<int> years(int first) {
    std::vector<int> page;
    for (int year = first; year < first + 10; ++year) page.push_back(year);
    return page;
}

// Opens a model the way the picker does: opening() derives the whole starting state from the
// selection, and the model then works on it in the same zone.
WorkspaceDateTimePickerModel openedAt(std::int64_t epochSeconds, const std::string& zone = "UTC") {
    WorkspaceDateTimeCalendar calendar(zone);
    return WorkspaceDateTimePickerModel(calendar, WorkspaceDateTimePickerModel::opening(at(epochSeconds), now, calendar));
}

std::string fieldText(const WorkspaceDateTimePickerModel& model) {
    return workspaceDateTimeFieldText(model.draftComponents());
}

TEST(WorkspaceDateTimeTexts, WriteTwentyFourHourDigitsAndMonthTitles) {
    const WorkspaceDateTimeCalendar utc("UTC");
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(at(1710498030))), "2024-03-15 10:20:30");
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(at(1710530105))), "2024-03-15 19:15:05");
    EXPECT_EQ(workspaceDateText(utc.components(at(1714521600))), "2024-05-01");
    EXPECT_EQ(workspaceTimeReadoutText({2024, 1, 1, 9, 5, 0}), "09 : 05 : 00");
    EXPECT_EQ(workspaceMonthTitle(1), "一月");
    EXPECT_EQ(workspaceMonthTitle(11), "十一月");
    EXPECT_EQ(workspaceMonthTitle(12), "十二月");
    // Months count from 1, and a number outside 1 to 12 gives an empty title.
    EXPECT_EQ(workspaceMonthTitle(0), "");
    EXPECT_EQ(workspaceMonthTitle(13), "");
}

TEST(WorkspaceDateTimeCalendarReading, MomentsBefore1970RoundDown) {
    const WorkspaceDateTimeCalendar utc("UTC");
    // Half a second before 1970 belongs to second -1. Cutting toward zero would give second 0 and
    // show 1970-01-01 00:00:00, a day too late.
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(TimePoint(milliseconds(-500)))), "1969-12-31 23:59:59");
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(TimePoint(std::chrono::nanoseconds(-1)))), "1969-12-31 23:59:59");
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(at(-86400))), "1969-12-31 00:00:00");
    EXPECT_EQ(workspaceDateTimeFieldText(utc.components(TimePoint(milliseconds(999)))), "1970-01-01 00:00:00");
}

TEST(WorkspaceDateTimeCalendarReading, SkippedLocalMidnightResolvesToTheFirstMomentAfterTheGap) {
    // Asunción moved its clocks from 00:00 to 01:00 on 1 October 2017.
    const WorkspaceDateTimeCalendar asuncion("America/Asuncion");
    // Local midnight does not exist on this day. The result is 04:00 UTC, the instant at which
    // local clocks jump to 01:00.
    const auto midnight = asuncion.date({2017, 10, 1, 0, 0, 0});
    ASSERT_TRUE(midnight.has_value());
    EXPECT_EQ(*midnight, at(1506830400));
    EXPECT_EQ(workspaceDateTimeFieldText(asuncion.components(*midnight)), "2017-10-01 01:00:00");

    auto model = openedAt(1507986000 /* 2017-10-14 10:00 local */, "America/Asuncion");
    // The displayed month is kept as the first moment of its first day, which here is 01:00 and
    // not midnight.
    EXPECT_EQ(model.state().displayedMonth, at(1506830400));
    const auto days = model.calendarDays();
    ASSERT_EQ(days.size(), 42U);
    EXPECT_EQ(days.front().number, 1); // the 1st is a Sunday
    EXPECT_TRUE(days.front().belongsToDisplayedMonth);
    // October starts in cell 0, so its 31 days fill cells 0 to 30 and November begins in cell 31.
    EXPECT_EQ(days[30].number, 31);
    EXPECT_TRUE(days[30].belongsToDisplayedMonth);
    EXPECT_EQ(days[31].number, 1);
    EXPECT_FALSE(days[31].belongsToDisplayedMonth);

    // The month before starts its grid on 27 August and sees the skipped 1 October as a later day.
    model.moveDisplayedMonth(-1, now);
    const auto september = model.calendarDays();
    ASSERT_EQ(september.size(), 42U);
    EXPECT_EQ(september.front().number, 27);
    // Five days of August and the 30 of September fill cells 0 to 34, which puts 1 October in cell
    // 35. Stepping by a fixed 24 hours is not enough around a clock change, so the day number is
    // checked here.
    EXPECT_EQ(september[35].number, 1);
    EXPECT_FALSE(september[35].belongsToDisplayedMonth);
}

// One month's expected grid. Leading days, days in the month and trailing days add up to 42, so
// June 2024 gives 6 + 30 + 6, and lastNumber equals the trailing count.
struct GridCase {
    const char* name;
    std::int64_t displayed;
    int leadingDays;
    int firstNumber;
    int daysInMonth;
    int lastNumber;
    std::int64_t firstDate;
};

class WorkspaceDateTimeGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(WorkspaceDateTimeGrid, CoversSixWeeksFromTheSundayOnOrBeforeThe1st) {
    const auto& c = GetParam();
    const auto model = openedAt(c.displayed);
    const auto days = model.calendarDays();
    ASSERT_EQ(days.size(), 42U);
    EXPECT_EQ(days.front().date, at(c.firstDate));
    EXPECT_EQ(days.front().number, c.firstNumber);
    for (int i = 0; i < 42; ++i) {
        const bool inMonth = i >= c.leadingDays && i < c.leadingDays + c.daysInMonth;
        EXPECT_EQ(days[static_cast<std::size_t>(i)].belongsToDisplayedMonth, inMonth) << "cell " << i;
        // Adding 86400 seconds per cell is valid because these cases run in UTC, where each day
        // has the same length.
        EXPECT_EQ(days[static_cast<std::size_t>(i)].date, at(c.firstDate + 86400LL * i)) << "cell " << i;
    }
    // The cell after the leading days is the 1st, since cells count from 0.
    EXPECT_EQ(days[static_cast<std::size_t>(c.leadingDays)].number, 1);
    EXPECT_EQ(days.back().number, c.lastNumber);
}

// The case name becomes part of the test name, where spaces and dashes are not allowed.
INSTANTIATE_TEST_SUITE_P(Months, WorkspaceDateTimeGrid,
                         ::testing::Values(
                             // 1 February 2015 is a Sunday: no leading days, then 14 days of March.
                             GridCase{"February2015", 1423994400 /* 2015-02-15 10:00 */, 0, 1, 28, 14, 1422748800},
                             // 1 June 2024 is a Saturday: 26–31 May lead, 1–6 July trail.
                             GridCase{"June2024", 1718445600 /* 2024-06-15 10:00 */, 6, 26, 30, 6, 1716681600},
                             GridCase{"February2024LeapYear", 1707991200 /* 2024-02-15 10:00 */, 4, 28, 29, 9,
                                      1706400000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WorkspaceDateTimePickerOpening, StartsFromTheSelectionItsMonthAndItsYearPage) {
    const WorkspaceDateTimeCalendar utc("UTC");
    // The quarter second is there to show that opening keeps the selection exactly and does not
    // round the draft to whole seconds.
    const TimePoint selection = at(1710498030) + milliseconds(250);
    const auto state = WorkspaceDateTimePickerModel::opening(selection, now, utc);
    EXPECT_EQ(state.draftDate, selection);
    EXPECT_EQ(state.displayedMonth, at(1709251200)); // 2024-03-01 00:00
    EXPECT_EQ(state.yearOptions, years(2017));       // the ten years ending with 2026

    // A year more than ten years back gets the page ending with it.
    EXPECT_EQ(WorkspaceDateTimePickerModel::opening(at(800000000) /* 1995-05-09 */, now, utc).yearOptions, years(1986));
}

TEST(WorkspaceDateTimePickerModelSteps, ChangeOnlyThePanelsOwnState) {
    // Draft 15 March 2024 10:20:30.250 throughout.
    const TimePoint draft = at(1710498030) + milliseconds(250);
    const WorkspaceDateTimeCalendar utc("UTC");
    // Builds a fresh model for each block below, so no step carries over into the next.
    auto open = [&] { return WorkspaceDateTimePickerModel(utc, WorkspaceDateTimePickerModel::opening(draft, now, utc)); };

    {   // The 2nd of the next month, clicked in March's grid: April is shown and the time is kept.
        auto model = open();
        const auto days = model.calendarDays();
        // March's grid runs from 25 February to 6 April, so the only 2nd outside the displayed
        // month is 2 April.
        const auto april2 = std::find_if(days.begin(), days.end(), [](const auto& d) { return d.number == 2 && !d.belongsToDisplayedMonth && d.date > at(1710498030); });
        ASSERT_NE(april2, days.end());
        model.select(*april2, now);
        EXPECT_EQ(model.state().draftDate, at(1712053230)); // 2024-04-02 10:20:30, fraction dropped
        EXPECT_EQ(model.state().displayedMonth, at(1711929600)); // 2024-04-01
        // Selection compares whole days: midnight of 2 April matches a draft at 10:20:30, and the
        // day picked before no longer does.
        EXPECT_TRUE(model.isSelected(at(1712016000)));
        EXPECT_FALSE(model.isSelected(at(1710460800)));
    }
    {   // "Today" shows the current month and keeps the draft.
        auto model = open();
        model.showCurrentMonth(now);
        EXPECT_EQ(model.state().displayedMonth, at(1772323200)); // 2026-03-01 00:00
        EXPECT_EQ(model.state().draftDate, draft);
    }
    {   // 十二月 while January 2024 is shown.
        auto model = open();
        model.setDisplayedMonth(1, now);
        EXPECT_EQ(model.state().displayedMonth, at(1704067200));
        // December is taken within the displayed year. Going on from January 2024 it gives
        // December 2024, not the December just before.
        model.setDisplayedMonth(12, now);
        EXPECT_EQ(model.state().displayedMonth, at(1733011200));
        EXPECT_EQ(model.displayedMonthNumber(), 12);
        EXPECT_EQ(model.displayedYearNumber(), 2024);
        EXPECT_EQ(model.state().draftDate, draft);
    }
    {   // A year from the menu keeps the month; the draft stays.
        auto model = open();
        model.setDisplayedYear(2019, now);
        EXPECT_EQ(model.state().displayedMonth, at(1551398400)); // 2019-03-01
        EXPECT_EQ(model.state().yearOptions, years(2017));
        EXPECT_EQ(model.state().draftDate, draft);
    }
    {   // Hour 23: date, minute and second stay; the fraction goes.
        auto model = open();
        // Setting a part rebuilds the draft from whole date and time parts, which is where the 250
        // milliseconds are lost.
        model.setTimePart(WorkspaceDateTimePart::hour, 23);
        EXPECT_EQ(model.state().draftDate, at(1710544830)); // 2024-03-15 23:20:30
        EXPECT_EQ(workspaceTimeReadoutText(model.draftComponents()), "23 : 20 : 30");
        model.setTimePart(WorkspaceDateTimePart::minute, 0);
        model.setTimePart(WorkspaceDateTimePart::second, 59);
        EXPECT_EQ(fieldText(model), "2024-03-15 23:00:59");
        // Changing the time leaves the calendar on the same month.
        EXPECT_EQ(model.state().displayedMonth, at(1709251200));
    }
}

TEST(WorkspaceDateTimePickerModelSteps, AYearOffThePageBringsItsPage) {
    const WorkspaceDateTimeCalendar utc("UTC");
    // The state is given by hand because opening() would choose the page 2001 to 2010 for this
    // date, and the test needs a page that begins with the displayed year.
    WorkspaceDateTimePickerModel model(utc, {at(1262340000) /* 2010-01-01 10:00 */, at(1262304000), years(2010)});

    // Back from January 2010 into December 2009 while the page is 2010–2019.
    model.moveDisplayedMonth(-1, now);
    EXPECT_EQ(model.state().displayedMonth, at(1259625600));
    EXPECT_EQ(model.state().yearOptions, years(2000)); // the ten years ending with 2009

    // Paging leaves the month shown, and a month change within the same year leaves the page.
    model.pageYears(-1, now);
    // One page is ten years, so 2000 to 2009 is followed by 1990 to 1999 going back.
    EXPECT_EQ(model.state().yearOptions, years(1990));
    EXPECT_EQ(model.state().displayedMonth, at(1259625600));
    model.moveDisplayedMonth(-1, now);
    // November 2009 is not on this page either. The page follows only when the displayed year
    // changes, so paging by hand is not undone by a month step.
    EXPECT_EQ(model.state().yearOptions, years(1990));

    // A day of another year brings that year's page too.
    model.setDisplayedYear(1995, now);
    // 1995 is already on the page from 1990 to 1999, so there is no need for another.
    EXPECT_EQ(model.state().yearOptions, years(1990));
    model.setDisplayedYear(2030, now);
    EXPECT_EQ(model.state().yearOptions, years(2030)); // after the current year: the page starting with it

    // Pages stay within 1900–2100.
    for (int i = 0; i < 30; ++i) model.pageYears(1, now);
    // The last page ends with 2100 and keeps its ten years, so it starts with 2091 and not 2100.
    EXPECT_EQ(model.state().yearOptions, years(2091));
    for (int i = 0; i < 30; ++i) model.pageYears(-1, now);
    EXPECT_EQ(model.state().yearOptions, years(1900));
}

TEST(WorkspaceDateTimePickerModelSteps, ArithmeticPastWhatAMomentHoldsChangesNothing) {
    auto model = openedAt(1710498030);
    const auto before = model.state();
    // 400 years from 2024 leads to 2424 or 1624. A 64-bit count of nanoseconds reaches about 292
    // years either side of 1970, so neither can be held and the step is refused as a whole.
    model.moveDisplayedMonth(12 * 400, now);
    model.moveDisplayedMonth(-12 * 400, now);
    EXPECT_EQ(model.state(), before);
    // A refused year leaves the year page alone too, since the whole state is compared.
    model.setDisplayedYear(99999, now);
    EXPECT_EQ(model.state(), before);
}

} // namespace
} // namespace LQBatchRename
