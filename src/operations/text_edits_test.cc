// The text operations as scripts call them, on an echomail and a netmail in memory: where
// added lines go, which lines a deletion, a substitution and a kludge removal take, the
// checksum of a text, and long lines (continued in further pieces) through every edit.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "config/settings.h"
#include "message/msg.h"
#include "message/text.h"
#include "message/vocab.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using config::testing::ConfigFixture;
using config::testing::Outcome;
using message::LineList;
using Args = std::vector<std::optional<std::string>>;

const LineList kEcho = {
    "AREA:FIDO.TEST\r",      "\x01MSGID: 2:5020/1 12345678\r",
    "\x01PID: Editor 1\r",   "Hello world\r",
    "foo and FOO and foo\r", "foo\r",
    "--- tovel\r",           " * Origin: Somewhere (2:5020/1)\r",
    "SEEN-BY: 5020/1\r",     "\x01PATH: 5020/1\r",
};

const LineList kNet = {
    "\x01INTL 2:5020/2 2:5020/1\r",
    "\x01MSGID: 2:5020/1 1\r",
    "\x01PID: Ed 1\r",
    "\x01TID: Ed 2\r",
    "Hi\r",
    "SEEN-BY: 1/1\r",
    "\x01Via 2:5020/1 x\r",
};

// Every piece holds 1 to 255 bytes, and one that does not end its line is full.
void expect_well_formed(const LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].empty()) << i;
    EXPECT_LE(lines[i].size(), message::kTextLineMax) << i;
    if (i + 1 < lines.size() && !message::line_ends_at(lines, i)) {
      EXPECT_EQ(lines[i].size(), message::kTextLineMax) << i;
    }
  }
}

// `lines` without the elements listed.
LineList without(LineList lines, const std::vector<std::string>& gone) {
  for (const std::string& g : gone) std::erase(lines, g);
  return lines;
}

class TextOps : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    std::filesystem::create_directories(dir_ / "tpl");
    Outcome out = read(
        "TEMPLATEPATH tpl\n"
        "DATA TEXTSTRING greet\n\"Hello world\"\nGood bye\n#END#\n"
        "DATA TEXTSTRING pairs\nfoo\nbar\nFOO\n#END#\n"
        "DATA KLUDGE ids\nMSGID: PID:\n#END#\n"
        "USEREGEXP YES\n"
        "DATA TEXTSTRING rxline\n^foo$\n#END#\n"
        "DATA TEXTSTRING rxnum\n[0-9]+\nNUM\n#END#\n"
        "DATA TEXTSTRING rxquote\n^ *\n\"> \"\n#END#\n"  // an empty match
        "DATA KLUDGE rxk\n(MSGID|PID):$\n#END#\n"        // compiled after the ^A
        "USEREGEXP NO\n");
    ASSERT_FALSE(out.fatal) << out.err;
    load(kEcho);
  }

  static void load(const LineList& text) {
    message::Current& m = message::current(run());
    m.CurMsgNum = 1;
    m.CurMsg.int_flags = 0;
    m.CurMsg.to_name = "Ann";
    m.MsgText = text;
  }
  static LineList& text() { return message::current(run()).MsgText; }
  static bool changed() { return message::current(run()).CurMsg.int_flags & message::kIntChanged; }

  // Calls the handler as the interpreter would; *result gets its result.
  Outcome call(void (*fn)(RexxCall&), const char* name, Args args, std::string* result = nullptr) {
    RexxCall c(run(), name, std::move(args));
    Outcome out = capture([&] { fn(c); });
    if (result) *result = c.result();
    return out;
  }
  // The result of a call that must not end the run.
  std::string result_of(void (*fn)(RexxCall&), const char* name, Args args) {
    std::string result;
    Outcome out = call(fn, name, std::move(args), &result);
    EXPECT_FALSE(out.fatal) << out.err;
    return result;
  }
};

TEST_F(TextOps, AddLinePlacesTheTextInTheBody) {
  struct Case {
    Args args;
    int index;  // where "NEW\r" lands
  };
  const Case cases[] = {
      {{"NEW"}, 3},          // line 1: after the area line and the kludges
      {{"NEW", "1"}, 3},     //
      {{"NEW", "2"}, 4},     //
      {{"NEW", "0"}, 0},     // before everything
      {{"NEW", "-1"}, 8},    // after the origin line, before SEEN-BY
      {{"NEW", "99"}, 6},    // never below the tearline
      {{"NEW", "1234"}, 6},  // the first three digits: 123
      {{"NEW", ""}, 0},      // no digits: 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? *c.args[1] : "default");
    load(kEcho);
    EXPECT_EQ(result_of(rx_add_line, "ADDLINE", c.args), "");
    ASSERT_EQ(text().size(), kEcho.size() + 1);
    EXPECT_EQ(text()[c.index], "NEW\r");
    EXPECT_TRUE(changed());
  }
}

