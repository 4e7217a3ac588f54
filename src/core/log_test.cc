#include "core/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/fatal.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that does not exist leaves the stream empty, so the result is an empty string; tests
  // that expect nothing to be written rely on this.
  ss << in.rdbuf();
  return ss.str();
}

// Lines of the log without their "HH:MM:SS  " prefix.
std::vector<std::string> logged_texts(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(slurp(path));
  std::string line;
  while (std::getline(in, line)) {
    // The prefix is 8 characters of time plus 2 spaces, hence 10. A header line starts with dashes
    // and fails the colon test, so it is not counted, and neither is a line with no text after its
    // prefix.
    if (line.size() > 10 && line[2] == ':' && line[5] == ':') out.push_back(line.substr(10));
  }
  return out;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run state outlives a test, so it is reset on both sides: nothing set by an earlier test
    // leaks in, and nothing set here leaks out.
    reset_run_state();
    run().home = dir_.path();
    // Set directly and not through log_open, which would write a header line into the file.
    run().log.file = "t.log";
  }
  void TearDown() override { reset_run_state(); }
  std::string log_path() const { return dir_ / "t.log"; }
  os::testing::TestDir dir_;
};

// A log line that cannot be written ends the run through the fatal path: the message on
// standard error after a bell, and no second try at the log.
TEST_F(LogTest, FailedWriteIsFatal) {
  // This Linux device can be opened, but every write to it fails with "no space left". The log
  // handle is unbuffered, so the failure shows at the write itself and not later at close.
  run().log.file = "/dev/full";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_THROW(log_msg(0, "main event\n"), FatalError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\afatal: can't write logfile\n");
  // The name must be gone before fatal runs, because fatal logs its own message at level 0; with
  // the name still set, that would write to the failing file again.
  EXPECT_FALSE(run().log.file);
}

TEST_F(LogTest, LevelsIncludeAndExcludeDecideWhatIsWritten) {
  struct Case {
    int debug;
    std::vector<std::string> include, exclude;
    int level;
    std::string text;
    bool written;
  };
  const Case cases[] = {
      {1, {}, {}, 0, "main event", true},
      {1, {}, {}, 1, "summary", true},
      {1, {}, {}, 2, "a step", false},
      {1, {"Scanning"}, {}, 4, "Scanning area NETMAIL", true},
      {1, {"Scanning"}, {}, 4, "reading header", false},
      {0, {}, {"doing"}, 0, "doing cleanup...", false},
      {5, {}, {"doing"}, 2, "doing cleanup...", false},
      {0, {"area"}, {"area"}, 3, "area opened", false},  // exclude wins over include
      {0, {}, {"Doing"}, 0, "doing cleanup...", true},   // plain patterns keep case
  };
  for (const Case& c : cases) {
    run().log.debug = c.debug;
    run().log.include.clear();
    run().log.exclude.clear();
    for (const auto& p : c.include) run().log.include.emplace_back(p);
    for (const auto& p : c.exclude) run().log.exclude.emplace_back(p);
    // logf decides before it formats: it must decide the same.
    for (bool formatted : {false, true}) {
      // Removing the file also tests reopening: the handle kept from the previous round no longer
      // matches the name, so the next line opens a new file. If the line is dropped, no file
      // appears and the count is 0.
      std::remove(log_path().c_str());
      if (formatted) {
        logf(c.level, "%s", c.text.c_str());
      } else {
        log_msg(c.level, c.text);
      }
      auto lines = logged_texts(log_path());
      EXPECT_EQ(lines.size(), c.written ? 1u : 0u)
          << c.text << " at level " << c.level << (formatted ? " (logf)" : "");
    }
  }
}

TEST_F(LogTest, RegexPatternsMatchAnywhere) {
  std::string error;
  auto p = LogPattern::compile("^Scan.*NET", false, &error);
  ASSERT_TRUE(p.has_value()) << error;
  EXPECT_TRUE(p->matches("Scanning NETMAIL"));
  // The search may start anywhere, but the ^ ties this expression to the start of the text, so the
  // leading "not " defeats it.
  EXPECT_FALSE(p->matches("not Scanning NETMAIL"));
  auto icase = LogPattern::compile("netmail", true, &error);
  ASSERT_TRUE(icase.has_value());
  EXPECT_TRUE(icase->matches("Scanning NETMAIL"));
  // An unclosed group is invalid in extended syntax, so compiling fails and fills the error text.
  EXPECT_FALSE(LogPattern::compile("(", false, &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST_F(LogTest, OneLineFeedPerLineAndControlBytesShown) {
  log_msg(0, "ends with a line feed\n");
  log_msg(0, "has none");
  // The length 10 counts 3 letters, the line feed, 5 letters and the control byte. Only a final
  // line feed is stripped, so the inner one is shown as \x0A and the entry stays on one line.
  log_msg(0, std::string("two\nlines\x01", 10));
  std::string text = slurp(log_path());
  EXPECT_NE(text.find("  ends with a line feed\n"), std::string::npos);
  EXPECT_EQ(text.find("line feed\n\n"), std::string::npos);
  EXPECT_NE(text.find("  has none\n"), std::string::npos);
  EXPECT_NE(text.find("  two\\x0Alines\\x01\n"), std::string::npos);
}

TEST_F(LogTest, NothingIsLoggedWithoutAFileName) {
  run().log.file.reset();
  log_msg(0, "lost");
  log_always("lost too\n");
  EXPECT_FALSE(std::ifstream(log_path()).good());
}

TEST_F(LogTest, LogFunctionIgnoresLevelsAndPatterns) {
  run().log.exclude.emplace_back("script");
  // The pattern would make log_msg drop this text; log_always goes straight to the append and
  // never looks at the lists.
  log_always("from the script\n");
  EXPECT_EQ(logged_texts(log_path()), std::vector<std::string>{"from the script"});
}

// Lines logged while the configuration is read wait for the log it names, and for its
// DEBUG level and patterns: they go to that log after its header, in order, and only those
// the final settings let in. Without any log they are lost as ever.
TEST_F(LogTest, HeldLinesGoToTheLogNamedLaterAfterItsHeader) {
  run().log.file.reset();
  log_hold();
  EXPECT_TRUE(log_wanted(5));
  log_msg(1, "rebuilding nodelist indexes\n");
  logf(5, "parse config, 1st arg:`%s'\n", "DEBUG");
  log_msg(3, "ndl: index files are ok and up-to-date\n");
  log_always("always\n");
  log_msg(0, "excluded line\n");
  // What the configuration then sets: the log, DEBUG 3, a pattern each way.
  run().log.debug = 3;
  run().log.include.emplace_back("1st arg");
  run().log.exclude.emplace_back("excluded");
  log_open("cfg.log");
  EXPECT_EQ(logged_texts(dir_ / "cfg.log"), std::vector<std::string>{});  // the header alone
  log_release_held();
  log_msg(1, "Configuration read\n");
  std::string text = slurp(dir_ / "cfg.log");
  EXPECT_EQ(text.rfind("--------  ", 0), 0u) << text;
  EXPECT_EQ(logged_texts(dir_ / "cfg.log"),
            (std::vector<std::string>{
                "rebuilding nodelist indexes", "parse config, 1st arg:`DEBUG'",
                "ndl: index files are ok and up-to-date", "always", "Configuration read"}));
  EXPECT_FALSE(run().log.holding);

  // No log at all: nothing is written anywhere, and holding ends.
  reset_run_state();
  run().home = dir_.path();
  log_hold();
  log_msg(0, "lost\n");
  log_release_held();
  EXPECT_FALSE(run().log.holding);
  EXPECT_FALSE(log_wanted(0));
}

TEST_F(LogTest, SwitchingFilesClosesTheOldWithStatistics) {
  run().log.file.reset();
  log_open("first.log");
  log_msg(0, "in the first");
  log_switch("second.log");
  // The statistics of each file count what the run did until then.
  note_trouble(run(), Trouble::kMailLeft);
  log_close_with_stats();
  std::string first = slurp(dir_ / "first.log");
  std::string second = slurp(dir_ / "second.log");
  EXPECT_EQ(first.rfind("--------  ", 0), 0u);
  EXPECT_NE(first.find(", tovel 1.46    [ Linux ]\n"), std::string::npos);
  EXPECT_NE(first.find("Runtime: "), std::string::npos);
  EXPECT_NE(first.find("  Read : 0  Written : 0\n\n"), std::string::npos);
  EXPECT_EQ(second.rfind("--------  ", 0), 0u);
  EXPECT_EQ(second.find("in the first"), std::string::npos);
  EXPECT_NE(second.find("  Read : 0  Written : 0  Failed : 0  Left : 1  Set aside : 0\n\n"),
            std::string::npos)
      << second;
  EXPECT_FALSE(run().log.file.has_value());
}

// The log is kept open, yet a log moved away (logrotate) or removed while the run goes on
// gets the next line under its name again, in a file the engine makes; what was written
// before stays in the old file, nothing twice.
TEST_F(LogTest, ALogMovedOrRemovedAwayIsOpenedAgainUnderItsName) {
  struct Case {
    const char* name;
    bool moved;  // else removed
  };
  for (const Case& c : {Case{"moved.log", true}, Case{"removed.log", false}}) {
    SCOPED_TRACE(c.name);
    run().log.file = c.name;
    std::string path = dir_ / c.name;
    log_msg(0, "before");
    if (c.moved) {
      ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
    } else {
      ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    log_msg(0, "after");
    log_msg(0, "later");
    EXPECT_EQ(logged_texts(path), (std::vector<std::string>{"after", "later"}));
    if (c.moved) {
      EXPECT_EQ(logged_texts(path + ".1"), std::vector<std::string>{"before"});
    }
  }
}

// A clean run's statistics line is the same as ever, byte for byte (log readers parse it);
// the counts of troubles follow only when there are any.
TEST(LogStats, TroublesAreCountedOnlyWhenThereAreAny) {
  struct Case {
    long read, written, failed, left, aside;
    const char* line;
  } cases[] = {
      {0, 0, 0, 0, 0, "Runtime: 7 Seconds - Messages  Read : 0  Written : 0\n"},
      {12, 3, 0, 0, 0, "Runtime: 7 Seconds - Messages  Read : 12  Written : 3\n"},
      {12, 3, 2, 1, 0,
       "Runtime: 7 Seconds - Messages  Read : 12  Written : 3"
       "  Failed : 2  Left : 1  Set aside : 0\n"},
      {0, 0, 0, 0, 4,
       "Runtime: 7 Seconds - Messages  Read : 0  Written : 0"
       "  Failed : 0  Left : 0  Set aside : 4\n"},
  };
  for (const Case& c : cases) {
    RunState r;
    r.start_time = 1000;
    r.msgs_read = c.read;
    r.msgs_written = c.written;
    note_trouble(r, Trouble::kWriteFailed, c.failed);
    note_trouble(r, Trouble::kMailLeft, c.left);
    note_trouble(r, Trouble::kSetAside, c.aside);
    EXPECT_EQ(stats_text(r, 1007), c.line);
  }
}

TEST(LogPrintable, ControlBytesBecomeHex) {
  EXPECT_EQ(printable("plain\ttab"), "plain\ttab");
  // The explicit length 5 keeps the NUL and what follows it; built from the bare literal, the
  // string would end after "a".
  EXPECT_EQ(printable(std::string("a\0b\x1b\x7f", 5)), "a\\x00b\\x1B\\x7F");
  EXPECT_EQ(printable("\xe4\xf6"), "\xe4\xf6");  // code-page bytes pass unchanged
}

}  // namespace
}  // namespace tovel

namespace tovel {
namespace {

// What reaches standard output for each progress text, on a terminal and elsewhere.
TEST(ConsoleProgress, CarriageReturnLinesOnlyOnATerminal) {
  // Only texts ending in CR differ off a terminal: dropped, or ended with LF if they begin with
  // one. A lone CR begins with CR, so it is dropped; the empty text passes through because
  // emptiness is tested before its last character is read.
  struct Case {
    std::string text;
    std::optional<std::string> on_terminal, elsewhere;
  } cases[] = {
      {"Scanning NETMAIL         12\r", "Scanning NETMAIL         12\r", std::nullopt},
      {"\nScanning NETMAIL\r", "\nScanning NETMAIL\r", "\nScanning NETMAIL\n"},
      {"\n\nExecuting script: ./a.cmd", "\n\nExecuting script: ./a.cmd",
       "\n\nExecuting script: ./a.cmd"},
      {"\n", "\n", "\n"},
      {".", ".", "."},
      {" done.\n", " done.\n", " done.\n"},
      {"\r", "\r", std::nullopt},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(console_progress_text(c.text, true), c.on_terminal) << printable(c.text);
    EXPECT_EQ(console_progress_text(c.text, false), c.elsewhere) << printable(c.text);
  }
}

}  // namespace
}  // namespace tovel
