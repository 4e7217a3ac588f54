#include "support/globals.h"

#include <gtest/gtest.h>
#include <regex.h>

#include "core/run_state.h"
#include "message/macros.h"

namespace tovel::support {
namespace {

TEST(SupportGlobals, NamesIgnoreCaseAndUnsetEntriesStayUnused) {
  reset_run_state();
  set_global_var("Counter", "1");
  EXPECT_EQ(get_global_var("COUNTER"), "1");
  set_global_var("counter", "2");
  EXPECT_EQ(run().global_vars.size(), 1u);
  EXPECT_EQ(get_global_var("Counter"), "2");
  unset_global_var("COUNTER");
  EXPECT_FALSE(get_global_var("counter").has_value());
  set_global_var("Counter", "3");
  ASSERT_EQ(run().global_vars.size(), 2u);
  EXPECT_EQ(run().global_vars.front().value, "3");  // new entry at the front
  EXPECT_FALSE(run().global_vars.back().name.has_value());
  set_global_var("long", std::string(300, 'x'));
  EXPECT_EQ(get_global_var("long")->size(), 255u);
  EXPECT_EQ(get_global_var("long", std::string::npos)->size(), 300u);
  reset_run_state();
}

// Macro expansion finds the global variables of the run through its seam.
TEST(SupportGlobals, MacrosExpandThem) {
  reset_run_state();
  set_global_var("Greeting", "hello");
  std::string text = "%%GREETING%%, %greeting%";
  message::expand_macros(text);
  EXPECT_EQ(text, "hello, hello");
  reset_run_state();
}

TEST(SupportRxSearch, TildeAndCaseSetting) {
  reset_run_state();
  EXPECT_TRUE(rx_search("Hello World", "~^hello").matched);
  EXPECT_FALSE(rx_search("Hello World", "^hello").matched);
  run().rx_icase = REG_ICASE;
  EXPECT_TRUE(rx_search("Hello World", "^hello").matched);
  auto bad = rx_search("x", "(");
  EXPECT_TRUE(bad.error.has_value());
  reset_run_state();
}

// A pattern that the C library would expand past the bounded size is an error, not a
// compile of thousands of states.
TEST(SupportRxSearch, OversizedPatternIsAnError) {
  reset_run_state();
  for (const char* pattern : {"a{1,2000}", "~a{1,2000}"}) {
    auto result = rx_search("aaa", pattern);
    ASSERT_TRUE(result.error.has_value()) << pattern;
    EXPECT_EQ(*result.error, "Regular expression too big") << pattern;
  }
  EXPECT_TRUE(rx_search("aaa", "a{1,100}").matched);
  reset_run_state();
}

}  // namespace
}  // namespace tovel::support
