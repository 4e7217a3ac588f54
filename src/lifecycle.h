// Start of a run and the ways into one: the launcher's entry __Main (main.cc), InitTovel
// and DeInitTovel for scripts that load the library themselves, and re-reading the
// configuration. The clean-up that every way out of a run ends in is core's (core/run.h):
// the fatal path takes it too.
#pragma once

#include <string>

#include "core/export.h"
#include "core/rexx_call.h"

extern "C" TOVEL_EXPORT int __Main(int argc, char** argv);

namespace tovel {

// The home directory of the run: TOVEL when it names a directory, else the launcher's
// directory (`program_path` not empty), else none (the current directory).
void set_home(const std::string& program_path);
// Starts a run in the home set before: time zone, signal handlers, configuration, log.
void init_run(const std::string& config_name);

// The usage text and the banner, exactly as printed.
extern const char* const kUsageText;
std::string banner_text();

void rx_init_tovel(RexxCall& call);
void rx_de_init_tovel(RexxCall& call);
void rx_re_read_config(RexxCall& call);

// InitTovel is exported but not registered: a script registers it itself.
inline constexpr RexxFunction kLifecycleRexxFunctions[] = {
    {"InitTovel", &rx_init_tovel},
    {"DeInitTovel", &rx_de_init_tovel},
    {"ReReadConfig", &rx_re_read_config},
};

}  // namespace tovel
