// A new Squish base, byte for byte, and what creation does when a name is taken or a
// write fails.
#include "bases/squish/sq_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "core/fatal.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases::squish {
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

class SquishCreate : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  // Runs creation with standard error captured; true when it ended the run.
  bool create_fails(const std::string& base, std::string* err) {
    ::testing::internal::CaptureStderr();
    bool failed = false;
    try {
      create_new_sqbase(base);
    } catch (const FatalError&) {
      failed = true;
    }
    *err = ::testing::internal::GetCapturedStderr();
    return failed;
  }

  TestDir dir_;
};

TEST_F(SquishCreate, EmptyBaseIsAHeaderAndAnEmptyIndex) {
  create_new_sqbase(dir_ / "Echo");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"Echo.sqd", "Echo.sqi"}));
  EXPECT_EQ(TestDir::read(dir_ / "Echo.sqi"), "");

  std::string want(256, '\0');
  want[1] = 0x01;    // len = 256
  want[20] = 0x01;   // uid = 1
  want[121] = 0x01;  // end_frame = 256
  want[130] = 28;    // sz_sqhdr
  EXPECT_EQ(TestDir::read(dir_ / "Echo.sqd"), want);
}

TEST_F(SquishCreate, TakenNamesAreNeverTruncated) {
  std::string err;
  dir_.write("a.sqd", "someone else's");
  EXPECT_TRUE(create_fails(dir_ / "a", &err));
  EXPECT_NE(err.find("\acreate_new_sqbase: error creating " + dir_ / "a.sqd\n"), std::string::npos)
      << err;
  EXPECT_EQ(TestDir::read(dir_ / "a.sqd"), "someone else's");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a.sqd"}));  // its own .sqi removed

  dir_.write("b.sqi", "idx");
  EXPECT_TRUE(create_fails(dir_ / "b", &err));
  EXPECT_NE(err.find("create_new_sqbase: error creating " + dir_ / "b.sqi\n"), std::string::npos);
  EXPECT_EQ(TestDir::read(dir_ / "b.sqi"), "idx");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "b.sqd"));

  EXPECT_TRUE(create_fails(dir_ / "missing/dir/c", &err));
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}

TEST_F(SquishCreate, AFailedWriteLeavesNoBase) {
  std::string err;
  for (auto call :
       {os::testing::Sys::kWrite, os::testing::Sys::kFsync, os::testing::Sys::kRename}) {
    {
      os::testing::FaultPlan plan;
      plan.fail_nth(call, 1, ENOSPC);
      EXPECT_TRUE(create_fails(dir_ / "d", &err));
    }
    EXPECT_NE(err.find("create_new_sqbase: error wriing " + dir_ / "d.sqd\n"), std::string::npos)
        << err;
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{}) << static_cast<int>(call);
  }
}

}  // namespace
}  // namespace tovel::bases::squish
