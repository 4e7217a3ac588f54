// What each subsystem asks to be run when the configuration defaults are set and when the
// configuration is released. The lists live in the run state and are filled by the wiring
// (wiring.cc); release hooks run in the order of their stage, then of installation, so the
// release order is fixed in one place (current message and areas first, then the
// duplicate base, then the lists built from the configuration).
#pragma once

#include <utility>
#include <vector>

namespace tovel {

struct RunState;

enum class ReleaseStage {
  kCurrentArea = 0,  // write back the current message, close the current and open areas
  kDupeBase = 1,     // flush and close duplicate bases
  kConfigLists = 2,  // DATA blocks, areas, echo areas, tslist, log patterns, archivers
  kCaches = 3,       // highwater, name caches, global variables, file-box path
  kSettings = 4,     // settings cleared by free_config (timestamp and dupe directories)
};

using HookFn = void (*)(RunState&);

class Hooks {
 public:
  // Adds what free_config runs at the given stage.
  void on_release(ReleaseStage stage, HookFn fn);
  // Adds what config_defaults runs (in installation order).
  void on_defaults(HookFn fn);

  void run_release(RunState& r) const;
  void run_defaults(RunState& r) const;

 private:
  std::vector<std::pair<ReleaseStage, HookFn>> release_;
  std::vector<HookFn> defaults_;
};

}  // namespace tovel
