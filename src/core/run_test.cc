#include "core/run.h"

#include <gtest/gtest.h>

#include "core/fatal.h"
#include "core/hooks.h"
#include "core/rexx.h"
#include "core/rexx_call.h"
#include "core/run_state.h"

namespace tovel {
namespace {

TEST(RunSerial, StrictlyIncreasingAndNeverStuckWhenTheClockIsBehind) {
  reset_run_state();
  std::uint32_t a = unique_serial(run());
  std::uint32_t b = unique_serial(run());
  EXPECT_GT(b, a);
  // A last serial far in the future (clock stepped back): next is simply one more.
  run().last_serial = 0xFFFFFFF0u;
  EXPECT_EQ(unique_serial(run()), 0xFFFFFFF1u);
  EXPECT_EQ(unique_serial(run()), 0xFFFFFFF2u);
  reset_run_state();
}

TEST(RunScriptArgs, CommasSeparateAndEmptyPiecesVanish) {
  struct Case {
    const char* list;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {",a,,b,", {"a", "b"}}, {"a b,c", {"a b", "c"}}, {"", {}}, {",,,", {}}, {"one", {"one"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_script_args(c.list), c.args) << c.list;
}

TEST(RunArguments, CountRulesAndConversions) {
  RexxCall call(run(), "SCAN", {std::string("  \"tag\"  "), std::nullopt, std::string("x")});
  EXPECT_EQ(call.prefix(), "REXX (SCAN),");
  EXPECT_EQ(call.arg(0, 255), "\"tag\"");
  EXPECT_EQ(call.arg(0, 255, kArgTrim | kArgUnquote), "tag");
  EXPECT_EQ(call.arg(0, 4, kArgRaw), "  \"t");
  EXPECT_FALSE(call.has(1));
  EXPECT_EQ(call.arg(1, 255), "");
  EXPECT_NO_THROW(call.need_args(3));
  EXPECT_NO_THROW(call.need_args_range(1, 3));
  EXPECT_THROW(call.need_args(2), FatalError);
  EXPECT_THROW(call.need_max_args(2), FatalError);
  EXPECT_THROW(call.need_args_range(4, 5), FatalError);
}

// Names are taken whole or refused: a cut name would name another file.
TEST(RunArguments, NamesAreNeverCut) {
  RexxCall call(run(), "REREADCONFIG", {std::string(" 'a.cfg' "), std::string(300, 'n'),
                                 std::string("a\0b", 3), std::nullopt});
  EXPECT_EQ(call.whole_arg(0, 7, kArgTrim | kArgUnquote), "a.cfg");
  EXPECT_EQ(call.whole_arg(1, 300), std::string(300, 'n'));
  EXPECT_EQ(call.whole_arg(3, 1), "");
  for (std::size_t i : {1, 2}) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(call.whole_arg(i, 299), FatalError) << i;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\aREXX (REREADCONFIG), argument invalid\n");
  }
}

TEST(RunHooks, ReleaseRunsByStageThenInstallation) {
  static std::vector<int> order;
  order.clear();
  Hooks hooks;
  hooks.on_release(ReleaseStage::kCaches, [](RunState&) { order.push_back(3); });
  hooks.on_release(ReleaseStage::kCurrentArea, [](RunState&) { order.push_back(1); });
  hooks.on_release(ReleaseStage::kCaches, [](RunState&) { order.push_back(4); });
  hooks.on_release(ReleaseStage::kDupeBase, [](RunState&) { order.push_back(2); });
  hooks.run_release(run());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace tovel
