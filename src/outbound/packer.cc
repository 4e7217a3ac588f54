/*
 * Fills in an archiver's command line, runs it under a time limit and turns its end into one
 * status. A caller builds the argv, starts the program, waits for its end elsewhere and only then
 * asks for the status. RunState supplies the time limit and the list of directories already
 * cleared of leftovers.
 */
#include "outbound/packer.h"

#include <algorithm>

#include "config/settings.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/process.h"
#include "core/run_state.h"

namespace tovel::outbound {

std::vector<std::string> complete_command(const Command& command,
                                          std::initializer_list<Placeholder> values) {
  std::vector<std::string> argv;
  if (command.words.empty()) return argv;
  argv.push_back(command.words.front());
  // Kept across words, so a value is used once per command: with a = /o/x, the words %a and %a.bak
  // become /o/x and %a.bak.
  std::vector<bool> used(values.size(), false);
  for (std::size_t w = 1; w < command.words.size(); ++w) {
    const std::string& word = command.words[w];
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
      bool replaced = false;
      if (word[i] == '%' && i + 1 < word.size()) {
        std::size_t k = 0;
        for (const Placeholder& p : values) {
          if (!used[k] && p.key == word[i + 1]) {
            out += p.value;
            used[k] = replaced = true;
            break;
          }
          ++k;
        }
      }
      if (replaced) {
        // Steps over the key letter too; otherwise %a would leave a stray "a" after its value.
        ++i;
      } else {
        out += word[i];
      }
    }
    argv.push_back(std::move(out));
  }
  return argv;
}

bool has_placeholder(const Command& command, char key) {
  const char wanted[] = {'%', key, '\0'};
  for (std::size_t w = 1; w < command.words.size(); ++w) {
    if (command.words[w].find(wanted) != std::string::npos) return true;
  }
  return false;
}

PackerRun start_packer(RunState& r, const std::vector<std::string>& argv,
                       const std::string& working_dir) {
  PackerRun run;
  run.name = argv.empty() ? "" : argv.front();
  // Returning here leaves run.program as constructed, which packer_status can still read.
  if (argv.empty() || !os::find_program(argv.front())) {
    logf(0, "shell errror: packer not found `%s'\n", printable(run.name).c_str());
    return run;
  }
  run.seconds = config::settings(r).archiver_time_limit;
  // The setting is in seconds, the start call takes milliseconds: 60 becomes 60000.
  run.program = os::start_program(argv, {working_dir, run.seconds * 1000});
  return run;
}

int packer_status(const PackerRun& run) {
  const os::ProgramEnd end = run.program.end();
  if (end.timed_out) {
    logf(0, "run_packer: `%s' did not end within %d seconds (ARCHIVERTIMELIMIT), killed\n",
         printable(run.name).c_str(), run.seconds);
  } else if (end.interrupted) {
    logf(0, "run_packer: `%s' killed, the run was interrupted\n", printable(run.name).c_str());
  }
  return end.status;
}

void clear_leftovers(RunState& r, const std::string& dir, std::string_view prefix,
                     const char* who) {
  ArchiverState& s = archiver_state(r);
  std::string key = std::string(prefix) + dir;
  if (std::find(s.cleared.begin(), s.cleared.end(), key) != s.cleared.end()) return;
  // Noted before the removal, so a later call with this prefix and directory returns at once even
  // when nothing was found.
  s.cleared.push_back(std::move(key));
  const std::int64_t limit = config::settings(r).archiver_time_limit;
  // A limit of 600 gives 1200, raised to 3600; a limit of 3000 gives 6000.
  const std::size_t removed =
      os::remove_stale_private_dirs(dir, prefix, std::max<std::int64_t>(2 * limit, 3600));
  if (removed > 0) {
    logf(1, "%s: removed %zu directories `%.*s*' a run that ended too soon left in %s\n", who,
         removed, static_cast<int>(prefix.size()), prefix.data(), printable(dir).c_str());
  }
}

int archivers_at_once() {
  // 16 processors give 8; a count of 0 would still give 1.
  return std::clamp(os::online_cpus(), 1, kMaxArchiversAtOnce);
}

}  // namespace tovel::outbound
