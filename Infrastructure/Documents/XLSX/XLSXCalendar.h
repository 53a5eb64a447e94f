#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace LQBatchRename::Infrastructure::XLSXCalendar {

// A proleptic Gregorian date and time of day in UTC.
struct Civil {
    std::int64_t year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

std::int64_t daysFromCivil(std::int64_t year, int month, int day);

// The UTC date and time of the whole second at or before the instant (fractions dropped).
// Nothing for an instant that is not finite or lies outside the years 0001 to 9999.
std::optional<Civil> civilFromSeconds(double secondsSince1970);

std::string formatDate(const Civil& civil); // yyyy-MM-dd
std::string formatTime(const Civil& civil); // HH:mm:ss

// An ISO 8601 internet date-time: yyyy-MM-dd'T'HH:mm:ss followed by "Z" or a signed
// hours:minutes offset; no fraction of a second. Nothing when the text is anything else or
// names an impossible date or time.
std::optional<double> parseInternetDateTime(std::string_view text);

// Seconds from 1970 of a workbook serial day number in the 1900 (epoch 1899-12-30) or 1904
// system: (serial - 25569) x 86400, or (serial - 24107) x 86400.
double secondsFromSerial(double serial, bool uses1904DateSystem);

} // namespace LQBatchRename::Infrastructure::XLSXCalendar
