#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::FaultPlan;
using testing::Sys;
using testing::TestDir;

// Every name in the directory, hidden ones included (a leftover temporary file is hidden).
std::vector<std::string> all_names(const TestDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OsRename, NoReplace) {
  // Each case runs with renameat2 and again as on a file system that refuses it.
  for (bool native : {true, false}) {
    SCOPED_TRACE(native ? "renameat2" : "link fallback");
    TestDir dir;
    FaultPlan plan;
    if (!native) {
      for (int n = 1; n <= 3; ++n) plan.fail_nth(Sys::kRename, n, EINVAL);
    }
    std::string a = dir.write("a.tmp", "A"), b = dir.write("b.pkt", "B");
    Result taken = rename_noreplace(a, b);
    EXPECT_EQ(taken.status, Status::kExists);
    EXPECT_EQ(TestDir::read(a), "A");
    EXPECT_EQ(TestDir::read(b), "B");
    EXPECT_TRUE(rename_noreplace(a, dir / "c.pkt").ok());
    EXPECT_EQ(all_names(dir), (std::vector<std::string>{"b.pkt", "c.pkt"}));
    EXPECT_EQ(TestDir::read(dir / "c.pkt"), "A");
    EXPECT_EQ(rename_noreplace(a, dir / "d.pkt").status, Status::kNotFound);
    EXPECT_EQ(plan.count(Sys::kLink), native ? 0 : 3);
  }
}

TEST(OsRename, NoReplaceWithoutLinksStillRefusesATakenName) {
  TestDir dir;
  FaultPlan plan;
  plan.fail_nth(Sys::kRename, 1, EINVAL);
  plan.fail_nth(Sys::kLink, 1, EPERM);
  std::string a = dir.write("a", "A"), b = dir.write("b", "B");
  EXPECT_EQ(rename_noreplace(a, b).status, Status::kExists);
  EXPECT_EQ(TestDir::read(b), "B");
}

TEST(OsRename, Replace) {
  TestDir dir;
  std::string a = dir.write("a", "A"), b = dir.write("b", "B");
  EXPECT_TRUE(rename_replace(a, b).ok());
  EXPECT_EQ(TestDir::read(b), "A");
  EXPECT_EQ(rename_replace(a, b).status, Status::kNotFound);
}

TEST(OsReadWholeFile, ReadsUpToItsLimit) {
  TestDir dir;
  std::string big(40000, 'x');
  big[39999] = 'y';
  std::string path = dir.write("nodelist.365", big);
  EXPECT_EQ(read_whole_file(path), big);
  EXPECT_EQ(read_whole_file(path, big.size()), big);
  EXPECT_EQ(read_whole_file(path, big.size() - 1), std::nullopt);
  EXPECT_EQ(read_whole_file(dir / "absent"), std::nullopt);
  EXPECT_EQ(read_whole_file(dir.write("empty", "")), "");
}

TEST(OsReplaceFile, ReplacesAndKeepsPermissions) {
  TestDir dir;
  std::string path = dir.write("tovel.ts", "old timestamps");
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(path, "new").ok());
  EXPECT_EQ(TestDir::read(path), "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(all_names(dir), (std::vector<std::string>{"tovel.ts"}));
  ASSERT_TRUE(replace_file(dir / "fresh", "made").ok());  // a missing file is created
  EXPECT_EQ(TestDir::read(dir / "fresh"), "made");
}

// Whatever step fails, the original keeps its bytes and no temporary file is left behind.
TEST(OsReplaceFile, FailureAtAnyStepLeavesTheOriginal) {
  struct Case {
    const char* what;
    Sys call;
    int nth;
    int err;
  };
  const Case cases[] = {
      {"temporary file not created", Sys::kOpen, 1, EACCES},
      {"first write", Sys::kWrite, 1, ENOSPC},
      {"write after a short one", Sys::kWrite, 2, ENOSPC},
      {"fsync", Sys::kFsync, 1, EIO},
      {"close", Sys::kClose, 1, EIO},
      {"rename", Sys::kRename, 1, EXDEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    std::string path = dir.write("00010002.hut", "original packet");
    FaultPlan plan;
    plan.shorten_nth(Sys::kWrite, 1, 4);  // the content goes out in two writes at least
    plan.fail_nth(c.call, c.nth, c.err);
    Result r = replace_file(path, "replacement bytes");
    EXPECT_EQ(r.status, Status::kOther);
    EXPECT_EQ(r.error, c.err);
    EXPECT_EQ(TestDir::read(path), "original packet");
    EXPECT_EQ(all_names(dir), (std::vector<std::string>{"00010002.hut"}));
  }
}

TEST(OsAtomicWriter, OriginalStaysUntilCommit) {
  TestDir dir;
  std::string path = dir.write("0001000a.flo", "^/out/a.pkt\n");
  {
    AtomicWriter w;
    ASSERT_TRUE(w.open(path).ok());
    EXPECT_EQ(w.temp_path().substr(0, dir.path().size() + 1), dir.path() + ".");
    ASSERT_TRUE(w.write("~/out/a.pkt\n").ok());
    ASSERT_TRUE(w.write("#/out/b.mo0\n").ok());
    EXPECT_EQ(TestDir::read(path), "^/out/a.pkt\n");
    ASSERT_TRUE(w.commit().ok());
  }
  EXPECT_EQ(TestDir::read(path), "~/out/a.pkt\n#/out/b.mo0\n");
  {
    AtomicWriter w;  // dropped without commit
    ASSERT_TRUE(w.open(path).ok());
    ASSERT_TRUE(w.write("lost").ok());
  }
  EXPECT_EQ(TestDir::read(path), "~/out/a.pkt\n#/out/b.mo0\n");
  EXPECT_EQ(all_names(dir), (std::vector<std::string>{"0001000a.flo"}));
}

TEST(OsAtomicWriter, FailureReportedThroughFailBlocksCommit) {
  TestDir dir;
  std::string path = dir.write("base.jdx", "index");
  AtomicWriter w;
  ASSERT_TRUE(w.open(path).ok());
  ASSERT_TRUE(w.write("12345678").ok());
  FaultPlan plan;
  plan.fail_nth(Sys::kWrite, 1, EIO);
  w.fail(w.file().pwrite("AB", 2, 0));
  EXPECT_EQ(w.commit().error, EIO);
  EXPECT_EQ(TestDir::read(path), "index");
  EXPECT_EQ(all_names(dir), (std::vector<std::string>{"base.jdx"}));
}

TEST(OsAtomicWriter, CommitWithoutReplaceRefusesATakenName) {
  TestDir dir;
  std::string path = dir / "0a1b2c3d.pkt";
  AtomicWriter w;
  ASSERT_TRUE(w.open(path).ok());
  ASSERT_TRUE(w.write("new packet").ok());
  dir.write("0a1b2c3d.pkt", "someone else's");  // appears meanwhile
  EXPECT_EQ(w.commit(AtomicWriter::Replace::kNo).status, Status::kExists);
  EXPECT_EQ(TestDir::read(path), "someone else's");
  EXPECT_EQ(all_names(dir), (std::vector<std::string>{"0a1b2c3d.pkt"}));
}

}  // namespace
}  // namespace tovel::os
