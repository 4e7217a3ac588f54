/*
 * Checks the path functions against tables of inputs and expected texts, and make_absolute against
 * the real current directory and the length limit.
 */
#include "core/os/path.h"

#include <gtest/gtest.h>

#include <string>

#include "core/os/env.h"

namespace tovel::os {
namespace {

// One table row: in2 is null for functions that take a single argument.
struct TextCase {
  const char* in1;
  const char* in2;
  const char* want;
};

TEST(OsPath, Join) {
  const TextCase cases[] = {
      {"/home/fido", "tovel.cfg", "/home/fido/tovel.cfg"},
      {"/home/fido/", "tovel.cfg", "/home/fido/tovel.cfg"},
      {"/home/fido//", "tovel.cfg", "/home/fido/tovel.cfg"},
      {"/", "etc", "/etc"},
      {"", "tovel.cfg", "tovel.cfg"},                       // no directory: the name alone
      {"/home/fido/", "/etc/tovel.cfg", "/etc/tovel.cfg"},  // absolute name wins
      {"rel", "sub/x.msg", "rel/sub/x.msg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join(c.in1, c.in2), c.want) << c.in1 << " + " << c.in2;
  }
}

TEST(OsPath, NormalizeDir) {
  // Only a whole "./" is dropped. "../netmail" and ".hidden" also begin with a dot and must come
  // through with just the final slash added.
  const TextCase cases[] = {
      {"/var/spool/ftn", nullptr, "/var/spool/ftn/"},
      {"/var/spool/ftn/", nullptr, "/var/spool/ftn/"},
      {"/", nullptr, "/"},
      {"//", nullptr, "/"},
      {"/var//spool///ftn", nullptr, "/var/spool/ftn/"},
      {"./netmail", nullptr, "netmail/"},
      {".//netmail/", nullptr, "netmail/"},
      {"././netmail", nullptr, "netmail/"},
      {"../netmail", nullptr, "../netmail/"},
      {".hidden", nullptr, ".hidden/"},
      {"", nullptr, ""},
      {".", nullptr, ""},
      {"./", nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_dir(c.in1), c.want) << c.in1;
}

TEST(OsPath, NameParts) {
  struct Case {
    const char* path;
    const char* base;
    const char* dir;
    const char* any_sep;
  };
  // The last two rows hold backslashes, which only file_part_any_sep treats as separators. To the
  // other two functions they are ordinary bytes, so "C:\files\nodelist.zip" is all base name with
  // an empty directory.
  const Case cases[] = {
      {"/out/0001000a.flo", "0001000a.flo", "/out/", "0001000a.flo"},
      {"file.zip", "file.zip", "", "file.zip"},
      {"/out/sub/", "", "/out/sub/", ""},
      {"C:\\files\\nodelist.zip", "C:\\files\\nodelist.zip", "", "nodelist.zip"},
      {"/in\\mixed/a\\b.txt", "a\\b.txt", "/in\\mixed/", "b.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base_name(c.path), c.base) << c.path;
    EXPECT_EQ(dir_name(c.path), c.dir) << c.path;
    EXPECT_EQ(file_part_any_sep(c.path), c.any_sep) << c.path;
  }
}

TEST(OsPath, MakeAbsolute) {
  std::string cwd = current_dir();
  ASSERT_FALSE(cwd.empty());
  EXPECT_EQ(make_absolute("/etc/x"), "/etc/x");
  // Adding the name directly to cwd relies on current_dir() ending in '/'; join() strips that
  // slash and puts one back, so the texts agree.
  EXPECT_EQ(make_absolute("daily.cmd"), cwd + "daily.cmd");
  EXPECT_EQ(make_absolute("./daily.cmd"), cwd + "daily.cmd");
  // Too long is refused, never cut to fit.
  std::string long_name(kMaxPathLength, 'a');
  // This name alone would just fit; the current directory put in front of it takes it over the
  // limit.
  EXPECT_EQ(make_absolute(long_name), std::nullopt);
  EXPECT_EQ(make_absolute("/" + long_name), std::nullopt);
  // The slash and kMaxPathLength - 1 letters make exactly kMaxPathLength bytes, the longest path
  // accepted; the line before has one byte more.
  EXPECT_TRUE(make_absolute("/" + std::string(kMaxPathLength - 1, 'a')).has_value());
}

}  // namespace
}  // namespace tovel::os
