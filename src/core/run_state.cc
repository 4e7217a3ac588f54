#include "core/run_state.h"

#include <memory>

namespace tovel {
namespace {
std::unique_ptr<RunState> g_run = std::make_unique<RunState>();
}  // namespace

RunState& run() { return *g_run; }

void reset_run_state() { g_run = std::make_unique<RunState>(); }

}  // namespace tovel
