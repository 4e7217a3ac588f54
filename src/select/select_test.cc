// Select, SelectFrom and SelectTo over blocks read from a configuration and over direct
// data: one table of expressions and answers per selector against one message, the calls
// without a message, the fatal errors, the file tests and passwords kept out of the log.
#include "select/select.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "config/config_test_util.h"
#include "config/data_blocks.h"
#include "core/os/clock.h"
#include "message/msg.h"
#include "message/text.h"
#include "message/vocab.h"
#include "select/rexx_functions.h"

namespace tovel::select {
namespace {

using config::testing::ConfigFixture;
using config::testing::Outcome;

constexpr std::int64_t kDay = 86400;

constexpr const char* kBlocks =
    "DATA ADDRESS links\n3:3/3\n2:5020/*\n#END#\n"
    "DATA ADDRESS points\n1:1/1\n#END#\n"
    "DATA ADDRESSNAME an\n2:5020/100 Max Power\n#END#\n"
    "DATA NAME bosses\nSysOp\n\"Max Power\"\n#END#\n"
    "DATA SUBJECT subj\nnothing\nSecret9\n#END#\n"
    "DATA SUBJECT plainsubj\n^sec.*9$\n#END#\n"
    "USEREGEXP YES\n"
    "DATA SUBJECT rx\n^sec.*9$\n#END#\n"
    "RXIGNORECASE ON\n"
    "DATA SUBJECT rxi\n^sec.*9$\n#END#\n"
    "DATA NAME rxname\nsysop\n#END#\n"
    "DATA KLUDGE rxkl\nmsg.d\n#END#\n"
    "RXIGNORECASE OFF\nUSEREGEXP NO\n"
    "DATA TEXTSTRING greet\nHello %%TONAME%%\n#END#\n"
    "DATA ECHONAME en\nFIDO.TALK\n#END#\n"
    "DATA KLUDGE kl\nMSGID: !PID:\n#END#\n"
    "DATA KLUDGE kl2\nMSGID\n#END#\n"
    "DATA ATTRIBUTE at\nPRIVATE LOCAL\n#END#\n"
    "DATA ATTRIBUTE at2\n!LOCAL\nCRASH\n#END#\n"
    "DATA MESSAGEAGE ma\n30 2:5020/*\n#END#\n"
    "DATA MESSAGEAGE ma2\n50:0\n#END#\n"
    "DATA PROCESSAGE pa\n1:0\n#END#\n"
    "DATA MESSAGELENGTH ml\n10 2:*/*\n#END#\n"
    "DATA PASSWORDADDRESS pwa\nSecret9 2:5020/100\n#END#\n"
    "DATA PASSWORDNAME pwn\nSecret9 Max Power\n#END#\n"
    "DATA SYSTEM sy\n2:5020/100 fidonet 2\n#END#\n"
    "DATA READDRESSLIST rd\n1:1/1 2:2/2\n#END#\n"
    "DATA ROUTING rt\nCRASH 2:*/* 1:1/1.5\n#END#\n"
    "DATA ROUTING rt2\n2:*/* 1:1/1\n#END#\n"
    "DATA DATE always\n*.*.*\n#END#\n"
    "DATA DAYOFWEEK days\nSun Mon Tue Wed Thu Fri Sat\n#END#\n"
    "DATA PKTLENGTH pl\n16k 2:*/*\n#END#\n";

class Select : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    std::filesystem::create_directories(dir_ / "flags");
    std::string config =
        "FLAGDIR flags\n" + std::string(kBlocks) + "DATA PATH pth\n" + dir_.path() + "\n#END#\n";
    Outcome out = read(config);
    ASSERT_FALSE(out.fatal) << out.err;
    load_message();
  }

  static void load_message() {
    message::Current& m = message::current(run());
    m.CurMsgNum = 1;
    m.CurMsg.orig = {2, 5020, 100, 0, {}};
    m.CurMsg.dest = {1, 1, 1, 5, {}};
    m.CurMsg.from_name = "Max Power";
    m.CurMsg.to_name = "SysOp Smith";
    m.CurMsg.subject = "Secret9";
    m.CurMsg.attr = message::kAttrPrivate | message::kAttrLocal;
    m.CurMsg.int_flags = message::kIntEchomail | message::kIntLastvia;
    m.CurMsg.msg_time = os::now() - 40 * kDay;
    m.CurMsg.last_via_time = os::now() - 2 * kDay;
    m.MsgText = {"AREA:FIDO.TALK\r", "\x01MSGID: 2:5020/100 1234\r", "Hello SysOp Smith\r",
                 "SEEN-BY: 5020/100\r"};
  }

