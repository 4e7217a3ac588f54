// A new JAM base, byte for byte: all four files, the header information block, and what
// creation does when a name is taken.
#include "bases/jam/jam_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bases/jam/jam_hdr_info.h"
#include "core/bytes.h"
#include "core/fatal.h"
#include "core/os/clock.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases::jam {
namespace {

using os::testing::TestDir;

std::vector<std::string> names_in(const TestDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class JamCreate : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  bool create_fails(const std::string& base, std::string* err) {
    ::testing::internal::CaptureStderr();
    bool failed = false;
    try {
      create_new_jambase(base);
    } catch (const FatalError&) {
      failed = true;
    }
    *err = ::testing::internal::GetCapturedStderr();
    return failed;
  }

  TestDir dir_;
};

TEST_F(JamCreate, EmptyBaseHasAllFourFiles) {
  auto before = static_cast<std::uint32_t>(os::now());
  create_new_jambase(dir_ / "Echo");
  auto after = static_cast<std::uint32_t>(os::now());
  EXPECT_EQ(names_in(dir_),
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
  want.replace(0, 4, std::string("JAM\0", 4));
  want.replace(4, 4, jhr.substr(4, 4));     // DateCreated, checked above
  want.replace(16, 4, "\xFF\xFF\xFF\xFF");  // PasswordCRC
  want[20] = 1;                             // BaseMsgNum
  EXPECT_EQ(jhr, want);
}

TEST_F(JamCreate, LastReadFileIsKeptAndTakenNamesStopCreation) {
  dir_.write("a.jlr", std::string(16, '\x07'));
  create_new_jambase(dir_ / "a");
  EXPECT_EQ(TestDir::read(dir_ / "a.jlr"), std::string(16, '\x07'));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "a.jhr"), 1024u);

  std::string err;
  dir_.write("b.jhr", "taken");
  EXPECT_TRUE(create_fails(dir_ / "b", &err));
  EXPECT_NE(err.find("\acreate_new_jambase: error creating " + dir_ / "b.jhr\n"), std::string::npos)
      << err;
  EXPECT_EQ(TestDir::read(dir_ / "b.jhr"), "taken");
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_FALSE(std::filesystem::exists(dir_ / (std::string("b") + ext))) << ext;
  }

  dir_.write("c.jdx", "");
  EXPECT_TRUE(create_fails(dir_ / "c", &err));
  EXPECT_NE(err.find("create_new_jambase: error creating " + dir_ / "c.jdx\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "c.jdt"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "c.jdx"));
}

}  // namespace
}  // namespace tovel::bases::jam
