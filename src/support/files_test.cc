// KillFile and Createfile over names given directly and by FILES blocks, on the kinds of
// entry a name can lead to; the keyword of direct names; and adjust_subj over subject words
// of every shape another system can send.
#include "support/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "support/rexx_functions.h"

namespace tovel::support {
namespace {

using config::testing::ConfigFixture;
using config::testing::Outcome;

// Each test puts its files in dir_ and runs a handler through call(), so a check can compare three
// things: the handler's result, what is left on disk and what the log says.
class FilesTest : public ConfigFixture {
 protected:
  // Any kind of entry counts, the FIFO and the directory included, since the tests ask for both by
  // name.
  bool exists(const std::string& name) const { return os::file_stat(dir_ / name).has_value(); }

  // Runs the handler on one argument: its result, or "fatal".
  std::string call(RexxHandler fn, const char* name, const std::string& what) {
    // This word survives only when fn is left early, because the assignment after it is then
    // skipped. The handlers here answer "0" or "1", so it cannot be mistaken for a result.
    std::string result = "fatal";
    Outcome out = capture([&] {
      RexxCall c(run(), name, {what});
      fn(c);
      result = c.result();
    });
    fatal_text_ = out.err;
    return result;
  }

  // Overwritten by each call(), so it has to be looked at before the next one.
  std::string fatal_text_;
};

TEST_F(FilesTest, DirectNamesKeyword) {
  struct Case {
    const char* what;
    std::optional<std::string> rest;
  };
  // An empty rest and nullopt are different answers: "@" is the keyword with no names behind it,
  // "@filesx" is a tag. Blanks between the names are kept, while those around the whole argument
  // and after the keyword go.
  const Case cases[] = {
      {"@files a.flg  b.flg", "a.flg  b.flg"},
      {"  @F\tx.flg ", "x.flg"},  // any leading part, any case
      {"@", ""},
      {"@files", ""},
      {"@filesx a", std::nullopt},  // longer than the keyword: a tag
      {"FLAGS", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(direct_names(c.what, "@files"), c.rest) << c.what;
}

TEST_F(FilesTest, KillFileDeletesRegularFilesAndLinksOnly) {
  ASSERT_FALSE(
      read("DATA FILES kb\n" + dir_.path() + "drop.flg !" + dir_.path() + "keep.flg\n#END#\n")
          .fatal);
  const std::string d = dir_.path();
  std::filesystem::create_directory(d + "sub");
  // The target does not exist yet, which a symbolic link allows; the loop below writes it before
  // each case.
  std::filesystem::create_symlink(d + "target", d + "link");
  std::filesystem::create_directory_symlink(d + "sub", d + "dirlink");
  struct Case {
    // The names in gone and kept are relative to dir_ and are checked after the call. One name
    // that fails makes the result "0" even when the others were deleted.
    std::string what;
    const char* result;
    std::vector<const char*> gone, kept;
  };
  const std::vector<Case> cases = {
      {"@files " + d + "a " + d + "b", "1", {"a", "b"}, {}},
      {"@files " + d + "missing " + d + "a", "0", {"a"}, {}},  // the next name is still tried
      {"@files " + d + "sub", "0", {}, {"sub"}},
      {"@files " + d + "fifo", "0", {}, {"fifo"}},
      {"@files " + d + "link " + d + "dirlink", "1", {"link", "dirlink"}, {"target", "sub"}},
      {"kb", "1", {"drop.flg"}, {"keep.flg"}},  // block tag, "!" names skipped
  };
  for (const Case& c : cases) {
    // Written again for each case because the case before may have deleted them. The directory and
    // the two links are made once only, so the case that removes the links must stay the only one
    // that needs them.
    for (const char* f : {"a", "b", "target", "drop.flg", "keep.flg"}) dir_.write(f, "x");
    // The FIFO outlives its own case, so it is made in the first round and found in the later
    // ones.
    if (!exists("fifo")) {
      ASSERT_NE(dir_.make_fifo("fifo"), "");
    }
    EXPECT_EQ(call(&rx_kill_file, "KILLFILE", c.what), c.result) << c.what;
    for (const char* f : c.gone) EXPECT_FALSE(exists(f)) << c.what << ": " << f;
    for (const char* f : c.kept) EXPECT_TRUE(exists(f)) << c.what << ": " << f;
  }
  // The log is read once for all cases: the first line comes from the block case, the other two
  // from the cases of the directory and the FIFO.
  EXPECT_NE(log().find("kill_file: file `" + d + "drop.flg' deleted Ok"), std::string::npos);
  EXPECT_NE(log().find("kill_file: error deleting  file `" + d + "sub'"), std::string::npos);
  EXPECT_NE(log().find("kill_file: `" + d + "fifo': not a regular file"), std::string::npos);
}

TEST_F(FilesTest, CreatefileIsExclusive) {
  const std::string d = dir_.path();
  ASSERT_FALSE(read("DATA FILES cb\n" + d + "new.flg !" + d + "not.flg\n#END#\n").fatal);
  dir_.write("old.flg", "keep me");
  // The taken name turns the result to "0", but a.flg, created before it, stays. Reading old.flg
  // back shows that its content was not truncated.
  EXPECT_EQ(call(&rx_create_file, "CREATEFILE", "@files " + d + "a.flg " + d + "old.flg"), "0");
  EXPECT_EQ(os::file_stat(dir_ / "a.flg")->size, 0u);
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "old.flg"), "keep me");
  EXPECT_EQ(call(&rx_create_file, "CREATEFILE", "cb"), "1");
  EXPECT_TRUE(exists("new.flg"));
  EXPECT_FALSE(exists("not.flg"));
  // A missing parent directory is not created on the way; the name just fails.
  EXPECT_EQ(call(&rx_create_file, "CREATEFILE", "@files " + d + "nodir/x.flg"), "0");
  const std::string l = log();
  // Success is logged in different words for names given directly and names from a block, so both
  // texts are matched to the letter.
  EXPECT_NE(l.find("CreatelFile: file `" + d + "a.flg' created OK"), std::string::npos);
  EXPECT_NE(l.find("CreateFile: error creating  file `" + d + "old.flg'"), std::string::npos);
  EXPECT_NE(l.find("CreateFile: file `" + d + "new.flg' created OK"), std::string::npos);
}

TEST_F(FilesTest, BadArgumentsEndTheRun) {
  // An empty configuration defines no blocks, which is what makes "nosuch" an unknown tag below.
  ASSERT_FALSE(read("").fatal);
  // The keyword and its blank add seven characters to a name of the full limit, so the argument as
  // a whole is too long.
  const std::string too_long = "@files " + std::string(os::kMaxPathLength, 'x');
  struct Case {
    RexxHandler fn;
    const char* name;
    std::string what;
    const char* message;
  };
  const std::vector<Case> cases = {
      {&rx_kill_file, "KILLFILE", "@files", "REXX (KILLFILE), syntax: `@files'"},
      {&rx_kill_file, "KILLFILE", "nosuch", "kill_file error:  no such <Data Files> : `nosuch'"},
      {&rx_kill_file, "KILLFILE", too_long, "REXX (KILLFILE), argument invalid or missing"},
      {&rx_create_file, "CREATEFILE", "nosuch", "create_file: no such <Data Files> : `nosuch'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.fn, c.name, c.what), "fatal") << c.message;
    EXPECT_NE(fatal_text_.find(c.message), std::string::npos) << fatal_text_;
  }
}

class AdjustSubj : public ::testing::Test {
 protected:
  // The log settings come after the reset, which would otherwise drop them. The expected "looking
  // for" lines are read from this log.
  void SetUp() override {
    reset_run_state();
    run().log.file = a_ / "t.log";
    run().log.debug = 5;
  }
  // Keeps later tests from running with a log file inside a_.
  void TearDown() override { reset_run_state(); }
  // Under the system's temporary directory rather than the build tree: the paths must be
  // short enough that two of them share a subject of 71 characters.
  os::testing::TestDir a_{"TMPDIR"}, b_{"TMPDIR"};
};

TEST_F(AdjustSubj, WordsBecomePathsInsideTheDirectoriesOnly) {
  a_.write("file1.zip", "1");
  b_.write("FILE2.ZIP", "2");
  b_.write("file1.zip", "shadowed by the first directory");
  b_.write(".hidden", "h");
  std::filesystem::create_directory(a_ / "adir");
  std::filesystem::create_symlink(b_ / "FILE2.ZIP", a_ / "link.zip");
  // The order decides which file1.zip is taken: a_ is searched first, so the copy in b_ must never
  // appear in a result.
  const std::vector<std::string> dirs = {a_.path(), b_.path()};
  struct Case {
    std::string subject;
    std::string want;
    bool found;
  };
  // "/" binds tighter than "+", so each path is built before the strings are joined. A found word
  // takes the spelling on disk: FILE1.ZIP becomes file1.zip. In the fourth row the words are cut
  // to "..", "adir", ".." and ".hidden", and none of them is replaced by a path.
  const std::vector<Case> cases = {
      {"FILE1.ZIP file2.zip", a_ / "file1.zip" + " " + b_ / "FILE2.ZIP", true},
      {"C:\\FILES\\file1.zip /tmp/FILE2.ZIP", a_ / "file1.zip" + " " + b_ / "FILE2.ZIP", true},
      {"C:\\IN\\NOSUCH.ZIP", "NOSUCH.ZIP", false},
      {".. ../adir \\.. .hidden", ".. adir .. .hidden", false},
      {"adir", "adir", false},          // a directory is no attachment
      {"link.zip", "link.zip", false},  // nor a link, wherever it leads
      {"C:\\DIR\\ file1.zip", "C:\\DIR\\ " + a_ / "file1.zip", false},
  };
  for (const Case& c : cases) {
    AdjustedSubject got = adjust_subj(c.subject, dirs);
    ASSERT_EQ(got.subjects.size(), 1u) << c.subject;
    EXPECT_EQ(got.subjects[0], c.want) << c.subject;
    EXPECT_EQ(got.all_found, c.found) << c.subject;
  }
  // Without directories every word stays as written.
  AdjustedSubject none = adjust_subj("C:\\IN\\FILE1.ZIP", {});
  // With directories, the NOSUCH.ZIP case above lost its "C:\IN\"; with none, nothing is cut.
  EXPECT_EQ(none.subjects, std::vector<std::string>{"C:\\IN\\FILE1.ZIP"});
  EXPECT_FALSE(none.all_found);
  const std::string log = os::testing::TestDir::read(a_ / "t.log");
  EXPECT_NE(log.find("adjust_subj: looking for `" + a_ / "file1.zip" + "'...  ok"),
            std::string::npos);
  EXPECT_NE(log.find("adjust_subj: looking for `" + a_ / "NOSUCH.ZIP" + "'... not found"),
            std::string::npos);
}

TEST_F(AdjustSubj, PathsBeyondOneSubjectStartTheNext) {
  // Names long enough that only two paths fit a subject of 71 characters.
  std::vector<std::string> names;
  std::string subject;
  for (int i = 0; i < 25; ++i) {
    // Counting from 100 gives every name three digits and so the same length, which lets names[0]
    // stand for all of them in the checks below.
    std::string name = "file" + std::to_string(100 + i) + ".zip";
    a_.write(name, "x");
    names.push_back(a_ / name);
    subject += (i ? " " : "") + name;
  }
  // Together these two checks need paths of 24 to 35 characters: 2 * 35 + 1 = 71 still fits, 3 *
  // 24 + 2 = 74 does not. A temporary directory with a longer or shorter name stops the test here.
  ASSERT_LE(names[0].size() * 2 + 1, kAttachSubjectMax);
  ASSERT_GT(names[0].size() * 3 + 2, kAttachSubjectMax);
  AdjustedSubject got = adjust_subj(subject, {a_.path()});
  EXPECT_TRUE(got.all_found);
  // 25 paths in pairs make twelve full subjects and a thirteenth with one path.
  ASSERT_EQ(got.subjects.size(), 13u);  // beyond ten: every path has its subject
  for (std::size_t i = 0; i < got.subjects.size(); ++i) {
    // In the last round i is 12 and 2 * i + 1 is 25, past the end, so names[24] stands alone.
    std::string want = names[2 * i] + (2 * i + 1 < names.size() ? " " + names[2 * i + 1] : "");
    EXPECT_EQ(got.subjects[i], want);
  }
}

TEST_F(AdjustSubj, FoundPathTooLongForASubjectLeavesTheWord) {
  os::testing::TestDir deep{"TMPDIR"};
  // The directory name alone exceeds 71 characters, so the path is too long wherever the temporary
  // directory lies.
  std::string dir = deep / std::string(80, 'd');
  std::filesystem::create_directory(dir);
  deep.write(std::string(80, 'd') + "/FILE.ZIP", "x");
  a_.write("ok.zip", "x");
  AdjustedSubject got = adjust_subj("C:\\FILE.ZIP OK.ZIP", {dir, a_.path()});
  // Unlike a word that is not found, this one keeps its "C:\", and the next word is still
  // replaced.
  EXPECT_EQ(got.subjects, std::vector<std::string>{"C:\\FILE.ZIP " + a_ / "ok.zip"});
  EXPECT_FALSE(got.all_found);
  EXPECT_NE(os::testing::TestDir::read(a_ / "t.log").find("does not fit a subject"),
            std::string::npos);
}

}  // namespace
}  // namespace tovel::support