  // Calls the function named by `fn` ('F' SelectFrom, 'T' SelectTo, 'B' Select).
  static RexxCall call(char fn, const std::string& expr) {
    const char* name = fn == 'F' ? "SELECTFROM" : fn == 'T' ? "SELECTTO" : "SELECT";
    RexxCall c(run(), name, {expr});
    (fn == 'F' ? rx_select_from : fn == 'T' ? rx_select_to : rx_select)(c);
    return c;
  }
  static std::string answer(char fn, const std::string& expr) { return call(fn, expr).result(); }
};

struct Case {
  const char* expr;
  char fn;
  const char* want;
};

TEST_F(Select, EveryTypeAnswersForItsSide) {
  const Case cases[] = {
      // ADDRESS: the sides, negation per side, the relaxed point, direct patterns.
      {"links", 'F', "1"},
      {"links", 'T', "0"},
      {"links", 'B', "1"},
      {"!links", 'B', "1"},
      {"!links", 'F', "0"},
      {"LINKS", 'F', "1"},
      {"points", 'T', "0"},
      {"~points", 'T', "1"},
      {"~ ! points", 'T', "0"},
      {"@ADDRESS 1:1/1.5", 'T', "1"},
      {"@address 2:5020/*", 'B', "1"},
      {"@ADDRESS 1:1/1", 'T', "0"},
      {"@~ADDRESS 1:1/1", 'T', "1"},  // modifiers in any order
      // ADDRESSNAME
      {"an", 'F', "1"},
      {"an", 'T', "0"},
      {"@ADDRESSNAME 2:5020/100 max power", 'F', "0"},
      {"~@ADDRESSNAME 2:5020/100 max", 'F', "1"},
      // NAME: quotes removed, relaxed is a part without case.
      {"bosses", 'F', "1"},
      {"bosses", 'T', "0"},
      {"~bosses", 'T', "1"},
      {"@NAME \"Max Power\"", 'F', "1"},
      {"~@NAME sysop", 'T', "1"},
      {"@NAME sysop", 'T', "0"},
      {"rxname", 'T', "1"},
      // SUBJECT: text lines, expressions with and without case.
      {"subj", 'F', "1"},
      {"plainsubj", 'F', "0"},  // read with expressions off: compared as text
      {"rx", 'F', "0"},
      {"rxi", 'F', "1"},
      {"!rxi", 'F', "0"},
      {"@SUBJECT secret9", 'F', "0"},
      {"~@SUBJECT ecret", 'F', "1"},
      // TEXTSTRING: block lines are macro-expanded for the message.
      {"greet", 'F', "1"},
      {"@TEXTSTRING Hello", 'F', "0"},
      {"~@TEXTSTRING hello", 'F', "1"},
      // ECHONAME
      {"en", 'F', "1"},
      {"@ECHONAME fido.talk", 'F', "0"},
      {"~@ECHONAME fido", 'F', "1"},
      // KLUDGE: the word with its colon; relaxed a part is enough.
      {"kl", 'F', "1"},
      {"kl2", 'F', "0"},
      {"~kl2", 'F', "1"},
      {"rxkl", 'F', "0"},  // its expression counts only while expressions are on
      {"@KLUDGE MSGID", 'F', "0"},
      {"~@KLUDGE MSGID", 'F', "1"},
      {"@KLUDGE !PID:", 'F', "1"},
      {"@KLUDGE !MSGID:", 'F', "0"},
      {"@KLUDGE SEEN-BY:", 'F', "0"},
      // ATTRIBUTE: attributes, then FLAGS words, then internal flags.
      {"at", 'F', "1"},
      {"at2", 'F', "0"},
      {"@ATTRIBUTE private echomail", 'F', "1"},
      {"@ATTRIBUTE !private", 'F', "0"},
      // Ages and lengths.
      {"ma", 'F', "1"},
      {"ma2", 'F', "0"},
      {"@MESSAGEAGE 30 1:*/*", 'F', "0"},
      {"@MESSAGEAGE 30 1:*/*", 'T', "0"},  // no relaxed point here
      {"@MESSAGEAGE 30 1:*/*.*", 'T', "1"},
      {"pa", 'F', "1"},
      {"@PROCESSAGE 1", 'F', "1"},
      {"@PROCESSAGE 3", 'F', "0"},
      {"ml", 'F', "1"},
      {"@MESSAGELENGTH 100000", 'F', "0"},
      {"~@MESSAGELENGTH 100000", 'F', "1"},
      // Passwords against the subject, case ignored.
      {"pwa", 'F', "1"},
      {"pwa", 'T', "0"},
      {"@PASSWORDADDRESS secret9 2:5020/100", 'F', "1"},
      {"@PASSWORDADDRESS wrong 2:5020/100", 'F', "0"},
      {"~@PASSWORDADDRESS wrong 2:5020/*", 'F', "1"},
      {"pwn", 'F', "1"},
      {"@PASSWORDNAME Secret9 max power", 'F', "1"},
      {"@PASSWORDNAME x Max Power", 'F', "0"},
      // SYSTEM, READDRESSLIST, ROUTING (always the destination).
      {"sy", 'F', "1"},
      {"sy", 'T', "0"},
      {"rd", 'T', "0"},
      {"~rd", 'T', "1"},
      {"rt", 'F', "1"},
      {"rt2", 'F', "0"},
      {"~rt2", 'F', "1"},
      // The day.
      {"always", 'F', "1"},
      {"days", 'F', "1"},
      {"@DATE *.*.*", 'F', "1"},
      {"@DATE *.*.* Sun Mon Tue Wed Thu Fri Sat", 'F', "1"},
      {"@DAYOFWEEK Sun Mon Tue Wed Thu Fri Sat", 'F', "1"},
      // A type without a selector.
      {"pth", 'B', "0"},
      {"!pth", 'F', "1"},
  };
  // Logged at level 4 every line is walked; below, the large-block indexes answer.
  for (int debug : {5, 0}) {
    run().log.debug = debug;
    for (const Case& c : cases) {
      std::string got;
      Outcome out = capture([&] { got = answer(c.fn, c.expr); });
      EXPECT_EQ(got, c.want) << c.expr << " " << c.fn << " debug " << debug;
      EXPECT_FALSE(out.fatal) << c.expr << ": " << out.err;
    }
  }
}

