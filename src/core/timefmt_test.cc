#include "core/timefmt.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>

namespace tovel {
namespace {

TEST(TimeFormat, TwoDigitFieldsAsPrintfWritesThem) {
  for (int v : {0, 7, 9, 10, 59, 99, 100, 2026, -1, -9, -10, -123, INT_MAX, INT_MIN}) {
    char want[32];
    std::snprintf(want, sizeof want, "%02d", v);
    std::string got = "x";
    append_02d(got, v);
    EXPECT_EQ(got, std::string("x") + want) << v;
  }
}

TEST(TimeFormat, FixedWidthTexts) {
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 6;
  tm.tm_wday = 0;
  tm.tm_hour = 9;
  tm.tm_min = 4;
  tm.tm_sec = 0;
  EXPECT_EQ(format_fts(tm), "06 Dec 26  09:04:00");
  EXPECT_EQ(format_hms(tm), "09:04:00");
  EXPECT_EQ(format_log_date(tm), "Sun 06 Dec 26");
  tm.tm_mon = 12;  // out of range: no month name to read past
  tm.tm_year = 99;
  EXPECT_EQ(format_fts(tm), "06 ??? 99  09:04:00");
}

}  // namespace
}  // namespace tovel
