// The grammar of the configuration file: skipped lines and line numbers, comments, macro
// expansion, line ends, includes and the framing of DATA blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/areas.h"
#include "config/config_test_util.h"
#include "config/data_blocks.h"
#include "config/settings.h"
#include "config/text_helpers.h"
#include "core/log.h"
#include "message/state.h"

namespace tovel::config {
namespace {

using testing::ConfigFixture;

struct DataLine {
  std::string type, tag, line, prefix;
};

std::vector<DataLine>& data_lines() {
  static std::vector<DataLine> lines;
  return lines;
}

void record_line(RunState&, const std::string& type, const std::string& tag,
                 const std::string& line, const std::string& prefix) {
  data_lines().push_back({type, tag, line, prefix});
}

bool links_defined(RunState&, std::string_view tag) {
  return iequals(tag, "LINKS");
}

class ConfigReader : public ConfigFixture {
 protected:
  // DATA lines are recorded instead of parsed; the tag LINKS counts as defined.
  void record_data() {
    data_lines().clear();
    set_data_block_handlers(run(), {&links_defined, &record_line, nullptr});
  }
};

// Each file ends the run with exactly this message on standard error ("@" stands for the
// line prefix "<file> -- line #").
TEST_F(ConfigReader, ErrorsEndTheRunWithTheLineNamed) {
  struct Case {
    std::string text;
    const char* err;
  };
  const Case cases[] = {
      // comments, blank and one-character lines are skipped but counted
      {"; comment\nx\n\n  \t\nDEBUG\n", "@5, syntax: `DEBUG'\n"},
      {"NOSUCH\n", "@1, syntax: `NOSUCH'\n"},  // no argument: syntax, even when unknown
      {"NOSUCH 1\n", "@1, unknown keyword: `NOSUCH 1'\n"},
      {"TIMEZONE +3\n", "@1, unknown keyword: `TIMEZONE +3'\n"},
      {"CHAT NO\n", "@1, syntax: `NO'\n"},
      {"SHARING on\n", "@1, syntax: `on'\n"},
      {"IGNOREBSY yes\n", "@1, syntax: `yes' (On/Off required)\n"},
      {"RXIGNORECASE 1\n", "@1, syntax: `1' (On/Off required)\n"},
      {"TOUCHECHOMAIL on\n", "@1, syntax: `on' (Yes/No required)\n"},
      {"USEREGEXP off\n", "@1, syntax: `off' (Yes/No required)\n"},
      {"MAINADDRESS 2:5000/1\n", "you MUST specify domain for MainAddress\n"},
      {"MAINADDRESS fidonet 2:5000/1\n", "@1, syntax: `fidonet 2:5000/1'\n"},
      {"#END# now\n", "@1, not expected : `#END#'\n"},
      {"#END#\n", "@1, syntax: `#END#'\n"},
      {"DATA ADDRESS\n", "@1, syntax: `DATA ADDRESS'\n"},
      {"DATA ADDRESS X\n#END#\n", "@2, empty Data Block: `#END#'\n"},
      {"DATA ADDRESS X\n2:5020/1\n; end\n", "@2, expected `#END#', got: `2:5020/1'\n"},
      {"DATA ADDRESS links\n", "@1, DATA ADDRESS links, tag already defined: `links'\n"},
      {"TEMPLATEPATH nothere\n", "@1, template path not found : `nothere'\n"},
      {"FLAGDIR nothere\n", "@1, flag dir not found : `nothere'\n"},
      {"TIMESTAMPPATH nothere\n", "@1, timestamp path not found : `nothere'\n"},
      {"DUPEBASEPATH nothere\n", "@1, path not found : `nothere'\n"},
      {"LOGFILE a.log\r\n; long\r\nDEBUG 1 " + std::string(250, '1') + "\r\n",
       "@3, line too long (more than 254 characters)\n"},
      {"LOGFILE nodir/t.log\n", "@1, log file directory not found : `nodir/t.log'\n"},
      {"MAXMSGSIZE 100\n", "@1, syntax: `100'\n"},
      {"MAXMSGSIZE 5g\n", "@1, syntax: `5g'\n"},
      {"PKTSETTLE soon\n", "@1, syntax: `soon'\n"},
      {"PKTSETTLE -1\n", "@1, syntax: `-1'\n"},
      {"MSGSETTLE 86401\n", "@1, syntax: `86401'\n"},
      {"MSGSETTLE 5s\n", "@1, syntax: `5s'\n"},
      {"LOCKWAIT 601\n", "@1, syntax: `601'\n"},  // ten minutes at most
      {"LOCKWAIT 0.5\n", "@1, syntax: `0.5'\n"},
      {"ARCHIVERTIMELIMIT 0\n", "@1, syntax: `0'\n"},  // would kill every archiver
      {"ARCHIVERTIMELIMIT 86401\n", "@1, syntax: `86401'\n"},
  };
  for (const auto& c : cases) {
    record_data();
    auto out = read(c.text);
    std::string want = "\a" + std::string(c.err);
    auto at = want.find('@');
    if (at != std::string::npos) want.replace(at, 1, dir_.path() + "tovel.cfg -- line #");
    EXPECT_TRUE(out.fatal) << c.text;
    EXPECT_EQ(out.err, want) << c.text;
  }
}

// An include (or the configuration itself) that is a directory, a FIFO or a device is an
// error naming it: never read (a FIFO would block for ever), never taken for a missing file.
TEST_F(ConfigReader, IncludesMustBeRegularFiles) {
  std::filesystem::create_directory(dir_ / "sub");
  std::string fifo = dir_.make_fifo("pipe.cfg");
  ASSERT_FALSE(fifo.empty());
  for (const std::string& name : {std::string("sub"), fifo, std::string("/dev/null")}) {
    auto out = read("$include " + name + "\n");
    EXPECT_TRUE(out.fatal) << name;
    EXPECT_NE(out.err.find("': not a regular file"), std::string::npos) << out.err;
  }
}

TEST_F(ConfigReader, CommentsSemicolonAfterBackslashAndLongComments) {
  auto out = read("LOGFILE mail.log ; main log\n" + std::string(300, ';') + "\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(run().log.file, dir_ / "mail.log");
  out = read("LOGFILE mail\\;x.log ; main log\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(run().log.file, dir_ / "mail\\;x.log");
  out = read(";LOGFILE other.log\n");
  EXPECT_EQ(run().log.file, dir_ / "mail\\;x.log");
}

// The same file with LF, CR LF and CR line ends: the same settings and the same line numbers.
TEST_F(ConfigReader, LineEndsAreAllAlike) {
  for (const char* eol : {"\n", "\r\n", "\r"}) {
    std::string text;
    for (const char* line : {"; options", "x", "CHAT OFF", "", "DEBUG 4", "DEBUG"}) {
      text += std::string(line) + eol;
    }
    auto out = read(text, 0);
    EXPECT_TRUE(out.fatal);
    EXPECT_EQ(out.err, "\a" + at(6) + " syntax: `DEBUG'\n") << "eol " << int(eol[0]);
    EXPECT_FALSE(run().chat);
    EXPECT_EQ(run().log.debug, 4);
  }
}

// Macros are expanded after the comment is cut off, so a value may carry a ';'.
TEST_F(ConfigReader, MacrosAreExpandedInEachLine) {
  setenv("TOVEL_CFG_TEST_LEVEL", "3", 1);
  setenv("TOVEL_CFG_TEST_PATTERN", "a;b", 1);
  auto out = read("DEBUG %TOVEL_CFG_TEST_LEVEL% ; level\nLOGINCLUDE %TOVEL_CFG_TEST_PATTERN%\n");
  unsetenv("TOVEL_CFG_TEST_LEVEL");
  unsetenv("TOVEL_CFG_TEST_PATTERN");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(run().log.debug, 3);
  ASSERT_EQ(run().log.include.size(), 1u);
  EXPECT_EQ(run().log.include[0].text(), "a;b");
}

// A line whose expansion outgrows the line limit is refused, not cut: a cut path names
// another file.
TEST_F(ConfigReader, LinesTooLongAfterExpansionAreRefused) {
  setenv("TOVEL_CFG_TEST_DIR", std::string(250, 'd').c_str(), 1);
  auto out = read("LOGFILE %TOVEL_CFG_TEST_DIR%/x.log\n");
  unsetenv("TOVEL_CFG_TEST_DIR");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err,
            "\a" + at(1) + " line too long after macro expansion (more than 254 characters)\n");
}

TEST_F(ConfigReader, MissingFilesAreNotErrors) {
  run().log.debug = 1;
  auto out = capture([] { read_config(run(), "nothere.cfg"); });
  EXPECT_FALSE(out.fatal);
  EXPECT_NE(log().find("config file `nothere.cfg' not found, rely on defaults"), std::string::npos);
  // A main file that is not there is also said on standard error (a typo in -c or TOVEL),
  // without the bell of an error; an included one only in the log.
  EXPECT_EQ(out.err, "config file `nothere.cfg' not found, rely on defaults\n");

  out = read("$include missing.cfg\nDEBUG 2\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(run().log.debug, 2);
  EXPECT_NE(log().find("including cfg file `missing.cfg'"), std::string::npos);
  EXPECT_NE(log().find("config file `missing.cfg' not found, rely on defaults"), std::string::npos);
}

// An include may stand inside a DATA block; the block may end in the included file, and a
// block still open is reported only when the outermost file ends.
TEST_F(ConfigReader, DataBlocksSpanIncludes) {
  record_data();
  dir_.write("links.cfg", "2:5020/1\r\n$INCLUDE more.cfg\r\n#end# of links\r\n");
  dir_.write("more.cfg", "2:5020/2\n");
  auto out = read("DATA address Links2 extra words\n$include links.cfg\nCHAT off\n");
  ASSERT_FALSE(out.fatal) << out.err;
  ASSERT_EQ(data_lines().size(), 2u);
  EXPECT_EQ(data_lines()[0].type, "address");
  EXPECT_EQ(data_lines()[0].tag, "Links2");
  EXPECT_EQ(data_lines()[0].line, "2:5020/1");
  EXPECT_EQ(data_lines()[0].prefix, dir_.path() + "links.cfg -- line #1,");
  EXPECT_EQ(data_lines()[1].line, "2:5020/2");
  EXPECT_FALSE(run().chat);

  record_data();
  dir_.write("open.cfg", "DATA ADDRESS UPLINK\n2:5020/3\n");
  out = read("$include open.cfg\n; nothing closes it\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err,
            "\a" + dir_.path() + "open.cfg -- line #2, expected `#END#', got: `2:5020/3'\n");
}

TEST_F(ConfigReader, KeywordsInsideABlockAreDataLines) {
  record_data();
  auto out = read("DATA TEXTSTRING ABCDEFGHIJKLMNOPQRSTUVWXYZ\nDEBUG 5\nDATA X Y\n#END#\n", 0);
  ASSERT_FALSE(out.fatal) << out.err;
  ASSERT_EQ(data_lines().size(), 2u);
  EXPECT_EQ(data_lines()[0].tag, "ABCDEFGHIJKLMNOPQRS");  // tags are cut to 19
  EXPECT_EQ(data_lines()[0].line, "DEBUG 5");
  EXPECT_EQ(run().log.debug, 0);
}

// An unknown type ends the run at the DATA line itself, whether lines follow or not.
TEST_F(ConfigReader, UnknownDataTypeIsShownAndLogged) {
  for (const char* text : {"DATA NOSUCHTYPE T\nsome line\n#END#\n", "DATA NOSUCHTYPE T\n#END#\n"}) {
    auto out = read(text, 0);
    EXPECT_TRUE(out.fatal) << text;
    EXPECT_EQ(out.err, "\a" + at(1) + " unknown data type: `NOSUCHTYPE'\n") << text;
    EXPECT_NE(log().find("unknown data type: `NOSUCHTYPE'"), std::string::npos) << text;
  }
}

// The lines of password blocks are masked wherever the reader logs or shows them.
TEST_F(ConfigReader, PasswordsAreNeitherLoggedNorShown) {
  // The include pattern makes the level-5 line of the DATA line reach the log.
  auto out = read("LOGINCLUDE 2:5020/1\nDATA PASSWORDADDRESS PW\nPa55word 2:5020/1\n", 0);
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err.find("Pa55word"), std::string::npos) << out.err;
  EXPECT_EQ(log().find("Pa55word"), std::string::npos) << log();
  EXPECT_NE(log().find("******** 2:5020/1"), std::string::npos) << log();
}

// Include lines that cannot work are errors naming the file and line of the $include: no
// name, a file that includes itself (directly, through others, or through a link to it),
// and includes that multiply past the limit of files in one read.
TEST_F(ConfigReader, IncludeErrorsNameTheIncludeLine) {
  const std::string d = dir_.path();
  dir_.write("a.cfg", "DEBUG 1\n$include b.cfg\n");
  dir_.write("b.cfg", "\n$include a.cfg\n");
  std::filesystem::create_symlink("tovel.cfg", dir_ / "again.cfg");
  // Each file includes the next one twice: 2^9 openings, none of them a cycle.
  for (int i = 0; i < 9; ++i) {
    std::string next = "m" + std::to_string(i + 1) + ".cfg";
    dir_.write("m" + std::to_string(i) + ".cfg", "$include " + next + "\n$include " + next + "\n");
  }
  dir_.write("m9.cfg", "DEBUG 1\n");
  struct Case {
    std::string cfg;
    std::string err;
  };
  const Case cases[] = {
      {"DEBUG 1\n$include\n", "\a" + at(2) + " $include without a file name\n"},
      {"$include   \n", "\a" + at(1) + " $include without a file name\n"},
      {"$include tovel.cfg\n",
       "\a" + at(1) + " include cycle: `" + d + "tovel.cfg' is being read already\n"},
      {"$include again.cfg\n",
       "\a" + at(1) + " include cycle: `" + d + "again.cfg' is being read already\n"},
      {"$include a.cfg\n",
       "\a" + d + "b.cfg -- line #2, include cycle: `" + d + "a.cfg' is being read already\n"},
      {"$include m0.cfg\n",
       "\a" + d + "m8.cfg -- line #1, more than 299 configuration files read, the last `m9.cfg'\n"},
  };
  for (const Case& c : cases) {
    auto out = read(c.cfg, 1);
    EXPECT_TRUE(out.fatal) << c.cfg;
    EXPECT_EQ(out.err, c.err) << c.cfg;
    EXPECT_NE(log().find(c.err.substr(1)), std::string::npos) << c.cfg;
  }
  // A cycle stops at once: each file of it read once, not 299 times.
  auto cycle = read("$include a.cfg\n");
  EXPECT_EQ(std::count(cycle.out.begin(), cycle.out.end(), '\n'), 3) << cycle.out;
}

// The reader works in the run it is handed: a second run beside the current one takes the
// home directory the files are found in, the switches, settings, DATA blocks and areas, and
// the current run keeps its own.
TEST_F(ConfigReader, ReadsIntoTheRunItIsHanded) {
  RunState other;
  wire_subsystems(other);
  other.home = dir_ / "home/";
  std::filesystem::create_directories(dir_ / "home/tpl");
  std::filesystem::create_directories(dir_ / "home/net");
  std::filesystem::create_directories(dir_ / "home/echo");
  dir_.write("home/other.cfg",
             "CHAT OFF\nUSEREGEXP YES\nTEMPLATEPATH tpl\nMAINADDRESS 2:5020/1@fidonet\n"
             "DATA ADDRESS LINKS\n2:5020/2\n#END#\nFIDOAREA net NETMAIL\n"
             "ECHOAREA R50.SYSOP echo 2:5020/3\n");
  config_defaults(run());
  auto out = capture([&] {
    config_defaults(other);
    read_config(other, "other.cfg");
  });
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_FALSE(other.chat);
  EXPECT_TRUE(other.use_regexp);
  EXPECT_EQ(settings(other).template_path, dir_ / "home/tpl/");
  EXPECT_EQ(message::main_address(other), (message::FtnAddress{2, 5020, 1, 0, "fidonet"}));
  EXPECT_NE(find_block<DataType::kAddress>(other, "links"), nullptr);
  EXPECT_EQ(area_path(other, "netmail"), dir_ / "home/net/");
  EXPECT_NE(find_echo_area(other, "R50.SYSOP"), nullptr);

  EXPECT_TRUE(run().chat);
  EXPECT_FALSE(run().use_regexp);
  EXPECT_EQ(settings(run()).template_path, "");
  EXPECT_EQ(message::main_address(run()), message::FtnAddress{});
  EXPECT_EQ(find_block<DataType::kAddress>(run(), "links"), nullptr);
  EXPECT_EQ(area_path(run(), "netmail"), std::nullopt);
  EXPECT_EQ(find_echo_area(run(), "R50.SYSOP"), nullptr);
}

TEST_F(ConfigReader, ProgressLineOnlyWhileChatIsOn) {
  dir_.write("quiet.cfg", "DEBUG 1\n");
  auto out = read("$include quiet.cfg\nCHAT OFF\n$include quiet.cfg\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(out.out,
            "reading configuration file `tovel.cfg'\nreading configuration file `quiet.cfg'\n");
}

}  // namespace
}  // namespace tovel::config
