// Start and end of a run: the launcher's entry __Main, InitTovel / DeInitTovel for scripts
// that load the library themselves, re-reading the configuration, and the clean-up that
// every way out of a run ends in.
#pragma once

#include <cstdint>
#include <string>

#include "core/export.h"

extern "C" TOVEL_EXPORT int __Main(int argc, char** argv);

namespace tovel {

struct RunState;

// Starts a run: home directory, time zone, signal handlers, configuration, log.
void init_run(const std::string& config_name, const std::string& program_path);
// Ends a run: writes back and closes, frees the configuration, deregisters the functions,
// writes the statistics line. Safe to call more than once.
void cleanup();
// Writes back and closes the current area and releases everything built from the
// configuration.
void free_config();
// A 32-bit serial strictly greater than every one returned before in this process.
std::uint32_t unique_serial();
std::uint32_t unique_serial(RunState& r);

// The usage text and the banner, exactly as printed.
extern const char* const kUsageText;
std::string banner_text();

}  // namespace tovel
