#include "core/os/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "core/os/env.h"
#include "core/os/path.h"
#include "core/os/signals.h"

extern char** environ;

namespace tovel::os {
namespace {

// Signals whose disposition the program must not inherit from us: SIGPIPE is ignored here,
// and the interrupt signals carry our own handlers (an exec resets handlers but keeps
// "ignored").
constexpr int kResetSignals[] = {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// posix_spawn's attribute and file-action objects, released on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawnattr_init(&attr_) == 0;
    ok_ = posix_spawn_file_actions_init(&actions_) == 0 && ok_;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  bool prepare(const std::string& working_dir) {
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    for (int sig : kResetSignals) sigaddset(&defaults, sig);
    sigemptyset(&empty);
    return ok_ && posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
           posix_spawnattr_setsigmask(&attr_, &empty) == 0 &&
           posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
           posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                POSIX_SPAWN_SETPGROUP) == 0 &&
           posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) ==
               0 &&
           (working_dir.empty() ||
            posix_spawn_file_actions_addchdir_np(&actions_, working_dir.c_str()) == 0);
  }

  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

int exit_status(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void reap(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the program, looking every few milliseconds (1 growing to 50) whether it has
// ended, its time has run out or a signal asked the run to end; in the last two cases its
// process group is killed.
ProgramEnd wait_for(pid_t pid, int time_limit_ms) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = time_limit_ms > 0 ? Clock::now() + std::chrono::milliseconds(time_limit_ms)
                                          : Clock::time_point::max();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return {exit_status(status)};
    if (got < 0 && errno != EINTR) return {};
    ProgramEnd end;
    end.interrupted = interrupted() != 0;
    end.timed_out = !end.interrupted && Clock::now() >= deadline;
    if (end.interrupted || end.timed_out) {
      kill(-pid, SIGKILL);
      reap(pid);
      return end;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

bool is_program_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

ProgramEnd run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  if (argv.empty() || argv[0].empty()) return {};
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnSetup setup;
  if (!setup.prepare(options.working_dir)) return {};
  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without '/', as wanted. glibc reports a
  // failed exec or chdir in the child as the return value, so a program that never ran is
  // told apart from one that ran and failed.
  if (posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ) != 0) {
    return {};
  }
  return wait_for(pid, options.time_limit_ms);
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string_view::npos) {
    auto path = make_absolute(name);
    if (path && is_program_file(*path)) return path;
    return std::nullopt;
  }
  std::string dirs = get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = std::min(dirs.find(':', start), dirs.size());
    std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    std::string path = join(dir, name);
    if (is_program_file(path)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> split_command_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace tovel::os
