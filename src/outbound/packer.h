// Running an archiver: the command of the archiver file completed with the names of one
// call, and the program run without a shell, within the run's time limit. Packing (the Add
// command) and unpacking (Extract) both go through here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// Runs the archiver argv[0] (a full path) with the arguments argv[1..], in `working_dir`
// when one is given (the run's own directory never changes), reading /dev/null, and waits
// for it. Its exit code; -1 when the program is missing ("shell errror: packer not found"),
// could not be started, died of a signal, or was killed: after ARCHIVERTIMELIMIT seconds
// (logged at level 0) or because a signal asked the run to end. The caller reports what
// the code means for its archive.
int run_packer(RunState& r, const std::vector<std::string>& argv,
               const std::string& working_dir = "");

}  // namespace tovel::outbound
