/*
 * Runs real programs, mostly the shell, and checks the status, arguments, directory, input and
 * signal settings run_program gives them, then checks the word splitter by table. A child with
 * something to report writes it to a file in a TestDir that is its working directory. The test can
 * read that file at once, because run_program returns only after the child has ended.
 */
#include "core/os/process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/os/env.h"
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
    // back() must not be called on an empty vector, so the empty argv gets a label of its own.
    std::string shown = c.argv.empty() ? "<empty>" : c.argv.back();
    EXPECT_EQ(run_program(c.argv), c.want) << shown;
  }
}

TEST(OsRunProgram, ArgumentsReachTheProgramUntouched) {
  TestDir dir;
  // No shell of ours sits between: blanks, stars and dollars arrive as given.
  Words argv = {"/bin/sh", "-c", "printf '%s|' \"$@\" > out", "sh", "a b", "*", "$HOME", ""};
  ASSERT_EQ(run_program(argv, dir.path()), 0);
  // printf repeats its format for each argument, so every argument ends in a bar and the empty
  // last one shows as the second bar of "||". The word "sh" after the script becomes $0 and is not
  // printed.
  EXPECT_EQ(TestDir::read(dir / "out"), "a b|*|$HOME||");
}

TEST(OsRunProgram, WorkingDirectoryIsTheChildsOnly) {
  TestDir dir;
  std::string before = current_dir();
  ASSERT_EQ(run_program({"/bin/sh", "-c", "pwd -P > here"}, dir.path()), 0);
  std::string here = TestDir::read(dir / "here");
  // pwd -P prints the path with symbolic links resolved, so the expected path is resolved too.
  // Given null, realpath allocates the result, which is freed below.
  char* real = realpath(dir.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  EXPECT_EQ(here, std::string(real) + "\n");
  free(real);
  EXPECT_EQ(current_dir(), before);
  EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 0"}, dir / "missing"), -1);
}

TEST(OsRunProgram, StartsWithNullInputAndDefaultSignals) {
  TestDir dir;
  // We ignore SIGPIPE; an archiver writing to a closed pipe must still die of it.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old), 0);
  int rc = run_program(
      {"/bin/sh", "-c", "readlink /proc/self/fd/0 > stdin; grep SigIgn /proc/self/status > ign"},
      dir.path());
  // Put back before the assertions: a failed ASSERT returns at once and would leave SIGPIPE
  // ignored for the tests that follow.
  sigaction(SIGPIPE, &old, nullptr);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(TestDir::read(dir / "stdin"), "/dev/null\n");
  std::string ign = TestDir::read(dir / "ign");
  ASSERT_EQ(ign.rfind("SigIgn:", 0), 0u) << ign;
  // Skips the 7 bytes of "SigIgn:" and reads the hexadecimal mask after it. Signal n is bit n - 1,
  // so SIGPIPE, 13 on Linux, is bit 12.
  unsigned long long mask = std::strtoull(ign.c_str() + 7, nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << ign;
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
