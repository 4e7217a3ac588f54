#include "wiring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bases/dispatch.h"
#include "core/fatal.h"
#include "message/macros.h"
#include "message/state.h"

namespace tovel {
namespace {

// Every row of the table is needed: leaving any one out is an error at start that names
// what is missing, never a run on a plausible default.
TEST(Wiring, EveryRowIsNeeded) {
  const auto table = subsystems();
  for (std::size_t skip = 0; skip < table.size(); ++skip) {
    std::vector<Subsystem> rows;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (i != skip) rows.push_back(table[i]);
    }
    RunState r;
    ::testing::internal::CaptureStderr();
    std::string error;
    try {
      wire(r, rows);
    } catch (const FatalError& e) {
      error = e.what();
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("not wired"), std::string::npos) << "without " << table[skip].name;
  }
  RunState whole;
  EXPECT_NO_THROW(wire(whole, table));
}

// A fresh run state shares nothing with the one before it.
TEST(Wiring, FreshStateIsFresh) {
  reset_run_state();
  message::current(run()).CurMsgNum = 7;
  message::main_address(run()) = {2, 5020, 1, 0, "fidonet"};
  run().global_vars.push_back({"X", "1"});
  run().get<bases::BasesState>().last_written = "/tmp/x";
  reset_run_state();
  EXPECT_EQ(message::current(run()).CurMsgNum, 0);
  EXPECT_EQ(message::main_address(run()), message::FtnAddress{});
  EXPECT_TRUE(run().global_vars.empty());
  EXPECT_TRUE(bases::last_written(run()).empty());
  EXPECT_EQ(message::macro_context(run()).current_area_kind(), std::nullopt);
}

}  // namespace
}  // namespace tovel
