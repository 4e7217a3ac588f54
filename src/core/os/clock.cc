#include "core/os/clock.h"

#include <sys/time.h>

namespace tovel::os {

WallClock now_precise() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<int>(ts.tv_nsec / 10000000)};
}

std::int64_t now() { return now_precise().seconds; }

void apply_time_zone() { tzset(); }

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

std::optional<std::int64_t> make_local_time(std::tm tm) {
  tm.tm_isdst = -1;
  std::time_t t = mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    // -1 is also 23:59:59 on 31 Dec 1969 UTC; tell the two apart by the normalised fields.
    if (tm.tm_year != 69) return std::nullopt;
  }
  return static_cast<std::int64_t>(t);
}

}  // namespace tovel::os

namespace tovel::os {
void sleep_ms(int ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}
}  // namespace tovel::os
