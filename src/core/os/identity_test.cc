/*
 * Takes a file's identity, changes the file as another program might, and checks what the identity
 * functions then say. Both tests run through kMeddlings with a fresh directory per row: the first
 * takes the identity from an open file and calls check_unchanged, the second takes it from the
 * name and calls remove_file_if_unchanged. The identity must be taken before act runs.
 */
#include "core/os/identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "core/os/file.h"
#include "core/os/test_dir.h"

namespace tovel::os {
namespace {

using testing::TestDir;

// What another program may do to a file between the engine's read and its rewrite or
// delete, and what the engine must then find.
struct Meddling {
  const char* what;
  std::function<void(const TestDir&, const std::string&)> act;
  Status remove_gives;  // remove_file_if_unchanged
};

const Meddling kMeddlings[] = {
    {"nothing", [](const TestDir&, const std::string&) {}, Status::kOk},
    {"appended to",
     [](const TestDir&, const std::string& p) {
       std::ofstream(p, std::ios::binary | std::ios::app) << "more";
     },
     Status::kChanged},
    {"replaced by another file",
     [](const TestDir& d, const std::string& p) {
       ASSERT_EQ(rename(d.write("other", "others").c_str(), p.c_str()), 0);
     },
     Status::kChanged},
    {"replaced by a link to itself",
     [](const TestDir& d, const std::string& p) {
       // Reading through the link still gives the same bytes, but lstat sees the link itself, with
       // its own inode.
       ASSERT_EQ(rename(p.c_str(), (d / "moved").c_str()), 0);
       ASSERT_EQ(symlink((d / "moved").c_str(), p.c_str()), 0);
     },
     Status::kChanged},
    {"removed", [](const TestDir&, const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); },
     Status::kNotFound},
};

TEST(OsFileIdentity, OpenFileAndNameAgreeUntilTheFileChanges) {
  for (const auto& m : kMeddlings) {
    SCOPED_TRACE(m.what);
    TestDir dir;
    std::string path = dir.write("2.msg", "bytes");
    OpenResult opened = open_file(path, {});
    ASSERT_TRUE(opened.ok());
    std::optional<FileIdentity> read = opened.file.identity();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(file_identity(path), read);
    EXPECT_EQ(read->size, 5u);
    m.act(dir, path);
    // The table holds the removal's result; check_unchanged reports a missing name as kChanged, so
    // kNotFound is mapped to that.
    Status want = m.remove_gives == Status::kOk ? Status::kOk : Status::kChanged;
    EXPECT_EQ(check_unchanged(path, *read).status, want);
  }
}

TEST(OsFileIdentity, RemoveOnlyWhatWasRead) {
  for (const auto& m : kMeddlings) {
    SCOPED_TRACE(m.what);
    TestDir dir;
    std::string path = dir.write("2.msg", "bytes");
    std::optional<FileIdentity> read = file_identity(path);
    ASSERT_TRUE(read.has_value());
    m.act(dir, path);
    // Read after the meddling, so that a refused removal is checked against what the other program
    // left, not against the first contents.
    std::string before = TestDir::read(path);
    Result r = remove_file_if_unchanged(path, *read);
    EXPECT_EQ(r.status, m.remove_gives);
    if (m.remove_gives == Status::kChanged) {
      EXPECT_EQ(r.text(), "changed by another process");
    }
    EXPECT_EQ(TestDir::read(path), r.ok() ? "<missing>" : before);
  }
}

}  // namespace
}  // namespace tovel::os