TEST_F(Select, BlocksThatGrowAreSeenWhole) {
  run().log.debug = 0;
  EXPECT_EQ(answer('T', "links"), "0");
  EXPECT_EQ(answer('T', "bosses"), "0");
  config::add_data_line(run(), "ADDRESS", "LINKS", "1:1/1.5", "test,");
  config::add_data_line(run(), "NAME", "bosses", "SysOp Smith", "test,");
  EXPECT_EQ(answer('T', "links"), "1");
  EXPECT_EQ(answer('T', "bosses"), "1");
  // A "#" line asks the nodelists: the block is walked, and still answers.
  config::add_data_line(run(), "ADDRESS", "LINKS", "2:#/*", "test,");
  EXPECT_EQ(answer('T', "links"), "1");
  EXPECT_EQ(answer('F', "links"), "1");
}

TEST_F(Select, ADateReadsAlikeOnADataLineAndAsDirectData) {
  std::tm today = os::local_time(os::now()).value();
  // Two digits for the day and the month, as a sysop writes them: a word longer than 8.
  auto date = [&](int year) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d.%02d.%d", today.tm_mday, today.tm_mon + 1, year);
    return std::string(text);
  };
  const struct {
    std::string date;
    const char* want;
  } cases[] = {
      {date(today.tm_year + 1900), "1"},
      {date(today.tm_year + 1901), "0"},
      {"*.*." + std::to_string(today.tm_year + 1900), "1"},
      {std::to_string(today.tm_mday) + ".*.*", "1"},
  };
  for (const auto& c : cases) {
    config::add_data_line(run(), "DATE", "d" + c.date, c.date, "test,");
    EXPECT_EQ(answer('B', "d" + c.date), c.want) << "DATA DATE " << c.date;
    EXPECT_EQ(answer('B', "@DATE " + c.date), c.want) << "@DATE " << c.date;
  }
}

