// The fatal-error path. A fatal error shows its message on standard error after a bell,
// logs it at level 0 and throws FatalError; the REXX trampolines and __Main catch it and
// take abort_run(): "program aborted", cleanup once, exit status 1. Nothing is thrown
// across the interpreter's C frames.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tovel {

class FatalError : public std::runtime_error {
 public:
  explicit FatalError(const std::string& what) : std::runtime_error(what) {}
};

// Shows "\a<message>" on standard error, logs it at level 0 and throws FatalError.
[[noreturn]] void fatal(std::string_view message);

// Same, printf-style. The format is always one of the system's own literals.
[[noreturn]] void fatalf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Ends the process through the clean path: logs "program aborted \n", runs cleanup once
// and exits with status 1. A second entry (a fatal error inside the clean-up) exits at once.
[[noreturn]] void abort_run();

// Acts on a signal that asked the run to end (SIGINT, SIGTERM, ...): a fatal error
// "interrupted by signal N", shown and logged, which takes the abort path. Called at every
// REXX function entry, between scripts and in every loop over files or messages, so a
// signal ends the run within a moment and from normal context. Does nothing during the
// clean-up itself.
void check_interrupt();

// True while abort_run() is under way.
bool aborting();

}  // namespace tovel
