#include "core/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/os/env.h"
#include "core/os/fs.h"
#include "core/os/signals.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;
using Words = std::vector<std::string>;

TEST(OsRunProgram, ExitStatusOrMinusOne) {
  struct Case {
    Words argv;
    int want;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "exit 0"}, 0},  // a bare name is looked up in PATH
      {{"/bin/sh", "-c", "exit 255"}, 255},
      {{"/bin/sh", "-c", "kill -KILL $$"}, -1},  // ended by a signal
      {{"tovel-no-such-archiver"}, -1},
      {{"/no/such/dir/arc"}, -1},
      {{"/etc/passwd"}, -1},  // not executable
      {{}, -1},
  };
  for (const auto& c : cases) {
    std::string shown = c.argv.empty() ? "<empty>" : c.argv.back();
    EXPECT_EQ(run_program(c.argv).status, c.want) << shown;
  }
}

TEST(OsRunProgram, ArgumentsReachTheProgramUntouched) {
  TestDir dir;
  // No shell of ours sits between: blanks, stars and dollars arrive as given.
  Words argv = {"/bin/sh", "-c", "printf '%s|' \"$@\" > out", "sh", "a b", "*", "$HOME", ""};
  ASSERT_EQ(run_program(argv, {dir.path()}).status, 0);
  EXPECT_EQ(TestDir::read(dir / "out"), "a b|*|$HOME||");
}

TEST(OsRunProgram, WorkingDirectoryIsTheChildsOnly) {
  TestDir dir;
  std::string before = current_dir();
  ASSERT_EQ(run_program({"/bin/sh", "-c", "pwd -P > here"}, {dir.path()}).status, 0);
  std::string here = TestDir::read(dir / "here");
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(here, std::string(real) + "\n");
  free(real);
  EXPECT_EQ(current_dir(), before);
  EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 0"}, {dir / "missing"}).status, -1);
}

TEST(OsRunProgram, StartsWithNullInputAndDefaultSignals) {
  TestDir dir;
  // We ignore SIGPIPE; an archiver writing to a closed pipe must still die of it.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  int rc = run_program({"/bin/sh", "-c",
                        "readlink /proc/self/fd/0 > stdin; grep SigIgn /proc/self/status > ign"},
                       {dir.path()})
               .status;
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(TestDir::read(dir / "stdin"), "/dev/null\n");
  std::string ign = TestDir::read(dir / "ign");
  ASSERT_EQ(ign.rfind("SigIgn:", 0), 0u) << ign;
  unsigned long long mask = std::strtoull(ign.c_str() + 7, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ign;
}

