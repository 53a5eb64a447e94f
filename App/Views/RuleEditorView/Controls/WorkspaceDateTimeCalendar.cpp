/*
 * Converts between moments and local wall-clock readings by driving one ICU Gregorian calendar,
 * and formats such readings as text. Each conversion loads the calendar with a moment or a set of
 * fields, lets ICU resolve it and reads the answer back, so a call depends on nothing left by the
 * one before. Moments go in through udate() and come back through timePoint(), which refuses those
 * a TimePoint cannot hold. ICU errors end as an empty optional or a default reading, not as
 * exceptions.
 */
#include "App/Views/RuleEditorView/Controls/WorkspaceDateTimeCalendar.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace LQBatchRename {

namespace {

using TimePoint = WorkspaceDateTimeCalendar::TimePoint;

// ICU counts milliseconds in a double; a TimePoint holds nanoseconds in 64 bits (about ±292
// years around 1970). Readings outside that span have no TimePoint.
constexpr double maximumMilliseconds =
    static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::duration::max()).count()) - 1;

// Flooring matters before 1970: half a millisecond before the epoch becomes -1, where truncation
// would give 0 and move the reading into the next day.
UDate udate(TimePoint time) {
    return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

// The range check has to come before the cast and the conversion to the finer TimePoint unit,
// because either would overflow on a far-off date. NaN and infinity are refused here too.
std::optional<TimePoint> timePoint(UDate milliseconds) {
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) > maximumMilliseconds) return std::nullopt;
    const auto whole = std::chrono::milliseconds(static_cast<std::int64_t>(std::floor(milliseconds)));
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(whole));
}

// The calendar's constructor takes ownership of the zone, even when it fails, so `zone` must not
// be deleted or reused here. An identifier ICU does not know yields its "unknown" zone, which
// behaves as GMT, so a misspelt name raises no error.
std::unique_ptr<icu::Calendar> makeCalendar(const std::string& zoneIdentifier) {
    icu::TimeZone* zone = zoneIdentifier.empty()
                              ? icu::TimeZone::detectHostTimeZone()
                              : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneIdentifier));
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
        // ICU calls return at once when the status already holds a failure, so it is reset before
        // the second attempt. getGMT() answers a shared zone, hence the clone for the constructor
        // to own.
        status = U_ZERO_ERROR;
        calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icu::Locale("en_US_POSIX"),
                                                            status);
    }
    calendar->setFirstDayOfWeek(UCAL_SUNDAY);
    // Lenient mode is what lets out-of-range fields carry over and lets the skipped-time option
    // below take effect; a strict calendar would report an error for both.
    calendar->setLenient(true);
    // A wall-clock time a daylight-saving change skips becomes the first moment after the gap.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // When clocks go back, a reading that occurs twice means its first occurrence. A moment in the
    // second pass therefore comes back one hour earlier after components() and date().
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    return calendar;
}

} // namespace

// The const methods change this calendar through the pointer, so one object must not be used from
// two threads at once, even for reading.
struct WorkspaceDateTimeCalendar::Engine {
    std::unique_ptr<icu::Calendar> calendar;
};

WorkspaceDateTimeCalendar::WorkspaceDateTimeCalendar(std::string timeZoneIdentifier)
    : m_zone(std::move(timeZoneIdentifier)), m_engine(std::make_unique<Engine>(Engine{makeCalendar(m_zone)})) {}

WorkspaceDateTimeCalendar::~WorkspaceDateTimeCalendar() = default;

// The ICU calendar is cloned so that the two objects never disturb each other's fields. With no
// move operations declared, std::move on a calendar also copies, and m_engine is never null.
WorkspaceDateTimeCalendar::WorkspaceDateTimeCalendar(const WorkspaceDateTimeCalendar& other)
    : m_zone(other.m_zone), m_engine(std::make_unique<Engine>(Engine{std::unique_ptr<icu::Calendar>(other.m_engine->calendar->clone())})) {}

WorkspaceDateTimeCalendar& WorkspaceDateTimeCalendar::operator=(const WorkspaceDateTimeCalendar& other) {
    if (this != &other) {
        m_zone = other.m_zone;
        m_engine->calendar.reset(other.m_engine->calendar->clone());
    }
    return *this;
}

