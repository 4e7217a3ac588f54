// Environment variables and the launcher's own location.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovel::os {

// Value of an environment variable; nullopt when unset.
std::optional<std::string> get_env(const std::string& name);
// Sets (overwriting) an environment variable; false on failure.
bool set_env(const std::string& name, const std::string& value);
// Directory of the running executable (/proc/self/exe), ending with '/'; empty on failure.
std::string exe_dir();
// True when standard output is a terminal (not a file, pipe or socket).
bool stdout_is_terminal();
// Current working directory, ending with '/'; empty on failure.
std::string current_dir();

}  // namespace tovel::os
