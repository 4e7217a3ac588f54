#include "core/timefmt.h"

#include <charconv>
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

void append_02d(std::string& out, int v) {
  if (v >= 0 && v < 10) out += '0';
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

std::string format_hms(const std::tm& tm) {
  std::string out;
  append_02d(out, tm.tm_hour % 100);
  out += ':';
  append_02d(out, tm.tm_min % 100);
  out += ':';
  append_02d(out, tm.tm_sec % 100);
  return out;
}

std::string format_log_date(const std::tm& tm) {
  std::string out = weekday_name(tm.tm_wday);
  out += ' ';
  append_02d(out, tm.tm_mday % 100);
  out += ' ';
  out += month_name(tm.tm_mon);
  out += ' ';
  append_02d(out, ((tm.tm_year % 100) + 100) % 100);
  return out;
}

std::string format_fts(const std::tm& tm) {
  std::string out;
  append_02d(out, tm.tm_mday % 100);
  out += ' ';
  out += month_name(tm.tm_mon);
  out += ' ';
  append_02d(out, ((tm.tm_year % 100) + 100) % 100);
  out += "  ";
  out += format_hms(tm);
  return out;
}

}  // namespace tovel