// A program that outlives its time limit is killed with the helpers it started, and the
// wait ends at once; one that ends in time is not touched.
TEST(OsRunProgram, TimeLimitKillsTheWholeGroup) {
  TestDir dir;
  // The helper would write "late" once its parent is gone, were it not killed too.
  Words argv = {"/bin/sh", "-c", "(sleep 2; echo late > late) & sleep 30"};
  auto start = std::chrono::steady_clock::now();
  ProgramEnd end = run_program(argv, {dir.path(), 300});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(end.status, -1);
  EXPECT_TRUE(end.timed_out);
  EXPECT_FALSE(end.interrupted);
  EXPECT_LT(took, std::chrono::seconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(path_exists(dir / "late"));

  ProgramEnd quick = run_program({"/bin/sh", "-c", "sleep 0.1; exit 4"}, {"", 5000});
  EXPECT_EQ(quick.status, 4);
  EXPECT_FALSE(quick.timed_out);
}

TEST(OsRunProgram, SignalToTheRunKillsTheProgram) {
  testing::set_interrupted(SIGTERM);
  ProgramEnd end = run_program({"/bin/sh", "-c", "sleep 30"});
  clear_interrupted();
  EXPECT_EQ(end.status, -1);
  EXPECT_TRUE(end.interrupted);
}

// Whether process `pid` is gone (2 s to go): no longer there at all, or, for a helper whose
// parent is dead (`zombie_ok`), a zombie that only its new parent can reap.
bool gone(const std::string& pid, bool zombie_ok) {
  for (int i = 0; i < 200; ++i) {
    std::string stat = TestDir::read("/proc/" + pid + "/stat");
    if (stat == "<missing>") return true;
    std::size_t paren = stat.rfind(')');
    if (zombie_ok && paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits (at most 5 s) for a program to write its pid into `file`.
std::string pid_from(const std::string& file) {
  std::string pid;
  for (int i = 0; i < 500; ++i) {
    pid = TestDir::read(file);
    if (!pid.empty() && pid.back() == '\n') break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  return pid == "<missing>" ? "" : pid;
}

// Waits for every program of `programs`, the statuses in the order wait_any gave them.
std::vector<int> statuses_as_they_end(std::vector<Program*> programs) {
  std::vector<int> got;
  while (!programs.empty()) {
    std::size_t i = wait_any(programs);
    EXPECT_TRUE(programs[i]->ended());
    got.push_back(programs[i]->end().status);
    programs.erase(programs.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return got;
}

// Started together, three programs end in the order of their sleeps, not of their starts;
// one that never started is there at once.
TEST(OsPrograms, EndsComeInTheOrderTheyHappen) {
  Program slow = start_program({"sh", "-c", "sleep 0.6; exit 3"});
  Program quick = start_program({"sh", "-c", "sleep 0.1; exit 1"});
  Program middle = start_program({"sh", "-c", "sleep 0.35; exit 2"});
  EXPECT_FALSE(slow.ended());
  EXPECT_EQ(statuses_as_they_end({&slow, &quick, &middle}), (std::vector<int>{1, 2, 3}));

  Program missing = start_program({"tovel-no-such-archiver"});
  Program running = start_program({"sh", "-c", "sleep 30"});
  EXPECT_TRUE(missing.ended());
  Program* both[] = {&running, &missing};
  EXPECT_EQ(wait_any(both), 1u);
  EXPECT_EQ(missing.end().status, -1);
  EXPECT_EQ(wait_any(std::span<Program* const>()), kNoProgram);
}

// A program over its time limit is killed with its group while another goes on to its end.
TEST(OsPrograms, TimeLimitKillsOneTheOtherGoesOn) {
  TestDir dir;
  Program limited =
      start_program({"sh", "-c", "sleep 30 & echo $! > helper; wait"}, {dir.path(), 200});
  Program free = start_program({"sh", "-c", "sleep 0.8; exit 5"});
  std::vector<Program*> both = {&limited, &free};
  ASSERT_EQ(wait_any(both), 0u);
  EXPECT_TRUE(limited.end().timed_out);
  EXPECT_EQ(limited.end().status, -1);
  EXPECT_FALSE(free.ended());
  both.erase(both.begin());
  ASSERT_EQ(wait_any(both), 0u);
  EXPECT_EQ(free.end().status, 5);
  EXPECT_FALSE(free.end().timed_out);
  std::string helper = pid_from(dir / "helper");
  ASSERT_FALSE(helper.empty());
  EXPECT_TRUE(gone(helper, true)) << helper;
}

// An interrupt ends the wait with every program of it killed and reaped, helpers too; a
// handle destroyed while its program runs does the same for its own.
TEST(OsPrograms, InterruptAndDestructionLeaveNothingRunning) {
  TestDir dir;
  std::vector<Program> programs;
  for (const char* n : {"1", "2", "3"}) {
    std::string script = std::string("echo $$ > p") + n + "; sleep 30 & echo $! > h" + n + "; wait";
    programs.push_back(start_program({"sh", "-c", script}, {dir.path()}));
  }
  std::vector<std::string> leaders, helpers;
  for (const char* n : {"1", "2", "3"}) {
    leaders.push_back(pid_from(dir / (std::string("p") + n)));
    helpers.push_back(pid_from(dir / (std::string("h") + n)));
  }
  std::vector<Program*> first_two = {&programs[0], &programs[1]};
  testing::set_interrupted(SIGTERM);
  std::size_t i = wait_any(first_two);
  clear_interrupted();
  EXPECT_LT(i, 2u);
  for (Program* p : first_two) {
    EXPECT_TRUE(p->ended());
    EXPECT_TRUE(p->end().interrupted);
    EXPECT_EQ(p->end().status, -1);
  }
  EXPECT_FALSE(programs[2].ended());
  programs.clear();
  // Reaped by us (no zombie left), and the helpers killed with them.
  for (const std::string& pid : leaders) EXPECT_TRUE(!pid.empty() && gone(pid, false)) << pid;
  for (const std::string& pid : helpers) EXPECT_TRUE(!pid.empty() && gone(pid, true)) << pid;
}

// A signal that arrives while the wait sleeps wakes it at once: no time limit is needed
// for the wait to see it.
TEST(OsPrograms, ASignalDuringTheWaitEndsIt) {
  testing::NotedSignals noted;
  Program sender = start_program({"sh", "-c", "sleep 0.2; kill -TERM $PPID; sleep 30"});
  Program other = start_program({"sh", "-c", "sleep 30"});
  Program* both[] = {&sender, &other};
  auto start = std::chrono::steady_clock::now();
  (void)wait_any(both);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(interrupted(), SIGTERM);
  clear_interrupted();
  EXPECT_TRUE(sender.end().interrupted);
  EXPECT_TRUE(other.end().interrupted);
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(OsFindProgram, PathsAndBareNames) {
  TestDir dir;
  dir.write("arc", "#!/bin/sh\n");
  chmod((dir / "arc").c_str(), 0755);
  dir.write("plain", "data");
  mkdir((dir / "sub").c_str(), 0755);
  auto old_path = get_env("PATH");
  ASSERT_TRUE(set_env("PATH", ":" + dir / "sub" + ":" + dir.path()));
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"arc", dir / "arc"},  // found in PATH, after a directory without it
      {dir / "arc", dir / "arc"},
      {"plain", std::nullopt},  // not executable
      {dir / "plain", std::nullopt},
      {"sub", std::nullopt},  // a directory
      {"tovel-no-such-archiver", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_program(c.name), c.want) << c.name;
  ASSERT_TRUE(set_env("PATH", old_path.value_or("")));
  EXPECT_EQ(find_program("sh").value_or("").substr(0, 1), "/");
}

TEST(OsSplitCommandWords, BlanksSeparateQuotesGroup) {
  struct Case {
    const char* text;
    Words want;
  };
  const Case cases[] = {
      {"zip -9 -j -q %a %f", {"zip", "-9", "-j", "-q", "%a", "%f"}},
      {"  unzip\t-o  -qq %a  ", {"unzip", "-o", "-qq", "%a"}},
      {"\"/opt/my arc/arc\" a %a", {"/opt/my arc/arc", "a", "%a"}},
      {"arc -d\"work dir\"x", {"arc", "-dwork dirx"}},
      {"arc \"\" x", {"arc", "", "x"}},
      {"arc \"unclosed quote", {"arc", "unclosed quote"}},
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_words(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tovel::os
