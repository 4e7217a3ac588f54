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

// Starts a run: home directory, time zone, signal handlers, configuration, log.
void init_run(const std::string& config_name, const std::string& program_path);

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
