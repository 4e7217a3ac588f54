// Wall clock and local-time conversion. Local time follows TZ exactly as set (tzset once
// at the start of a run); nothing depends on the process locale.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace tovel::os {

struct WallClock {
  std::int64_t seconds;  // since 1970, UTC
  int hundredths;        // 0..99
};

WallClock now_precise();
std::int64_t now();

// Applies TZ to the C library (tzset).
void apply_time_zone();
// Broken-down local time; nullopt when the time cannot be converted.
std::optional<std::tm> local_time(std::int64_t t);
// Broken-down UTC; nullopt when the time cannot be converted.
std::optional<std::tm> utc_time(std::int64_t t);
// Local broken-down time to seconds since 1970 (mktime with tm_isdst = -1); nullopt on
// failure. The fields may be out of range: they are normalised as mktime does.
std::optional<std::int64_t> make_local_time(std::tm tm);

// Milliseconds on a clock that only goes forward (not the wall clock, which may be set back
// or forward meanwhile): for measuring waits.
std::int64_t steady_ms();
// Sleeps about the given number of milliseconds (returns early on a signal).
void sleep_ms(int ms);

}  // namespace tovel::os
