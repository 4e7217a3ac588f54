// The date and weekday patterns of DATE and DAYOFWEEK blocks, as sysops write them.
#include "fuzz_util.h"

using namespace tovel::message;

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tovel::fuzz::start_plain(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  auto pattern = parse_date_pattern(text);
  if (pattern) {
    if (pattern->day) FUZZ_CHECK(*pattern->day >= 1 && *pattern->day <= 31);
    if (pattern->month) FUZZ_CHECK(*pattern->month >= 0 && *pattern->month <= 11);
  }
  auto weekdays = parse_weekday_list(text);
  if (weekdays) {
    FUZZ_CHECK(weekdays->count >= 1 && weekdays->count <= 7);
    for (int i = 0; i < weekdays->count; ++i) {
      FUZZ_CHECK(weekdays->days[i] >= 1 && weekdays->days[i] <= 7);
    }
  }
  // Matching against a fixed day: Sunday 1 January 2023.
  std::tm day{};
  day.tm_mday = 1;
  day.tm_year = 123;
  day.tm_wday = 0;
  (void)today_matches(pattern.value_or(DatePattern{}), weekdays.value_or(WeekdayList{}), day);
  return 0;
}
