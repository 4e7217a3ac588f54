// Locale-free date and time texts: English month and weekday names, fixed widths.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tovel {

inline constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
inline constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed",
                                                 "Thu", "Fri", "Sat"};

// Month number 0..11 for an English abbreviation compared without case; -1 if none.
int month_by_name(std::string_view name);
// Weekday number 0..6 (Sunday 0) for an English abbreviation compared without case; -1.
int weekday_by_name(std::string_view name);

// Appends `v` as printf's "%02d" writes it (these texts are made once per message).
void append_02d(std::string& out, int v);

// "HH:MM:SS"
std::string format_hms(const std::tm& tm);
// "Wed 16 Dec 26" (as strftime "%a %d %b %y" in the C locale)
std::string format_log_date(const std::tm& tm);
// "16 Dec 26  10:14:45" (as strftime "%d %b %y  %X" in the C locale)
std::string format_fts(const std::tm& tm);

}  // namespace tovel
