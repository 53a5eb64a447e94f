#pragma once

#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimeCalendar.h"

#include <vector>

namespace LQBatchRename {

// One cell of the picker's month grid.
struct WorkspaceCalendarDay {
    using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

    TimePoint date;     // the first moment of that day
    int number = 1;     // the day of the month
    bool belongsToDisplayedMonth = false;

    friend bool operator==(const WorkspaceCalendarDay&, const WorkspaceCalendarDay&) = default;
};

enum class WorkspaceDateTimePart { hour, minute, second };

// What the picker edits: the draft moment, the first moment of the month shown, and the page of
// years the year menu offers.
struct WorkspaceDateTimePickerState {
    using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

    TimePoint draftDate;
    TimePoint displayedMonth;
    std::vector<int> yearOptions;

    friend bool operator==(const WorkspaceDateTimePickerState&, const WorkspaceDateTimePickerState&) = default;
};

// The picker's state machine over a private draft; nothing here writes the caller's date. Every
// step whose calendar arithmetic yields no moment leaves the state as it was. `now` is read only
// for the current year (the year page kept around a newly shown year) and the current month.
class WorkspaceDateTimePickerModel {
public:
    using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

    // The state a picker opens with for `selection`: the selection itself as the draft, the first
    // moment of its month, and the year page that holds its year around the current year.
    static WorkspaceDateTimePickerState opening(TimePoint selection, TimePoint now, const WorkspaceDateTimeCalendar& calendar);

    WorkspaceDateTimePickerModel(WorkspaceDateTimeCalendar calendar, WorkspaceDateTimePickerState state);

    const WorkspaceDateTimePickerState& state() const { return m_state; }
    const WorkspaceDateTimeCalendar& calendar() const { return m_calendar; }

    // The 42 cells of six weeks from the Sunday on or before the displayed month's 1st.
    std::vector<WorkspaceCalendarDay> calendarDays() const;
    // The first moment of the local day 1 of `time`'s month (`time` itself when there is none).
    TimePoint startOfMonth(TimePoint time) const;

    int displayedMonthNumber() const;
    int displayedYearNumber() const;
    WorkspaceDateTimeCalendar::Components draftComponents() const;
    // Whether `date` falls on the draft's calendar day.
    bool isSelected(TimePoint date) const;

    void moveDisplayedMonth(int months, TimePoint now);
    // Shows the month of `now`; the draft stays.
    void showCurrentMonth(TimePoint now);
    void setDisplayedMonth(int month, TimePoint now);
    void setDisplayedYear(int year, TimePoint now);
    // Takes the day into the draft at the draft's time of day (whole seconds) and shows its month.
    void select(const WorkspaceCalendarDay& day, TimePoint now);
    // Replaces the draft's hour, minute or second (whole seconds); the day and the month shown stay.
    void setTimePart(WorkspaceDateTimePart part, int value);
    // Moves the year page by whole pages; the month shown stays.
    void pageYears(int pages, TimePoint now);

private:
    void showMonth(TimePoint month, TimePoint now);

    WorkspaceDateTimeCalendar m_calendar;
    WorkspaceDateTimePickerState m_state;
};

} // namespace LQBatchRename
