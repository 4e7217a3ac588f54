#include "core/os/dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(OsDir, FileStatDoesNotFollowLinks) {
  TestDir dir;
  std::string target = dir.write("data.sqd", "abc");
  std::string link = dir / "link.sqd";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto own = file_stat(link);
  ASSERT_TRUE(own.has_value());
  EXPECT_FALSE(own->is_regular);
  auto followed = file_stat_follow(link);
  ASSERT_TRUE(followed.has_value());
  EXPECT_TRUE(followed->is_regular);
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
