#include "core/os/clock.h"

#include <gtest/gtest.h>

#include "core/os/test_zone.h"

namespace tovel::os {
namespace {

bool same_fields(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// Every half hour of two years in zones with and without summer time (POSIX strings: no
// zone files needed), against mktime. Local times that occur twice (the hour after the
// clocks go back) may come out as either; times in the gap of the spring change as mktime
// gives them is not checked, only that some time comes out.
TEST(MakeLocalTime, AgreesWithMktime) {
  for (const char* tz : {"UTC0", "MSK-3", "EST5EDT,M3.2.0,M11.1.0", "MSK-3DST",
                         "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "<-0330>3:30"}) {
    SCOPED_TRACE(tz);
    testing::ScopedZone zone(tz);
    int checked = 0;
    for (int step = 0; step < 2 * 366 * 48; ++step) {
      std::tm tm{};
      tm.tm_year = 124;  // 2024 on
      tm.tm_mon = 0;
      tm.tm_mday = 1 + step / 48;  // normalised: runs on through the months
      tm.tm_hour = (step % 48) / 2;
      tm.tm_min = (step % 2) * 30 + 7;
      std::tm for_mktime = tm;
      for_mktime.tm_isdst = -1;
      const std::time_t expected = mktime(&for_mktime);
      auto got = make_local_time(tm);
      ASSERT_TRUE(got.has_value());
      auto back = local_time(*got);
      ASSERT_TRUE(back.has_value());
      if (!same_fields(for_mktime, *back)) continue;  // normalised date differs: the gap
      std::tm expected_fields = *local_time(expected);
      if (!same_fields(expected_fields, for_mktime)) continue;
      bool twice = false;
      for (int shift : {-3600, -1800, 1800, 3600}) {
        twice = twice || same_fields(*local_time(expected + shift), expected_fields);
      }
      if (!twice) {
        ASSERT_EQ(*got, static_cast<std::int64_t>(expected))
            << (1900 + tm.tm_year) << " day " << tm.tm_mday << " " << tm.tm_hour << ":"
            << tm.tm_min;
      }
      ++checked;
    }
    EXPECT_GT(checked, 2 * 365 * 48);
  }
}

TEST(MakeLocalTime, NormalisesFieldsAndTellsMinusOneFromFailure) {
  testing::ScopedZone zone("UTC0");
  std::tm tm{};
  tm.tm_year = 69;
  tm.tm_mon = 11;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 59;
  tm.tm_sec = 59;
  EXPECT_EQ(make_local_time(tm), std::optional<std::int64_t>(-1));
  std::tm feb{};
  feb.tm_year = 125;
  feb.tm_mon = 1;
  feb.tm_mday = 30;  // 2 March 2025
  EXPECT_EQ(make_local_time(feb), std::optional<std::int64_t>(1740873600));
}

}  // namespace
}  // namespace tovel::os
