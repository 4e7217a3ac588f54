#include "core/os/clock.h"

#include <sys/time.h>

namespace tovel::os {

WallClock now_precise() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 10000000)};
}

std::int64_t now() {
  return now_precise().seconds;
}

void apply_time_zone() {
  tzset();
}

std::optional<std::tm> local_time(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (localtime_r(&tt, &tm) == nullptr) return std::nullopt;
  return tm;
}

std::optional<std::tm> utc_time(std::int64_t t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  if (gmtime_r(&tt, &tm) == nullptr) return std::nullopt;
  return tm;
}

namespace {

// The zone's offset from UTC at `t`, in seconds east.
std::optional<long> offset_at(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return tm.tm_gmtoff;
}

}  // namespace

// mktime would do, but glibc's mktime looks at the zone file again on every call (a stat
// of /etc/localtime when TZ is unset); localtime_r uses the zone read at the start. So the
// fields are taken as UTC (timegm normalises them as mktime does) and the offset in force
// at that moment is taken off: the offset looked up a second time at the result, so that
// a time near a change of offset gets the one in force at its own moment.
std::optional<std::int64_t> make_local_time(std::tm tm) {
  tm.tm_isdst = 0;
  std::time_t as_utc = timegm(&tm);
  if (as_utc == static_cast<std::time_t>(-1)) {
    // -1 is also 23:59:59 on 31 Dec 1969; tell the two apart by the normalised fields.
    if (tm.tm_year != 69) return std::nullopt;
  }
  auto first = offset_at(as_utc);
  if (!first) return std::nullopt;
  std::time_t guess = as_utc - *first;
  auto second = offset_at(guess);
  if (!second) return std::nullopt;
  if (*second == *first) return static_cast<std::int64_t>(guess);
  std::time_t t = as_utc - *second;
  // In a gap (the clock jumped over this local time) neither offset gives back the same
  // fields; the later offset is used, as mktime does for a time in the gap.
  auto third = offset_at(t);
  if (third && *third == *second) return static_cast<std::int64_t>(t);
  return static_cast<std::int64_t>(guess);
}

std::int64_t steady_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void sleep_ms(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

}  // namespace tovel::os
