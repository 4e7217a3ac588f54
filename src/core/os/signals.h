// Interrupt handling. The handlers only note the signal and pass it on to the handler they
// replaced (the interpreter's, which raises HALT in the script); the engine tests
// interrupted() at safe points and ends the run from normal context.
#pragma once

#include <span>

namespace tovel::os {

// Installs handlers for SIGINT, SIGQUIT, SIGTERM and SIGHUP (once per process) and ignores
// SIGPIPE. Call after the interpreter has installed its own.
void install_signal_handlers();
// The signal number noted since the start, or 0.
int interrupted();
void clear_interrupted();
// The signals whose handlers note an interrupt (for a wait that must not sleep through one).
std::span<const int> interrupt_signals();

namespace testing {
// Notes `sig` as if its handler had run, without installing handlers in the test process.
void set_interrupted(int sig);

// While one lives, the interrupt signals that reach the test process are noted as the run's
// handlers note them (and not passed on), so a test can send one for real; the handlers
// before come back with its end.
class NotedSignals {
 public:
  NotedSignals();
  ~NotedSignals();
  NotedSignals(const NotedSignals&) = delete;
  NotedSignals& operator=(const NotedSignals&) = delete;
};
}  // namespace testing

}  // namespace tovel::os
