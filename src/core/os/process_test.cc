#include "core/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <optional>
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
