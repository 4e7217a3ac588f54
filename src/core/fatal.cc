#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log.h"
#include "core/os/signals.h"
#include "core/run.h"
#include "core/run_state.h"

namespace tovel {
bool aborting() {
  return run().aborting;
}

void fatal(std::string_view message) {
  show_error(message);
  if (run().aborting) {
    // A fatal error inside the clean-up: no second clean-up, end now.
    std::fflush(stdout);
    std::_Exit(1);
  }
  log_msg(0, message);
  throw FatalError(std::string(message));
}

void fatalf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrprintf(fmt, ap);
  va_end(ap);
  fatal(text);
}

void check_interrupt() {
  int sig = os::interrupted();
  if (sig == 0 || run().aborting) return;
  fatalf("interrupted by signal %d\n", sig);
}

void abort_run() {
  if (run().aborting) {
    std::fflush(stdout);
    std::_Exit(1);
  }
  run().aborting = true;
  try {
    log_msg(0, "program aborted \n");
    cleanup();
  } catch (...) {
    // Whatever failed during the clean-up has been shown; the exit status stays 1.
  }
  std::fflush(stdout);
  std::exit(1);
}

}  // namespace tovel
