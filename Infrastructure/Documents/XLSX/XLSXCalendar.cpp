/*
 * Converts between date-time text, spreadsheet serials, seconds since 1970-01-01T00:00:00Z and
 * calendar fields. Text and serials both become a double of seconds; civilFromSeconds splits such
 * a value into fields, which the two format functions print. Nothing here keeps state, and input
 * that does not read or falls out of range gives nullopt, except that secondsFromSerial checks no
 * range itself.
 */
#include "Infrastructure/Documents/XLSX/XLSXCalendar.h"

#include <cmath>
#include <cstdio>

namespace LQBatchRename::Infrastructure::XLSXCalendar {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
// 0001-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr double kEarliestSeconds = -62'135'596'800.0;
constexpr double kLatestSeconds = 253'402'300'799.0;

// Division in C++ truncates toward zero, which would put times before 1970 on the wrong day: -1 /
// 86400 is 0, while this gives -1, leaving second 86399 of the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isLeap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, as it indexes the table.
int daysInMonth(std::int64_t year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// Signs and spaces are refused, and `out` changes only on success.
bool readFixedDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

} // namespace

std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    // Howard Hinnant's days_from_civil.
    year -= month <= 2 ? 1 : 0;
    // Years run from March here, so a leap day comes last. 1970-01-01 is year 1969, era 4, day of
    // era 135080: 584388 + 135080 - 719468 = 0.
    const std::int64_t era = floorDiv(year, 400);
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t monthShifted = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * monthShifted + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

std::optional<Civil> civilFromSeconds(double secondsSince1970) {
    // NaN would pass both range comparisons below, and casting it to an integer is undefined.
    if (!std::isfinite(secondsSince1970)) return std::nullopt;
    // Fractions are dropped downward: -0.5 is 23:59:59 on 1969-12-31.
    const double whole = std::floor(secondsSince1970);
    if (whole < kEarliestSeconds || whole > kLatestSeconds) return std::nullopt;
    const auto seconds = static_cast<std::int64_t>(whole);
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;

    // Howard Hinnant's civil_from_days.
    const std::int64_t z = days + 719'468;
    const std::int64_t era = floorDiv(z, 146'097);
    const std::int64_t dayOfEra = z - era * 146'097;
    // The corrections take out leap days before dividing. On the era's last day, 146096, they give
    // 145999 / 365 = 399; without the last term it would be 400.
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthShifted = (5 * dayOfYear + 2) / 153;
    Civil civil;
    civil.day = static_cast<int>(dayOfYear - (153 * monthShifted + 2) / 5 + 1);
    civil.month = static_cast<int>(monthShifted < 10 ? monthShifted + 3 : monthShifted - 9);
    // January and February close the March-based year, so they belong to the next civil year.
    civil.year = yearOfEra + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(secondOfDay / 3600);
    civil.minute = static_cast<int>(secondOfDay / 60 % 60);
    civil.second = static_cast<int>(secondOfDay % 60);
    return civil;
}

std::string formatDate(const Civil& civil) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02d", static_cast<long long>(civil.year), civil.month, civil.day);
    return buffer;
}

std::string formatTime(const Civil& civil) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", civil.hour, civil.minute, civil.second);
    return buffer;
}

std::optional<double> parseInternetDateTime(std::string_view text) {
    // yyyy-MM-ddTHH:mm:ss then Z or ±HH:mm
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The shortest form ends in "Z" and has 20 characters; this also keeps the fixed indexes below
    // in bounds.
    if (text.size() < 20) return std::nullopt;
    if (!readFixedDigits(text, 0, 4, year) || text[4] != '-' || !readFixedDigits(text, 5, 2, month) || text[7] != '-' ||
        !readFixedDigits(text, 8, 2, day) || text[10] != 'T' || !readFixedDigits(text, 11, 2, hour) || text[13] != ':' ||
        !readFixedDigits(text, 14, 2, minute) || text[16] != ':' || !readFixedDigits(text, 17, 2, second)) {
        return std::nullopt;
    }
    std::int64_t offsetSeconds = 0;
    // The zone must follow the seconds directly, so fractional seconds are refused.
    const std::string_view zone = text.substr(19);
    if (zone == "Z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int offsetHours = 0, offsetMinutes = 0;
        if (!readFixedDigits(zone, 1, 2, offsetHours) || !readFixedDigits(zone, 4, 2, offsetMinutes)) return std::nullopt;
        if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // The month is tested first because daysInMonth relies on it.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    // The offset is subtracted to reach UTC: 00:30 at +01:00 is 23:30Z the day before.
    const std::int64_t seconds =
        daysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second - offsetSeconds;
    return static_cast<double>(seconds);
}

double secondsFromSerial(double serial, bool uses1904DateSystem) {
    return (serial - (uses1904DateSystem ? 24'107.0 : 25'569.0)) * 86'400.0;
}

} // namespace LQBatchRename::Infrastructure::XLSXCalendar
