#include "core/os/dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

std::vector<std::string> names(const std::optional<std::vector<DirEntry>>& list) {
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : *list) out.push_back(e.name);
  }
  return out;
}

TEST(OsWildcard, MatchesLikeDos) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"*.pkt", "0001000A.PKT", true},  // case does not matter
      {"*.PKT", "0001000a.pkt", true},
      {"*.pkt", "0001000a.pkt.bad", false},
      {"*.?ut", "00010002.hut", true},
      {"*.?ut", "00010002.ut", false},  // '?' is exactly one byte
      {"????????.pkt", "0001000a.pkt", true},
      {"????????.pkt", "001000a.pkt", false},
      {"*.*", "nodelist", true},  // "x.*" also names "x"
      {"nodelist.*", "NODELIST", true},
      {"nodelist.*", "nodelist.365", true},
      {"nodelist.*", "nodelist365", false},
      {"*.mo?", "0a1b2c3d.mo0", true},
      {"*a*b*c", "xxaybbzc", true},  // back-tracking over several stars
      {"*a*b*c", "xxaybbzcd", false},
      {"*", "anything.at.all", true},
      {"", "anything", true},
      {"abc", "ab", false},
      {"[1].msg", "[1].msg", true},  // no other special characters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.want) << c.pattern << " vs " << c.name;
  }
}

class OsDirList : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("B.PKT", "12345");
    dir_.write("a.pkt", "1");
    dir_.write("A.pkt", "");  // differs from a.pkt only by case
    dir_.write("c.txt", "x");
    dir_.write(".hidden.pkt", "x");  // temporary files of ours and binkd's start with '.'
    ASSERT_EQ(mkdir((dir_ / "Sub.pkt").c_str(), 0777), 0);
    ASSERT_EQ(symlink((dir_ / "c.txt").c_str(), (dir_ / "link.pkt").c_str()), 0);
  }
  TestDir dir_;
};

TEST_F(OsDirList, FiltersHidesAndSorts) {
  using V = std::vector<std::string>;
  EXPECT_EQ(names(list_dir(dir_.path(), "*.pkt", EntryFilter::kFiles)),
            (V{"A.pkt", "a.pkt", "B.PKT"}));
  EXPECT_EQ(names(list_dir(dir_.path(), "*.pkt", EntryFilter::kDirs)), (V{"Sub.pkt"}));
  EXPECT_EQ(names(list_dir(dir_.path(), "*.PKT", EntryFilter::kFilesAndDirs)),
            (V{"A.pkt", "a.pkt", "B.PKT", "Sub.pkt"}));
  // A link is neither a regular file nor a directory, but kAll lists it.
  EXPECT_EQ(names(list_dir(dir_.path(), "*.pkt", EntryFilter::kAll)),
            (V{"A.pkt", "a.pkt", "B.PKT", "link.pkt", "Sub.pkt"}));
}

// Names the sysop gives may be links: a link to a regular file counts as that file, with
// its size and time; links to a directory, to nothing or to themselves do not.
TEST_F(OsDirList, FilesThroughLinksTakeWhatTheLinkLeadsTo) {
  using V = std::vector<std::string>;
  ASSERT_EQ(symlink("Sub.pkt", (dir_ / "dir.pkt").c_str()), 0);
  ASSERT_EQ(symlink("absent.txt", (dir_ / "dangling.pkt").c_str()), 0);
  ASSERT_EQ(symlink("loop.pkt", (dir_ / "loop.pkt").c_str()), 0);
  ASSERT_EQ(symlink("link.pkt", (dir_ / "chain.pkt").c_str()), 0);
  auto list = list_dir(dir_.path(), "*.pkt", EntryFilter::kFilesThroughLinks);
  EXPECT_EQ(names(list), (V{"A.pkt", "a.pkt", "B.PKT", "chain.pkt", "link.pkt"}));
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "c.txt").c_str(), &st), 0);
  for (const DirEntry& e : *list) {
    if (e.name != "link.pkt") continue;
    EXPECT_TRUE(e.is_regular);
    EXPECT_EQ(e.size, 1u);
    EXPECT_EQ(e.mtime, st.st_mtime);
  }
  EXPECT_EQ(names(list_dir(dir_.path(), "*.pkt", EntryFilter::kFiles)),
            (V{"A.pkt", "a.pkt", "B.PKT"}));
}

