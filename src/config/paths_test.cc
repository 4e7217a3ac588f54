// normalize_dir and fix_path against real directories.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/config_test_util.h"
#include "core/os/fs.h"

namespace tovel::config {
namespace {

using os::testing::TestDir;
using testing::ConfigFixture;

class ConfigPaths : public ConfigFixture {};

// Paths that fail must come back unchanged, since normalize_dir writes to its argument only after
// its checks pass; an empty path succeeds and stays empty.
TEST_F(ConfigPaths, NormalizeDirAcceptsOnlyExistingDirectories) {
  std::filesystem::create_directories(dir_ / "in/box");
  dir_.write("plain", "x");
  struct Case {
    std::string in;
    bool ok;
    std::string out;
  };
  const Case cases[] = {
      {"", true, ""},
      {"/", true, "/"},
      {dir_ / "in/box", true, dir_ / "in/box/"},
      {dir_ / "in//box/", true, dir_ / "in/box/"},
      {dir_ / "missing", false, dir_ / "missing"},
      {dir_ / "plain", false, dir_ / "plain"},
      {dir_ / std::string(5000, 'd'), false, dir_ / std::string(5000, 'd')},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    // Cut to 80 characters so the 5000-character name does not flood a failure message.
    EXPECT_EQ(normalize_dir(path), c.ok) << c.in.substr(0, 80);
    EXPECT_EQ(path, c.out);
  }
}

TEST_F(ConfigPaths, FixPathCreatesTheDirectoryAndKeepsWhatIsThere) {
  fix_path(run(), dir_ / "out/");
  EXPECT_TRUE(os::is_directory(dir_ / "out"));
  dir_.write("out/keep.pkt", "data");
  // The directory exists by now, so this call returns at its first check, before anything could be
  // moved aside.
  fix_path(run(), dir_ / "out");
  EXPECT_EQ(TestDir::read(dir_ / "out/keep.pkt"), "data");
}

// A file where the directory must be is renamed aside, never deleted.
TEST_F(ConfigPaths, FixPathMovesAFileInTheWayAside) {
  run().log.debug = 0;
  dir_.write("outbound", "precious");
  fix_path(run(), dir_ / "outbound");
  EXPECT_TRUE(os::is_directory(dir_ / "outbound"));
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    std::string name = e.path().filename().string();
    // The serial in the new name is not known here, so the directory is searched; the dot in the
    // prefix leaves out the new outbound directory itself.
    if (name.rfind("outbound.", 0) == 0) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].substr(aside[0].size() - 4), ".bad");
  EXPECT_EQ(TestDir::read(dir_ / aside[0]), "precious");
  // The / binds tighter than +, so each name is joined to the directory before the pieces are
  // concatenated.
  EXPECT_NE(log().find("fix_path: `" + dir_ / "outbound' is not a directory, renamed to `" +
                       dir_ / aside[0] + "'"),
            std::string::npos);
}

TEST_F(ConfigPaths, FixPathFailureIsFatal) {
  // The parent is missing too, so make_dir fails; nothing stands at the name, so nothing is moved
  // aside first.
  std::string name = dir_ / "no/such/parent";
  auto out = capture([&] { fix_path(run(), name); });
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err,
            name + ": No such file or directory\n\afix_path: error making dir: `" + name + "'\n");
  EXPECT_NE(log().find("fix_path: error making dir"), std::string::npos);
}

}  // namespace
}  // namespace tovel::config