TEST_F(Select, TextStringSeesALongLineWhole) {
  // A body line of 300 bytes is kept as two pieces of 255 and 45: the word "boundary"
  // starts 4 bytes before the cut.
  std::string line = std::string(251, 'x') + " boundary word" + std::string(35, 'y') + "\r";
  message::Current& m = message::current(run());
  m.MsgText = message::split_text("AREA:FIDO.TALK\r" + line + "short line\r");
  ASSERT_EQ(m.MsgText.size(), 4u);
  config::add_data_line(run(), "TEXTSTRING", "across", "xx boundary wordyy", "test,");
  const Case cases[] = {
      {"~@TEXTSTRING boundary", 'F', "1"},
      {"~@TEXTSTRING x boundary wordy", 'F', "1"},
      {"~@TEXTSTRING short", 'F', "1"},
      {"@TEXTSTRING short line", 'F', "1"},
      {"~across", 'F', "1"},
      {"~@TEXTSTRING yshort", 'F', "0"},  // logical lines are not run together
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.fn, c.expr), c.want) << c.expr;
  run().use_regexp = true;
  config::add_data_line(run(), "TEXTSTRING", "rxacross", "x bound.ry w", "test,");
  EXPECT_EQ(answer('F', "rxacross"), "1");
}

TEST_F(Select, KludgeExpressionsOnlyWhileExpressionsAreOn) {
  EXPECT_EQ(answer('F', "rxkl"), "0");
  run().use_regexp = true;
  EXPECT_EQ(answer('F', "rxkl"), "1");
  EXPECT_EQ(answer('F', "~@KLUDGE msgid"), "1");  // direct words have no expression
}

