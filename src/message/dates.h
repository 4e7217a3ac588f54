// Dates and times of messages: the FTS-0001 date text, packed DOS stamps, seconds since
// 1970, the UTC offset, the Via-line stamp and the date and weekday patterns of DATE and
// DAYOFWEEK blocks.
//
// A time is a count of seconds since 1 January 1970 UTC, 64-bit. Local time follows TZ.
// Month and weekday names are the English ones whatever the process locale.
// Date texts come from other systems: the readers scan a bounded copy and return 0 for
// anything they cannot read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace tovel {
struct RunState;
}

namespace tovel::message {

// Longest date text read from a message header or packet field, and from a script argument.
inline constexpr std::size_t kDateFieldMax = 20;
inline constexpr std::size_t kDateArgMax = 255;

// "dd Mmm yy  hh:mm:ss" of the local time of t; the current time when t has no local time.
std::string format_fts_date(std::int64_t t);

// "dd Mmm yy hh:mm:ss" (FTS-0001). The text ends at its first NUL; a text longer than
// max_len, or one with fewer than six fields or an unknown month, gives 0. Years below 70
// are 20yy, others 19yy. Out-of-range fields are normalised as local-time conversion does.
std::int64_t parse_fts_date(std::string_view text, std::size_t max_len = kDateFieldMax);
// "Www dd Mmm yy hh:mm" (SEAdog); the weekday must be a weekday name; seconds are 0.
std::int64_t parse_seadog_date(std::string_view text, std::size_t max_len = kDateFieldMax);
// parse_fts_date, then parse_seadog_date; 0 when both fail.
std::int64_t parse_msg_date(std::string_view text, std::size_t max_len = kDateFieldMax);

// Packed DOS date and time. date: bits 0-4 day, 5-8 month 1-12, 9-15 years since 1980;
// time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours.
struct DosStamp {
  std::uint16_t date = 0;
  std::uint16_t time = 0;
  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// Local time of t packed; when t has no local time, the current time (logged at level 4).
// Times outside 1980..2107 are held at the nearest end of the range.
DosStamp unix_to_sqate(std::int64_t t);
// The stamp read as local time; 0 for an all-zero stamp or one that cannot be converted.
std::int64_t sqdate_to_unix(DosStamp stamp);

// Whole hours of local time minus UTC, computed at the first call and kept for the run.
int utc_offset(RunState& r);
// Forgets the kept offset (a new run, or TZ changed); the next utc_offset() recomputes it.
void reset_utc_offset(RunState& r);
// The offset in force at time t, truncated towards zero to whole hours.
int utc_offset_at(std::int64_t t);

// "@YYYYMMDD.HHMMSS.UTC" of the current local time, followed by utc_offset() as "%+d"
// when it is not 0.
std::string via_stamp(RunState& r);
std::string via_stamp(RunState& r, std::int64_t t);

// Day 1-31, month 0-11, years since 1900; nullopt means any.
struct DatePattern {
  std::optional<int> day;
  std::optional<int> month;
  std::optional<int> year;
  friend bool operator==(const DatePattern&, const DatePattern&) = default;
};

// Weekday numbers Sunday = 1 to Saturday = 7; no entries means every day.
struct WeekdayList {
  std::array<std::uint8_t, 7> days{};
  int count = 0;
  friend bool operator==(const WeekdayList&, const WeekdayList&) = default;
};

// "day.month.year", each piece "*" or a number of at most 8 characters; nullopt if invalid.
std::optional<DatePattern> parse_date_pattern(std::string_view text);
// Weekday names separated by blanks or tabs, at most 7 taken; nullopt when a word is no
// weekday name or there is none.
std::optional<WeekdayList> parse_weekday_list(std::string_view text);

// Does today (local time) match the pattern and the weekday list?
bool today_matches(const DatePattern& pattern, const WeekdayList& weekdays);
bool today_matches(const DatePattern& pattern, const WeekdayList& weekdays, const std::tm& today);

}  // namespace tovel::message