// ICU months start at 0, hence the + 1. The status is checked once at the end because a failed
// call makes the later ones do nothing; a failure gives the default reading, 1970-01-01 00:00:00.
WorkspaceDateTimeCalendar::Components WorkspaceDateTimeCalendar::components(TimePoint time) const {
    icu::Calendar& calendar = *m_engine->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate(time), status);
    Components result;
    result.year = calendar.get(UCAL_EXTENDED_YEAR, status);
    result.month = calendar.get(UCAL_MONTH, status) + 1;
    result.day = calendar.get(UCAL_DATE, status);
    result.hour = calendar.get(UCAL_HOUR_OF_DAY, status);
    result.minute = calendar.get(UCAL_MINUTE, status);
    result.second = calendar.get(UCAL_SECOND, status);
    if (U_FAILURE(status)) return Components{};
    return result;
}

std::optional<TimePoint> WorkspaceDateTimeCalendar::date(const Components& components) const {
    icu::Calendar& calendar = *m_engine->calendar;
    // Fields left from an earlier call, such as a weekday, could otherwise compete with the ones
    // set below. The set() calls only record values; getTime() resolves them together, so 30
    // February 2024 becomes 1 March 2024.
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, components.year);
    calendar.set(UCAL_MONTH, components.month - 1);
    calendar.set(UCAL_DATE, components.day);
    calendar.set(UCAL_HOUR_OF_DAY, components.hour);
    calendar.set(UCAL_MINUTE, components.minute);
    calendar.set(UCAL_SECOND, components.second);
    calendar.set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    const UDate moment = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return timePoint(moment);
}

namespace {
// ICU's add() keeps the local time across a clock change, so a day may last 23 or 25 hours. It
// also limits the day to the target month: 31 January 2024 plus one month is 29 February, not 2
// March.
std::optional<TimePoint> adding(icu::Calendar& calendar, TimePoint time, UCalendarDateFields field, int amount) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate(time), status);
    calendar.add(field, amount, status);
    const UDate moment = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return timePoint(moment);
}
} // namespace

std::optional<TimePoint> WorkspaceDateTimeCalendar::addingDays(TimePoint time, int days) const {
    return adding(*m_engine->calendar, time, UCAL_DATE, days);
}

std::optional<TimePoint> WorkspaceDateTimeCalendar::addingMonths(TimePoint time, int months) const {
    return adding(*m_engine->calendar, time, UCAL_MONTH, months);
}

int WorkspaceDateTimeCalendar::weekday(TimePoint time) const {
    icu::Calendar& calendar = *m_engine->calendar;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(udate(time), status);
    const int day = calendar.get(UCAL_DAY_OF_WEEK, status);
    // A failure answers 1, so callers always get a number they can use as a weekday.
    return U_FAILURE(status) ? 1 : day;
}

namespace {
// snprintf answers the length the whole text needs, which may exceed the buffer, so it is capped
// at 63 characters, leaving out the terminating zero. A date and time with a four-digit year needs
// 19.
template <class... Args>
std::string formatted(const char* format, Args... args) {
    std::array<char, 64> buffer{};
    const int length = std::snprintf(buffer.data(), buffer.size(), format, args...);
    if (length <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(std::min<int>(length, static_cast<int>(buffer.size()) - 1)));
}
} // namespace

std::string workspaceDateTimeFieldText(const WorkspaceDateTimeCalendar::Components& c) {
    return formatted("%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string workspaceDateText(const WorkspaceDateTimeCalendar::Components& c) {
    return formatted("%04d-%02d-%02d", c.year, c.month, c.day);
}

std::string workspaceTimeReadoutText(const WorkspaceDateTimeCalendar::Components& c) {
    return formatted("%02d : %02d : %02d", c.hour, c.minute, c.second);
}

std::string workspaceMonthTitle(int month) {
    static constexpr std::array<const char*, 12> titles{"一月", "二月", "三月", "四月",   "五月",   "六月",
                                                        "七月", "八月", "九月", "十月", "十一月", "十二月"};
    if (month < 1 || month > 12) return {};
    return titles[static_cast<std::size_t>(month - 1)];
}

} // namespace LQBatchRename
