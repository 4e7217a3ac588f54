#include "core/os/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/os/fs.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

// Sets XDG_RUNTIME_DIR for one test (unset with nullopt) and puts the old value back.
class RuntimeDirVar {
 public:
  explicit RuntimeDirVar(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    if (value) {
      setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }
  ~RuntimeDirVar() {
    if (old_) {
      setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
  }

 private:
  std::optional<std::string> old_;
};

// A directory this process may not create files in: a read-only scratch directory, or for
// root (whom permission bits do not stop) /sys, where nobody can.
std::string unwritable_dir(const TestDir& d) {
  if (geteuid() == 0) return "/sys/";
  std::string dir = d / "ro/";
  mkdir(dir.c_str(), 0555);
  return dir;
}

TEST(InstanceLock, ARunOfTheSameHomeIsRefusedUntilTheHolderLetsGo) {
  TestDir a, b;
  InstanceLock first, second, other_home;
  ASSERT_TRUE(first.acquire(a.path()).ok());
  EXPECT_EQ(first.path(), a / "tovel.bsy");
  EXPECT_TRUE(second.acquire(a.path()).busy());
  EXPECT_FALSE(second.held());
  EXPECT_TRUE(other_home.acquire(b.path()).ok()) << "another home is not excluded";
  first.release();
  EXPECT_TRUE(second.acquire(a.path()).ok());
  second.release();
  EXPECT_TRUE(is_regular_file(a / "tovel.bsy")) << "the lock file is never removed";
}

TEST(InstanceLock, AnUnwritableHomeLocksInTheRuntimeDirectory) {
  TestDir scratch, runtime;
  RuntimeDirVar var(runtime.path());
  std::string home = unwritable_dir(scratch);
  InstanceLock first, second;
  ASSERT_TRUE(first.acquire(home).ok());
  EXPECT_EQ(first.path().rfind(runtime.path() + "tovel-", 0), 0u) << first.path();
  EXPECT_TRUE(second.acquire(home).busy());
  EXPECT_EQ(second.path(), first.path());
  InstanceLock writable;
  ASSERT_TRUE(writable.acquire(scratch.path()).ok());
  EXPECT_EQ(writable.path(), scratch / "tovel.bsy");
}

TEST(InstanceLock, RuntimeNamesComeFromTheHomeAndTheUser) {
  TestDir d, runtime;
  std::string home = d / "home";
  mkdir(home.c_str(), 0755);
  symlink(home.c_str(), (d / "link").c_str());
  std::string uid = std::to_string(geteuid());
  {
    RuntimeDirVar var(std::nullopt);
    auto paths = runtime_lock_paths(home);
    ASSERT_FALSE(paths.empty());
    for (const auto& p : paths) {
      EXPECT_NE(p.find("/tovel-" + uid + "-"), std::string::npos) << "shared directories: " << p;
    }
    EXPECT_EQ(paths.back().rfind("/tmp/", 0), 0u);
  }
  RuntimeDirVar var(runtime.path());
  auto paths = runtime_lock_paths(home);
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front().rfind(runtime.path() + "tovel-", 0), 0u);
  EXPECT_EQ(paths.front().find(uid + "-"), std::string::npos) << "a private directory";
  EXPECT_EQ(runtime_lock_paths(home + "/"), paths);
  EXPECT_EQ(runtime_lock_paths(d / "link"), paths) << "one home, however it is spelt";
  EXPECT_NE(runtime_lock_paths(d.path()).front(), paths.front());
}

}  // namespace
}  // namespace tovel::os
