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

  // The whole base `name`, as a new one is.
  void expect_whole(const TestDir& dir, const std::string& name, const std::string& trace) {
    EXPECT_EQ(TestDir::read(dir / (name + ".hdr")), std::string(kHeader.begin(), kHeader.end()))
        << trace;
    for (const char* ext : {".idx", ".dat", ".lr"}) {
      EXPECT_EQ(TestDir::read(dir / (name + ext)), "") << trace << ext;
    }
  }

  TestDir logs_;
};

// Killed in place of each call of each kind in turn, making one base or three together: for
// each base no file, some of them (and perhaps a temporary beside them), or all; the next
// run makes the rest, saying so for each base of which some files were there, and removes
// the dead run's temporaries.
TEST_F(NewBase, KilledAtAnyCallTheNextRunFinishesTheBases) {
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"b"}, std::vector<std::string>{"b", "c", "d"}}) {
    int kills = 0;
    for (Sys call : {Sys::kOpen, Sys::kWrite, Sys::kFsync, Sys::kClose, Sys::kRename}) {
      for (int n = 1;; ++n) {
        std::string trace = std::to_string(names.size()) + " bases, call kind " +
                            std::to_string(static_cast<int>(call)) + " #" + std::to_string(n);
        TestDir dir;
        std::vector<std::string> bases;
        for (const std::string& name : names) bases.push_back(dir / name);
        bool killed = os::testing::run_killed_at(call, n, [&] {
          if (make_bases_files("make_base", bases, kFiles)) std::_Exit(3);
        });
        if (!killed) break;
        ++kills;
        std::vector<std::string> left = dir.names();
        std::vector<bool> some_there;
        for (const std::string& name : names) {
          some_there.push_back(std::any_of(left.begin(), left.end(), [&](const std::string& f) {
            return f == name + ".idx" || f == name + ".dat" || f == name + ".hdr";
          }));
        }
        ASSERT_FALSE(make_bases_files("make_base", bases, kFiles)) << trace;
        std::vector<std::string> want;
        for (const std::string& name : names) {
          for (const char* ext : {".dat", ".hdr", ".idx", ".lr"}) want.push_back(name + ext);
        }
        EXPECT_EQ(dir.names(), want) << trace;
        for (std::size_t i = 0; i < names.size(); ++i) {
          expect_whole(dir, names[i], trace);
          bool logged = log().find("make_base: base `" + bases[i] + "' was left half made") !=
                        std::string::npos;
          EXPECT_EQ(logged, some_there[i]) << trace << " " << names[i] << log();
        }
        std::filesystem::remove(logs_ / "t.log");
      }
    }
    EXPECT_GE(kills, 8 * static_cast<int>(names.size())) << names.size();
  }
}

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
    // Among bases made together: that one is named, and none of the others is made.
    const std::string bases[] = {dir / "a", dir / "b", dir / "c"};
    EXPECT_EQ(make_bases_files("make_base", bases, kFiles), std::optional<std::size_t>{1})
        << c.name;
    EXPECT_EQ(dir.names(), std::vector<std::string>{c.name}) << c.name;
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
