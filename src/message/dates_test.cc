/*
 * Runs the message date functions against tables and single cases whose expected values are
 * literals or come from local(), which converts a civil date through os::make_local_time. Tests
 * that depend on local time share a fixture that repeats them in three zones, while the offset and
 * Via tests set a zone for each row. The zone must be in force before an expected time is
 * computed, so local() is called inside the tests and not at start-up. The tests also share the
 * run state, where the UTC offset is kept, so a zone change has to drop that value.
 */
#include "message/dates.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

#include "core/os/clock.h"
#include "core/os/test_zone.h"
#include "core/run_state.h"

namespace tovel::message {
namespace {

// Sets TZ for the life of the object and restores what was there; the run's UTC offset is
// taken again.
class ScopedTz : public os::testing::ScopedZone {
 public:
  // The base class sets the zone first, so an offset computed after this reset belongs to the new
  // zone. The destructor body runs before the base restores the old zone, which still works
  // because the reset just empties the kept value and leaves the computing to the next
  // utc_offset() call.
  explicit ScopedTz(const char* tz) : ScopedZone(tz) { reset_utc_offset(run()); }
  ~ScopedTz() { reset_utc_offset(run()); }
};

// Seconds of a local date and time (month 1-12).
std::int64_t local(int y, int mon, int d, int h = 0, int mi = 0, int s = 0) {
  // Fields may lie outside their usual range, since the tables use days such as 0 and -31073 to
  // express a normalised date.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  auto t = os::make_local_time(tm);
  // A failed conversion must be reported here: the 0 returned below equals the result for an
  // unreadable text, and a comparison with it could pass unnoticed.
  EXPECT_TRUE(t);
  return t.value_or(0);
}

constexpr std::int64_t kUtc19990105_093456 = 915528896;
constexpr std::int64_t kUtc20240310 = 1710028800;

// Everything that reads or writes local time runs in each of these zones.
class DatesInZone : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { reset_run_state(); }
  ScopedTz tz_{GetParam()};
};

// The zones cover no offset, one east of UTC, and one west of it with summer time from the second
// Sunday of March to the first Sunday of November.
INSTANTIATE_TEST_SUITE_P(Dates, DatesInZone,
                         ::testing::Values("UTC0", "Europe/Moscow", "EST5EDT,M3.2.0,M11.1.0"));

TEST_P(DatesInZone, FormatsFtsText) {
  std::int64_t t = local(1999, 1, 5, 12, 34, 56);
  EXPECT_EQ(format_fts_date(t), "05 Jan 99  12:34:56");
  EXPECT_EQ(parse_fts_date(format_fts_date(t)), t);
  // The text keeps two year digits. 69 is the last value read back as 20yy, so 2069 still fits the
  // format while 2070 would return as 1970.
  EXPECT_EQ(format_fts_date(local(2069, 12, 31, 23, 59, 59)), "31 Dec 69  23:59:59");
}

// The largest 64-bit time has a year too big for std::tm, so the formatter falls back to the
// clock. The clock is read again for the comparison, hence the tolerance of two seconds.
TEST_P(DatesInZone, TimeWithoutLocalTimeFormatsTheCurrentTime) {
  std::string text = format_fts_date(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(text.size(), 19u);
  std::int64_t t = parse_fts_date(text);
  EXPECT_LE(std::llabs(t - os::now()), 2);
}

struct DateCase {
  std::string text;
  std::int64_t expected;  // 0: unreadable
  std::size_t max_len = kDateFieldMax;
};

// A function and not a constant table, because local() depends on the zone the fixture has set.
// The row with 99999 shows the wrap to a short: the low 16 bits are 34463, which is 34463 - 65536
// = -31073 as a signed day. Blanks may follow a colon, where a number is read, but not precede it,
// where a literal must match at once.
std::vector<DateCase> msg_date_cases() {
  return {
      // FTS-0001 texts.
      {"05 Jan 99  12:34:56", local(1999, 1, 5, 12, 34, 56)},
      {"01 Feb 05  00:00:00", local(2005, 2, 1)},
      {"01 Feb 69  00:00:00", local(2069, 2, 1)},
      {"01 Feb 70  00:00:00", local(1970, 2, 1)},
      {"1 jan 99 1:2:3", local(1999, 1, 1, 1, 2, 3)},
      {"05\tJAN\t99\t12:34:56", local(1999, 1, 5, 12, 34, 56)},
      {" 5  Jan 99 12: 34:56", local(1999, 1, 5, 12, 34, 56)},
      {"05 Jan 99 12:34:56xy", local(1999, 1, 5, 12, 34, 56)},  // the rest is not read
      {"05 Jan 99 12:34:+56", local(1999, 1, 5, 12, 34, 56)},
      // Out-of-range fields are normalised; numbers wrap as shorts.
      {"32 Jan 99 00:00:00", local(1999, 2, 1)},
      {"-1 Jan 99 00:00:00", local(1998, 12, 30)},
      {"05 Jan 99 25:00:00", local(1999, 1, 6, 1)},
      {"99999 Jan 99 0:0:0", local(1999, 1, -31073)},
      // SEAdog texts.
      {"Tue 05 Jan 99 12:34", local(1999, 1, 5, 12, 34)},
      {"sun 5 jan 99 12:34", local(1999, 1, 5, 12, 34)},  // the weekday is not checked
      {"Xyz 05 Jan 99 12:34", 0},
      {"Tuesday 5 Jan 99 1:2", 0},
      {"Tue 05 Jan 99", 0},
      // Missing fields, unknown months, broken separators.
      {"05 Jan 99 12:34", 0},
      {"05 Jan 99", 0},
      {"05 Xyz 99 12:34:56", 0},
      {"05 January 99 1:2:3", 0},
      {"05 Jan 99 12 :34:56", 0},
      {"05 Jan 99 12-34-56", 0},
      {"Jan 05 99 12:34:56", 0},
      {"", 0},
      {"     ", 0},
      {"\xff\xfe Jan 99 12:34:56", 0},
      {"05 \xff\xfe\xfd 99 1:2:3", 0},
      {std::string("05 Jan 99\0 12:34:56", 19), 0},
      {std::string("\0"
                   "5 Jan 99 12:34:56",
                   18),
       0},
      // Longer than the field: unreadable unless the caller allows more.
      {"05 Jan 99   12:34:56 ", 0},
      {"05   Jan   99     12:34:56   ", local(1999, 1, 5, 12, 34, 56), kDateArgMax},
      {std::string(300, ' ') + "05 Jan 99 12:34:56", 0, kDateArgMax},
      {std::string(5000, '9'), 0, kDateArgMax},
  };
}

TEST_P(DatesInZone, ReadsMessageDates) {
  for (const DateCase& c : msg_date_cases()) {
    SCOPED_TRACE("text: `" + c.text + "'");
    // A text goes to the FTS reader first and to the SEAdog reader after a 0. "05 Jan 99 12:34"
    // fails both: the first finds no second colon, the other takes "05" as the weekday and then
    // finds no number in "Jan".
    EXPECT_EQ(parse_msg_date(c.text, c.max_len), c.expected);
  }
}

TEST_P(DatesInZone, EachReaderReadsOnlyItsForm) {
  EXPECT_EQ(parse_fts_date("Tue 05 Jan 99 12:34"), 0);
  EXPECT_EQ(parse_seadog_date("05 Jan 99  12:34:56"), 0);
  EXPECT_EQ(parse_seadog_date("Tue 05 Jan 99 12:34"), local(1999, 1, 5, 12, 34));
}

TEST_P(DatesInZone, HugeNumbersWrapWithoutOverflow) {
  std::string digits(200, '9');
  // The scanner stops adding digits once the value reaches 2^40, here at thirteen nines, and then
  // keeps the low 16 bits. The text's own size is passed as the limit, since the default of 20
  // would reject it before any scanning.
  std::string text = digits + " Jan 99 " + digits + ":" + digits + ":-" + digits;
  EXPECT_NE(parse_fts_date(text, text.size()), 0);
}

TEST_P(DatesInZone, DosStamps) {
  EXPECT_EQ(sqdate_to_unix({0, 0}), 0);
  EXPECT_EQ(unix_to_sqate(local(1980, 1, 1)), (DosStamp{33, 0}));
  EXPECT_EQ(sqdate_to_unix({33, 0}), local(1980, 1, 1));
  // The date is 31 + 12 * 32 + 19 * 512 = 10143 and the time 59 / 2 + 59 * 32 + 23 * 2048 = 49021.
  // Halving the seconds loses the odd one, so the way back gives 58.
  EXPECT_EQ(unix_to_sqate(local(1999, 12, 31, 23, 59, 59)), (DosStamp{10143, 49021}));
  EXPECT_EQ(sqdate_to_unix({10143, 49021}), local(1999, 12, 31, 23, 59, 58));
  // Garbage from a damaged base is normalised, not trusted.
  EXPECT_EQ(sqdate_to_unix({0, 1}), local(1979, 12, 0, 0, 0, 2));
  // All bits set means month index 14, hour 31, minute 63 and second 62, which the conversion
  // carries over into 2108.
  EXPECT_NE(sqdate_to_unix({0xFFFF, 0xFFFF}), 0);
}

TEST_P(DatesInZone, DosStampsHoldTheirRange) {
  EXPECT_EQ(unix_to_sqate(local(1975, 6, 1)), (DosStamp{33, 0}));
  EXPECT_EQ(unix_to_sqate(-1000000000), (DosStamp{33, 0}));
  EXPECT_EQ(unix_to_sqate(local(2107, 12, 31, 23, 59, 59)), (DosStamp{65439, 49021}));
  // Without the limit the year field would be 220, which wraps in its seven bits to 92 and would
  // read back as 2072.
  EXPECT_EQ(unix_to_sqate(local(2200, 1, 1)), (DosStamp{65439, 49021}));
}

TEST_P(DatesInZone, DosStampsRoundTripEvenSeconds) {
  // Seconds are even because the stamp counts in twos. The dates take in both ends of the range, a
  // leap day and a July day that is in summer time in the third zone.
  for (std::int64_t t : {local(1980, 1, 1, 0, 0, 2), local(2000, 2, 29, 12, 0, 0),
                         local(2024, 7, 15, 3, 4, 58), local(2107, 12, 31, 23, 59, 58)}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(sqdate_to_unix(unix_to_sqate(t)), t);
  }
}

// --- UTC offset and Via stamps ---------------------------------------------------------------

TEST(DatesUtcOffset, WholeHoursAtEveryHourOfTheDay) {
  struct Case {
    const char* tz;
    std::int64_t from;
    int expected;
  };
  // In these TZ strings the sign counts westward, so "<-02>2" is two hours behind UTC. The
  // half-hour zones show truncation towards zero: 19800 / 3600 gives 5 and -12600 / 3600 gives -3.
  const std::vector<Case> cases = {
      {"UTC0", kUtc20240310, 0},
      {"<-02>2", kUtc20240310, -2},  // local is still the day before for two hours
      {"<+03>-3", kUtc20240310, 3},  // local is already the next day for three hours
      {"Europe/Moscow", kUtc20240310, 3},
      {"America/New_York", 1579089600 /* January 2020 */, -5},
      {"America/New_York", 1593561600 /* July 2020 */, -4},
      {"<+0530>-5:30", kUtc20240310, 5},
      {"<-0330>3:30", kUtc20240310, -3},
      {"<+14>-14", kUtc20240310, 14},
      {"<-12>12", kUtc20240310, -12},
  };
  for (const Case& c : cases) {
    ScopedTz tz(c.tz);
    // Steps of 15 minutes over two days cross midnight in both local time and UTC, where a
    // difference of the hour fields alone would be off by a day.
    for (std::int64_t t = c.from; t < c.from + 2 * 86400; t += 900) {
      SCOPED_TRACE(std::string(c.tz) + " at " + std::to_string(t));
      ASSERT_EQ(utc_offset_at(t), c.expected);
    }
  }
}

TEST(DatesUtcOffset, KeptForTheRunUntilReset) {
  reset_run_state();
  ScopedTz tz("<-02>2");
  EXPECT_EQ(utc_offset(run()), -2);
  // TZ is set directly because a second ScopedTz would drop the kept offset, and the test needs
  // that offset to survive the change.
  setenv("TZ", "<+03>-3", 1);  // TZ changes behind its back
  os::apply_time_zone();
  EXPECT_EQ(utc_offset(run()), -2);
  reset_utc_offset(run());
  EXPECT_EQ(utc_offset(run()), 3);
  setenv("TZ", "<-02>2", 1);
  os::apply_time_zone();
  // The kept offset carries the start time of its run, so a different start_time makes it stale
  // without a call to reset_utc_offset().
  run().start_time += 1000;  // a new run computes it afresh
  EXPECT_EQ(utc_offset(run()), -2);
}

TEST(DatesViaStamp, LocalTimeAndOffset) {
  reset_run_state();
  struct Case {
    const char* tz;
    const char* expected;
  };
  for (const Case& c :
       {Case{"UTC0", "@19990105.093456.UTC"}, Case{"<+03>-3", "@19990105.123456.UTC+3"},
        Case{"<-02>2", "@19990105.073456.UTC-2"}, Case{"<+10>-10", "@19990105.193456.UTC+10"}}) {
    // The stamp takes its offset from utc_offset(), which works from the current time and not from
    // the time passed in. Zones with a fixed offset keep the result the same on whatever day the
    // test runs.
    ScopedTz tz(c.tz);
    EXPECT_EQ(via_stamp(run(), kUtc19990105_093456), c.expected);
  }
}

// --- Date and weekday patterns ----------------------------------------------------------------

TEST(DatesPattern, Table) {
  using P = DatePattern;
  using std::nullopt;
  // Months come back counted from 0 and years from 1900, so 1.1.2026 gives month 0 and year 126.
  // The length limit counts characters, leading zeros included: eight pass and nine fail.
  const std::vector<std::pair<std::string, std::optional<P>>> cases = {
      {"*.*.*", P{}},
      {"1.1.*", P{1, 0, nullopt}},
      {"31.12.99", P{31, 11, 99}},
      {"31.12.1999", P{31, 11, 99}},
      {"1.1.2026", P{1, 0, 126}},
      {"1.1.1900", P{1, 0, 1900}},  // not greater than 1900: taken as it is
      {"*.6.*", P{nullopt, 5, nullopt}},
      {"0.1.*", nullopt},
      {"1.13.*", nullopt},
      {"1.0.*", nullopt},
      {"32.1.*", nullopt},
      {"-1.1.*", nullopt},
      {"1.1", nullopt},
      {"1", nullopt},
      {"", nullopt},
      {"..", nullopt},
      {"1..*", nullopt},
      {"1.1.", nullopt},
      {"a.1.*", nullopt},
      {"**.1.*", nullopt},
      {"1.1.19.99", nullopt},
      {" 1.1.*", nullopt},
      {"1.1.123456789", nullopt},
      {"000000001.1.*", nullopt},
      {"00000001.1.*", P{1, 0, nullopt}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("text: `" + text + "'");
    EXPECT_EQ(parse_date_pattern(text), expected);
  }
}

TEST(DatesWeekdayList, Table) {
  auto list = [](std::vector<int> days) {
    WeekdayList l;
    // Equality compares the whole array, so the order of the days and repeated days matter.
    for (int d : days) l.days[l.count++] = static_cast<std::uint8_t>(d);
    return l;
  };
  // One unknown word rejects the whole list, but an eighth word is not looked at. Unlike in date
  // texts, a NUL does not end the text; it becomes part of the word, which then matches no name.
  const std::vector<std::pair<std::string, std::optional<WeekdayList>>> cases = {
      {"sun SAT", list({1, 7})},
      {"  Mon\tTue  ", list({2, 3})},
      {"fri", list({6})},
      {"sun sun", list({1, 1})},
      {"mon tue wed thu fri sat sun", list({2, 3, 4, 5, 6, 7, 1})},
      {"mon tue wed thu fri sat sun xyz", list({2, 3, 4, 5, 6, 7, 1})},  // seven are taken
      {"sun xyz", std::nullopt},
      {"Sunday", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"sun,sat", std::nullopt},
      {std::string("sun\0", 4), std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE("text: `" + text + "'");
    EXPECT_EQ(parse_weekday_list(text), expected);
  }
}

TEST(DatesTodayMatches, Table) {
  auto day = [](int y, int mon, int d, int wday) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = d;
    // The weekday is given by hand because this tm goes through no conversion that would fill it
    // in. It counts from Sunday = 0, one less than the entries of a WeekdayList.
    tm.tm_wday = wday;
    return tm;
  };
  const std::tm sat_2022_12_31 = day(2022, 12, 31, 6);
  const std::tm sun_2023_01_01 = day(2023, 1, 1, 0);
  const std::tm fri_1999_12_31 = day(1999, 12, 31, 5);
  struct Case {
    const char* date;
    const char* weekdays;        // "" for none
    std::vector<bool> expected;  // on the three days above
  };
  const std::vector<Case> cases = {
      {"*.*.*", "", {true, true, true}},         {"1.1.*", "", {false, true, false}},
      {"31.12.99", "", {false, false, true}},    {"31.12.1999", "", {false, false, true}},
      {"31.12.*", "", {true, false, true}},      {"*.*.2022", "", {true, false, false}},
      {"*.*.*", "sun SAT", {true, true, false}}, {"*.*.*", "mon", {false, false, false}},
      {"31.12.*", "fri", {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.weekdays);
    auto pattern = parse_date_pattern(c.date);
    ASSERT_TRUE(pattern);
    WeekdayList weekdays;
    // An empty text must skip the parser, which returns nullopt when there is no word, so value()
    // would throw. The default list with count 0 stands for every day.
    if (*c.weekdays) weekdays = parse_weekday_list(c.weekdays).value();
    EXPECT_EQ(today_matches(*pattern, weekdays, sat_2022_12_31), c.expected[0]);
    EXPECT_EQ(today_matches(*pattern, weekdays, sun_2023_01_01), c.expected[1]);
    EXPECT_EQ(today_matches(*pattern, weekdays, fri_1999_12_31), c.expected[2]);
  }
  // This overload reads the clock, so it is tried with a pattern that holds on any date.
  EXPECT_TRUE(today_matches(DatePattern{}, WeekdayList{}));
}

}  // namespace
}  // namespace tovel::message
