#include "support/globals.h"

#include <gtest/gtest.h>
#include <regex.h>

#include "core/run_state.h"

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

}  // namespace
}  // namespace tovel::support
