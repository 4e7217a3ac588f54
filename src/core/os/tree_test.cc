#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "core/os/dir.h"
#include "core/os/fs.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

TEST(OsPrivateDir, FreshHiddenOwnerOnly) {
  TestDir dir;
  std::string a, b;
  ASSERT_TRUE(make_private_dir(dir.path(), ".unpack-", a).ok());
  ASSERT_TRUE(make_private_dir(dir.path(), ".unpack-", b).ok());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind(dir / ".unpack-", 0), 0u) << a;
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto listed = list_dir(dir.path(), "*", EntryFilter::kAll);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->empty());
  std::string none;
  EXPECT_EQ(make_private_dir(dir / "missing", ".x", none).status, Status::kNotFound);
}

// Private directories a killed run left: only those of the prefix, directories, old enough.
TEST(OsPrivateDir, StaleOnesGoTheRestStays) {
  TestDir dir;
  std::string old_one, young, other;
  ASSERT_TRUE(make_private_dir(dir.path(), ".unpack-", old_one).ok());
  ASSERT_TRUE(make_private_dir(dir.path(), ".unpack-", young).ok());
  ASSERT_TRUE(make_private_dir(dir.path(), ".packpkt-", other).ok());
  dir.write(old_one.substr(dir.path().size()) + "/1.pkt", "half");
  const std::string file = dir.write(".unpack-file", "");  // not a directory
  ASSERT_EQ(mkdir((dir / "target").c_str(), 0755), 0);
  ASSERT_EQ(symlink((dir / "target").c_str(), (dir / ".unpack-link").c_str()), 0);
  const timespec hours_ago[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  for (const std::string& p : {old_one, other, file, dir / "target"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), hours_ago, AT_SYMLINK_NOFOLLOW), 0) << p;
  }
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / ".unpack-link").c_str(), hours_ago, AT_SYMLINK_NOFOLLOW), 0);
  EXPECT_EQ(remove_stale_private_dirs(dir.path(), ".unpack-", 3600), 1u);
  EXPECT_FALSE(file_stat(old_one));
  for (const std::string& p : {young, other, file, dir / ".unpack-link", dir / "target"}) {
    EXPECT_TRUE(file_stat(p)) << p;
  }
  EXPECT_EQ(remove_stale_private_dirs(dir / "missing", ".unpack-", 0), 0u);
}

// What an archive may leave behind: links out of the tree, a directory closed to its
// owner, deep nesting. All of it goes; nothing outside the tree is touched.
TEST(OsRemoveTree, RemovesEverythingInsideNothingOutside) {
  TestDir dir;
  std::string outside_file = dir.write("outside.pkt", "keep");
  ASSERT_EQ(mkdir((dir / "outside").c_str(), 0755), 0);
  dir.write("outside/inner", "keep");
  std::string tree;
  ASSERT_TRUE(make_private_dir(dir.path(), ".t", tree).ok());
  ASSERT_EQ(symlink(outside_file.c_str(), (tree + "/file.pkt").c_str()), 0);
  ASSERT_EQ(symlink((dir / "outside").c_str(), (tree + "/dirlink").c_str()), 0);
  std::string deep = tree + "/a/b/c";
  ASSERT_EQ(system(("mkdir -p '" + deep + "' && echo x > '" + deep + "/x.pkt'").c_str()), 0);
  ASSERT_EQ(chmod((tree + "/a/b").c_str(), 0500), 0);
  ASSERT_EQ(chmod((tree + "/a").c_str(), 0), 0);

  EXPECT_TRUE(remove_tree(tree).ok());
  EXPECT_FALSE(path_exists(tree));
  EXPECT_EQ(TestDir::read(outside_file), "keep");
  EXPECT_EQ(TestDir::read(dir / "outside/inner"), "keep");

  EXPECT_EQ(remove_tree(tree).status, Status::kNotFound);
  // A link given as the tree itself is not followed either.
  ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "link").c_str()), 0);
  EXPECT_FALSE(remove_tree(dir / "link").ok());
  EXPECT_EQ(TestDir::read(dir / "outside/inner"), "keep");
}

}  // namespace
}  // namespace tovel::os
