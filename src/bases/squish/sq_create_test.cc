// A new Squish base, byte for byte, a base whose making was cut short, and what creation
// does when a write fails.
#include "bases/squish/sq_create.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bases/squish/sq_base.h"
#include "core/fatal.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases::squish {
namespace {

using os::testing::TestDir;

class SquishCreate : public ::testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  // Runs creation with standard error captured; true when it ended the run.
  bool create_fails(const std::string& base, std::string* err) {
    ::testing::internal::CaptureStderr();
    bool failed = false;
    try {
      (void)create_new_sqbase(base);
    } catch (const FatalError&) {
      failed = true;
    }
    *err = ::testing::internal::GetCapturedStderr();
    return failed;
  }

  TestDir dir_;
};

TEST_F(SquishCreate, EmptyBaseIsAHeaderAndAnEmptyIndex) {
  EXPECT_TRUE(create_new_sqbase(dir_ / "Echo"));
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"Echo.sqd", "Echo.sqi"}));
  EXPECT_EQ(TestDir::read(dir_ / "Echo.sqi"), "");

  std::string want(256, '\0');
  want[1] = 0x01;    // len = 256
  want[20] = 0x01;   // uid = 1
  want[121] = 0x01;  // end_frame = 256
  want[130] = 28;    // sz_sqhdr
  EXPECT_EQ(TestDir::read(dir_ / "Echo.sqd"), want);
}

// What a run killed while making a base leaves is completed; files holding anything more
// than a new base's (messages, another program's data) are never taken for that.
TEST_F(SquishCreate, HalfMadeBasesAreCompletedOthersAreLeftAlone) {
  auto empty = SqBase::empty().encode();
  const std::string header(empty.begin(), empty.end());
  SqBase one = SqBase::empty();
  one.num_msg = one.high_msg = 1;
  auto with_one = one.encode();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    bool completed;
  };
  const Case cases[] = {
      {"index alone", {{"e.sqi", ""}}, true},
      {"index and a dead run's temporary",
       {{"e.sqi", ""}, {".e.sqd.7ffffffe-1", header.substr(0, 100)}},
       true},
      {"header alone", {{"e.sqd", header}}, true},
      {"upper-case index", {{"E.SQI", ""}}, true},
      {"index with a record", {{"e.sqi", std::string(12, '\1')}}, false},
      {"header of a base with a message",
       {{"e.sqd", std::string(with_one.begin(), with_one.end())}},
       false},
      {"someone else's data", {{"e.sqd", "someone else's"}}, false},
  };
  for (const Case& c : cases) {
    TestDir dir;
    for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
    EXPECT_EQ(create_new_sqbase(dir / "e"), c.completed) << c.name;
    std::vector<std::string> want;
    if (c.completed) {
      std::string sqi = c.files[0].first == "E.SQI" ? "E.SQI" : "e.sqi";
      want = {"e.sqd", sqi};
      EXPECT_EQ(TestDir::read(dir / "e.sqd"), header) << c.name;
    } else {
      for (const auto& f : c.files) want.push_back(f.first);
      EXPECT_EQ(TestDir::read(dir / c.files[0].first), c.files[0].second) << c.name;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(dir.names(), want) << c.name;
  }

  std::string err;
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
    EXPECT_EQ(dir_.names(), std::vector<std::string>{}) << static_cast<int>(call);
  }
}

}  // namespace
}  // namespace tovel::bases::squish
