#include "core/timefmt.h"

#include <cstdio>
#include <strings.h>

namespace tovel {
namespace {

int index_by_name(std::string_view name, const char* const* table, int n) {
  if (name.size() != 3) return -1;
  for (int i = 0; i < n; ++i) {
    if (strncasecmp(name.data(), table[i], 3) == 0) return i;
  }
  return -1;
}

const char* month_name(int m) { return (m >= 0 && m < 12) ? kMonthNames[m] : "???"; }
const char* weekday_name(int d) { return (d >= 0 && d < 7) ? kWeekdayNames[d] : "???"; }

}  // namespace

int month_by_name(std::string_view name) { return index_by_name(name, kMonthNames, 12); }
int weekday_by_name(std::string_view name) { return index_by_name(name, kWeekdayNames, 7); }

std::string format_hms(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour % 100, tm.tm_min % 100,
                tm.tm_sec % 100);
  return buf;
}

std::string format_log_date(const std::tm& tm) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %02d %s %02d", weekday_name(tm.tm_wday), tm.tm_mday % 100,
                month_name(tm.tm_mon), ((tm.tm_year % 100) + 100) % 100);
  return buf;
}

std::string format_fts(const std::tm& tm) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday % 100,
                month_name(tm.tm_mon), ((tm.tm_year % 100) + 100) % 100, tm.tm_hour % 100,
                tm.tm_min % 100, tm.tm_sec % 100);
  return buf;
}

}  // namespace tovel
