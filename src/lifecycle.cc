#include "lifecycle.h"

#include <cstdio>

#include "config/config.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/env.h"
#include "core/os/fs.h"
#include "core/os/instance_lock.h"
#include "recovery.h"
#include "core/os/path.h"
#include "core/os/signals.h"
#include "core/rexx.h"
#include "core/run.h"
#include "core/run_state.h"
#include "core/version.h"

namespace tovel {

const char* const kUsageText =
    "Usage: tovel [OPTION]... [SCRIPT]...\n \n\t-b, --ignore-bsy      ignore .bsy semaphore\n\t-C, "
    "--chat-off        suppress all output to screen\n\t-c, --config [name]   set alternate config "
    "name [name]\n\t-d, --debug  [level]  set debug level [level]\n\t-e, --touch-echomail  always "
    "add via to all unseen messages\n\t-h, --help            show this help\n\t-i, --icase         "
    "  ignore case in regex search\n\t-l, --logfile         set log file name\n\t-r, --regex       "
    "    turn regex support on\n\t-v, --version         program version\n\n\t-[n] [arg1,arg2,...]  "
    "n=1...9\n\t\t\t\t\t\t\t\t\t\t\t\tcomma-separated list of arguments to n-th "
    "script\n\t\t\t\t\t\t\t\t\t\t\t\t\n";

// Home directory from TOVEL (made absolute), else the launcher's directory.
void set_home(const std::string& program_path) {
  RunState& r = run();
  r.home.clear();
  if (auto tovel = os::get_env("TOVEL")) {
    auto dir = os::make_absolute(*tovel);
    if (!tovel->empty() && dir && os::is_directory(*dir)) {
      r.home = os::normalize_dir(*dir);
    } else {
      // The launcher falls back on its own directory, a script that loads the library on
      // the current directory: say which.
      std::fprintf(stderr, "incorrect path in TOVEL variable `%s', \n%s\n",
                   printable(*tovel).c_str(),
                   program_path.empty() ? "assuming the current dir"
                                        : "using the directory of the program");
    }
  }
  if (r.home.empty() && !program_path.empty()) r.home = os::exe_dir();
}

namespace {

// TZ is used exactly as set; without it the system zone applies and a note is logged.
bool time_zone_set() {
  auto tz = os::get_env("TZ");
  os::apply_time_zone();
  return tz && !tz->empty();
}

// The log of a run whose configuration names none: tovel.log in the home directory.
void open_default_log() {
  if (!run().log.file) log_open(os::join(run().home, "tovel.log"));
}

// One run started by InitTovel per home directory. A refusal is logged in the default log
// of that home, since the configuration is not read yet.
void take_instance_lock(RunState& r) {
  os::Result taken = r.instance_lock.acquire(r.home);
  if (taken.ok()) return;
  open_default_log();
  if (taken.busy()) {
    std::fputs("\n", stderr);
    fatal("Another copy of Tovel is running\n");
  }
  fatalf("cannot take the instance lock `%s': %s\n", printable(r.instance_lock.path()).c_str(),
         taken.text().c_str());
}

}  // namespace

std::string banner_text() {
  return strprintf("\n%s %s %s     %s     %s     %s\n\n%s\n\n", kProgramName, kVersion, "",
                   kPlatformName, "", "", "FidoNet mail processing engine, programmed in REXX");
}

void init_run(const std::string& config_name) {
  RunState& r = run();
  bool tz_set = time_zone_set();
  r.start_time = os::now();
  set_interpreter_options();
  prime_interpreter();
  os::install_signal_handlers();
  config::config_defaults(r);
  // Which log, which DEBUG level and which patterns apply is known only once the whole
  // configuration has been read: what is logged until then (the nodelist checks, the
  // includes, the new bases) waits, and goes to that log after its header.
  log_hold();
  logf(4, "TovelPath: `%s'\n", r.home.c_str());
  try {
    config::read_config(r, config_name);
  } catch (...) {
    // The reason reaches a log too: the configured one, else the default one.
    open_default_log();
    log_release_held();
    throw;
  }
  open_default_log();
  log_release_held();
  log_msg(1, "Configuration read\n");
  if (!tz_set) log_msg(0, "TZ not set, using the system time zone\n");
  recover_tosses(r);
}

// --- REXX functions of the run lifecycle -------------------------------------------------

void rx_init_tovel(RexxCall& call) {
  std::string name = call.whole_arg(0, os::kMaxPathLength);
  if (name.empty()) name = "tovel.cfg";
  if (run().started) return;
  // A run ended by DeInitTovel left its state behind: the new one starts afresh.
  reset_run_state();
  RunState& r = run();
  set_home("");
  take_instance_lock(r);
  init_run(name);
  if (!register_functions(r.functions, true)) fatal("error registering REXX functions\n");
  r.started = true;
  r.by_module = true;
}

void rx_de_init_tovel(RexxCall& call) {
  call.need_args(0);
  cleanup();
  run().started = false;
}

void rx_re_read_config(RexxCall& call) {
  call.need_max_args(1);
  std::string name = call.whole_arg(0, os::kMaxPathLength);
  if (name.empty()) name = "tovel.cfg";
  RunState& r = call.state();
  free_config();
  config::config_defaults(r);
  config::read_config(r, name);
}

}  // namespace tovel
