// WriteString: the bytes that calls leave in their file, targets named directly and by a
// FILES block, and the failures that end the run or are only counted. (Texts from stems
// need the interpreter and are covered end to end.)
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using config::testing::ConfigFixture;
using config::testing::Outcome;

// Fixture for calls to rx_write_string against real files in the test's own directory. SetUp reads
// the FILES blocks the tests name, and write() makes one call and catches an end of the run, so a
// test can go on to inspect err_, the log or the file.
class WriteString : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    // The first line of "rep" holds an excluded name and then rep.txt, and second.txt stands on
    // its second line, so only rep.txt may be chosen. "none" has nothing but an excluded name.
    ASSERT_FALSE(read("DATA FILES rep\n!" + dir_.path() + "skip.txt " + dir_.path() + "rep.txt\n" +
                      dir_.path() + "second.txt\n#END#\nDATA FILES none\n!" + dir_.path() +
                      "x\n#END#\n")
                     .fatal);
  }
  // One call: true unless it ended the run (its standard error in err_).
  bool write(const std::string& what, std::optional<std::string> text = std::nullopt) {
    // Without a text the call gets one argument, which is a different path through the code from
    // an empty second argument, though both write a bare CR LF.
    std::vector<std::optional<std::string>> args = {what};
    if (text) args.push_back(text);
    Outcome out = capture([&] {
      RexxCall c(run(), "WRITESTRING", args);
      rx_write_string(c);
    });
    err_ = out.err;
    return !out.fatal;
  }
  std::string err_;
};

TEST_F(WriteString, LinesAppendedInCrLf) {
  struct Call {
    const char* what;
    std::optional<std::string> text;
  };
  struct Case {
    std::vector<Call> calls;
    const char* file;
    const char* bytes;
  };
  // A final backslash is dropped and holds back the line end, so "abc\" and then "def" give one
  // line. Quotes protect inner blanks from trimming, and a leading dot keeps ".not a stem." from
  // being read as a stem.
  const std::vector<Case> cases = {
      {{{"@files {d}a.txt", std::nullopt}}, "a.txt", "\r\n"},
      {{{"@files {d}b.txt", "abc\\"}, {"@files {d}b.txt", "def"}}, "b.txt", "abcdef\r\n"},
      {{{" @F {d}c.txt ", "  '  quoted  ' "}, {"@files {d}c.txt", ""}},
       "c.txt",
       "  quoted  \r\n\r\n"},
      {{{"@files {d}d.txt", ".not a stem."}, {"@files {d}d.txt", "%NOSUCHVAR%"}},
       "d.txt",
       ".not a stem.\r\n%NOSUCHVAR%\r\n"},
      {{{"REP", "first"}, {"rep", "second"}}, "rep.txt", "first\r\nsecond\r\n"},
  };
  for (const Case& c : cases) {
    for (const Call& call : c.calls) {
      std::string what = call.what;
      if (auto at = what.find("{d}"); at != std::string::npos) what.replace(at, 3, dir_.path());
      ASSERT_TRUE(write(what, call.text)) << err_;
    }
    EXPECT_EQ(os::testing::TestDir::read(dir_ / c.file), c.bytes) << c.file;
  }
  // Neither the excluded name nor the one on the block's second line may even be created.
  EXPECT_FALSE(os::file_stat(dir_ / "skip.txt").has_value());
  EXPECT_FALSE(os::file_stat(dir_ / "second.txt").has_value());
}

TEST_F(WriteString, FailuresToNameOrOpenEndTheRun) {
  const std::string too_long = "@files " + std::string(os::kMaxPathLength, 'x');
  struct Case {
    std::string what;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"@files", "REXX (WRITESTRING), syntax: `@files'"},
      {"nosuch", "select, no such <Data Files> : `nosuch'"},
      {"none", "REXX (WRITESTRING), syntax: `none'"},  // only an excluded name
      {too_long, "REXX (WRITESTRING), argument invalid or missing"},
      {"@files " + dir_.path(), "REXX (WRITESTRING), can`t open file"},  // a directory
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(write(c.what, "x")) << c.message;
    EXPECT_NE(err_.find(c.message), std::string::npos) << err_;
  }
}

TEST_F(WriteString, FailedWriteIsCountedNotIgnored) {
  {
    os::testing::FaultPlan plan;
    plan.fail_nth(os::testing::Sys::kWrite, 1, ENOSPC);
    // The file opens and only the write fails, so the call must return normally instead of ending
    // the run.
    ASSERT_TRUE(write("@files " + dir_.path() + "full.txt", "lost"));
  }
  EXPECT_EQ(run().troubles.write_failed, 1);
  EXPECT_NE(log().find("REXX (WRITESTRING), error writing file `" + dir_.path() + "full.txt'"),
            std::string::npos);
  ASSERT_TRUE(write("@files " + dir_.path() + "full.txt", "kept"));
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "full.txt"), "kept\r\n");
  // A later success neither adds to the count nor clears it.
  EXPECT_EQ(run().troubles.write_failed, 1);
}

}  // namespace
}  // namespace tovel::operations
