#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LQBatchRename {

// The date-time picker's calendar: Gregorian, weeks starting on Sunday, in one time zone. Local
// times that do not exist (a midnight skipped by a daylight-saving change) resolve to the next
// valid moment rather than failing, and moments before 1970 are read by rounding down, so
// 0.5 s before the epoch is 23:59:59 of the last day of 1969. No ICU or Qt in this header.
class WorkspaceDateTimeCalendar {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct Components {
        int year = 1970;
        int month = 1; // 1...12
        int day = 1;
        int hour = 0;
        int minute = 0;
        int second = 0;

        friend bool operator==(const Components&, const Components&) = default;
    };

    // `timeZoneIdentifier` is an Olson name ("Europe/Berlin"); empty: the host's current zone,
    // read when the calendar is made.
    explicit WorkspaceDateTimeCalendar(std::string timeZoneIdentifier = {});
    ~WorkspaceDateTimeCalendar();
    WorkspaceDateTimeCalendar(const WorkspaceDateTimeCalendar& other);
    WorkspaceDateTimeCalendar& operator=(const WorkspaceDateTimeCalendar& other);

    const std::string& timeZoneIdentifier() const { return m_zone; }

    // The local wall-clock reading of `time` (whole seconds, rounded down).
    Components components(TimePoint time) const;
    // The moment of a local reading; fields past their range carry over (day 32 is the next
    // month's 1st); none when the moment lies outside what a TimePoint holds.
    std::optional<TimePoint> date(const Components& components) const;
    // `time` moved by whole days or months of the calendar, keeping the wall-clock time; none when
    // the result lies outside what a TimePoint holds.
    std::optional<TimePoint> addingDays(TimePoint time, int days) const;
    std::optional<TimePoint> addingMonths(TimePoint time, int months) const;
    // 1 = Sunday ... 7 = Saturday.
    int weekday(TimePoint time) const;

private:
    struct Engine;

    std::string m_zone;
    std::unique_ptr<Engine> m_engine;
};

// "yyyy-MM-dd HH:mm:ss", a 24-hour clock whatever the user's locale.
std::string workspaceDateTimeFieldText(const WorkspaceDateTimeCalendar::Components& components);
// "yyyy-MM-dd".
std::string workspaceDateText(const WorkspaceDateTimeCalendar::Components& components);
// "%02d : %02d : %02d" of the hour, minute and second.
std::string workspaceTimeReadoutText(const WorkspaceDateTimeCalendar::Components& components);
// "一月" ... "十二月" for 1...12; empty for any other number.
std::string workspaceMonthTitle(int month);

} // namespace LQBatchRename
