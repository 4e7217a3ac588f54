// A new JAM base, byte for byte: all four files, the header information block, and a base
// whose making was cut short.
#include "bases/jam/jam_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bases/jam/jam_hdr_info.h"
#include "core/bytes.h"
#include "core/os/clock.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases::jam {
namespace {

using os::testing::TestDir;

// Each test gets a directory and a clean run state of its own, so files or state left by one
// cannot decide another.
class JamCreate : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  TestDir dir_;
};

TEST_F(JamCreate, EmptyBaseHasAllFourFiles) {
  // The clock is read on both sides of the call, so the stored creation time can be checked as a
  // range without fixing the clock.
  auto before = static_cast<std::uint32_t>(os::now());
  EXPECT_TRUE(create_new_jambase(dir_ / "Echo"));
  auto after = static_cast<std::uint32_t>(os::now());
  EXPECT_EQ(dir_.names(),
            (std::vector<std::string>{"Echo.jdt", "Echo.jdx", "Echo.jhr", "Echo.jlr"}));
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_EQ(TestDir::read(dir_ / (std::string("Echo") + ext)), "") << ext;
  }

  std::string jhr = TestDir::read(dir_ / "Echo.jhr");
  ASSERT_EQ(jhr.size(), 1024u);
  auto h = JamHdrInfo::decode(byte_span(jhr));
  ASSERT_TRUE(h.ok()) << h.error;
  EXPECT_GE(h->date_created, before);
  EXPECT_LE(h->date_created, after);
  std::string want(1024, '\0');
  // The length is given because the signature ends in a NUL, at which a plain literal would stop.
  want.replace(0, 4, std::string("JAM\0", 4));
  // The creation time differs from run to run, so its four bytes are copied from the file; every
  // other byte is compared with a fixed value.
  want.replace(4, 4, jhr.substr(4, 4));     // DateCreated, checked above
  want.replace(16, 4, "\xFF\xFF\xFF\xFF");  // PasswordCRC
  want[20] = 1;                             // BaseMsgNum
  EXPECT_EQ(jhr, want);
}

// What a run killed while making a base leaves is completed (a last-read file already there
// kept); files holding anything more than a new base's are never taken for that.
TEST_F(JamCreate, HalfMadeBasesAreCompletedOthersAreLeftAlone) {
  auto block = JamHdrInfo::empty(1700000000).encode();
  const std::string header(block.begin(), block.end());
  // Differs from the empty block in the message count alone, which must be enough to make the base
  // count as used.
  JamHdrInfo one = JamHdrInfo::empty(1700000000);
  one.active_msgs = 1;
  auto with_one = one.encode();
  struct Case {
    // `files` is what lies in the directory before the call, and `completed` is both the expected
    // return value and the choice of checks below.
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    bool completed;
  };
  const Case cases[] = {
      {"text file alone", {{"e.jdt", ""}}, true},
      {"all but the header, and a dead run's temporary",
       {{"e.jdt", ""}, {"e.jdx", ""}, {"e.jlr", ""}, {".e.jhr.7ffffffe-1", ""}},
       true},
      {"header of another time alone", {{"e.jhr", header}}, true},
      {"last-read file kept", {{"e.jlr", std::string(16, '\7')}, {"e.jdx", ""}}, true},
      {"texts", {{"e.jdt", "text"}, {"e.jdx", ""}}, false},
      {"header of a base with a message",
       {{"e.jhr", std::string(with_one.begin(), with_one.end())}, {"e.jdt", ""}},
       false},
      {"header cut short", {{"e.jhr", header.substr(0, 1000)}}, false},
  };
  for (const Case& c : cases) {
    // A new directory for each case, since all of them use the base name "e".
    TestDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    EXPECT_EQ(create_new_jambase(dir / "e"), c.completed) << c.name;
    std::vector<std::string> want;
    if (c.completed) {
      // The list has no temporary file, so the one left by the dead run must be gone as well.
      want = {"e.jdt", "e.jdx", "e.jhr", "e.jlr"};
      auto h = JamHdrInfo::decode(byte_span(TestDir::read(dir / "e.jhr")));
      ASSERT_TRUE(h.ok()) << c.name;
      // Compared at its own date, because a header already there keeps its old time while a
      // missing one gets the present time.
      EXPECT_EQ(*h, JamHdrInfo::empty(h->date_created)) << c.name;
      for (const auto& [name, bytes] : c.files) {
        // Files there before must keep their bytes, such as the 16 of the last-read file; the
        // temporary, whose name starts with a dot, is not looked for.
        if (name[0] != '.') {
          EXPECT_EQ(TestDir::read(dir / name), bytes) << c.name << name;
        }
      }
    } else {
      // A refused base must hold just the files it had, with none added, and the loop after this
      // checks that their bytes are unchanged.
      for (const auto& f : c.files) want.push_back(f.first);
      for (const auto& [name, bytes] : c.files) {
        EXPECT_EQ(TestDir::read(dir / name), bytes) << c.name << name;
      }
    }
    // Both lists must be in the same order to compare equal, and the cases name their files in no
    // fixed order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.names(), want) << c.name;
  }
}

}  // namespace
}  // namespace tovel::bases::jam
