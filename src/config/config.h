// The main configuration file.
#pragma once

#include <string>

namespace tovel::config {

// Resets every setting to its default (and runs the registered defaults hooks).
void config_defaults();
// Reads the configuration file `name` (tried as home + name, then as given).
void read_config(const std::string& name);

}  // namespace tovel::config
