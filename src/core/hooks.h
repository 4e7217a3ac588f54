// Registry through which each subsystem says what the configuration defaults reset and what
// free_config releases. Hooks run in the order of their stage, then of registration, so the
// release order is fixed in one place (current message and area first, then the duplicate
// base, then the lists built from the configuration).
#pragma once

namespace tovel {

enum class ReleaseStage {
  kCurrentArea = 0,     // write back the current message, close the current area
  kDupeBase = 1,        // flush and close duplicate bases
  kConfigLists = 2,     // DATA blocks, areas, echo areas, tslist, log patterns, archivers
  kCaches = 3,          // highwater, name caches, global variables, file-box path
  kSettings = 4,        // settings cleared by free_config (timestamp and dupe directories)
};

using HookFn = void (*)();

// Registers what free_config runs at the given stage.
void register_release_hook(ReleaseStage stage, HookFn fn);
// Registers what the configuration defaults reset (run by config_defaults in order).
void register_defaults_hook(HookFn fn);

void run_release_hooks();
void run_defaults_hooks();

// Static registration: `static const HookRegistration reg{ReleaseStage::kCaches, &fn};`
struct HookRegistration {
  HookRegistration(ReleaseStage stage, HookFn fn) { register_release_hook(stage, fn); }
  explicit HookRegistration(HookFn defaults_fn) { register_defaults_hook(defaults_fn); }
};

}  // namespace tovel
