#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

// A second name for a file: the same bytes under both, a taken name refused untouched.
TEST(OsRename, LinkFile) {
  TestDir dir;
  std::string a = dir.write("a", "A"), b = dir.write("b", "B");
  EXPECT_EQ(link_file(a, b).status, Status::kExists);
  EXPECT_EQ(TestDir::read(b), "B");
  EXPECT_TRUE(link_file(a, dir / "c").ok());
  EXPECT_EQ(TestDir::read(dir / "c"), "A");
  EXPECT_EQ(link_file(dir / "none", dir / "d").status, Status::kNotFound);
}

TEST(OsRename, Replace) {
  TestDir dir;
  std::string a = dir.write("a", "A"), b = dir.write("b", "B");
  EXPECT_TRUE(rename_replace(a, b).ok());
  EXPECT_EQ(TestDir::read(b), "A");
  EXPECT_EQ(rename_replace(a, b).status, Status::kNotFound);
}

TEST(OsLink, SecondNameNeverReplaces) {
  TestDir dir;
  std::string a = dir.write("a", "A"), b = dir.write("b", "B");
  EXPECT_EQ(link_file(a, b).status, Status::kExists);
  EXPECT_EQ(TestDir::read(b), "B");
  ASSERT_TRUE(link_file(a, dir / "c").ok());
  ASSERT_TRUE(rename_replace(b, a).ok());  // the old file lives on under its second name
  EXPECT_EQ(TestDir::read(dir / "c"), "A");
  EXPECT_EQ(link_file(dir / "missing", dir / "d").status, Status::kNotFound);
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

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The rewrite of a message another program changed after the engine read it must not
// undo that program's work.
TEST(OsAtomicWriter, CommitReplacesOnlyWhatWasRead) {
  struct Case {
    const char* what;
    std::function<void(const TestDir&, const std::string&)> meddle;
    Status want;
    const char* left;  // the file's content afterwards
  };
  const Case cases[] = {
      {"unchanged", [](const TestDir&, const std::string&) {}, Status::kOk, "rewritten"},
      {"replaced by another file",
       [](const TestDir& d, const std::string& p) {
         ASSERT_EQ(rename(d.write("new", "editor's").c_str(), p.c_str()), 0);
       },
       Status::kChanged, "editor's"},
      {"appended to",
       [](const TestDir&, const std::string& p) {
         std::ofstream(p, std::ios::binary | std::ios::app) << "+reply";
       },
       Status::kChanged, "original+reply"},
      {"removed", [](const TestDir&, const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); },
       Status::kChanged, "<missing>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestDir dir;
    std::string path = dir.write("5.msg", "original");
    OpenResult read = open_file(
        path, {Access::kRead, Disposition::kOpenExisting, Sharing::kDenyNone, Links::kRefuse});
    ASSERT_TRUE(read.ok());
    std::optional<FileIdentity> identity = read.file.identity();
    ASSERT_TRUE(identity.has_value());
    AtomicWriter w;
    ASSERT_TRUE(w.open(path).ok());
    ASSERT_TRUE(w.write("rewritten").ok());
    c.meddle(dir, path);
    EXPECT_EQ(w.commit_if_unchanged(*identity).status, c.want);
    EXPECT_EQ(TestDir::read(path), c.left);
    std::vector<std::string> want_names;
    if (std::string(c.left) != "<missing>") want_names.push_back("5.msg");
    EXPECT_EQ(all_names(dir), want_names);  // no temporary file left
  }
}

// Mode (whatever the umask) and, for root, owner and group are on the temporary file
// before anything is written, and stay with the new version.
TEST(OsAtomicWriter, NewVersionKeepsModeAndOwner) {
  struct Case {
    mode_t mode;
    mode_t want;
  };
  const Case cases[] = {{0600, 0600}, {0644, 0644}, {0751, 0751}, {04755, 0755}};
  mode_t old_umask = umask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TestDir dir;
    std::string path = dir.write("0001000a.flo", "old");
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    AtomicWriter w;
    ASSERT_TRUE(w.open(path).ok());
    EXPECT_EQ(stat_of(w.temp_path()).st_mode & 07777, c.want);
    ASSERT_TRUE(w.write("new").ok());
    ASSERT_TRUE(w.commit().ok());
    EXPECT_EQ(stat_of(path).st_mode & 07777, c.want);
  }
  umask(old_umask);
}

