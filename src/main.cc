// __Main: the launcher's way in. Parses the command line, starts a run, registers the
// functions, runs each script in order and ends the run.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/fatal.h"
#include "core/log.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/os/signals.h"
#include "core/rexx.h"
#include "core/run.h"
#include "core/run_state.h"
#include "lifecycle.h"

namespace tovel {
namespace {

struct Overrides {
  std::string config = "tovel.cfg";
  int debug = 0;
  bool regex = false, icase = false, ignore_bsy = false, touch = false, chat_off = false;
};

enum class Parsed { kRun, kExitOk };

// Exit statuses: 0 for a clean run; 1 stays the fatal path's; 2 when a script was missing
// or failed; 3 when every script ran but the run counted troubles (writes failed, mail left
// for a later run, files set aside: the last log line counts them).
constexpr int kExitScriptFailed = 2;
constexpr int kExitTroubles = 3;

Parsed parse_options(int argc, char** argv, Overrides& o) {
  static const option kLong[] = {
      {"ignore-bsy", no_argument, nullptr, 'b'},  {"chat-off", no_argument, nullptr, 'C'},
      {"config", required_argument, nullptr, 'c'}, {"debug", required_argument, nullptr, 'd'},
      {"touch-echomail", no_argument, nullptr, 'e'}, {"help", no_argument, nullptr, 'h'},
      {"icase", no_argument, nullptr, 'i'},       {"logfile", required_argument, nullptr, 'l'},
      {"regex", no_argument, nullptr, 'r'},       {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0}};
  optind = 0;  // full re-initialisation of getopt for every call
  int c;
  while ((c = getopt_long(argc, argv, "?1:2:3:4:5:6:7:8:9:bCc:d:ehil:rv", kLong, nullptr)) !=
         -1) {
    switch (c) {
      case 'b': o.ignore_bsy = true; break;
      case 'C': o.chat_off = true; break;
      case 'c':
        // A name the system cannot open would leave the run on the defaults unnoticed.
        if (os::path_too_long(optarg)) fatal("config file name too long\n");
        o.config = optarg;
        break;
      case 'd': o.debug = std::atoi(optarg); break;
      case 'e': o.touch = true; break;
      case 'i': o.icase = true; break;
      case 'r': o.regex = true; break;
      case 'l':
        if (!run().log.file) log_open(optarg);
        break;
      case 'v': std::fputs(banner_text().c_str(), stdout); return Parsed::kExitOk;
      case 'h':
      case '?':
      default:
        if (c >= '1' && c <= '9') {
          run().script_args[c - '1'] = std::string(optarg);
          break;
        }
        std::fputs(kUsageText, stdout);
        return Parsed::kExitOk;
    }
  }
  return Parsed::kRun;
}

void apply_overrides(const Overrides& o) {
  RunState& r = run();
  if (o.debug != 0) r.log.debug = o.debug;
  if (o.regex) r.use_regexp = true;
  if (o.icase) r.rx_icase = REG_ICASE;
  if (o.ignore_bsy) r.ignore_bsy = true;
  if (o.touch) r.touch_echomail = true;
  if (o.chat_off) r.chat = false;
}

// The path a script argument names: absolute as given, explicitly relative ("./", "../")
// to the current directory as any shell user expects, else relative to the home directory;
// ".cmd" is added when the name as given has no dot. A relative path gets "./" so that the
// interpreter opens it instead of searching its macro path.
std::string script_path(const std::string& arg) {
  std::string_view rest = arg;
  while (rest.starts_with("./") || rest.starts_with("../")) rest.remove_prefix(rest.find('/') + 1);
  bool explicit_relative = rest.size() != arg.size();
  std::string path = explicit_relative ? arg : os::join(run().home, arg);
  if (path.find('/') == std::string::npos) path = "./" + path;
  // A dot anywhere in the name as given (not in the home directory) keeps it as it is.
  if (rest.find('.') == std::string_view::npos) path += ".cmd";
  return path;
}

// A script that could not run: shown, and logged at level 0 with the interpreter's error
// number (the interpreter itself has shown the error text and its line on standard error).
void report_failed_script(const std::string& path, long rc) {
  std::string msg = "script execution failed: `" + printable(path) + "'";
  if (rc < 0)
    msg += ", REXX error " + std::to_string(-rc);
  else
    msg += ", code " + std::to_string(rc);
  log_msg(0, msg + "\n");
  show_error(msg + "\n");
}

// Runs every script named on the command line, in order; one that is missing or fails does
// not stop the others. True when every script ran and returned normally.
bool run_scripts(int first, int argc, char** argv) {
  bool all_ran = true;
  if (first >= argc) std::fputs("nothing to do\n", stderr);
  for (int i = first, n = 1; i < argc; ++i, ++n) {
    check_interrupt();
    std::string path = script_path(argv[i]);
    if (!os::is_regular_file(path)) {
      std::string msg = "script not found: " + path + "\n";
      log_msg(0, msg);
      show_error(msg);
      all_ran = false;
      continue;
    }
    std::string msg = "Executing script: " + path + "\n";
    log_msg(0, msg);
    con_out("\n\n%s", printable(msg.substr(0, msg.size() - 1)).c_str());
    con_out("\n");
    long rc = run_script(path, n <= 9 ? run().script_args[n - 1] : std::nullopt);
    check_interrupt();
    if (rc != 0) {
      report_failed_script(path, rc);
      all_ran = false;
    }
  }
  return all_ran;
}

// The status of a run that ended normally: a missing or failed script wins over troubles.
int exit_status(bool all_ran, const TroubleCounts& troubles) {
  if (!all_ran) return kExitScriptFailed;
  return troubles.any() ? kExitTroubles : 0;
}

int main_run(int argc, char** argv) {
  if (argc <= 1) {
    std::fputs(banner_text().c_str(), stdout);
    std::fputs(kUsageText, stdout);
    return 0;
  }
  Overrides o;
  if (parse_options(argc, argv, o) == Parsed::kExitOk) return 0;
  set_home(argv[0]);
  init_run(o.config);
  apply_overrides(o);
  if (!register_functions(run().functions, false)) fatal("error registering REXX functions\n");
  bool all_ran = run_scripts(optind, argc, argv);
  // The clean-up writes back and closes what is open: what fails there counts too.
  cleanup();
  return exit_status(all_ran, run().troubles);
}

}  // namespace
}  // namespace tovel

extern "C" int __Main(int argc, char** argv) {
  try {
    return tovel::main_run(argc, argv);
  } catch (const tovel::FatalError&) {
  } catch (const std::bad_alloc&) {
    tovel::show_error("out of memory\n");
    tovel::log_msg(0, "out of memory\n");
  } catch (const std::exception& e) {
    tovel::show_errorf("internal error: %s\n", e.what());
    tovel::log_msg(0, tovel::strprintf("internal error: %s\n", e.what()));
  } catch (...) {
    tovel::show_error("internal error\n");
    tovel::log_msg(0, "internal error\n");
  }
  tovel::abort_run();
}
