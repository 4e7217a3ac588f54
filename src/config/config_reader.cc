// Placeholder until the configuration reader lands: no keyword is known yet, so reading
// the configuration sets nothing beyond the defaults.
#include "config/config.h"

#include "core/hooks.h"
#include "core/log.h"

namespace tovel::config {

void config_defaults() { run_defaults_hooks(); }

void read_config(const std::string& name) {
  logf(4, "configuration reader not built yet, `%s' not read\n", name.c_str());
}

}  // namespace tovel::config
