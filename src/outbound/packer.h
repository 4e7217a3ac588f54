// Running an archiver: the command of the archiver file completed with the names of one
// call, and the program run without a shell, within the run's time limit. Packing (the Add
// command) and unpacking (Extract) both go through here; each runs several archivers side
// by side (archivers_at_once), started here and waited for with os::wait_any.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/os/process.h"
#include "outbound/archivers.h"

namespace tovel {
struct RunState;
}

namespace tovel::outbound {

// One placeholder and its value: 'a' (the archive), 'f' (the files), 'd' (a directory).
struct Placeholder {
  char key;
  std::string_view value;
};

// The argv of `command` for one call: in the arguments (the program stays as it is), the
// first "%<key>" of each placeholder is replaced by its value, in one pass from the first
// word to the last, so a value that itself holds "%a" or "%f" is never replaced again and
// a value never splits into more words. A key without a value, and any later occurrence,
// stays as written.
std::vector<std::string> complete_command(const Command& command,
                                          std::initializer_list<Placeholder> values);

// True when an argument of the command holds "%<key>".
bool has_placeholder(const Command& command, char key);

// An archiver started by start_packer.
struct PackerRun {
  os::Program program;
  std::string name;  // the program, for the log
  int seconds = 0;   // its time limit
};

// Starts the archiver argv[0] (a full path) with the arguments argv[1..], in `working_dir`
// when one is given (the run's own directory never changes), reading /dev/null, with
// ARCHIVERTIMELIMIT seconds to run. A program that is missing is logged ("shell errror:
// packer not found") and gives a run that has ended already, like one that could not start.
PackerRun start_packer(RunState& r, const std::vector<std::string>& argv,
                       const std::string& working_dir = "");

// The exit code of an archiver that has ended; -1 when it was missing, could not be started,
// died of a signal, or was killed: after its time limit (logged at level 0) or because a
// signal asked the run to end (logged too). The caller reports what the code means for its
// archive.
int packer_status(const PackerRun& run);

// Removes, once per run and directory, the private directories (names starting `prefix`) a
// run ended by a kill left in `dir`: those unchanged for twice ARCHIVERTIMELIMIT, and at
// least an hour (no archiver of a live run works in one that long: it is killed at its
// limit and its directory removed). What they held is still where it came from (the
// archive, the packet). Logged at level 1 by `who` ("Unpack", "PackPkt").
void clear_leftovers(RunState& r, const std::string& dir, std::string_view prefix, const char* who);

// How many archivers Unpack and PackPkt keep running at once: the processors online, at
// most kMaxArchiversAtOnce (more would only wait for the disk).
inline constexpr int kMaxArchiversAtOnce = 8;
int archivers_at_once();

}  // namespace tovel::outbound
