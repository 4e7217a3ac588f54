/*
 * Keeps two callback lists that subsystems fill: release hooks are sorted as they are inserted, so
 * running either list is a plain walk that hands the run state to each callback.
 */
#include "core/hooks.h"

#include <algorithm>

namespace tovel {

void Hooks::on_release(ReleaseStage stage, HookFn fn) {
  // Keep stage order; within a stage, installation order.
  auto pos = std::upper_bound(release_.begin(), release_.end(), stage,
                              [](ReleaseStage s, const auto& h) { return s < h.first; });
  release_.insert(pos, {stage, fn});
}

void Hooks::on_defaults(HookFn fn) {
  defaults_.push_back(fn);
}

void Hooks::run_release(RunState& r) const {
  for (const auto& [stage, fn] : release_) fn(r);
}

void Hooks::run_defaults(RunState& r) const {
  for (HookFn fn : defaults_) fn(r);
}

}  // namespace tovel
