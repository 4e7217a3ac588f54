#include "core/os/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "core/os/env.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/os/signals.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434  // Linux 5.3, the same number on every architecture
#endif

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

int pidfd_open(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// The interrupt signals blocked while a wait decides to sleep, so that one arriving between
// the look at interrupted() and the sleep still ends the sleep (ppoll unblocks them).
class InterruptsBlocked {
 public:
  InterruptsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : interrupt_signals()) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~InterruptsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  InterruptsBlocked(const InterruptsBlocked&) = delete;
  InterruptsBlocked& operator=(const InterruptsBlocked&) = delete;

  // The mask to sleep with: the one before, the interrupt signals open.
  const sigset_t* sleeping_mask() {
    sleeping_ = old_;
    for (int sig : interrupt_signals()) sigdelset(&sleeping_, sig);
    return &sleeping_;
  }

 private:
  sigset_t old_;
  sigset_t sleeping_;
};

using Clock = std::chrono::steady_clock;

bool is_program_file(const std::string& path) {
  return is_regular_file(path) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      deadline_(other.deadline_),
      end_(std::exchange(other.end_, std::nullopt)) {}

Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, 0);
    pidfd_ = std::exchange(other.pidfd_, -1);
    deadline_ = other.deadline_;
    end_ = std::exchange(other.end_, std::nullopt);
  }
  return *this;
}

Program::~Program() {
  release();
}

void Program::release() {
  if (!ended()) kill_group(Why::kGivenUp);
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
}

bool Program::collect() {
  if (ended()) return true;
  int status = 0;
  pid_t got = waitpid(pid_, &status, WNOHANG);
  if (got == 0 || (got < 0 && errno == EINTR)) return false;
  // ECHILD cannot happen for a child nobody else reaps; taken as an end all the same.
  end_ = ProgramEnd{got == pid_ ? exit_status(status) : -1};
  return true;
}

void Program::kill_group(Why why) {
  if (ended()) return;
  // The leader is not reaped yet, so the group id still names its group and no other.
  ::kill(-pid_, SIGKILL);
  reap(pid_);
  ProgramEnd end;
  end.timed_out = why == Why::kTimedOut;
  end.interrupted = why == Why::kInterrupted;
  end_ = end;
}

Program start_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  Program p;
  if (argv.empty() || argv[0].empty()) return p;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnSetup setup;
  if (!setup.prepare(options.working_dir)) return p;
  pid_t pid = 0;
  // posix_spawnp searches PATH only for a name without '/', as wanted. glibc reports a
  // failed exec or chdir in the child as the return value, so a program that never ran is
  // told apart from one that ran and failed.
  if (posix_spawnp(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ) != 0) {
    return p;
  }
  p.pid_ = pid;
  if (options.time_limit_ms > 0) {
    p.deadline_ = Clock::now() + std::chrono::milliseconds(options.time_limit_ms);
  }
  // A pidfd is close-on-exec: no other program inherits it. Without one (descriptors used
  // up) the program cannot be waited for with the others: it is ended as not started.
  p.pidfd_ = pidfd_open(pid);
  if (p.pidfd_ < 0) p.kill_group(Program::Why::kGivenUp);
  return p;
}

std::size_t wait_any(std::span<Program* const> programs) {
  if (programs.empty()) return kNoProgram;
  std::vector<pollfd> fds(programs.size());
  for (;;) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      if (programs[i]->collect()) return i;
    }
    InterruptsBlocked blocked;
    if (interrupted() != 0) {
      for (Program* p : programs) p->kill_group(Program::Why::kInterrupted);
      return 0;
    }
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const auto& deadline = programs[i]->deadline_;
      if (deadline && *deadline <= now) {
        programs[i]->kill_group(Program::Why::kTimedOut);
        return i;
      }
      if (deadline && (!next || *deadline < *next)) next = deadline;
      fds[i] = {programs[i]->pidfd_, POLLIN, 0};
    }
    timespec pause{};
    if (next) {
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*next - now).count();
      pause.tv_sec = static_cast<time_t>(ns / 1000000000);
      pause.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    // An end, a time limit or an interrupt (EINTR) wakes it; the loop then looks again.
    int ready = ppoll(fds.data(), fds.size(), next ? &pause : nullptr, blocked.sleeping_mask());
    if (ready < 0 && errno != EINTR) {
      // Nothing to wait with (cannot happen with valid pidfds): end them rather than spin.
      for (Program* p : programs) p->kill_group(Program::Why::kGivenUp);
      return 0;
    }
  }
}

ProgramEnd run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  Program p = start_program(argv, options);
  Program* one[] = {&p};
  (void)wait_any(one);
  return p.end();
}

int online_cpus() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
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
