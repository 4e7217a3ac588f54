// The defaults set before every read of the configuration, and what free_config releases
// of it. Both go through the run's hooks, so ReReadConfig starts from a clean state.
#include "config/settings.h"

#include "config/config.h"
#include "config/state.h"
#include "core/hooks.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

// Every setting back to its default except SHARING, which keeps the last value read.
void settings_defaults(RunState& r) {
  Settings& s = settings(r);
  bool sharing = s.sharing;
  s = Settings{};
  s.sharing = sharing;
}

void release_log_patterns(RunState& r) {
  r.log.include.clear();
  r.log.exclude.clear();
}

void release_directories(RunState& r) {
  settings(r).timestamp_path.reset();
  settings(r).dupe_base_path.reset();
}

}  // namespace

Settings& settings(RunState& r) {
  return state(r).settings;
}

void install_settings(RunState& r) {
  r.hooks.on_defaults(&settings_defaults);
  r.hooks.on_release(ReleaseStage::kConfigLists, &release_log_patterns);
  r.hooks.on_release(ReleaseStage::kSettings, &release_directories);
}

void config_defaults(RunState& r) {
  r.log.debug = 0;
  r.chat = true;
  r.ignore_bsy = false;
  r.touch_echomail = true;
  r.use_regexp = false;
  r.rx_icase = 0;
  r.hooks.run_defaults(r);
}

}  // namespace tovel::config