TEST_F(TextOps, AddLineTakesTheTextWholeAndExpanded) {
  result_of(rx_add_line, "ADDLINE", {"  To %%TONAME%%  ", "2"});
  EXPECT_EQ(text()[4], "  To Ann  \r");
}

TEST_F(TextOps, AddLineRefusals) {
  Outcome out = call(rx_add_line, "ADDLINE", {"x", "abc"});
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\aREXX (ADDLINE), incorrect lineNo: `abc'\n");
  out = call(rx_add_line, "ADDLINE", {});
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\aREXX (ADDLINE), argument count\n");
  EXPECT_EQ(text(), kEcho);

  // Without a message in memory nothing happens, bad line number or not.
  message::current(run()).CurMsgNum = 0;
  out = call(rx_add_line, "ADDLINE", {"x", "abc"});
  EXPECT_FALSE(out.fatal);
  EXPECT_EQ(text(), kEcho);
  EXPECT_FALSE(changed());
  EXPECT_NE(log().find("REXX (ADDLINE), no active message in memory"), std::string::npos);
}

TEST_F(TextOps, AddHeaderReadsTheTemplateUnderTheHome) {
  dir_.write("tpl/sig.tpl", "-- \nSig of %%TONAME%%\n");
  EXPECT_EQ(result_of(rx_add_header, "ADDHEADER", {" sig ", "-1"}), "");
  EXPECT_EQ(text(), LineList({kEcho[0], kEcho[1], kEcho[2], kEcho[3], kEcho[4], kEcho[5], kEcho[6],
                              kEcho[7], "-- \r", "Sig of Ann\r", kEcho[8], kEcho[9]}));
  EXPECT_TRUE(changed());
  // Line 0 counts as 1.
  load(kEcho);
  result_of(rx_add_header, "ADDHEADER", {"SIG.TPL", "0"});
  EXPECT_EQ(text()[3], "-- \r");
}

TEST_F(TextOps, AddHeaderWithoutTemplateChangesNothing) {
  EXPECT_EQ(result_of(rx_add_header, "ADDHEADER", {"nope"}), "");
  EXPECT_EQ(text(), kEcho);
  EXPECT_FALSE(changed());
  EXPECT_NE(log().find("REXX (ADDHEADER), template file not found: `nope'"), std::string::npos);
}

TEST_F(TextOps, DeleteLineByNumberAndByText) {
  struct Case {
    const char* what;
    const char* result;
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {"-n 2", "1", {"Hello world\r"}},  // the area line is line 1
      {"-n1", "1", {"AREA:FIDO.TEST\r"}},
      {"0", "1", {"AREA:FIDO.TEST\r"}},
      {"3", "1", {"foo and FOO and foo\r"}},
      {"-n 99", "0", {}},
      {"~@hello", "1", {"Hello world\r"}},
      {"@hello", "0", {}},
      {"@foo", "1", {"foo\r"}},
      {"+ ~ @foo", "1", {"foo and FOO and foo\r", "foo\r"}},
      {"-s ~@FOO", "1", {"foo and FOO and foo\r"}},
      {"@'Hello world'", "1", {"Hello world\r"}},
      {"+@\x01PID: Editor 1", "1", {"\x01PID: Editor 1\r"}},  // kludge lines are tested too
      {"greet", "1", {"Hello world\r"}},
      {"~+rxline", "1", {"foo\r"}},  // an expression as it is
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(kEcho);
    EXPECT_EQ(result_of(rx_delete_line, "DELETELINE", {c.what}), c.result);
    EXPECT_EQ(text(), without(kEcho, c.gone));
    // A numbered deletion marks the message changed even when it deleted nothing.
    bool numbered = std::string_view(c.what).find_first_of("@~+g") == std::string_view::npos;
    EXPECT_EQ(changed(), numbered || !c.gone.empty());
  }
}

