#include "core/hooks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tovel {
namespace {

// Function-local statics: hooks register from static initialisers of other files.
std::vector<std::pair<ReleaseStage, HookFn>>& release_hooks() {
  static std::vector<std::pair<ReleaseStage, HookFn>> hooks;
  return hooks;
}
std::vector<HookFn>& defaults_hooks() {
  static std::vector<HookFn> hooks;
  return hooks;
}

}  // namespace

void register_release_hook(ReleaseStage stage, HookFn fn) {
  auto& hooks = release_hooks();
  // Keep stage order; within a stage, registration order.
  auto pos = std::upper_bound(hooks.begin(), hooks.end(), stage,
                              [](ReleaseStage s, const auto& h) { return s < h.first; });
  hooks.insert(pos, {stage, fn});
}

void register_defaults_hook(HookFn fn) { defaults_hooks().push_back(fn); }

void run_release_hooks() {
  for (const auto& [stage, fn] : release_hooks()) fn();
}

void run_defaults_hooks() {
  for (HookFn fn : defaults_hooks()) fn();
}

}  // namespace tovel
