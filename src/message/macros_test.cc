#include "message/macros.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/msg.h"
#include "message/rexx_functions.h"
#include "message/state.h"

namespace tovel::message {
namespace {

// Global variables as the support subsystem answers the seam: names without regard to case.
std::map<std::string, std::string> g_globals;

std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// This lookup and set_global_var both fold the name with upper, so "Greeting" is stored and found
// as "GREETING". A missing name gives nullopt, which leaves the reference as written, and a value
// is cut to limit bytes.
std::optional<std::string> test_global(const RunState&, std::string_view name, std::size_t limit) {
  auto it = g_globals.find(upper(name));
  if (it == g_globals.end()) return std::nullopt;
  return it->second.substr(0, limit);
}

void set_global_var(std::string_view name, std::string value) {
  g_globals[upper(name)] = std::move(value);
}

class MacrosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, since the seam, home and log settings below are written into the fresh state.
    reset_run_state();
    g_globals.clear();
    run().get<MessageState>().global_var = &test_global;
    run().home = dir_.path();
    run().log.file = "m.log";
    run().log.debug = 4;
    setenv("TOVEL_T_PLAIN", "plain value", 1);
    // Expands to itself, so only a guard ends its expansion; TOVEL_T_GROW below also gains one 'a'
    // per round.
    setenv("TOVEL_T_SELF", "%TOVEL_T_SELF%", 1);
    setenv("TOVEL_T_GROW", "a%TOVEL_T_GROW%", 1);
    setenv("TOVEL_T_OUTER", "<%TOVEL_T_PLAIN%>", 1);
    setenv("TOVEL_T_HOMEISH", "home-secret", 1);
  }
  // The environment belongs to the process and outlives the run state, so the variables must be
  // removed by hand.
  void TearDown() override {
    for (const char* v : {"TOVEL_T_PLAIN", "TOVEL_T_SELF", "TOVEL_T_GROW", "TOVEL_T_OUTER",
                          "TOVEL_T_HOMEISH"})
      unsetenv(v);
    reset_run_state();
  }
  void with_message() {
    Current& m = current(run());
    m.CurMsgNum = 7;
    m.CurMsg.from_name = "Joe Sysop";
    m.CurMsg.subject = "50% off %TOVEL_T_HOMEISH% and %%SECRET%%";
    m.CurMsg.orig = *parse_addr("2:5020/1.3");
    m.CurMsg.intl = "2:5020/2 1:123/4";
    // Copied last, so OldMsg equals CurMsg until a test changes one of them.
    m.OldMsg = m.CurMsg;
  }
  std::string bounded(std::string text) {
    expand_macros(run(), text);
    return text;
  }
  std::string log_text() {
    std::ifstream in(dir_ / "m.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  os::testing::TestDir dir_;
};

TEST_F(MacrosTest, BoundedEngineCases) {
  set_global_var("Greeting", "hi %TOVEL_T_PLAIN%");
  struct Case {
    bool message;
    std::string in, out;
  } const cases[] = {
      {true, "From %%FROMNAME%%!", "From Joe Sysop!"},
      {false, "From %%FROMNAME%%!", "From %%FROMNAME%%!"},
      {false, "%TOVEL_T_PLAIN%", "plain value"},
      {false, "%tovel_t_plain%", "plain value"},  // names are upper-cased
      {false, "%%%", "%%%"},
      {false, "%TOVEL_T_OUTER%", "<plain value>"},          // env values expanded again
      {false, "%%GREETING%%", "hi plain value"},            // so are globals
      {false, "%%NOSUCH%% %NOSUCH_ENV_X%", "%%NOSUCH%% %NOSUCH_ENV_X%"},
      {true, "%%INTLTO%%|%%INTLFROM%%|%%FROM%%", "2:5020/2|1:123/4|2:5020/1.3"},
      {false, "%%PROGRAM%%", "tovel 1.46"},
      {true, "%%PKTTO%%", ""},  // no packet area: empty in this engine
      {true, "%%PKTFILE%%", ""},
  };
  for (const Case& c : cases) {
    current(run()) = Current{};
    if (c.message) with_message();
    EXPECT_EQ(bounded(c.in), c.out) << c.in;
  }
}

// SEENBY: the entries of the SEEN-BY lines, net/node, each once; in the bounded engine only
// whole entries, so that "5020/2" is never cut out of "5020/25".
TEST_F(MacrosTest, SeenByEntries) {
  with_message();
  Current& m = current(run());
  EXPECT_EQ(macro_value(run(), "seenby", Engine::kUnbounded), "");
  m.MsgText = split_text("AREA:X\rHi\rSEEN-BY: 463/68 2:5020/1 2 x 5020/1.3\r\x01PATH: 5020/1\r");
  EXPECT_EQ(macro_value(run(), "SEENBY", Engine::kUnbounded), "463/68 5020/1 5020/2");
  std::string many = "SEEN-BY: 5020/1";
  for (int n = 2; n <= 60; ++n) many += " " + std::to_string(n);
  m.MsgText = split_text(many + " 25\r");
  std::string all = *macro_value(run(), "seenby", Engine::kUnbounded);
  EXPECT_EQ(all.size(), 9u * 6 + 51 * 7 + 59);  // 60 entries, the repeat left out
  std::string cut = bounded("%%SEENBY%%");
  ASSERT_LE(cut.size(), 255u);
  EXPECT_EQ(all.compare(0, cut.size() + 1, cut + " "), 0);  // ends with a whole entry
  current(run()) = Current{};
  EXPECT_EQ(macro_value(run(), "seenby", Engine::kUnbounded), std::nullopt);  // no message
}

TEST_F(MacrosTest, MessageValuesAreInsertedLiterally) {
  with_message();
  const std::string subject = current(run()).CurMsg.subject;
  EXPECT_EQ(bounded("Re: %%SUBJECT%%"), "Re: " + subject);
  EXPECT_EQ(bounded("Re: %SUBJECT%"), "Re: " + subject);
  EXPECT_EQ(expand_macros_unbounded(run(), "Re: %%SUBJECT%%"), "Re: " + subject);
  EXPECT_EQ(expand_macros_unbounded(run(), "%SUBJECT% %TOVEL_T_PLAIN%"), subject + " plain value");
}

TEST_F(MacrosTest, LimitsAndLoopGuard) {
  // The reference and the text it replaces are both 15 characters, so the length stays 256, one
  // above the limit, and the text must return unexpanded.
  std::string exactly256(256, 'x');
  exactly256.replace(0, 15, "%TOVEL_T_PLAIN%");
  EXPECT_EQ(bounded(exactly256), exactly256);
  set_global_var("LONG", std::string(50, 'v'));
  std::string out = bounded(std::string(240, 'y') + "%%LONG%%");
  // 240 + 50 is 290, so the 50 'v' are cut to the 15 that still fit in 255.
  EXPECT_EQ(out, std::string(240, 'y') + std::string(15, 'v'));
  EXPECT_NE(log_text().find("too long, truncated"), std::string::npos);
  EXPECT_EQ(bounded("%TOVEL_T_SELF%"), "%TOVEL_T_SELF%");
  EXPECT_NE(log_text().find("recursion level exceeded for a macro in `%TOVEL_T_SELF%'"),
            std::string::npos);
  EXPECT_LE(bounded("%TOVEL_T_GROW%").size(), 255u);  // a growing value ends, cut
  EXPECT_FALSE(expand_macros_unbounded(run(), "%TOVEL_T_GROW%").empty());
}

// Values that grow each time they are scanned, or refer to each other, stop expanding
// within fixed bounds of size and work, with a level-0 line, in both engines.
TEST_F(MacrosTest, GrowingAndMutualValuesStopWithinBounds) {
  // One round turns a reference into six, the next into 36, then 216; 1 << 20 (1048576) bytes is
  // the most the result may reach.
  std::string six;
  for (int i = 0; i < 6; ++i) six += "%G%";
  set_global_var("G", six);
  std::string out = expand_macros_unbounded(run(), "%G%");
  EXPECT_LE(out.size(), std::size_t{1} << 20);
  EXPECT_NE(log_text().find("macro expansion stopped"), std::string::npos);

  // The two values double each other's references without ever reaching plain text. TearDown does
  // not list these names, so the test unsets them itself.
  setenv("TOVEL_T_A", "%TOVEL_T_B%%TOVEL_T_B%", 1);
  setenv("TOVEL_T_B", "%TOVEL_T_A%%TOVEL_T_A%", 1);
  EXPECT_LE(bounded("x%TOVEL_T_A%y%TOVEL_T_B%").size(), 255u);
  EXPECT_LE(expand_macros_unbounded(run(), "%TOVEL_T_A%").size(), std::size_t{1} << 20);
  unsetenv("TOVEL_T_A");
  unsetenv("TOVEL_T_B");
}

TEST_F(MacrosTest, MissingMessageIsLogged) {
  bounded("%%FROMNAME%%");
  std::string log = log_text();
  EXPECT_NE(log.find("expanding macro: no active message in memory"), std::string::npos);
  EXPECT_NE(log.find("no such macro: `FROMNAME'"), std::string::npos);
}

TEST_F(MacrosTest, UnboundedEngineDiffers) {
  EXPECT_EQ(expand_macros_unbounded(run(), "%%PKTTO%%"), "%%PKTTO%%");  // not a packet area
  std::string big(400, 'z');
  set_global_var("BIG", big);
  EXPECT_EQ(expand_macros_unbounded(run(), "[%%BIG%%]"), "[" + big + "]");
  with_message();
  current(run()).CurMsg.subject = "changed";
  EXPECT_EQ(expand_macros_unbounded(run(), "%%OLDSUBJECT%%"), current(run()).OldMsg.subject);
  EXPECT_EQ(expand_macros_unbounded(run(), "%%SUBJECT%%"), "changed");
}

TEST_F(MacrosTest, ExpandMacroUpperCasesAndResolvesWholeNames) {
  with_message();
  // A lone macro name needs no percent signs, and the blanks around it are dropped.
  RexxCall from(run(), "EXPANDMACRO", {std::string(" from ")});
  rx_expand_macro(from);
  EXPECT_EQ(from.result(), "2:5020/1.3");
  RexxCall text(run(), "EXPANDMACRO", {std::string("by %%FROMNAME%%")});
  rx_expand_macro(text);
  // Upper-casing covers the inserted value too: "Joe Sysop" ends as "JOE SYSOP".
  EXPECT_EQ(text.result(), "BY JOE SYSOP");
}

}  // namespace
}  // namespace tovel::message
