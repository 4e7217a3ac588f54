// Making the files of a base: a run killed at any system call of it leaves what the next
// run completes, and a base whose files hold more than a new base's is never made again.
#include "bases/new_base.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases {
namespace {

using os::testing::Sys;
using os::testing::TestDir;

const std::vector<std::uint8_t> kHeader{'H', 'D', 'R', 0, 1, 2, 3};

bool is_header(ByteSpan bytes) {
  return std::equal(bytes.begin(), bytes.end(), kHeader.begin(), kHeader.end());
}

// A base of two empty files, a last-read file and, last, the file with the header.
const BaseFile kFiles[] = {
    {".idx", {}},
    {".dat", {}},
    {".lr", {}, true},
    {".hdr", kHeader, false, &is_header},
};

class NewBase : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().log.file = logs_ / "t.log";
    run().log.debug = 1;
  }
  void TearDown() override { reset_run_state(); }

  std::string log() const { return TestDir::read(logs_ / "t.log"); }

  // The whole base, as a new one is.
  void expect_whole(const TestDir& dir, const std::string& trace) {
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"b.dat", "b.hdr", "b.idx", "b.lr"}))
        << trace;
    EXPECT_EQ(TestDir::read(dir / "b.hdr"), std::string(kHeader.begin(), kHeader.end())) << trace;
    for (const char* ext : {".idx", ".dat", ".lr"}) {
      EXPECT_EQ(TestDir::read(dir / (std::string("b") + ext)), "") << trace << ext;
    }
  }

  TestDir logs_;
};

// Killed in place of each call of each kind in turn: no file, some of them (and perhaps a
// temporary beside them), or all; the next run makes the rest, saying so when some were
// there, and removes the dead run's temporary.
TEST_F(NewBase, KilledAtAnyCallTheNextRunFinishesTheBase) {
  int kills = 0;
  for (Sys call : {Sys::kOpen, Sys::kWrite, Sys::kFsync, Sys::kClose, Sys::kRename}) {
    for (int n = 1;; ++n) {
      std::string trace =
          "call kind " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(n);
      TestDir dir;
      std::string base = dir / "b";
      bool killed = os::testing::run_killed_at(call, n, [&] {
        if (!make_base_files("make_base", base, kFiles)) std::_Exit(3);
      });
      if (!killed) break;
      ++kills;
      std::vector<std::string> left = dir.names();
      bool some_there = std::any_of(left.begin(), left.end(), [](const std::string& name) {
        return name == "b.idx" || name == "b.dat" || name == "b.hdr";
      });
      ASSERT_TRUE(make_base_files("make_base", base, kFiles)) << trace;
      expect_whole(dir, trace);
      bool logged =
          log().find("make_base: base `" + base + "' was left half made") != std::string::npos;
      EXPECT_EQ(logged, some_there) << trace << log();
      std::filesystem::remove(logs_ / "t.log");
    }
  }
  EXPECT_GE(kills, 8);
}

// Files that hold more than a new base's: nothing is made, and what is there stays.
TEST_F(NewBase, FilesHoldingMoreAreNeverTakenForAHalfMadeBase) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"b.idx", "x"},                              // an index with a record
      {"b.dat", "message"},                        // a message text
      {"b.hdr", std::string("HDR\0\1\2", 6)},      // a header cut short
      {"b.hdr", std::string("HDR\0\1\2\3\4", 8)},  // a header with more after it
  };
  for (const Case& c : cases) {
    TestDir dir;
    dir.write(c.name, c.bytes);
    EXPECT_FALSE(make_base_files("make_base", dir / "b", kFiles, true)) << c.name;
    EXPECT_FALSE(make_base_files("make_base", dir / "b", kFiles)) << c.name;
    EXPECT_EQ(dir.names(), std::vector<std::string>{c.name}) << c.name;
    EXPECT_EQ(TestDir::read(dir / c.name), c.bytes);
  }
  // A last-read file of any content is kept, and found without regard to case.
  TestDir dir;
  dir.write("B.LR", "pointers");
  dir.write("b.IDX", "");
  // Asked first only whether it would: yes, and nothing is made or logged yet.
  ASSERT_TRUE(make_base_files("make_base", dir / "b", kFiles, true));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"B.LR", "b.IDX"}));
  EXPECT_EQ(log().find("completed"), std::string::npos);
  ASSERT_TRUE(make_base_files("make_base", dir / "b", kFiles));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"B.LR", "b.IDX", "b.dat", "b.hdr"}));
  EXPECT_EQ(TestDir::read(dir / "B.LR"), "pointers");
  EXPECT_NE(log().find("(.dat .hdr missing): completed"), std::string::npos) << log();
}

}  // namespace
}  // namespace tovel::bases