TEST_F(Select, WithoutAMessageOnlyTheDayAndFileTypesAnswer) {
  message::current(run()).CurMsgNum = 0;
  const Case cases[] = {
      {"@NAME x", 'F', "0"},        {"!@NAME x", 'F', "0"},    {"!links", 'B', "0"},
      {"nosuchtag", 'F', "0"},      {"@DATE *.*.*", 'F', "1"}, {"!always", 'F', "0"},
      {"@FILES !nosuch", 'F', "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.fn, c.expr), c.want) << c.expr;
  EXPECT_NE(log().find("select: no active message in memory\n"), std::string::npos);
}

TEST_F(Select, ErrorsEndTheRun) {
  struct Fatal {
    const char* expr;
    const char* err;
  };
  const Fatal cases[] = {
      {"!!links", "REXX (SELECT), syntax: `!!links'\n"},
      {"! ~ ! links", "REXX (SELECT), syntax: `! ~ ! links'\n"},
      {"@~@ADDRESS 1:1/1", "REXX (SELECT), syntax: `@~@ADDRESS 1:1/1'\n"},
      {"~", "REXX (SELECT), argument missing: `~'\n"},
      {"@KLUDGE", "REXX (SELECT), argument missing: `@KLUDGE'\n"},
      {"@FOO bar", "REXX (SELECT), incorrect data type `FOO' in string: `@FOO bar'\n"},
      {"@PATH x", "REXX (SELECT), no direct data select possible with this token:`PATH'\n"},
      {"nosuchtag", "REXX (SELECT), block undefined : `nosuchtag'\n"},
      {"pl", "REXX (SELECT), block undefined : `pl'\n"},
      {"@MESSAGELENGTH 16k", "select_msglen error: incorrect length: 16k"},
      {"@MESSAGEAGE 1x", "select_msgage error: (direct data), incorrect age : `1x'"},
      {"@ADDRESS 2:x", "incorrect address in `SelectAddr': `2:x'\n"},
      {"@ADDRESSNAME 2:5020/1",
       "select_addrname error: incorrect name in Data AddressName : "
       "`2:5020/1'\n"},
      {"@ATTRIBUTE BOGUS", "check_all_attr error: incorrect attribute : `BOGUS'\n"},
      {"@DATE 1.2.3.4", "select_date error: incorrect date: `1.2.3.4'"},
      {"@DAYOFWEEK Funday", "select_dow error: incorrect day of week: `Funday'"},
      {"@FILES #/", "select_files error: no filename defined\n"},
  };
  for (const Fatal& c : cases) {
    Outcome out = capture([&] { (void)call('B', c.expr); });
    EXPECT_TRUE(out.fatal) << c.expr;
    EXPECT_EQ(out.err, "\a" + std::string(c.err)) << c.expr;
  }
  RexxCall none(run(), "SELECT", {});
  EXPECT_TRUE(capture([&] { rx_select(none); }).fatal);
  RexxCall two(run(), "SELECTTO", {std::string("a"), std::string("b")});
  EXPECT_TRUE(capture([&] { rx_select_to(two); }).fatal);
}

TEST_F(Select, MissingBlockOfAKnownTag) {
  // A tag left in the directory with no block behind it (a stem definition that was cut
  // short) is reported by the selector of its type.
  config::define_tag(run(), static_cast<int>(config::DataType::kSubject), "empty", "test,");
  Outcome out = capture([&] { (void)call('F', "empty"); });
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\aselect_subject: no such <Data Subject> : `empty'\n");
}

TEST_F(Select, FileTestsAndTheirConsoleLines) {
  std::string flags = dir_ / "flags/";
  dir_.write("flags/here.flg", "");
  dir_.write("flags/OLD.FLG", "");
  std::filesystem::last_write_time(
      flags + "OLD.FLG",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 10));
  Outcome cfg = read(
      "FLAGDIR flags\n"
      "USEREGEXP YES\nDATA FILES fx\n#" +
      flags +
      " ^here !^nothing\n#END#\n"
      "USEREGEXP NO\n"
      "DATA FILES fl\n# !nosuch.flg here.flg\n#END#\n"
      "DATA FILES fl2\n# nosuch.flg\n#END#\n"
      "DATA FILEAGE fa\n5 " +
      flags +
      "*.flg\n#END#\n"
      "DATA FILEAGE fa2\n20 " +
      flags + "*.flg\n#END#\n");
  ASSERT_FALSE(cfg.fatal) << cfg.err;
  load_message();
  Outcome out = capture([&] { EXPECT_EQ(answer('F', "fl"), "1"); });
  EXPECT_EQ(out.out, "fsearch rc=1\nfsearch rc=1\n");
  out = capture([&] { EXPECT_EQ(answer('F', "fl2"), "0"); });
  EXPECT_EQ(out.out, "fsearch rc=0\n");
  out = capture([&] { EXPECT_EQ(answer('F', "fx"), "1"); });
  EXPECT_EQ(out.out, "fsearch rc=1\nfsearch rc=1\n");
  const Case cases[] = {
      {"fa", 'F', "1"},
      {"fa2", 'F', "0"},
      {"@FILEAGE 5 # old.flg", 'F', "1"},  // flag file found without regard to case
      {"@FILEAGE 5 # here.flg", 'F', "0"},
      {"@FILES # HERE.FLG !gone.flg", 'F', "1"},
      {"@FILES # here.flg gone.flg", 'F', "0"},
      {"@FILES #nosuchdir x", 'F', "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer(c.fn, c.expr), c.want) << c.expr;
  EXPECT_NE(log().find("select_fage: `" + flags + "OLD.FLG' is older than 5 days\n"),
            std::string::npos);
  EXPECT_NE(log().find("select_files error: path doesn't exist : `nosuchdir'\n"),
            std::string::npos);
}

TEST_F(Select, PasswordsNeverReachTheLog) {
  run().log.debug = 9;
  dir_.write("t.log", "");
  const char* exprs[] = {"pwa",
                         "pwn",
                         "@PASSWORDADDRESS Secret9 2:5020/100",
                         "~ ! @ PASSWORDNAME \"Secret9\" Max Power",
                         "@passwordname Secret9 Max Power",
                         "@PASSWORDADDRESS 2:5020/100 Secret9",  // words swapped: bad address
                         "@PASSWORDADRESS Secret9 2:5020/100",   // misspelt type
                         "!!@PASSWORDNAME Secret9 x"};           // syntax error
  for (const char* e : exprs) capture([&] { (void)call('B', e); });
  std::string text = log();
  EXPECT_NE(text.find("select: rc = "), std::string::npos);
  EXPECT_NE(text.find("********"), std::string::npos);
  for (std::size_t at = text.find("ecret9"); at != std::string::npos;
       at = text.find("ecret9", at + 1)) {
    std::size_t bol = text.rfind('\n', at) + 1;
    ADD_FAILURE() << text.substr(bol, text.find('\n', at) - bol);
  }
}

TEST(TextMatch, ExactOrRelaxed) {
  struct M {
    const char* text;
    const char* wanted;
    bool relaxed;
    bool want;
  };
  const M cases[] = {
      {"SysOp Smith", "SysOp Smith", false, true},
      {"SysOp Smith", "sysop smith", false, false},
      {"SysOp Smith", "sysop", true, true},
      {"SysOp Smith", "smith x", true, false},
      {"", "", false, true},
      {"", "", true, true},
      {"", "x", true, false},
      {"abc", "", true, true},
      {"abc", "", false, false},
  };
  for (const M& c : cases) {
    EXPECT_EQ(text_match(c.text, c.wanted, c.relaxed), c.want) << c.text << "|" << c.wanted;
  }
}

}  // namespace
}  // namespace tovel::select
