// Running outside programs (archivers) without a shell, finding them, and splitting their
// configured command lines into words.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::os {

struct ProgramOptions {
  // Becomes the program's current directory ("": ours). Ours never changes.
  std::string working_dir;
  // Milliseconds the program may run; after that it is killed (0: no limit).
  int time_limit_ms = 0;
};

struct ProgramEnd {
  // The program's exit status (0..255), or -1 when it could not be started (missing, not
  // executable, working directory missing, empty argv), was ended by a signal or killed.
  int status = -1;
  bool timed_out = false;    // killed when its time limit ran out
  bool interrupted = false;  // killed because a signal asked this run to end (interrupted())
};

// Runs argv[0] with the arguments argv[1..] and waits for it. A bare name is searched in
// PATH; a name holding '/' is a path (relative to the current directory). No shell is
// involved, nothing is appended to the name. The program reads /dev/null as standard input,
// shares standard output and error, starts with default signal handling and an empty
// signal mask, and leads a process group of its own: when its time runs out, or a signal
// noted by our handlers asks the run to end, the whole group is killed (SIGKILL), so a
// helper it started cannot linger either, and then reaped.
ProgramEnd run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// The program `name` would run as: for a name holding '/', that file (made absolute);
// for a bare name, the first directory of PATH (unset: /usr/local/bin:/usr/bin:/bin) that
// holds it, empty entries skipped (they would mean "the current directory"). Only a
// regular file (links followed) with execute permission counts. nullopt when none.
std::optional<std::string> find_program(std::string_view name);

// Splits a configured command line into words: blanks (spaces and tabs) separate words,
// and a "..." stretch belongs to the word it is in, blanks included, with the quotes
// removed (`"a b"c` is one word `a bc`; `""` is an empty word). An unclosed quote runs to
// the end of the text.
std::vector<std::string> split_command_words(std::string_view text);

}  // namespace tovel::os
