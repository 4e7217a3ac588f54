// The defaults set before every read of the configuration, and what free_config releases
// of it. Both go through the hooks registry, so ReReadConfig starts from a clean state.
#include "config/settings.h"

#include "config/config.h"
#include "core/hooks.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

// Every setting back to its default except SHARING, which keeps the last value read.
void settings_defaults() {
  Settings& s = settings();
  bool sharing = s.sharing;
  s = Settings{};
  s.sharing = sharing;
}

void release_log_patterns() {
  run().log.include.clear();
  run().log.exclude.clear();
}

void release_directories() {
  settings().timestamp_path.reset();
  settings().dupe_base_path.reset();
}

const HookRegistration kDefaults{&settings_defaults};
const HookRegistration kReleasePatterns{ReleaseStage::kConfigLists, &release_log_patterns};
const HookRegistration kReleaseDirectories{ReleaseStage::kSettings, &release_directories};

}  // namespace

Settings& settings() {
  return run().config;
}

void config_defaults() {
  RunState& r = run();
  r.log.debug = 0;
  r.chat = true;
  r.ignore_bsy = false;
  r.touch_echomail = true;
  r.use_regexp = false;
  r.rx_icase = 0;
  r.main_address = message::FtnAddress{};
  run_defaults_hooks();
}

}  // namespace tovel::config
