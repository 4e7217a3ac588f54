#include "support/globals.h"

#include <gtest/gtest.h>
#include <regex.h>

#include "core/run_state.h"
#include "message/macros.h"

namespace tovel::support {
namespace {

// Each run keeps its own variables: the test makes its own two runs side by side.
TEST(SupportGlobals, NamesIgnoreCaseAndUnsetEntriesStayUnused) {
  RunState r;
  set_global_var(r, "Counter", "1");
  EXPECT_EQ(get_global_var(r, "COUNTER"), "1");
  set_global_var(r, "counter", "2");
  EXPECT_EQ(r.global_vars.size(), 1u);
  EXPECT_EQ(get_global_var(r, "Counter"), "2");
  unset_global_var(r, "COUNTER");
  EXPECT_FALSE(get_global_var(r, "counter").has_value());
  set_global_var(r, "Counter", "3");
  ASSERT_EQ(r.global_vars.size(), 2u);
  EXPECT_EQ(r.global_vars.front().value, "3");  // new entry at the front
  EXPECT_FALSE(r.global_vars.back().name.has_value());
  set_global_var(r, "long", std::string(300, 'x'));
  EXPECT_EQ(get_global_var(r, "long")->size(), 255u);
  EXPECT_EQ(get_global_var(r, "long", std::string::npos)->size(), 300u);

  RunState other;
  EXPECT_FALSE(get_global_var(other, "Counter").has_value());
  set_global_var(other, "Counter", "other");
  EXPECT_EQ(get_global_var(r, "Counter"), "3");
}

// Macro expansion finds the global variables of the run through its seam.
TEST(SupportGlobals, MacrosExpandThem) {
  reset_run_state();
  set_global_var(run(), "Greeting", "hello");
  std::string text = "%%GREETING%%, %greeting%";
  message::expand_macros(run(), text);
  EXPECT_EQ(text, "hello, hello");
  reset_run_state();
}

TEST(SupportRxSearch, TildeAndCaseSetting) {
  EXPECT_TRUE(rx_search("Hello World", "~^hello", 0).matched);
  EXPECT_FALSE(rx_search("Hello World", "^hello", 0).matched);
  EXPECT_TRUE(rx_search("Hello World", "^hello", REG_ICASE).matched);
  auto bad = rx_search("x", "(", 0);
  EXPECT_TRUE(bad.error.has_value());
}

// A pattern that the C library would expand past the bounded size is an error, not a
// compile of thousands of states.
TEST(SupportRxSearch, OversizedPatternIsAnError) {
  for (const char* pattern : {"a{1,2000}", "~a{1,2000}"}) {
    auto result = rx_search("aaa", pattern, 0);
    ASSERT_TRUE(result.error.has_value()) << pattern;
    EXPECT_EQ(*result.error, "Regular expression too big") << pattern;
  }
  EXPECT_TRUE(rx_search("aaa", "a{1,100}", 0).matched);
}

}  // namespace
}  // namespace tovel::support
