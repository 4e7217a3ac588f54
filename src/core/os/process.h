// Running outside programs (archivers) without a shell, several at once, finding them, and
// splitting their configured command lines into words.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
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

// A started program: its process id and a pidfd, which becomes readable the moment the
// program ends, so that a wait over several sees each end at once. A program that could
// not be started is a handle that has ended already (status -1), as is a default one.
// Destroying the handle of a program still running kills its process group and reaps it:
// no path leaves a program behind or a zombie.
class Program {
 public:
  Program() = default;
  Program(Program&& other) noexcept;
  Program& operator=(Program&& other) noexcept;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program();

  bool ended() const { return end_.has_value() || pid_ <= 0; }
  // How it ended; status -1 while it still runs.
  ProgramEnd end() const { return end_.value_or(ProgramEnd{}); }

 private:
  friend Program start_program(const std::vector<std::string>&, const ProgramOptions&);
  friend std::size_t wait_any(std::span<Program* const>);

  // Reaps the program when it has ended (without blocking); true when it has.
  bool collect();
  enum class Why { kGivenUp, kTimedOut, kInterrupted };
  // Kills the whole process group of a program still running, reaps it and notes why.
  void kill_group(Why why);
  void release();

  int pid_ = 0;
  int pidfd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::optional<ProgramEnd> end_;
};

// Starts argv[0] with the arguments argv[1..] and returns at once. A bare name is searched
// in PATH; a name holding '/' is a path (relative to the current directory). No shell is
// involved, nothing is appended to the name. The program reads /dev/null as standard input,
// shares standard output and error, starts with default signal handling and an empty
// signal mask, and leads a process group of its own: when it is killed (its time limit ran
// out, a signal noted by our handlers asked the run to end, its handle was destroyed), the
// whole group is killed (SIGKILL), so a helper it started cannot linger either.
Program start_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

inline constexpr std::size_t kNoProgram = static_cast<std::size_t>(-1);

// Waits until a program of `programs` has ended and returns its index; one that has ended
// already (or never started) is returned at once, the first in the list. An end is seen
// the moment it happens (poll on the pidfds, woken no later than the next time limit);
// a program over its time limit is killed then and returned. A signal noted by our
// handlers (interrupted(), looked at before every sleep, and the sleep ends when one
// arrives) kills and reaps every program of the list, each then ended as interrupted.
// The caller takes the returned program out of the list before waiting again.
// kNoProgram for an empty list.
std::size_t wait_any(std::span<Program* const> programs);

// start_program and wait_any of that one program.
ProgramEnd run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// The number of processors online (at least 1).
int online_cpus();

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
