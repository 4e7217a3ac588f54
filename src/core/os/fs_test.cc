// Where a rewrite through a name the sysop gave lands: the file a chain of links leads to.
#include "core/os/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

TEST(OsFs, LinkTargetFollowsChainsOfLinks) {
  TestDir dir;
  std::filesystem::create_directory(dir / "real");
  dir.write("real/ts.dat", "x");
  dir.write("plain.dat", "x");
  ASSERT_EQ(symlink("real/ts.dat", (dir / "rel.lnk").c_str()), 0);
  ASSERT_EQ(symlink((dir / "rel.lnk").c_str(), (dir / "abs.lnk").c_str()), 0);
  ASSERT_EQ(symlink("../plain.dat", (dir / "real/up.lnk").c_str()), 0);
  ASSERT_EQ(symlink("new.dat", (dir / "fresh.lnk").c_str()), 0);
  ASSERT_EQ(symlink("loop.lnk", (dir / "loop.lnk").c_str()), 0);
  struct Case {
    std::string name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {dir / "plain.dat", dir / "plain.dat"},    // no link: the name itself
      {dir / "absent.dat", dir / "absent.dat"},  // nothing there yet
      {dir / "rel.lnk", dir / "real/ts.dat"},    // relative to the link's directory
      {dir / "abs.lnk", dir / "real/ts.dat"},    // a link to a link
      {dir / "real/up.lnk", dir / "real/../plain.dat"},
      {dir / "fresh.lnk", dir / "new.dat"},  // a link to a file still to be made
      {dir / "loop.lnk", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(link_target(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace tovel::os
