#include "core/os/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/os/signals.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

// A failed open is recorded with EXPECT, since gtest's ASSERT needs a void function; the caller
// then goes on with whatever File came back.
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
  // kCreateOrOpen and kCreateOrTruncate differ only when the file exists: "old" stays under the
  // first and becomes "" under the second. A refused kCreateExclusive must leave "old" as it was.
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

// The iterator holds a descriptor on the directory it lists, so the count includes that one too.
// Two counts still compare, because both include it.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Names in data may lead anywhere: only a regular file is ever opened, whatever the access
// and disposition, and a refusal never waits, creates, empties or leaks a descriptor.
TEST(OsFileKind, OnlyRegularFilesAreOpened) {
  TestDir dir;
  std::string plain = dir.write("1.msg", "message");
  ASSERT_EQ(mkfifo((dir / "fifo.pkt").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "sub.pkt").c_str(), 0700), 0);
  ASSERT_EQ(symlink(plain.c_str(), (dir / "link.msg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", (dir / "null.pkt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "nowhere").c_str(), (dir / "dangling.msg").c_str()), 0);
  struct Case {
    std::string path;
    Links links;
    Status want;  // for every access and every disposition but exclusive creation
  };
  const Case cases[] = {
      {plain, Links::kRefuse, Status::kOk},
      {dir / "link.msg", Links::kFollow, Status::kOk},
      {dir / "link.msg", Links::kRefuse, Status::kNotRegular},
      {dir / "dangling.msg", Links::kRefuse, Status::kNotRegular},
      {dir / "null.pkt", Links::kFollow, Status::kNotRegular},
      {"/dev/null", Links::kFollow, Status::kNotRegular},
      {dir / "fifo.pkt", Links::kFollow, Status::kNotRegular},  // no writer: would block
      {dir / "sub.pkt", Links::kFollow, Status::kNotRegular},
  };
  const Access accesses[] = {Access::kRead, Access::kWrite, Access::kReadWrite, Access::kAppend};
  const Disposition dispositions[] = {Disposition::kOpenExisting, Disposition::kCreateOrOpen,
                                      Disposition::kCreateOrTruncate};
  std::size_t descriptors = open_descriptors();
  alarm(20);  // a blocking open ends the test run instead of hanging it
  auto start = std::chrono::steady_clock::now();
  for (const auto& c : cases) {
    for (Access access : accesses) {
      for (Disposition disposition : dispositions) {
        SCOPED_TRACE(c.path + " access " + std::to_string(static_cast<int>(access)) +
                     " disposition " + std::to_string(static_cast<int>(disposition)));
        // r closes its file at the end of each round. If it did not, the next kDenyAll open of
        // 1.msg would get kBusy instead of kOk, and the descriptor count would grow.
        OpenResult r = open_file(c.path, {access, disposition, Sharing::kDenyAll, c.links});
        EXPECT_EQ(r.result.status, c.want);
        EXPECT_EQ(r.file.is_open(), c.want == Status::kOk);
        if (c.want == Status::kNotRegular) {
          EXPECT_EQ(r.result.text(), "not a regular file");
        }
      }
    }
    dir.write("1.msg", "message");  // the truncating cases emptied it
  }
  alarm(0);
  // The alarm catches an open that hangs; this bound also catches opens that wait a while and then
  // give up.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));  // not created through the link
  struct stat st {};
  ASSERT_EQ(lstat((dir / "fifo.pkt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(read_whole_file("/dev/zero"), std::nullopt);  // endless bytes, refused unread
  EXPECT_EQ(read_whole_file(dir / "fifo.pkt"), std::nullopt);
}

TEST(OsFileKind, SizeBoundBeforeReading) {
  TestDir dir;
  File f = must_open(dir.write("nodelist.001", "0123456789"), {});
  // The bound is inclusive: 10 bytes pass a limit of 10 and fail a limit of 9, with EFBIG as the
  // error.
  EXPECT_TRUE(f.check_size(10).ok());
  EXPECT_TRUE(f.check_size(UINT64_MAX).ok());
  Result big = f.check_size(9);
  EXPECT_EQ(big.status, Status::kOther);
  EXPECT_EQ(big.error, EFBIG);
  testing::FaultPlan plan;
  // Numbering starts with the plan, so call 1 is the stat made by the next check_size. The limit
  // of 10 passed above and now fails with EIO: the size is asked of the system again, not
  // remembered.
  plan.fail_nth(testing::Sys::kStat, 1, EIO);
  EXPECT_EQ(f.check_size(10).error, EIO);
}

TEST(OsFile, ReadWriteSeekAndLength) {
  TestDir dir;
  std::string path = dir / "base.sqd";
  File f = must_open(path, {Access::kReadWrite, Disposition::kCreateExclusive, Sharing::kDenyAll});
  ASSERT_TRUE(f.write("0123456789").ok());
  EXPECT_EQ(f.size(), 10u);
  // From 2, reading 3 bytes gives "234" and leaves the position at 5, which seek(0, kCurrent)
  // reports without moving. Five bytes remain, so asking for 16 gives 5, and the next read gives
  // 0, which means the end and not an error.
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
  // The length 6 is given because a literal holding zero bytes would otherwise end at the first
  // one, as "0123".
  EXPECT_EQ(TestDir::read(path), std::string("0123\0\0", 6));
}

TEST(OsFile, AppendGoesToTheEnd) {
  TestDir dir;
  std::string path = dir.write("report.txt", "one\r\n");
  // No seek comes before the write: with kAppend the first byte lands at offset 5, after the old
  // line, where a plain write would start at 0 and overwrite it.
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
  // kDenyWriters behaves as a shared lock and kDenyAll as an exclusive one, so two kDenyWriters
  // opens get along and any pair of these with a kDenyAll does not. kDenyNone takes no part in
  // this.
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
    // first must stay open during the second open. Both are in one process, so the lock has to
    // belong to the open file: classic POSIX record locks belong to the process and would never
    // clash here.
    File first = must_open(path, {c.first_access, Disposition::kOpenExisting, c.first});
    OpenResult second = open_file(path, {c.second_access, Disposition::kOpenExisting, c.second});
    EXPECT_EQ(second.result.status, c.want)
        << static_cast<int>(c.first) << " then " << static_cast<int>(c.second);
    ASSERT_TRUE(first.close().ok());
    // In the busy rows second never opened, so close must succeed on a File that holds nothing. In
    // the last row it holds kDenyAll and would block the reopening below.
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
  // Emptying the file as part of the open itself, as O_TRUNC does, would destroy the 12 bytes
  // before the lock could refuse. The truncation has to follow the lock.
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
  // The arguments are offset, length and whether the lock is exclusive. An exclusive lock on byte
  // 0 refuses both an exclusive and a shared request from the other open.
  ASSERT_TRUE(a.try_lock_range(0, 1, true).ok());
  EXPECT_EQ(b.try_lock_range(0, 1, true).status, Status::kBusy);
  EXPECT_EQ(b.try_lock_range(0, 1, false).status, Status::kBusy);
  EXPECT_TRUE(b.try_lock_range(1, 1, true).ok());  // other bytes are free
  ASSERT_TRUE(a.unlock_range(0, 1).ok());
  EXPECT_TRUE(b.try_lock_range(0, 1, false).ok());
  EXPECT_TRUE(a.try_lock_range(0, 1, false).ok());                // shared with shared
  EXPECT_EQ(a.try_lock_range(0, 0, true).status, Status::kBusy);  // whole file
}

// The bounded wait: a lock held throughout costs the wait and is then busy; one let go
// meanwhile is taken; a lock refused for another reason, or a run asked to stop, is not
// waited for.
TEST(OsFileLocks, BoundedWaitTakesALockLetGoMeanwhile) {
  TestDir dir;
  std::string path = dir.write("base.sqd", std::string(256, '\0'));
  const OpenMode rw{Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone};
  File holder = must_open(path, rw);
  File mine = must_open(path, rw);
  ASSERT_TRUE(holder.try_lock_range(0, 1, true).ok());
  using Clock = std::chrono::steady_clock;
  auto elapsed_ms = [](Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  };

  auto start = Clock::now();
  EXPECT_EQ(mine.lock_range_within(0, 1, true, 0).status, Status::kBusy);
  EXPECT_LT(elapsed_ms(start), 50);
  start = Clock::now();
  EXPECT_EQ(mine.lock_range_within(0, 1, true, 150).status, Status::kBusy);
  EXPECT_GE(elapsed_ms(start), 150);
  EXPECT_LT(elapsed_ms(start), 1000);

  testing::set_interrupted(SIGTERM);
  start = Clock::now();
  EXPECT_EQ(mine.lock_range_within(0, 1, true, 5000).status, Status::kBusy);
  EXPECT_LT(elapsed_ms(start), 500);
  clear_interrupted();

  File reader = must_open(path, {Access::kRead, Disposition::kOpenExisting, Sharing::kDenyNone});
  start = Clock::now();
  EXPECT_EQ(reader.lock_range_within(0, 1, true, 5000).status, Status::kOther);  // no writer
  EXPECT_LT(elapsed_ms(start), 500);

  start = Clock::now();
  std::thread lets_go([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder = File();  // closing the description ends its lock
  });
  Result r = mine.lock_range_within(0, 1, true, 5000);
  lets_go.join();
  EXPECT_TRUE(r.ok()) << r.text();
  EXPECT_GE(elapsed_ms(start), 100);
  EXPECT_LT(elapsed_ms(start), 2000);
}

// A range lock taken and released on a file opened "deny writers" must not leave a hole
// in the sharing lock: a writer must still be kept out of that byte.
TEST(OsFileLocks, ReleasingARangeKeepsTheSharingLock) {
  TestDir dir;
  std::string path = dir.write("base.sqd", std::string(256, '\0'));
  File a = must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyWriters});
  File b = must_open(path, {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone});
  // a already holds byte 0 shared through its kDenyWriters open, so this raises that byte to
  // exclusive. Unlocking must lower it to shared again; simply clearing the range would free byte
  // 0 for writers.
  ASSERT_TRUE(a.try_lock_range(0, 1, true).ok());
  EXPECT_EQ(b.try_lock_range(0, 1, false).status, Status::kBusy);
  ASSERT_TRUE(a.unlock_range(0, 1).ok());
  EXPECT_TRUE(b.try_lock_range(0, 1, false).ok());  // shared again, as before
  // b gives up its own shared lock first, so the refusals that follow can only come from a.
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
  // ready carries the child's word on whether it holds the lock; done carries the parent's leave
  // to exit. Without them the parent might test before the lock exists or after it is gone.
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
    // _exit skips destructors and exit handlers, so the child runs no cleanup for objects copied
    // from the parent, such as dir. The kernel drops the lock as the process ends.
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
  // The child must be reaped before the next attempt: having been told to finish does not mean
  // that its lock is gone.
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
  // The first write is cut short, the second fails with EINTR, the third is cut short again and
  // the fourth takes the rest, hence a count of 4. A wrong offset after one of them would repeat
  // or drop digits in the file.
  plan.shorten_nth(testing::Sys::kWrite, 1, 3);
  plan.fail_nth(testing::Sys::kWrite, 2, EINTR);
  plan.shorten_nth(testing::Sys::kWrite, 3, 1);
  ASSERT_TRUE(f.write("0123456789").ok());
  EXPECT_EQ(plan.count(testing::Sys::kWrite), 4);
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(TestDir::read(path), "0123456789");
}

// Pieces written in one go land one after another at the offset, whatever the calls do:
// short writes ending inside a piece and on its end, an interrupt, empty pieces, and more
// pieces than one call takes.
TEST(OsFileFaults, PiecesGoOnAfterShortWritesAndInterrupts) {
  std::vector<std::string> pieces{"abc", "", "defg", "h"};
  for (int i = 0; i < 1500; ++i) pieces.push_back(std::string(1, static_cast<char>('0' + i % 10)));
  std::string joined;
  for (const std::string& p : pieces) joined += p;
  TestDir dir;
  std::string path = dir.write("x", "XY");
  File f = must_open(path, {Access::kWrite, Disposition::kOpenExisting, Sharing::kDenyNone});
  testing::FaultPlan plan;
  plan.shorten_nth(testing::Sys::kWrite, 1, 2);  // inside "abc"
  plan.fail_nth(testing::Sys::kWrite, 2, EINTR);
  plan.shorten_nth(testing::Sys::kWrite, 3, 5);  // to the end of "defg"
  ASSERT_TRUE(f.pwrite_pieces(pieces, 1).ok());
  EXPECT_EQ(plan.count(testing::Sys::kWrite), 5);  // the rest: 1024 pieces, then 480
  ASSERT_TRUE(f.close().ok());
  EXPECT_EQ(TestDir::read(path), "X" + joined);
}

// An interrupted call is made again, unless the interruption asks the run to stop: then
// the call fails with EINTR at once, whatever transfer was under way.
TEST(OsFileFaults, InterruptedCallsStopOnlyWhenTheRunMustEnd) {
  struct Case {
    const char* what;
    testing::Sys call;
    std::function<bool(File&)> run;  // true when the call succeeded
  };
  char buf[4];
  const Case cases[] = {
      {"read", testing::Sys::kRead, [&](File& f) { return f.read(buf, 4).has_value(); }},
      {"pread", testing::Sys::kRead, [&](File& f) { return f.pread(buf, 4, 0).has_value(); }},
      {"write", testing::Sys::kWrite, [](File& f) { return f.write("abcd").ok(); }},
      {"pwrite", testing::Sys::kWrite, [](File& f) { return f.pwrite("ab", 2, 1).ok(); }},
      {"fsync", testing::Sys::kFsync, [](File& f) { return f.sync().ok(); }},
      {"truncate", testing::Sys::kTruncate, [](File& f) { return f.truncate(2).ok(); }},
  };
  for (const auto& c : cases) {
    for (int pending : {0, SIGTERM}) {
      SCOPED_TRACE(std::string(c.what) + (pending ? " with an interrupt pending" : ""));
      TestDir dir;
      // With exactly 4 bytes in the file, a read of 4 is satisfied by one full transfer, so the
      // repeat after EINTR is call 2 and no further call looks for the end.
      File f = must_open(dir.write("x", "0123"),
                         {Access::kReadWrite, Disposition::kOpenExisting, Sharing::kDenyNone});
      testing::FaultPlan plan;
      plan.fail_nth(c.call, 1, EINTR);
      testing::set_interrupted(pending);
      bool ok = c.run(f);
      // Cleared at once, since the flag outlives this round and would make later interrupted calls
      // give up too.
      clear_interrupted();
      EXPECT_EQ(ok, pending == 0);
      EXPECT_EQ(plan.count(c.call), pending == 0 ? 2 : 1);
    }
  }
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
  // On Linux the descriptor is released even when close reports an error, so the File must count
  // as closed; a second close could hit a descriptor reused elsewhere.
  EXPECT_EQ(f.close().error, EIO);
  EXPECT_FALSE(f.is_open());
}

TEST(OsFileSync, ManyFilesAtOnceEachWithItsOwnResult) {
  TestDir dir;
  std::vector<File> files;
  for (int i = 0; i < 40; ++i) {
    files.push_back(must_open(dir / ("f" + std::to_string(i)),
                              {Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyNone}));
    ASSERT_TRUE(files.back().write("data").ok());
  }
  files.emplace_back();  // never opened: its sync fails, the others' do not
  std::vector<File*> all;
  for (File& f : files) all.push_back(&f);
  std::vector<Result> results = sync_files(all);
  ASSERT_EQ(results.size(), all.size());
  for (std::size_t i = 0; i + 1 < results.size(); ++i) EXPECT_TRUE(results[i].ok()) << i;
  EXPECT_FALSE(results.back().ok());

  // Under a fault plan they go in the order given, so the nth sync is the nth file's.
  testing::FaultPlan plan;
  plan.fail_nth(testing::Sys::kFsync, 7, EIO);
  all.pop_back();
  results = sync_files(all);
  EXPECT_EQ(plan.count(testing::Sys::kFsync), 40);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].ok(), i != 6) << i;
  EXPECT_EQ(results[6].error, EIO);
  EXPECT_TRUE(sync_files({}).empty());
}

}  // namespace
}  // namespace tovel::os
