#include "core/os/file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

File must_open(const std::string& path, OpenMode mode) {
  OpenResult r = open_file(path, mode);
  EXPECT_TRUE(r.ok()) << path << ": " << r.result.text();
  return std::move(r.file);
}

TEST(OsFileOpen, Dispositions) {
  struct Case {
    Disposition disposition;
    bool exists;
    Status want;
    const char* content_after;  // what the file holds afterwards ("<missing>": no file)
  };
  const Case cases[] = {
      {Disposition::kOpenExisting, false, Status::kNotFound, "<missing>"},
      {Disposition::kOpenExisting, true, Status::kOk, "old"},
      {Disposition::kCreateOrOpen, false, Status::kOk, ""},
      {Disposition::kCreateOrOpen, true, Status::kOk, "old"},
      {Disposition::kCreateOrTruncate, false, Status::kOk, ""},
      {Disposition::kCreateOrTruncate, true, Status::kOk, ""},
      {Disposition::kCreateExclusive, false, Status::kOk, ""},
      {Disposition::kCreateExclusive, true, Status::kExists, "old"},
  };
  for (const auto& c : cases) {
    TestDir dir;
    std::string path = dir / "00000001.pkt";
    if (c.exists) dir.write("00000001.pkt", "old");
    OpenResult r = open_file(path, {Access::kReadWrite, c.disposition, Sharing::kDenyNone});
    EXPECT_EQ(r.result.status, c.want) << static_cast<int>(c.disposition) << " " << c.exists;
    EXPECT_EQ(r.file.is_open(), c.want == Status::kOk);
    EXPECT_EQ(TestDir::read(path), c.content_after);
  }
  TestDir dir;
  EXPECT_EQ(open_file(dir / "no/dir/x", {}).result.status, Status::kNotFound);
}

TEST(OsFile, ReadWriteSeekAndLength) {
  TestDir dir;
  std::string path = dir / "base.sqd";
  File f = must_open(path, {Access::kReadWrite, Disposition::kCreateExclusive, Sharing::kDenyAll});
  ASSERT_TRUE(f.write("0123456789").ok());
  EXPECT_EQ(f.size(), 10u);
  EXPECT_EQ(f.seek(2), 2u);
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(f.seek(0, Whence::kCurrent), 5u);
  EXPECT_EQ(f.read(buf, sizeof buf), 5u);  // short only at the end
  EXPECT_EQ(f.read(buf, sizeof buf), 0u);
  ASSERT_TRUE(f.pwrite("AB", 2, 8).ok());
  EXPECT_EQ(f.pread(buf, 4, 6), 4u);
  EXPECT_EQ(std::string(buf, 4), "67AB");
  EXPECT_EQ(f.seek(-1, Whence::kEnd), 9u);
  ASSERT_TRUE(f.truncate(4).ok());
  ASSERT_TRUE(f.truncate(6).ok());  // extending fills with zeros
  ASSERT_TRUE(f.sync().ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_FALSE(f.is_open());
  EXPECT_EQ(TestDir::read(path), std::string("0123\0\0", 6));
}

TEST(OsFile, AppendGoesToTheEnd) {
  TestDir dir;
  std::string path = dir.write("report.txt", "one\r\n");
  File f = must_open(path, {Access::kAppend, Disposition::kCreateOrOpen, Sharing::kDenyWriters});
  ASSERT_TRUE(f.write("two\r\n").ok());
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(TestDir::read(path), "one\r\ntwo\r\n");
}

// Two opens of the same file, here or in another process, see each other's sharing modes.
TEST(OsFileSharing, ConflictsBetweenOpens) {
  struct Case {
    Access first_access;
    Sharing first;
    Access second_access;
    Sharing second;
    Status want;
  };
  const Case cases[] = {
      {Access::kRead, Sharing::kDenyWriters, Access::kRead, Sharing::kDenyWriters, Status::kOk},
      {Access::kRead, Sharing::kDenyWriters, Access::kReadWrite, Sharing::kDenyAll, Status::kBusy},
      {Access::kReadWrite, Sharing::kDenyAll, Access::kRead, Sharing::kDenyWriters, Status::kBusy},
      {Access::kReadWrite, Sharing::kDenyAll, Access::kReadWrite, Sharing::kDenyAll, Status::kBusy},
      // The lock needs a readable or writable descriptor; the asked access must not matter.
      {Access::kWrite, Sharing::kDenyWriters, Access::kRead, Sharing::kDenyAll, Status::kBusy},
      {Access::kRead, Sharing::kDenyAll, Access::kWrite, Sharing::kDenyWriters, Status::kBusy},
      {Access::kReadWrite, Sharing::kDenyNone, Access::kReadWrite, Sharing::kDenyAll, Status::kOk},
  };
  for (const auto& c : cases) {
    TestDir dir;
    std::string path = dir.write("1.msg", "x");
    File first = must_open(path, {c.first_access, Disposition::kOpenExisting, c.first});
    OpenResult second = open_file(path, {c.second_access, Disposition::kOpenExisting, c.second});
    EXPECT_EQ(second.result.status, c.want)
        << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    ASSERT_TRUE(first.close().ok());
    ASSERT_TRUE(second.file.close().ok());
    // Closing the holder frees the file.
    EXPECT_TRUE(open_file(path, {c.second_access, Disposition::kOpenExisting, c.second}).ok());
  }
}

TEST(OsFileSharing, TruncatingOpenOfABusyFileLeavesItWhole) {
  TestDir dir;
  std::string path = dir.write("00000001.pkt", "packet bytes");
  File holder =
      must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyAll});
  OpenResult r =
      open_file(path, {Access::kWrite, Disposition::kCreateOrTruncate, Sharing::kDenyAll});
  EXPECT_EQ(r.result.status, Status::kBusy);
  EXPECT_EQ(r.result.text(), "in use by another process");
  EXPECT_EQ(TestDir::read(path), "packet bytes");
}

