#include "core/regex_size.h"

#include <gtest/gtest.h>

#include <string>

namespace tovel {
namespace {

// The count follows the library's expansion: repetitions multiply what they repeat, groups
// and branches add up, escapes and bracket expressions are single atoms.
TEST(RegexSize, CountsTheExpandedAtoms) {
  struct Case {
    std::string pattern;
    std::size_t size;
  };
  const Case cases[] = {
      {"", 0},
      {"^Scan+ing$", 10},  // '+' doubles its atom
      {"doing|going", 10},
      {"(Areafix|Allfix)", 14},
      {"a*b?c", 3},
      {"a{3}", 3},
      {"a{2,5}", 5},
      {"a{4,}", 5},
      {"a{,6}", 6},
      {"(ab){10}", 30},  // the group node counts once per copy
      {"((a{4}){4}){4}", 4 * (4 * (4 + 1) + 1)},
      {"a++++", 16},
      {"a{2}+", 4},
      {"[]a{}]{7}", 7},        // ']' first and braces inside a bracket
      {"[[:alpha:]x]{5}", 5},  // a class does not end the bracket
      {"a\\{1,3000\\}", 9},    // escaped braces are plain characters
      {"a{x}", 4},             // no interval: '{' and '}' are characters
      {"(unclosed{9}", 17},
  };
  for (const Case& c : cases) EXPECT_EQ(regex_size(c.pattern), c.size) << c.pattern;
}

// Short patterns whose expansion took the C library seconds to minutes and up to gigabytes
// are refused before regcomp sees them; ordinary ones compile as before.
TEST(RegexSize, RefusesPatternsTooBigToCompile) {
  const char* too_big[] = {
      "P{1,30000}",  // 30 s and 7 GB in regcomp
      "(|P){1,3000}",
      "((P{1,255}){1,255}){1,255}",
      "sxMsgP++++++++++++++++++++PPPe.*",  // 2^20 copies: minutes for one match
      "P{99999999999999999999}",
  };
  for (const char* p : too_big) {
    EXPECT_GT(regex_size(p), kRegexSizeMax) << p;
    regex_t re;
    EXPECT_EQ(regcomp_bounded(&re, p, REG_EXTENDED), REG_ESIZE) << p;
  }
  regex_t re;
  ASSERT_EQ(regcomp_bounded(&re, "^(Areafix|Allfix)[0-9]{1,3}$", REG_EXTENDED | REG_ICASE), 0);
  EXPECT_EQ(regexec(&re, "allfix42", 0, nullptr, 0), 0);
  regfree(&re);
  EXPECT_EQ(regcomp_bounded(&re, "(", REG_EXTENDED), REG_EPAREN);
}

}  // namespace
}  // namespace tovel
