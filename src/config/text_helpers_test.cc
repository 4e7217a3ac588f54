/*
 * Checks the cutting of configuration text into words and lines, and the reading of numbers,
 * switches and prefixes. The helpers need no run state, so plain tests call them directly on
 * literals.
 */
#include "config/text_helpers.h"

#include <gtest/gtest.h>

#include <climits>

namespace tovel::config {
namespace {

TEST(ConfigText, GetWordSplitsOffTheFirstWord) {
  struct Case {
    const char* line;
    bool ok;
    const char* word;
    const char* rest;
  };
  const Case cases[] = {
      {"DATA ADDRESS LINKS", true, "DATA", "ADDRESS LINKS"},
      {" \tLOGFILE\t  a b  \t", true, "LOGFILE", "a b"},
      {"DEBUG", true, "DEBUG", ""},
      {"", false, "", ""},
      {" \t ", false, "", ""},
  };
  for (const auto& c : cases) {
    // The leftover "old" shows that get_word empties word even when the line is blank.
    std::string line = c.line, word = "old";
    EXPECT_EQ(get_word(line, word), c.ok) << c.line;
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(line, c.rest);
  }
}

TEST(ConfigText, SplitLinesAcceptsEveryLineEnd) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("a\nb"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (Lines{"a", "b"}));
  EXPECT_EQ(split_lines("a\rb\r"), (Lines{"a", "b"}));
  // LF ends "a", CR LF together end one empty line, the lone CR ends another, and "b" needs no
  // line end.
  EXPECT_EQ(split_lines("a\n\r\n\rb"), (Lines{"a", "", "", "b"}));
}

TEST(ConfigText, NumbersSwitchesAndSmallHelpers) {
  EXPECT_EQ(parse_decimal("42x"), 42);
  EXPECT_EQ(parse_decimal("-7"), -7);
  EXPECT_EQ(parse_decimal("x"), 0);
  // Twenty digits exceed even a long long, so the limit has to act while the digits are read.
  EXPECT_EQ(parse_decimal("99999999999999999999"), INT_MAX);
  EXPECT_EQ(parse_decimal("-99999999999999999999"), INT_MIN);
  EXPECT_EQ(parse_switch("oN", "ON", "OFF"), true);
  EXPECT_EQ(parse_switch("off", "ON", "OFF"), false);
  EXPECT_EQ(parse_switch("no", "ON", "OFF"), std::nullopt);
  EXPECT_EQ(strip_eol("abc\r\n\r"), "abc");
  EXPECT_TRUE(is_abs_path("/etc"));
  EXPECT_FALSE(is_abs_path("etc/x"));
  EXPECT_TRUE(istarts_with("$INCLUDE x", "$include"));
  EXPECT_FALSE(istarts_with("$inc", "$include"));
}

}  // namespace
}  // namespace tovel::config
