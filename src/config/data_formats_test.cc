// Ages and lengths as DATA lines and direct Select data write them.
#include "config/data_formats.h"

#include <gtest/gtest.h>

#include <optional>

namespace tovel::config {
namespace {

TEST(DataFormats, Ages) {
  struct Case {
    const char* word;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"3:30", 3 * 86400 + 30 * 60},
      {"3", 3 * 86400},
      {"3:", 3 * 86400},
      {":90", 90 * 60},
      {":", 0},
      {"-1", -86400},
      {"1-2", 86400},                      // digits stop at the '-', as the number is read
      {"999999999", 999999999LL * 86400},  // nine digits: no overflow
      {"3h", std::nullopt},
      {"3:30:1", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"1234567890", std::nullopt},  // longer than an age word: refused, never cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_age(c.word), c.seconds) << c.word;
  }
}

TEST(DataFormats, Lengths) {
  struct Case {
    const char* word;
    std::optional<std::int64_t> bytes;
  };
  const Case cases[] = {
      {"16K", 16384},
      {"16k", 16384},
      {"2m", 2097152},
      {"2M", 2097152},
      {"500", 500},
      {"-5", -5},
      {"k", std::nullopt},
      {"16x", std::nullopt},
      {"16kb", std::nullopt},
      {"1.5m", std::nullopt},
      {"", std::nullopt},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", std::nullopt},  // does not fit: refused, not wrapped
      {"9007199254740992m", std::nullopt},    // the factor would overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_length(c.word), c.bytes) << c.word;
  }
}

}  // namespace
}  // namespace tovel::config