TEST_F(TextOps, DeleteLineRefusals) {
  struct Case {
    const char* what;
    const char* err;
  };
  const Case cases[] = {
      {"-n x", "\aREXX (DELETELINE), syntax : `-n x'\n"},
      {"-n", "\aREXX (DELETELINE), syntax : `-n'\n"},
      {"-s", "\aREXX (DELETELINE), syntax : `-s'\n"},
      {"~@''", "\aREXX (DELETELINE), string to kill empty: `~@'''\n"},
      {"nosuch", "\aREXX (DELETELINE), no such <Data TextString> : `nosuch'\n"},
  };
  for (const Case& c : cases) {
    Outcome out = call(rx_delete_line, "DELETELINE", {c.what});
    EXPECT_TRUE(out.fatal) << c.what;
    EXPECT_EQ(out.err, c.err);
  }
  EXPECT_EQ(text(), kEcho);
}

TEST_F(TextOps, SubstTextReplaces) {
  const LineList base = {"AREA:X\r", "foo and FOO and foo\r", "foo\r", "call 555-1234\r\n"};
  struct Case {
    Args args;
    const char* result;
    LineList want;
  };
  const Case cases[] = {
      {{"~+foo", "bar"}, "1", {"AREA:X\r", "bar and FOO and bar\r", "bar\r", base[3]}},
      {{"~foo", "bar"}, "1", {"AREA:X\r", "bar and FOO and foo\r", "foo\r", base[3]}},
      {{"~FOO", "baz"}, "1", {"AREA:X\r", "foo and baz and foo\r", "foo\r", base[3]}},
      {{"foo", "bar"}, "1", {"AREA:X\r", base[1], "bar\r", base[3]}},  // the whole line only
      {{"+ foo ", " 'bar' "}, "1", {"AREA:X\r", base[1], "bar\r", base[3]}},
      {{"~nothing", "x"}, "0", base},
      {{"~", "x"}, "0", base},  // an empty search replaces nothing
      {{"~+pairs"}, "1", {"AREA:X\r", "bar and  and bar\r", "bar\r", base[3]}},
      {{"pairs"}, "1", {"AREA:X\r", base[1], "bar\r", base[3]}},
      {{"+rxnum"}, "1", {"AREA:X\r", base[1], "foo\r", "call NUM-NUM\r\n"}},  // line end kept
      {{"rxnum"}, "1", {"AREA:X\r", base[1], "foo\r", "call NUM-1234\r\n"}},
      {{"+rxquote"},
       "1",
       {"> AREA:X\r", "> foo and FOO and foo\r", "> foo\r", "> call 555-1234\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.args[0]);
    load(base);
    EXPECT_EQ(result_of(rx_subst_text, "SUBSTTEXT", c.args), c.result);
    EXPECT_EQ(text(), c.want);
    EXPECT_EQ(changed(), std::string(c.result) == "1");
  }
  // A line without "\r" at its end gets one: emptied, it stays a line of its own.
  load({"AREA:X\r", "b\n"});
  EXPECT_EQ(result_of(rx_subst_text, "SUBSTTEXT", {"~+b", ""}), "1");
  EXPECT_EQ(text(), LineList({"AREA:X\r", "\r"}));

  Outcome out = call(rx_subst_text, "SUBSTTEXT", {"nosuch"});
  EXPECT_EQ(out.err, "\aselect, no such <Data TextString> : `nosuch'\n");
  out = call(rx_subst_text, "SUBSTTEXT", {"a", "b", "c"});
  EXPECT_EQ(out.err, "\aREXX (SUBSTTEXT), argument count\n");
}

TEST_F(TextOps, KillKludgeByNameAndBlock) {
  struct Case {
    Args args;
    std::vector<std::string> gone;
  };
  const Case cases[] = {
      {{}, {kNet[0], kNet[1], kNet[2], kNet[3], kNet[5], kNet[6]}},
      {{"@kludge PID:"}, {kNet[2]}},
      {{"@kludge PID"}, {}},  // the first word carries the colon
      {{"~@kludge PID"}, {kNet[2]}},
      {{"@kludge MSGID: PID: TID:"}, {kNet[1], kNet[2], kNet[3]}},
      {{"!@kludge MSGID: INTL"}, {kNet[2], kNet[3], kNet[5], kNet[6]}},
      {{"ids"}, {kNet[1], kNet[2]}},
      {{"!ids"}, {kNet[0], kNet[3], kNet[5], kNet[6]}},
      {{"rxk"}, {kNet[1], kNet[2]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "none" : *c.args[0]);
    load(kNet);
    EXPECT_EQ(result_of(rx_kill_kludge, "KILLKLUDGE", c.args), "");
    EXPECT_EQ(text(), without(kNet, c.gone));
    EXPECT_EQ(changed(), !c.gone.empty());
  }
  EXPECT_NE(log().find("kill_kludge: kill this kludge: `\\x01PID:'"), std::string::npos);
}

TEST_F(TextOps, KillKludgeRefusals) {
  struct Case {
    const char* what;
    const char* err;
  };
  const Case cases[] = {
      {"@@kludge PID:", "\aREXX (KILLKLUDGE), syntax: `@@kludge PID:'\n"},
      {"!~!ids", "\aREXX (KILLKLUDGE), syntax: `!~!ids'\n"},
      {"@kludge", "\aREXX (KILLKLUDGE), syntax: `@kludge'\n"},
      {"nosuch", "\akill_kludge error:  no such <Data Kludge> : `nosuch'\n"},
  };
  for (const Case& c : cases) {
    Outcome out = call(rx_kill_kludge, "KILLKLUDGE", {c.what});
    EXPECT_TRUE(out.fatal) << c.what;
    EXPECT_EQ(out.err, c.err);
  }
}

TEST_F(TextOps, ZapTextKeepsTheKludges) {
  EXPECT_EQ(result_of(rx_zap_text, "ZAPTEXT", {}), "");
  EXPECT_EQ(text(), LineList({kEcho[1], kEcho[2], kEcho[8], kEcho[9]}));
  EXPECT_TRUE(changed());
}

// A line of 600 bytes and a kludge of 400 travel in pieces; each edit takes or leaves them
// whole, and what it writes is pieces again.
TEST_F(TextOps, LongLinesThroughEveryEdit) {
  // The second piece of the body line starts with bytes that would read as a kludge.
  const std::string body = std::string(253, 'b') + "foo" + "\x01" + std::string(343, 'c');
  const std::string kludge = "\x01XLONG " + std::string(400, 'k');
  const std::string base = kludge + "\r" + body + "\r" + "Short\r" + "--- t\r";
  auto reload = [&] { load(message::split_text(base)); };
  struct Case {
    void (*fn)(RexxCall&);
    const char* name;
    Args args;
    std::string want;  // the text afterwards
  };
  const std::string long_text(600, 'n');
  const Case cases[] = {
      {rx_add_line,
       "ADDLINE",
       {long_text, "2"},
       kludge + "\r" + body + "\r" + long_text + "\r" + "Short\r--- t\r"},
      {rx_add_header,
       "ADDHEADER",
       {"long", "1"},
       kludge + "\r" + long_text + "\r" + body + "\rShort\r--- t\r"},
      {rx_delete_line, "DELETELINE", {"-n 2"}, kludge + "\r" + body + "\r--- t\r"},
      {rx_delete_line, "DELETELINE", {"~@ccc"}, kludge + "\rShort\r--- t\r"},
      {rx_subst_text,
       "SUBSTTEXT",
       {"~foo", std::string(100, 'R')},
       kludge + "\r" + std::string(253, 'b') + std::string(100, 'R') + "\x01" +
           std::string(343, 'c') + "\rShort\r--- t\r"},
      {rx_kill_kludge, "KILLKLUDGE", {"@kludge XLONG"}, body + "\rShort\r--- t\r"},
      {rx_zap_text, "ZAPTEXT", {}, kludge + "\r"},
  };
  dir_.write("tpl/long.tpl", long_text + "\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.args.empty() ? "" : c.args[0]->substr(0, 20)));
    reload();
    result_of(c.fn, c.name, c.args);
    EXPECT_EQ(message::join_text(text()), c.want);
    expect_well_formed(text());
  }
}

TEST_F(TextOps, CrcOfTheTextInMemory) {
  // No area is scanned: the checksum of the pieces, from 0 and not inverted, in
  // hexadecimal without leading zeros.
  load({"gf\r"});
  EXPECT_EQ(result_of(rx_get_crc, "GETCRC", {}), "8e6d39");
  load({"He", "llo\r"});
  EXPECT_EQ(result_of(rx_get_crc, "GETCRC", {}), "1e300116");
  message::current(run()).CurMsgNum = 0;
  EXPECT_EQ(result_of(rx_get_crc, "GETCRC", {}), "");
  EXPECT_NE(log().find("getCRC: no active message in memory"), std::string::npos);
}

}  // namespace
}  // namespace tovel::operations