TEST(OsAtomicWriter, NewVersionKeepsOwnerWhenRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TestDir dir;
  std::string path = dir.write("base.sqd", "old");
  ASSERT_EQ(chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  AtomicWriter w;
  ASSERT_TRUE(w.open(path).ok());
  struct stat temp = stat_of(w.temp_path());
  EXPECT_EQ(temp.st_uid, 1234u);
  EXPECT_EQ(temp.st_gid, 5678u);
  ASSERT_TRUE(w.write("new").ok());
  ASSERT_TRUE(w.commit().ok());
  struct stat st = stat_of(path);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A new file a root run makes in a directory of the mail user belongs to that user, so the
// tossers and mailers running as that user can rename and delete it.
TEST(OsAtomicWriter, NewFilesFollowTheDirectoryOwnerWhenRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
  TestDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), 1234, 5678), 0);
  auto opened = open_file(dir / "1.msg",
                          {Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyAll});
  ASSERT_TRUE(opened.ok());
  struct stat st = stat_of(dir / "1.msg");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  ASSERT_EQ(chown(dir.path().c_str(), 0, 0), 0);
}

// Not being allowed to give the file away is the ordinary case for a user; any other
// failure to carry the attributes over stops the rewrite before it starts.
TEST(OsAtomicWriter, AttributeFailures) {
  struct Case {
    Sys call;
    int err;
    bool opens;
  };
  const Case cases[] = {
      {Sys::kChown, EPERM, true},
      {Sys::kChown, EIO, false},
      {Sys::kChmod, EIO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    TestDir dir;
    std::string path = dir.write("tovel.ts", "old");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    FaultPlan plan;
    plan.fail_nth(c.call, 1, c.err);
    AtomicWriter w;
    Result r = w.open(path);
    EXPECT_EQ(r.ok(), c.opens);
    if (c.opens) {
      EXPECT_EQ(stat_of(w.temp_path()).st_mode & 07777, 0600u);
    } else {
      EXPECT_EQ(r.error, c.err);
      EXPECT_EQ(all_names(dir), std::vector<std::string>{"tovel.ts"});
    }
  }
}

// A process id that no longer runs: a child that has been waited for.
pid_t dead_pid() {
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

std::string temp_of(const char* name, long pid, int serial = 1) {
  char buf[128];
  std::snprintf(buf, sizeof buf, ".%s.%lx-%x", name, pid, serial);
  return buf;
}

TEST(OsStaleTemps, OnlyLeftoversOfDeadWritersGo) {
  TestDir dir;
  pid_t dead = dead_pid();
  ASSERT_GT(dead, 0);
  const std::vector<std::string> gone = {
      temp_of("1.msg", dead),
      temp_of("a.b-c.pkt", dead, 0x1f),  // dots and dashes in the name itself
      temp_of(".hidden", dead),
  };
  const std::vector<std::string> kept = {
      temp_of("1.msg", getpid()),         // a live writer: this process
      temp_of("1.msg", 1),                // init, always there
      temp_of("1.msg", 0),                // no process at all
      "." + std::to_string(dead) + "-1",  // no name part
      ".1.msg." + std::to_string(dead) + "-x",
      ".1.msg.ABC-1",                    // upper case is not written
      ".1.msg.123456789-1",              // more than 32 bits
      temp_of("1.msg", dead).substr(1),  // not hidden
      "1.msg",
  };
  for (const auto& name : gone) dir.write(name, "partial");
  for (const auto& name : kept) dir.write(name, "keep");
  std::string as_dir = temp_of("2.msg", dead), as_link = temp_of("3.msg", dead);
  ASSERT_EQ(mkdir((dir / as_dir).c_str(), 0700), 0);
  ASSERT_EQ(symlink("1.msg", (dir / as_link).c_str()), 0);

  EXPECT_EQ(remove_stale_temps(dir.path()), gone.size());
  std::vector<std::string> want = kept;
  want.push_back(as_dir);
  want.push_back(as_link);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(all_names(dir), want);
  EXPECT_EQ(remove_stale_temps(dir / "missing"), std::nullopt);
}

// The names AtomicWriter makes are the ones remove_stale_temps knows.
TEST(OsStaleTemps, KnowsTheWritersOwnNames) {
  TestDir dir;
  std::string path = dir.write("00010002.hut", "packet");
  AtomicWriter w;
  ASSERT_TRUE(w.open(path).ok());
  EXPECT_EQ(remove_stale_temps(dir.path()), 0u);  // its writer is alive
  char mine[32], theirs[32];
  std::snprintf(mine, sizeof mine, ".%x-", static_cast<unsigned>(getpid()));
  std::snprintf(theirs, sizeof theirs, ".%x-", static_cast<unsigned>(dead_pid()));
  std::string stale = w.temp_path();
  std::size_t at = stale.rfind(mine);
  ASSERT_NE(at, std::string::npos) << stale;
  stale.replace(at, std::string(mine).size(), theirs);
  ASSERT_EQ(rename(w.temp_path().c_str(), stale.c_str()), 0);
  EXPECT_EQ(remove_stale_temps(dir.path()), 1u);
  EXPECT_EQ(all_names(dir), std::vector<std::string>{"00010002.hut"});
}

}  // namespace
}  // namespace tovel::os