TEST(OsFileLocks, RangeLocksBetweenOpens) {
  TestDir dir;
  std::string path = dir.write("base.jhr", "JAM\0");
  const OpenMode rw{Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone};
  File a = must_open(path, rw);
  File b = must_open(path, rw);
  ASSERT_TRUE(a.try_lock_range(0, 1, true).ok());
  EXPECT_EQ(b.try_lock_range(0, 1, true).status, Status::kBusy);
  EXPECT_EQ(b.try_lock_range(0, 1, false).status, Status::kBusy);
  EXPECT_TRUE(b.try_lock_range(1, 1, true).ok());  // other bytes are free
  ASSERT_TRUE(a.unlock_range(0, 1).ok());
  EXPECT_TRUE(b.try_lock_range(0, 1, false).ok());
  EXPECT_TRUE(a.try_lock_range(0, 1, false).ok());                // shared with shared
  EXPECT_EQ(a.try_lock_range(0, 0, true).status, Status::kBusy);  // whole file
}

// A range lock taken and released on a file opened "deny writers" must not leave a hole
// in the sharing lock: a writer must still be kept out of that byte.
TEST(OsFileLocks, ReleasingARangeKeepsTheSharingLock) {
  TestDir dir;
  std::string path = dir.write("base.sqd", std::string(256, '\0'));
  File a = must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyWriters});
  File b = must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone});
  ASSERT_TRUE(a.try_lock_range(0, 1, true).ok());
  EXPECT_EQ(b.try_lock_range(0, 1, false).status, Status::kBusy);
  ASSERT_TRUE(a.unlock_range(0, 1).ok());
  EXPECT_TRUE(b.try_lock_range(0, 1, false).ok());  // shared again, as before
  ASSERT_TRUE(b.unlock_range(0, 1).ok());
  EXPECT_EQ(b.try_lock_range(0, 1, true).status, Status::kBusy);
  EXPECT_EQ(open_file(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyAll})
                .result.status,
            Status::kBusy);
}

// Another process holds the file: every attempt fails at once, nothing waits.
TEST(OsFileLocks, HeldByAnotherProcessIsBusyAtOnce) {
  TestDir dir;
  std::string path = dir.write("0001000a.flo", "line\n");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OpenResult r =
        open_file(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyAll});
    char c = r.ok() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);  // hold the lock until the parent is done
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(open_file(path, {Access::kRead, Disposition::kOpenExisting, Sharing::kDenyWriters})
                .result.status,
            Status::kBusy);
  File mine = must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone});
  EXPECT_EQ(mine.try_lock_range(0, 1, true).status, Status::kBusy);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The holder's death frees the file.
  EXPECT_TRUE(mine.try_lock_range(0, 1, true).ok());
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(OsFileFaults, WritesGoOnAfterShortWritesAndInterrupts) {
  TestDir dir;
  std::string path = dir / "x";
  File f = must_open(path, {Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyNone});
  testing::FaultPlan plan;
  plan.shorten_nth(testing::Sys::kWrite, 1, 3);
  plan.fail_nth(testing::Sys::kWrite, 2, EINTR);
  plan.shorten_nth(testing::Sys::kWrite, 3, 1);
  ASSERT_TRUE(f.write("0123456789").ok());
  EXPECT_EQ(plan.count(testing::Sys::kWrite), 4);
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(TestDir::read(path), "0123456789");
}

TEST(OsFileFaults, FailuresOfWriteSyncAndCloseAreReported) {
  TestDir dir;
  File f =
      must_open(dir / "x", {Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyNone});
  testing::FaultPlan plan;
  plan.fail_nth(testing::Sys::kWrite, 1, ENOSPC);
  plan.fail_nth(testing::Sys::kFsync, 1, EIO);
  plan.fail_nth(testing::Sys::kClose, 1, EIO);
  Result w = f.write("abc");
  EXPECT_EQ(w.status, Status::kOther);
  EXPECT_EQ(w.error, ENOSPC);
  EXPECT_EQ(f.sync().error, EIO);
  EXPECT_EQ(f.close().error, EIO);
  EXPECT_FALSE(f.is_open());
}

}  // namespace
}  // namespace tovel::os
