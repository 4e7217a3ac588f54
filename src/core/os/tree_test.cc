#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
