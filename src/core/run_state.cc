#include "core/run_state.h"

#include <memory>

#include "core/fatal.h"

namespace tovel {
namespace {

std::unique_ptr<RunState> g_run;

// The state is in place before it is wired, so that an error of the wiring can be shown
// and logged through it.
RunState& fresh() {
  g_run = std::make_unique<RunState>();
  wire_subsystems(*g_run);
  return *g_run;
}

}  // namespace

void SubsystemStates::clear() {
  while (!slots_.empty()) slots_.pop_back();
}

void SubsystemStates::missing(const char* name) {
  fatalf("internal error: the %s state is not wired\n", name);
}

RunState& run() {
  return g_run ? *g_run : fresh();
}

void reset_run_state() {
  // The old state is gone before the new one is wired: nothing of it can leak over.
  g_run.reset();
  fresh();
}

}  // namespace tovel
