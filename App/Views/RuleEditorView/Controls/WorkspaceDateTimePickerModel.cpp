/*
 * Holds the picker's logic apart from any widget: a draft date, the month on show and the list of
 * years offered. Browsing changes only the month and the years, while choosing a day or a time
 * part changes the draft; choosing a day also brings its month into view. Edits split a moment
 * into local fields, replace some and convert back through the calendar, and if that fails the
 * state stays as it was. The current time is passed in by the caller, so nothing here reads a
 * clock.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimePickerModel.h"

#include "App/Workspace/WorkspaceListLayout.h"

#include <algorithm>
#include <utility>

namespace LQBatchRename {

namespace {
int yearOf(const WorkspaceDateTimeCalendar& calendar, WorkspaceDateTimeCalendar::TimePoint time) {
    return calendar.components(time).year;
}
} // namespace

WorkspaceDateTimePickerState WorkspaceDateTimePickerModel::opening(TimePoint selection, TimePoint now,
                                                                   const WorkspaceDateTimeCalendar& calendar) {
    // This temporary model exists only to reach startOfMonth(); its displayed month and empty year
    // list are placeholders that are not returned.
    const WorkspaceDateTimePickerModel model(calendar, WorkspaceDateTimePickerState{selection, selection, {}});
    return WorkspaceDateTimePickerState{
        selection, model.startOfMonth(selection),
        WorkspaceDateYearPage::page(yearOf(calendar, selection), yearOf(calendar, now))};
}

WorkspaceDateTimePickerModel::WorkspaceDateTimePickerModel(WorkspaceDateTimeCalendar calendar, WorkspaceDateTimePickerState state)
    : m_calendar(std::move(calendar)), m_state(std::move(state)) {}

// Where a clock change skips midnight, the result is the first valid moment of that day, so
// callers must not count on 00:00. If the conversion fails, the given time comes back unchanged.
WorkspaceDateTimePickerModel::TimePoint WorkspaceDateTimePickerModel::startOfMonth(TimePoint time) const {
    auto components = m_calendar.components(time);
    components.day = 1;
    components.hour = components.minute = components.second = 0;
    return m_calendar.date(components).value_or(time);
}

std::vector<WorkspaceCalendarDay> WorkspaceDateTimePickerModel::calendarDays() const {
    const TimePoint monthStart = startOfMonth(m_state.displayedMonth);
    // The weekday runs from 1 for Sunday, so it yields 0 to 6 leading days. May 2024 starts on a
    // Wednesday (4): 3 days of April come first, then 31 of May and 8 of June. Six weeks suffice
    // for any month, since 6 + 31 is 37.
    const int leadingDays = (m_calendar.weekday(monthStart) - 1 + 7) % 7;
    const auto gridStart = m_calendar.addingDays(monthStart, -leadingDays);
    const auto nextMonth = m_calendar.addingMonths(monthStart, 1);
    if (!gridStart || !nextMonth) return {};
    // If midnight was skipped on the 1st, adding a month keeps the later hour; taking the month's
    // start again brings the end back to the true beginning of the next month.
    const TimePoint intervalEnd = startOfMonth(*nextMonth);

    std::vector<WorkspaceCalendarDay> days;
    days.reserve(42);
    for (int i = 0; i < 42; ++i) {
        const auto date = m_calendar.addingDays(*gridStart, i);
        // Days beyond what a TimePoint holds are left out, so callers must not assume 42 entries;
        // the list is empty when the grid's bounds cannot be computed.
        if (!date) continue;
        days.push_back(WorkspaceCalendarDay{*date, m_calendar.components(*date).day,
                                            *date >= monthStart && *date < intervalEnd});
    }
    return days;
}

int WorkspaceDateTimePickerModel::displayedMonthNumber() const { return m_calendar.components(m_state.displayedMonth).month; }

int WorkspaceDateTimePickerModel::displayedYearNumber() const { return m_calendar.components(m_state.displayedMonth).year; }

WorkspaceDateTimeCalendar::Components WorkspaceDateTimePickerModel::draftComponents() const {
    return m_calendar.components(m_state.draftDate);
}

// Compares the local date and not the moment, because a grid day and the draft usually differ in
// their time of day.
bool WorkspaceDateTimePickerModel::isSelected(TimePoint date) const {
    const auto day = m_calendar.components(date);
    const auto draft = draftComponents();
    return day.year == draft.year && day.month == draft.month && day.day == draft.day;
}

void WorkspaceDateTimePickerModel::showMonth(TimePoint month, TimePoint now) {
    // Read before the month is replaced. The year list is rebuilt only when the year changes to
    // one it does not offer, so it stays put while the user browses within the listed years.
    const int previousYear = displayedYearNumber();
    m_state.displayedMonth = month;
    const int year = displayedYearNumber();
    if (year != previousYear &&
        std::find(m_state.yearOptions.begin(), m_state.yearOptions.end(), year) == m_state.yearOptions.end()) {
        m_state.yearOptions = WorkspaceDateYearPage::page(year, yearOf(m_calendar, now));
    }
}

void WorkspaceDateTimePickerModel::moveDisplayedMonth(int months, TimePoint now) {
    if (const auto moved = m_calendar.addingMonths(m_state.displayedMonth, months)) showMonth(startOfMonth(*moved), now);
}

void WorkspaceDateTimePickerModel::showCurrentMonth(TimePoint now) { showMonth(startOfMonth(now), now); }

// Day 1 is set together with the month so that a late day cannot carry over: 31 January 2024 with
// month 2 would otherwise land on 2 March.
void WorkspaceDateTimePickerModel::setDisplayedMonth(int month, TimePoint now) {
    auto components = m_calendar.components(m_state.displayedMonth);
    components.month = month;
    components.day = 1;
    components.hour = components.minute = components.second = 0;
    if (const auto date = m_calendar.date(components)) showMonth(*date, now);
}

void WorkspaceDateTimePickerModel::setDisplayedYear(int year, TimePoint now) {
    auto components = m_calendar.components(m_state.displayedMonth);
    components.year = year;
    components.day = 1;
    components.hour = components.minute = components.second = 0;
    if (const auto date = m_calendar.date(components)) showMonth(*date, now);
}

// Takes the date from the cell and the time from the draft: with a draft of 2024-05-10 14:30:05,
// picking 2 June gives 2024-06-02 14:30:05 and shows June.
void WorkspaceDateTimePickerModel::select(const WorkspaceCalendarDay& day, TimePoint now) {
    const auto dayComponents = m_calendar.components(day.date);
    auto components = draftComponents();
    components.year = dayComponents.year;
    components.month = dayComponents.month;
    components.day = dayComponents.day;
    const auto date = m_calendar.date(components);
    if (!date) return;
    m_state.draftDate = *date;
    showMonth(startOfMonth(*date), now);
}

// The value is not checked: minute 60 carries into the next hour. A fraction of a second in the
// draft is dropped, since the fields hold whole seconds, and the displayed month does not follow
// the draft here.
void WorkspaceDateTimePickerModel::setTimePart(WorkspaceDateTimePart part, int value) {
    auto components = draftComponents();
    switch (part) {
    case WorkspaceDateTimePart::hour: components.hour = value; break;
    case WorkspaceDateTimePart::minute: components.minute = value; break;
    case WorkspaceDateTimePart::second: components.second = value; break;
    }
    if (const auto date = m_calendar.date(components)) m_state.draftDate = *date;
}

// Only the offered years move; the displayed month and the draft wait until a year is picked.
void WorkspaceDateTimePickerModel::pageYears(int pages, TimePoint now) {
    m_state.yearOptions = WorkspaceDateYearPage::pageAfter(m_state.yearOptions, pages, yearOf(m_calendar, now));
}

} // namespace LQBatchRename
