// Regular expressions of the configuration (LOGINCLUDE, LOGEXCLUDE, the text lines of DATA
// blocks) that the C library would take seconds to minutes and gigabytes to compile end the
// read as a syntax error instead.
#include <gtest/gtest.h>

#include "config/config_test_util.h"

namespace tovel::config {
namespace {

using testing::ConfigFixture;
using testing::Outcome;

class ConfigPatterns : public ConfigFixture {};

// Found by fuzzing the reader: twenty stacked '+' took 13 s and 1.5 GB to compile, and every
// log line would have been matched against the result.
const char kStackedRepetitions[] =
    "MainAddress 22:5020/1.7 fidonN10__cxxabivIgnoreBSY On\n"
    "Sharing Yes\n"
    "TouchEchomail No\n"
    "UseRegExp Yes\n"
    "RxIgnoreCase On\n"
    "LogInclude \"^routPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPoute5*\"\n"
    "LogExclude sxMsgPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPPP++++++++++++++++++++"
    "PPPPPPPPPPPPPPPPPPPPPPPPe.*\"\n"
    "LogExclude Include \"^route5*\"\n"
    "LogExclude sxMsg5020/1o\x88"
    "File tovel.log\n"
    "T@mestampPath %FUZZ_WORD%\n";

TEST_F(ConfigPatterns, PatternsTooBigToCompileAreSyntaxErrors) {
  struct Case {
    std::string text;
    int line;
    std::string pattern;
  };
  const Case cases[] = {
      {kStackedRepetitions, 7,
       "sxMsg" + std::string(56, 'P') + std::string(20, '+') + std::string(24, 'P') + "e.*\""},
      {"USEREGEXP YES\nLOGINCLUDE P{1,30000}\n", 2, "P{1,30000}"},
      {"USEREGEXP YES\nDATA NAME big\n(|P){1,3000}\n#END#\n", 3, "(|P){1,3000}"},
  };
  for (const Case& c : cases) {
    Outcome out = read(c.text, 0);
    EXPECT_TRUE(out.fatal) << c.pattern;
    std::string want =
        " regular expression syntax : `" + c.pattern + "' (Regular expression too big)";
    EXPECT_NE(out.err.find(at(c.line) + want), std::string::npos) << out.err;
  }
  // What sysops write still compiles.
  Outcome out = read("USEREGEXP YES\nLOGEXCLUDE ^(scan|toss)[0-9]{1,3}.*done$\n", 0);
  EXPECT_FALSE(out.fatal) << out.err;
  ASSERT_EQ(run().log.exclude.size(), 1u);
  EXPECT_TRUE(run().log.exclude[0].matches("toss42 all done"));
}

}  // namespace
}  // namespace tovel::config
