// The end of a run, which every way out ends in (DeInitTovel, the end of __Main, the fatal
// and signal paths), and the serial numbers of a run. The start of a run and the entries
// into one sit above every subsystem (lifecycle.h at the top).
#pragma once

#include <cstdint>

namespace tovel {

struct RunState;

// Ends a run: writes back and closes, frees the configuration, deregisters the functions,
// writes the statistics line. Safe to call more than once.
void cleanup();
// Writes back and closes the current area and releases everything built from the
// configuration.
void free_config();
// A 32-bit serial strictly greater than every one returned before in this process.
std::uint32_t unique_serial(RunState& r);

}  // namespace tovel