TEST_F(OsDirList, GivesSizeTimeAndAttributes) {
  ASSERT_EQ(chmod((dir_ / "B.PKT").c_str(), 0444), 0);
  auto list = list_dir(dir_.path(), "b.pkt", EntryFilter::kAll);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 1u);
  const DirEntry& e = list->front();
  EXPECT_EQ(e.size, 5u);
  EXPECT_TRUE(e.is_regular);
  EXPECT_FALSE(e.is_dir);
  EXPECT_TRUE(e.readonly);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "B.PKT").c_str(), &st), 0);
  EXPECT_EQ(e.mtime, st.st_mtime);
}

TEST(OsDir, ListOfMissingDirectoryIsAnError) {
  TestDir dir;
  EXPECT_EQ(list_dir(dir / "absent", "*", EntryFilter::kAll), std::nullopt);
  // An empty but existing directory is an empty list, not an error.
  auto empty = list_dir(dir.path(), "*", EntryFilter::kAll);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(OsDir, FindFileNocase) {
  TestDir dir;
  dir.write("NODELIST.365", "");
  dir.write("nodediff.a65", "");
  dir.write("Exact.Txt", "");
  dir.write("exact.txt", "");
  struct Case {
    const char* asked;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Exact.Txt", dir / "Exact.Txt"},  // exact spelling first
      {"EXACT.TXT", dir / "exact.txt"},  // then the lower-case name
      {"NODEDIFF.A65", dir / "nodediff.a65"},
      {"nodelist.365", dir / "NODELIST.365"},  // then any spelling in the directory
      {"Nodelist.365", dir / "NODELIST.365"},
      {"nodelist.366", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_file_nocase(dir.path(), c.asked), c.want) << c.asked;
}

// The look-ups that need a listing, against a directory kept by find_file_nocase. Each
// case starts with nothing kept; the watches come back on at the end.
class OsDirLookup : public ::testing::Test {
 protected:
  void SetUp() override { testing::reset_listings(true); }
  void TearDown() override { testing::reset_listings(true); }

  // Reads made by `work`.
  template <typename F>
  std::uint64_t reads(F work) {
    std::uint64_t before = testing::directory_reads();
    work();
    return testing::directory_reads() - before;
  }

  // Sets the directory's modification time back to `t`, as a change within one tick of a
  // coarse file-system clock leaves it: only a watch can tell.
  void set_mtime(const struct timespec& t) {
    struct timespec times[2] = {t, t};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.path().c_str(), times, 0), 0);
  }
  struct timespec mtime() {
    struct stat st {};
    EXPECT_EQ(stat(dir_.path().c_str(), &st), 0);
    return st.st_mtim;
  }
  void age_dir() { set_mtime({1'600'000'000, 0}); }

  TestDir dir_;
};

// 300 bases in one directory, written in upper case by another system: opening each (its
// three files found, its missing last-read file not) reads the directory once; names that
// exist as given read it never.
TEST_F(OsDirLookup, ManyBasesOneRead) {
  auto name = [](const char* form, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, form, i);
    return std::string(buf);
  };
  for (int i = 0; i < 300; ++i) {
    for (const char* form : {"AREA%03d.JHR", "AREA%03d.JDT", "AREA%03d.JDX"}) {
      dir_.write(name(form, i), "");
    }
  }
  EXPECT_EQ(reads([&] {
              for (int i = 0; i < 300; ++i) {
                EXPECT_EQ(find_file_nocase(dir_.path(), name("area%03d.jhr", i)),
                          dir_ / name("AREA%03d.JHR", i));
                EXPECT_EQ(find_file_nocase(dir_.path(), name("Area%03d.Jdt", i)),
                          dir_ / name("AREA%03d.JDT", i));
                EXPECT_EQ(find_file_nocase(dir_.path(), name("area%03d.JDX", i)),
                          dir_ / name("AREA%03d.JDX", i));
                EXPECT_EQ(find_file_nocase(dir_.path(), name("area%03d.jlr", i)), std::nullopt);
              }
            }),
            1u);
  EXPECT_EQ(reads([&] {
              for (int i = 0; i < 300; ++i) {
                EXPECT_EQ(find_file_nocase(dir_.path(), name("AREA%03d.JHR", i)),
                          dir_ / name("AREA%03d.JHR", i));
              }
            }),
            0u);
}

// Bases made one after another, as a first toss makes them: the look-ups before each are
// answered from the one read, the new files seen through the watch.
TEST_F(OsDirLookup, BasesMadeMeanwhileNeedNoNewRead) {
  char name[32];
  EXPECT_EQ(reads([&] {
              for (int i = 0; i < 200; ++i) {
                std::snprintf(name, sizeof name, "Echo%03d.jhr", i);
                EXPECT_EQ(find_file_nocase(dir_.path(), name), std::nullopt);
                dir_.write(name, "");
              }
              for (int i = 0; i < 200; ++i) {
                std::snprintf(name, sizeof name, "ECHO%03d.JHR", i);
                std::string want = name;
                std::snprintf(name, sizeof name, "Echo%03d.jhr", i);
                EXPECT_EQ(find_file_nocase(dir_.path(), want), dir_ / name);
              }
            }),
            1u);
}

// Whatever another program does after the read is seen: a file made, removed, renamed, or
// the directory replaced under its name. Also when the directory's time does not move.
TEST_F(OsDirLookup, ChangesAfterTheReadAreSeen) {
  dir_.write("Old.Dup", "");
  EXPECT_EQ(find_file_nocase(dir_.path(), "OLD.DUP"), dir_ / "Old.Dup");
  struct timespec before = mtime();

  ASSERT_EQ(::close(::open((dir_ / "NEW.DUP").c_str(), O_CREAT | O_WRONLY, 0644)), 0);
  set_mtime(before);
  EXPECT_EQ(find_file_nocase(dir_.path(), "new.dup"), dir_ / "NEW.DUP");

  ASSERT_EQ(::rename((dir_ / "Old.Dup").c_str(), (dir_ / "Moved.Dup").c_str()), 0);
  set_mtime(before);
  EXPECT_EQ(find_file_nocase(dir_.path(), "old.dup"), std::nullopt);
  EXPECT_EQ(find_file_nocase(dir_.path(), "MOVED.DUP"), dir_ / "Moved.Dup");

  ASSERT_EQ(::unlink((dir_ / "NEW.DUP").c_str()), 0);
  EXPECT_EQ(find_file_nocase(dir_.path(), "new.dup"), std::nullopt);

  // Another directory under the same name.
  std::string sub = dir_ / "sub/";
  ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
  dir_.write("sub/A.TXT", "");
  EXPECT_EQ(find_file_nocase(sub, "a.txt"), sub + "A.TXT");
  ASSERT_EQ(::rename(sub.c_str(), (dir_ / "gone").c_str()), 0);
  ASSERT_EQ(mkdir(sub.c_str(), 0777), 0);
  dir_.write("sub/B.TXT", "");
  EXPECT_EQ(find_file_nocase(sub, "a.txt"), std::nullopt);
  EXPECT_EQ(find_file_nocase(sub, "b.txt"), sub + "B.TXT");
  struct stat st {};
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  dir_.write("sub/C.TXT", "");  // the new one is watched, not the one moved away
  struct timespec times[2] = {st.st_mtim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, sub.c_str(), times, 0), 0);
  EXPECT_EQ(find_file_nocase(sub, "c.txt"), sub + "C.TXT");
}

// Without a watch, a listing answers a missing name only while the directory keeps the
// time it was read with, and only when that time lay well before the read.
TEST_F(OsDirLookup, WithoutWatchTheDirectoryTimeDecides) {
  testing::reset_listings(false);
  dir_.write("X.JHR", "");
  age_dir();
  EXPECT_EQ(reads([&] {
              EXPECT_EQ(find_file_nocase(dir_.path(), "x.jhr"), dir_ / "X.JHR");
              EXPECT_EQ(find_file_nocase(dir_.path(), "y.jhr"), std::nullopt);
              EXPECT_EQ(find_file_nocase(dir_.path(), "z.jhr"), std::nullopt);
            }),
            1u);
  dir_.write("Y.JHR", "");  // the directory's time moves: read again
  EXPECT_EQ(reads([&] { EXPECT_EQ(find_file_nocase(dir_.path(), "y.jhr"), dir_ / "Y.JHR"); }), 1u);
  // Read within a tick of its last change: a miss cannot be trusted, a find can.
  EXPECT_EQ(reads([&] {
              EXPECT_EQ(find_file_nocase(dir_.path(), "w.jhr"), std::nullopt);
              EXPECT_EQ(find_file_nocase(dir_.path(), "w.jhr"), std::nullopt);
              EXPECT_EQ(find_file_nocase(dir_.path(), "x.jhr"), dir_ / "X.JHR");
            }),
            2u);
  // A name kept but removed meanwhile is never given.
  age_dir();
  EXPECT_EQ(find_file_nocase(dir_.path(), "x.jhr"), dir_ / "X.JHR");
  struct timespec before = mtime();
  ASSERT_EQ(::unlink((dir_ / "X.JHR").c_str()), 0);
  set_mtime(before);
  EXPECT_EQ(find_file_nocase(dir_.path(), "x.jhr"), std::nullopt);
}

// A child made by fork does not take the parent's events: what the child made is still
// seen by the parent, though the directory's time says nothing changed.
TEST_F(OsDirLookup, ForkedChildLeavesTheParentsEvents) {
  dir_.write("A.TXT", "");
  EXPECT_EQ(find_file_nocase(dir_.path(), "a.txt"), dir_ / "A.TXT");
  struct timespec before = mtime();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open((dir_ / "CHILD.TXT").c_str(), O_CREAT | O_WRONLY, 0644);
    bool ok = fd >= 0 && ::close(fd) == 0 &&
              find_file_nocase(dir_.path(), "child.txt") == dir_ / "CHILD.TXT";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  set_mtime(before);
  EXPECT_EQ(find_file_nocase(dir_.path(), "child.txt"), dir_ / "CHILD.TXT");
}

TEST(OsDir, FileStatDoesNotFollowLinks) {
  TestDir dir;
  std::string target = dir.write("data.sqd", "abc");
  std::string link = dir / "link.sqd";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto own = file_stat(link);
  ASSERT_TRUE(own.has_value());
  EXPECT_FALSE(own->is_regular);
  EXPECT_TRUE(own->is_link);
  auto followed = file_stat_follow(link);
  ASSERT_TRUE(followed.has_value());
  EXPECT_TRUE(followed->is_regular);
  EXPECT_FALSE(followed->is_link);
  EXPECT_EQ(followed->size, 3u);
  EXPECT_EQ(file_stat(dir / "absent"), std::nullopt);
}

TEST(OsDir, MakeDirsCreatesParentsAndReportsWhatIsInTheWay) {
  TestDir dir;
  EXPECT_TRUE(make_dirs(dir / "outbound.002/0001000a.pnt/").ok());
  EXPECT_TRUE(file_stat(dir / "outbound.002/0001000a.pnt")->is_dir);
  EXPECT_TRUE(make_dirs(dir / "outbound.002").ok());  // already there

  dir.write("plain", "x");
  EXPECT_EQ(make_dirs(dir / "plain").status, Status::kExists);
  EXPECT_EQ(make_dirs(dir / "plain/sub").status, Status::kExists);
  EXPECT_EQ(TestDir::read(dir / "plain"), "x");  // never deleted to make room

  EXPECT_EQ(make_dir(dir / "outbound.002").status, Status::kExists);
  EXPECT_EQ(make_dir(dir / "no/such/parent").status, Status::kNotFound);
}

TEST(OsDir, RemoveTellsMissingFromOtherFailures) {
  TestDir dir;
  dir.write("f", "");
  ASSERT_TRUE(make_dir(dir / "d").ok());
  dir.write("d/inside", "");
  EXPECT_TRUE(remove_file(dir / "f").ok());
  EXPECT_EQ(remove_file(dir / "f").status, Status::kNotFound);
  EXPECT_EQ(remove_file(dir / "d").status, Status::kOther);
  EXPECT_EQ(remove_dir(dir / "d").status, Status::kOther);  // not empty
  EXPECT_TRUE(remove_file(dir / "d/inside").ok());
  EXPECT_TRUE(remove_dir(dir / "d").ok());
  EXPECT_EQ(remove_dir(dir / "d").status, Status::kNotFound);
}

TEST(OsDir, SetReadonlyTouchesOnlyTheOwnerWriteBit) {
  TestDir dir;
  std::string f = dir.write("1.msg", "");
  ASSERT_EQ(chmod(f.c_str(), 0664), 0);
  EXPECT_TRUE(set_readonly(f, true).ok());
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0464u);
  EXPECT_TRUE(file_stat(f)->readonly);
  EXPECT_TRUE(set_readonly(f, false).ok());
  EXPECT_FALSE(file_stat(f)->readonly);
  EXPECT_EQ(set_readonly(dir / "absent", true).status, Status::kNotFound);
}

}  // namespace
}  // namespace tovel::os
