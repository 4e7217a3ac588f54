// The keywords of the main configuration file, the defaults set before every read and what
// free_config releases.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "config/config_test_util.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/run.h"
#include "message/state.h"

namespace tovel::config {
namespace {

using os::testing::TestDir;
using testing::ConfigFixture;

// Feeds short configuration texts to the reader and compares the state, error text and log they
// leave with exact expected values. Tests go through read(), or capture() for a direct call, and
// get an outcome whose `fatal` and `err` tell how it ended; results are then looked up through
// run(), settings(run()) and log(). A fatal error comes back in the outcome, so a test can read
// again after one. Tests of pluggable keywords install their own functions first, and these leave
// what they were given in function-local statics.
class ConfigKeywords : public ConfigFixture {};

TEST_F(ConfigKeywords, SwitchesNumbersAndAddresses) {
  // `check` captures nothing and calls run() when invoked, so the table can be built before any
  // read and still sees the state left by its own row.
  struct Case {
    const char* text;
    std::function<void()> check;
  };
  const Case cases[] = {
      {"CHAT off\n", [] { EXPECT_FALSE(run().chat); }},
      {"chat OFF\n", [] { EXPECT_FALSE(run().chat); }},
      {"CHAT off\nChat On\n", [] { EXPECT_TRUE(run().chat); }},
      {"IGNOREBSY ON\nTOUCHECHOMAIL no\n",
       [] {
         EXPECT_TRUE(run().ignore_bsy);
         EXPECT_FALSE(run().touch_echomail);
       }},
      {"USEREGEXP Yes\nRXIGNORECASE on\n",
       [] {
         EXPECT_TRUE(run().use_regexp);
         EXPECT_EQ(run().rx_icase, REG_ICASE);
       }},
      {"SHARING yes\n", [] { EXPECT_TRUE(settings(run()).sharing); }},
      {"DEBUG 3\n", [] { EXPECT_EQ(run().log.debug, 3); }},
      {"DEBUG abc\n", [] { EXPECT_EQ(run().log.debug, 0); }},
      {"DEBUG 99999999999999\n", [] { EXPECT_EQ(run().log.debug, INT_MAX); }},
      {"DUPESMAXOPEN 20\nDUPESMAXMSG 500\n",
       [] {
         EXPECT_EQ(settings(run()).dupes_max_open, 20);
         EXPECT_EQ(settings(run()).dupes_max_msg, 500);
       }},
      // 0, negative or non-numeric values keep what was there
      {"DUPESMAXOPEN 0\nDUPESMAXMSG -4\nDUPESMAXMSG many\n",
       [] {
         // 15 and 100 are the defaults, not the 20 and 500 of the row above: each read starts from
         // the defaults, so rows don't depend on each other here.
         EXPECT_EQ(settings(run()).dupes_max_open, 15);
         EXPECT_EQ(settings(run()).dupes_max_msg, 100);
       }},
      {"MAINADDRESS 2:5000/1 fidonet\n",
       [] {
         // The domain may follow as a separate word, and a missing point becomes 0. The last row
         // writes the same address with .3 and @fidonet joined on and gets point 3.
         EXPECT_EQ(message::main_address(run()), (message::FtnAddress{2, 5000, 1, 0, "fidonet"}));
       }},
      {"MAXMSGSIZE 32m\n", [] { EXPECT_EQ(settings(run()).max_msg_size, 32u << 20); }},
      {"MAXMSGSIZE 2048\nMAXMSGSIZE 4K\n", [] { EXPECT_EQ(settings(run()).max_msg_size, 4096u); }},
      {"; the defaults\n",
       [] {
         EXPECT_EQ(settings(run()).pkt_settle, 60);
         EXPECT_EQ(settings(run()).msg_settle, 5);
         EXPECT_EQ(settings(run()).lock_wait_ms, 3000);
         EXPECT_EQ(settings(run()).archiver_time_limit, 600);
       }},
      {"ARCHIVERTIMELIMIT 1\nARCHIVERTIMELIMIT 86400\n",
       [] { EXPECT_EQ(settings(run()).archiver_time_limit, 86400); }},
      {"PKTSETTLE 0\nMSGSETTLE 86400\nLOCKWAIT 0\n",
       [] {
         // Zero is a valid value for these three, unlike DUPESMAXOPEN, where it is ignored.
         EXPECT_EQ(settings(run()).pkt_settle, 0);
         EXPECT_EQ(settings(run()).msg_settle, 86400);
         // LOCKWAIT is given in seconds but held in milliseconds: the next row's 600 becomes
         // 600000, and the default of 3000 is three seconds.
         EXPECT_EQ(settings(run()).lock_wait_ms, 0);
       }},
      {"LOCKWAIT 600\n", [] { EXPECT_EQ(settings(run()).lock_wait_ms, 600000); }},
      {"MAINADDRESS 2:5000/1.3@fidonet\n",
       [] {
         EXPECT_EQ(message::main_address(run()), (message::FtnAddress{2, 5000, 1, 3, "fidonet"}));
       }},
  };
  for (const auto& c : cases) {
    auto out = read(c.text);
    // Stops at the first text that fails to read, since checking a half-read configuration would
    // only add misleading failures.
    ASSERT_FALSE(out.fatal) << c.text << out.err;
    c.check();
  }
}

TEST_F(ConfigKeywords, DirectoriesAreCheckedAndNormalised) {
  // A second directory outside dir_, so absolute paths are tried beside the relative ones, which
  // resolve under dir_.
  TestDir other;
  std::filesystem::create_directories(dir_ / "tpl/sub");
  std::filesystem::create_directories(other / "dupes");
  // The spellings differ in form: no final slash, a leading "./", a doubled slash. Each must be
  // stored in one form ending in a single '/', so `tpl//sub/` becomes `tpl/sub/` under dir_.
  std::string text = "TEMPLATEPATH tpl/sub\nFLAGDIR " + other.path() +
                     "\nTIMESTAMPPATH ./tpl\nTIMESTAMPPATH tpl//sub/\nDUPEBASEPATH " +
                     other.path() + "/dupes\n";
  auto out = read(text);
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(settings(run()).template_path, dir_ / "tpl/sub/");
  EXPECT_EQ(settings(run()).flag_dir, other.path());
  EXPECT_EQ(settings(run()).timestamp_path, dir_ / "tpl/sub/");  // the later line wins
  EXPECT_EQ(settings(run()).dupe_base_path, other / "dupes/");
  EXPECT_NE(log().find("parse config, got template path: `" + dir_ / "tpl/sub/'"),
            std::string::npos);

  // The directory has to go before a file can take its name. The name then exists but is no
  // directory, which must still count as not found.
  std::filesystem::remove_all(dir_ / "tpl");
  dir_.write("tpl", "a file, not a directory");
  out = read("TEMPLATEPATH tpl\n");
  EXPECT_TRUE(out.fatal);
  // The error quotes the path as typed, while the log line checked above shows the normalised one.
  EXPECT_EQ(out.err, "\a" + at(1) + " template path not found : `tpl'\n");
}

// LOGFILE writes the statistics line to the old log and the header to the new one.
TEST_F(ConfigKeywords, LogFileSwitchesFiles) {
  // Opened before the read, so that the first LOGFILE has an earlier log to close with its
  // statistics.
  log_open(dir_ / "old.log");
  auto out = read("LOGFILE new.log\nLOGFILE " + dir_ / "last.log" + "\n", 5);
  ASSERT_FALSE(out.fatal) << out.err;
  std::string old_log = TestDir::read(dir_ / "old.log");
  std::string new_log = TestDir::read(dir_ / "new.log");
  std::string last_log = TestDir::read(dir_ / "last.log");
  // rfind with position 0 can match only at the start of the text, so this demands that the file
  // begins with the header.
  EXPECT_EQ(old_log.rfind("--------  ", 0), 0u) << old_log;
  EXPECT_NE(old_log.find("Runtime: "), std::string::npos);
  EXPECT_EQ(new_log.rfind("--------  ", 0), 0u) << new_log;
  EXPECT_NE(new_log.find("Runtime: "), std::string::npos);
  EXPECT_NE(new_log.find("1st arg:`LOGFILE'"), std::string::npos);
  EXPECT_EQ(last_log.rfind("--------  ", 0), 0u) << last_log;
  // last.log is still the current log, so its statistics line has not been written yet.
  EXPECT_EQ(last_log.find("Runtime: "), std::string::npos);
  EXPECT_EQ(run().log.file, dir_ / "last.log");
}

// A pattern is a regular expression only when USEREGEXP YES came before it, and ignores case
// only when RXIGNORECASE ON did.
TEST_F(ConfigKeywords, LogPatternsFollowTheSwitchesInForce) {
  auto out = read(
      "LOGINCLUDE Scan+ing\nUSEREGEXP YES\nLOGINCLUDE \"^Scan+ing\"\n"
      "LOGEXCLUDE 'doing|going'\nRXIGNORECASE ON\nLOGEXCLUDE ^noisy\n");
  ASSERT_FALSE(out.fatal) << out.err;
  const auto& inc = run().log.include;
  const auto& exc = run().log.exclude;
  ASSERT_EQ(inc.size(), 2u);
  ASSERT_EQ(exc.size(), 2u);
  // Added before USEREGEXP YES, so the '+' is an ordinary character: "Scan+ing" is found as it
  // stands, whereas "Scanning", which the same text would match as a regular expression, is not.
  EXPECT_FALSE(inc[0].is_regex());
  EXPECT_TRUE(inc[0].matches("x Scan+ing"));
  EXPECT_FALSE(inc[0].matches("Scanning"));
  EXPECT_TRUE(inc[1].is_regex());
  // "n+" takes all three n's; the quotes around the pattern are not part of it.
  EXPECT_TRUE(inc[1].matches("Scannning"));
  EXPECT_EQ(inc[1].text(), "^Scan+ing");
  EXPECT_TRUE(exc[0].matches("going on"));
  // RXIGNORECASE ON comes after this pattern, and a later switch doesn't change one already added.
  EXPECT_FALSE(exc[0].matches("Doing"));
  EXPECT_TRUE(exc[1].matches("NOISY line"));

  out = read("USEREGEXP YES\nLOGINCLUDE (unclosed\n", 0);
  EXPECT_TRUE(out.fatal);
  // Only the start of the message is compared, because the reason in parentheses comes from the C
  // library and its wording can vary.
  std::string want = "\a" + at(2) + " regular expression syntax : `(unclosed' (";
  EXPECT_EQ(out.err.substr(0, want.size()), want);
  EXPECT_NE(log().find("regular expression syntax : `(unclosed'"), std::string::npos);
}

// One recorded handler call. `kind` stays empty for calls through the echo handler, and `bad`
// stays false for calls through the area handler, which has no such argument.
struct AreaCall {
  std::string arg, prefix;
  bool bad = false;
  std::optional<AreaKind> kind;
};

// The handlers are plain function pointers and can't capture a test's local variable, so calls are
// collected in a static. It outlives a test and must be cleared before use.
std::vector<AreaCall>& area_calls() {
  static std::vector<AreaCall> calls;
  return calls;
}

void record_area(RunState&, AreaKind kind, const std::string& arg, const std::string& prefix) {
  area_calls().push_back({arg, prefix, false, kind});
}

// Records first and decides afterwards, so a refused line is counted too. An argument containing
// "broken" yields false, which makes the reader end the run.
bool record_echo(RunState&, const std::string& arg, const std::string& prefix, bool bad) {
  area_calls().push_back({arg, prefix, bad, std::nullopt});
  return arg.find("broken") == std::string::npos;
}

TEST_F(ConfigKeywords, AreaLinesGoToTheirHandlers) {
  area_calls().clear();
  set_area_handler(run(), AreaKind::kJam, &record_area);
  set_echo_area_handler(run(), &record_echo);
  // BADAREA and ECHOAREA share one handler and differ only in its last argument; the third line is
  // the one refused.
  auto out = read("JAMAREA  LOCAL  jam/local\nBADAREA BAD bad\nECHOAREA X broken\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\a" + at(3) + " error defining echoarea\n");
  ASSERT_EQ(area_calls().size(), 3u);
  // Blanks before the argument are dropped, but the double space inside it reaches the handler
  // unchanged.
  EXPECT_EQ(area_calls()[0].arg, "LOCAL  jam/local");
  EXPECT_EQ(area_calls()[0].prefix, at(1));
  EXPECT_EQ(area_calls()[0].kind, AreaKind::kJam);
  EXPECT_TRUE(area_calls()[1].bad);
  EXPECT_FALSE(area_calls()[2].bad);

  // Without a handler the line ends the run with a message that names it.
  set_area_handler(run(), AreaKind::kFido, nullptr);
  out = read("FIDOAREA NETMAIL netmail\n", 0);
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\a" + at(1) +
                         " area definitions are not available yet in this version: "
                         "`NETMAIL netmail'\n");
  EXPECT_NE(log().find("area definitions are not available yet"), std::string::npos);
}

std::string& archiver_file() {
  static std::string path;
  return path;
}

// Keeps the path it was handed, so the test can tell that the reader passes the resolved name and
// not the word from the line.
bool accept_archivers(RunState&, const std::string& path) {
  archiver_file() = path;
  return true;
}

bool reject_archivers(RunState&, const std::string&) {
  return false;
}

TEST_F(ConfigKeywords, CompressFileMustExistBeforeItIsRead) {
  auto out = read("COMPRESSFILE packers.cfg\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "packers.cfg: No such file or directory\n\a" + at(1) +
                         " can't find compress file : `packers.cfg'\n");

  // An empty file is enough: only its existence matters here, as neither stub opens it.
  dir_.write("packers.cfg", "");
  set_archiver_file_reader(run(), nullptr);
  out = read("COMPRESSFILE packers.cfg\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err,
            "\a" + at(1) + " archivers are not available yet in this version: `packers.cfg'\n");

  set_archiver_file_reader(run(), &reject_archivers);
  out = read("COMPRESSFILE packers.cfg\n");
  EXPECT_EQ(out.err, "\a" + at(1) + " error processing compress file : `packers.cfg'\n");

  set_archiver_file_reader(run(), &accept_archivers);
  out = read("COMPRESSFILE packers.cfg\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(archiver_file(), dir_ / "packers.cfg");
  EXPECT_EQ(settings(run()).compress_file, dir_ / "packers.cfg");
}

TEST_F(ConfigKeywords, ScriptsRunKeywordsWithTheirOwnPrefix) {
  const std::string prefix = "REXX (DEFKEYWORD),";
  // Runs a keyword without a configuration file, so messages carry the caller's prefix instead of
  // a file and line.
  auto out = capture([&] { define_keyword(run(), "chat", "off", prefix); });
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_FALSE(run().chat);

  // DATA and #END# delimit lines of a file, so a single keyword call refuses them with the same
  // message as a made-up name.
  for (const char* keyword : {"DATA", "#END#", "TIMEZONE", "NOSUCH"}) {
    out = capture([&] { define_keyword(run(), keyword, "x", prefix); });
    EXPECT_TRUE(out.fatal);
    EXPECT_EQ(out.err, "\a" + prefix + " unknown keyword: `" + keyword + "'\n");
  }
  EXPECT_NE(log().find("unknown keyword: `TIMEZONE'"), std::string::npos);

  out = capture([&] { define_keyword(run(), "LOGFILE", "", prefix); });
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\a" + prefix + " syntax: `'\n");
}

// free_config releases the patterns and the timestamp and duplicate directories; the
// defaults then reset everything but SHARING and the log file name.
TEST_F(ConfigKeywords, ReleaseAndDefaultsStartAReadFromScratch) {
  // Must exist before the read, because the four directory keywords below all name it and a
  // missing directory is fatal.
  std::filesystem::create_directories(dir_ / "ts");
  auto out = read(
      "DEBUG 2\nCHAT OFF\nIGNOREBSY ON\nTOUCHECHOMAIL NO\nUSEREGEXP YES\nRXIGNORECASE ON\n"
      "SHARING YES\nMAINADDRESS 2:5000/1@fidonet\nTEMPLATEPATH ts\nFLAGDIR ts\n"
      "TIMESTAMPPATH ts\nDUPEBASEPATH ts\nDUPESMAXOPEN 3\nLOGINCLUDE a\nLOGEXCLUDE b\n");
  ASSERT_FALSE(out.fatal) << out.err;
  // Called before config_defaults, so the checks in between show which values the release alone
  // clears.
  free_config();
  EXPECT_TRUE(run().log.include.empty());
  EXPECT_TRUE(run().log.exclude.empty());
  EXPECT_FALSE(settings(run()).timestamp_path.has_value());
  EXPECT_FALSE(settings(run()).dupe_base_path.has_value());
  EXPECT_EQ(settings(run()).template_path, dir_ / "ts/");  // kept until the defaults

  RunState& r = run();
  config_defaults(r);
  EXPECT_EQ(r.log.debug, 0);
  EXPECT_TRUE(r.chat);
  EXPECT_FALSE(r.ignore_bsy);
  EXPECT_TRUE(r.touch_echomail);
  EXPECT_FALSE(r.use_regexp);
  EXPECT_EQ(r.rx_icase, 0);
  EXPECT_EQ(message::main_address(run()), message::FtnAddress{});
  EXPECT_EQ(settings(run()).template_path, "");
  EXPECT_EQ(settings(run()).flag_dir, "");
  EXPECT_EQ(settings(run()).dupes_max_open, 15);
  EXPECT_EQ(settings(run()).compress_file, "compress.cfg");
  // Still the YES from the text above, although the other switches set there are back at their
  // defaults.
  EXPECT_TRUE(settings(run()).sharing);
  EXPECT_EQ(r.log.file, dir_ / "t.log");
}

}  // namespace
}  // namespace tovel::config
