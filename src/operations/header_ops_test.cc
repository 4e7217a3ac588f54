// The header operations on the message in memory: a table per function (attribute words,
// FLAGS words and internal flags, blocks and their reversal, "!Changed"; flavours; INTL for
// points and other zones; readdressing rules with wildcards; dates), their errors, and the
// calls without a message.
#include "operations/header_ops.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "core/fatal.h"
#include "core/os/clock.h"
#include "core/rexx_call.h"
#include "message/address.h"
#include "message/dates.h"
#include "message/msg.h"
#include "message/text.h"
#include "message/vocab.h"
#include "operations/readdress.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using config::testing::ConfigFixture;
using message::format_addr;
using message::parse_addr;
using Args = std::vector<std::optional<std::string>>;

// SetUp reads these blocks for each test, and the order of their lines matters. The address
// 2:5020/7 fits both rules of "moves", so the result 2:5020/100 shows that the first match wins,
// and "hub" gives its first address only. "keep" and "discard" are opposites, so reversing one
// with "!" acts like the other.
constexpr const char* kConfig =
    "MAINADDRESS 2:5020/9999 fidonet\n"
    "DATA ATTRIBUTE out\nCRASH !PRIVATE\nIMM\n#END#\n"
    "DATA ATTRIBUTE keep\nCHANGED\n#END#\n"
    "DATA ATTRIBUTE discard\n!CHANGED\n#END#\n"
    "DATA ADDRESS hub\n2:5020/100\n2:5020/200\n#END#\n"
    "DATA READDRESSLIST moves\n2:5020/* 2:5020/100\n2:*/* 2:5030/1.*\n#END#\n";

// A netmail from 2:451/12 to 2:5020/9999.1 with INTL, TOPT, MSGID, PID and a Via line.
constexpr const char* kText =
    "\x01INTL 2:5020/9999 2:451/12\r\x01TOPT 1\r\x01MSGID: 2:451/12 1234abcd\r\x01PID: X 1\r"
    "Hello\r\x01Via 2:451/12 @20240101.100000.UTC Remote\r";

// Each test starts from the configuration above and the same netmail in the message of run(). The
// handlers work on that shared message, so a test sees their effect through msg(), text() and
// changed(). Table tests that need independent rows call load() again in every row; without that a
// row would start from what the one before left.
class HeaderOps : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    auto out = read(kConfig);
    // A failed assertion here ends SetUp before load(), and the test body is then not run, so a
    // broken configuration shows as itself and not as a series of odd results.
    ASSERT_FALSE(out.fatal) << out.err;
    load();
  }

  // The message in memory: the netmail above, PRIVATE, no FLAGS, no internal flags.
  static message::Current& load(std::uint16_t attr = message::kAttrPrivate,
                                std::uint16_t kludge_flags = 0, std::uint32_t int_flags = 0) {
    message::Current& m = message::current(run());
    // Assigning a fresh value clears what an earlier row left, such as a dropped message or a
    // replaced text. The object itself stays in place, so references taken from msg() or an
    // earlier load() remain valid and see the new message.
    m = message::Current{};
    // A number other than 0 is what makes the operations see a message in memory; with 0 they log
    // "no active message in memory" and return.
    m.CurMsgNum = 1;
    m.CurMsg.orig = *parse_addr("2:451/12");
    m.CurMsg.dest = *parse_addr("2:5020/9999.1");
    m.CurMsg.attr = attr;
    m.CurMsg.kludge_flags = kludge_flags;
    m.CurMsg.int_flags = int_flags;
    // The flavour starts in agreement with the attributes and FLAGS bits given. A test that needs
    // the two to differ sets the flavour after load().
    m.CurMsg.flavour = message::flavour_of(attr, kludge_flags);
    m.MsgText = message::split_text(kText);
    return m;
  }
  static message::Current& msg() { return message::current(run()); }

  // A FatalError is not caught here: where a test expects none, it leaves the test body and counts
  // as a failure. fatal_of wraps this function for the calls that are meant to be fatal.
  static std::string call(RexxHandler fn, const char* name, Args args) {
    RexxCall c(run(), name, std::move(args));
    fn(c);
    return c.result();
  }
  // The fatal message of the call (after the bell), empty when it was not fatal.
  static std::string fatal_of(RexxHandler fn, const char* name, Args args) {
    ::testing::internal::CaptureStderr();
    try {
      // The result of the call is dropped, since only the fatal message matters here. The capture
      // begun above has to be ended on both ways out, as a second one cannot start while it is
      // open.
      call(fn, name, std::move(args));
    } catch (const FatalError&) {
      std::string err = ::testing::internal::GetCapturedStderr();
      std::size_t bell = err.find('\a');
      // Without a bell the whole captured text is returned, so that a failing comparison shows
      // what was written instead of an empty string.
      return bell == std::string::npos ? err : err.substr(bell + 1);
    }
    ::testing::internal::GetCapturedStderr();
    return "";
  }
  // The same capture for code that is not a script function and has no RexxCall: the readdress()
  // tests pass a lambda, because that function takes the address and the message prefix directly.
  template <typename Fn>
  static std::string fatal_in(Fn fn) {
    ::testing::internal::CaptureStderr();
    try {
      fn();
    } catch (const FatalError&) {
      std::string err = ::testing::internal::GetCapturedStderr();
      std::size_t bell = err.find('\a');
      return bell == std::string::npos ? err : err.substr(bell + 1);
    }
    ::testing::internal::GetCapturedStderr();
    return "";
  }
  // Joining the pieces compares the content of the text only; where split_text or an operation
  // divides it into pieces makes no difference to the tests.
  static std::string text() { return message::join_text(msg().MsgText); }
  static bool changed() { return (msg().CurMsg.int_flags & message::kIntChanged) != 0; }
  // Log lines written from here on.
  void mark_log() { log_mark_ = log().size(); }
  // The log grows through the whole test. Searching only the part after the mark keeps a line of
  // an earlier row from satisfying the check of the present one.
  std::string new_log() const { return log().substr(log_mark_); }

  std::size_t log_mark_ = 0;
};

TEST_F(HeaderOps, SetAttributeWordsBlocksAndTheLinesTheyChange) {
  using message::kAttrCrash;
  using message::kAttrPrivate;
  // The two middle defaults state the usual outcome, an unchanged text and a PRIVATE message
  // before the call, so a row spells out only what differs.
  struct Case {
    const char* arg;
    std::string attributes;  // GetAttribute afterwards
    std::string text = kText;
    std::uint16_t attr = kAttrPrivate;  // before
    std::uint32_t int_flags = 0;        // before
  };
  // kText with the first byte of one line made "@", or with a FLAGS line after TOPT.
  auto made_text = [](const char* kludge) {
    std::string t = kText;
    // replace() gives a reference to the local string, but the deduced return type of the lambda
    // is a plain std::string, so the caller gets its own copy. For "\x01PID" the line becomes
    // "@PID: X 1": one byte changes and the length stays.
    return t.replace(t.find(kludge), 1, "@");
  };
  auto with_flags = [](const char* words) {
    std::string t = kText;
    // The literal is split after "\x01" because F is a hexadecimal digit: written together, the
    // escape would take it in and the line would start with another byte and "LAGS".
    return t.insert(t.find("\x01MSGID"), std::string("\x01"
                                                     "FLAGS ") +
                                             words + "\r");
  };
  // Words are expected in a fixed order, not that of the argument: "local hold" reads back as HOLD
  // LOCAL, and "IMM dir" writes the line "FLAGS DIR IMM". Block names match in either case, as
  // "OUT" finds "out".
  const Case cases[] = {
      {"@attribute CRASH !PRIVATE", "CRASH CHANGED"},
      {"@a User1", "PRIVATE CHANGED USER1"},  // a shorter beginning of @attribute
      {"@  local   hold ", "HOLD LOCAL PRIVATE CHANGED"},
      {"@attribute PRIVATE", "PRIVATE"},  // nothing changes: nothing stored
      {"@attr !Intl", "PRIVATE INTL", kText, kAttrPrivate, message::kIntIntl},  // kept
      {"@a IMM dir", "PRIVATE DIR IMM CHANGED", with_flags("DIR IMM")},
      {"OUT", "CRASH IMM CHANGED", with_flags("IMM")},
      // A reversed block: !CRASH PRIVATE !IMM.
      {"!out", "PRIVATE CHANGED", kText, kAttrCrash},
      {"!OUT", "PRIVATE"},
      {"@a Invalidvias", "PRIVATE CHANGED INVALIDVIAS", made_text("\x01Via")},
      // INTL, TOPT, MSGID and Via lines are spared.
      {"@a Invkludges", "PRIVATE CHANGED INVKLUDGES", made_text("\x01PID")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    load(c.attr, 0, c.int_flags);
    mark_log();
    EXPECT_EQ(call(rx_set_attribute, "SETATTRIBUTE", {c.arg}), "");
    EXPECT_EQ(call(rx_get_attribute, "GETATTRIBUTE", {}), c.attributes);
    EXPECT_EQ(text(), c.text);
    // One expectation drives three checks: the internal flag, the log line and the attributes read
    // back must agree. For "@attribute PRIVATE" on a PRIVATE message the word is absent, so the
    // flag must be clear and the log line must be missing.
    const bool was_changed = c.attributes.find("CHANGED") != std::string::npos;
    EXPECT_EQ(changed(), was_changed);
    EXPECT_EQ(new_log().find("   Changed Attributes : " + c.attributes + "\n") != std::string::npos,
              was_changed)
        << new_log();
    EXPECT_EQ(msg().CurMsgNum, 1);
  }
}

TEST_F(HeaderOps, SetAttributeTakesFlagsOffTheirLine) {
  // The bits and the FLAGS line are set separately: load() puts in kText, which has no such line,
  // so the text is replaced to match the bits before the first call.
  load(0, message::kFlagImm | message::kFlagDir);
  msg().MsgText = message::split_text(
      "\x01"
      "FLAGS DIR IMM\rHi\r");
  call(rx_set_attribute, "SETATTRIBUTE", {"@a !IMM"});
  EXPECT_EQ(text(),
            "\x01"
            "FLAGS DIR\rHi\r");
  // This goes on from the message the first call left, with DIR alone. Taking off the last flag
  // must remove the whole line and not leave an empty "FLAGS".
  call(rx_set_attribute, "SETATTRIBUTE", {"@a !dir"});
  EXPECT_EQ(text(), "Hi\r");
  // The leading blank belongs to the expected result: no attribute or flag is left before the
  // internal word.
  EXPECT_EQ(call(rx_get_attribute, "GETATTRIBUTE", {}), " CHANGED");
}

// "!Changed" throws the changes away only from a message that has some; the word counts as
// it is applied, so a reversed block turns it around.
TEST_F(HeaderOps, NotChangedDropsAChangedMessageUnwritten) {
  struct Case {
    const char* first;  // applied before, or null
    const char* arg;
    bool dropped;
  };
  // In "@a CRASH !Changed" the first word makes the change that the second throws away, so one
  // call is enough to drop the message. "!KEEP" turns CHANGED into !CHANGED and drops it too,
  // while "!DISCARD" turns !CHANGED into CHANGED and keeps it.
  const Case cases[] = {
      {"@a CRASH", "@a !Changed", true},
      {nullptr, "@a !changed", false},  // nothing to throw away
      {nullptr, "@a CRASH !Changed", true},
      {"@a CRASH", "DISCARD", true},
      {"@a CRASH", "!KEEP", true},
      {"@a CRASH", "!DISCARD", false},  // reversed: Changed set again
      {"@a CRASH", "KEEP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    load();
    // This first call leaves the message marked Changed, which is the state "!Changed" needs to
    // have an effect. Rows with null begin with an unmarked message.
    if (c.first) call(rx_set_attribute, "SETATTRIBUTE", {c.first});
    call(rx_set_attribute, "SETATTRIBUTE", {c.arg});
    const message::Current& m = msg();
    EXPECT_EQ(m.CurMsgNum == 0, c.dropped);
    EXPECT_EQ(m.MsgText.empty(), c.dropped);
    if (c.dropped) {
      // Internal flags and FLAGS bits must be cleared with the number, so that nothing of the
      // dropped message still asks to be written.
      EXPECT_EQ(m.CurMsg.int_flags, 0u);
      EXPECT_EQ(m.CurMsg.kludge_flags, 0);
      EXPECT_EQ(call(rx_get_attribute, "GETATTRIBUTE", {}), "");
    }
  }
}

TEST_F(HeaderOps, SetAttributeErrorsAreFatal) {
  struct Case {
    const char* arg;
    std::string fatal;
  };
  // "@attributes" is longer than "@attribute" and so not a beginning of it; the whole text is then
  // looked up as a block name. "@attr" with no words is a syntax error instead. Messages quote the
  // text without its outer blanks.
  const Case cases[] = {
      {"@a CRASH FAST", "SetAttribute error: incorrect `FAST'\n"},
      {"@attr", "REXX (SETATTRIBUTE), syntax: `@attr'\n"},
      {"  @  ", "REXX (SETATTRIBUTE), syntax: `@'\n"},
      {"nosuch", "REXX (SETATTRIBUTE), block undefined : `nosuch'\n"},
      {"!nosuch", "REXX (SETATTRIBUTE), block undefined : `!nosuch'\n"},
      {"@attributes CRASH", "REXX (SETATTRIBUTE), block undefined : `@attributes CRASH'\n"},
      {"", "REXX (SETATTRIBUTE), block undefined : `'\n"},
  };
  for (const Case& c : cases) {
    load();
    EXPECT_EQ(fatal_of(rx_set_attribute, "SETATTRIBUTE", {c.arg}), c.fatal) << c.arg;
    // In "@a CRASH FAST" the first word is valid and comes before the bad one. The attributes must
    // still be plain PRIVATE, which holds only while words are applied to a copy and stored after
    // all of them were accepted.
    EXPECT_EQ(msg().CurMsg.attr, message::kAttrPrivate) << c.arg;  // nothing stored
  }
}

TEST_F(HeaderOps, SetFlavorSetsClearsOrRecomputesAndNeverMarksChanged) {
  using message::kAttrCrash;
  using message::kAttrHold;
  struct Case {
    // nullopt means a call without arguments, which computes the flavour again from attributes and
    // FLAGS bits. A text changes the present flavour instead.
    std::optional<std::string> arg;
    std::uint16_t attr;
    std::uint16_t flags;
    std::uint16_t flavour;  // before, as reading or routing left it
    std::string logged;     // the flavour afterwards
  };
  using message::kFlavourCrash;
  using message::kFlavourNormal;
  // "HOLD" is added to a flavour that was CRASH and gives both. Without an argument the old
  // flavour counts for nothing: CRASH before, with only the IMM bit set, becomes IMM, and with no
  // bits at all NORMAL.
  const Case cases[] = {
      {"crash !normal", 0, 0, kFlavourNormal, "CRASH"},
      {"HOLD", kAttrCrash, 0, kFlavourCrash, "CRASH HOLD"},
      {" %%subject%% ", 0, 0, kFlavourNormal, "IMM NORMAL"},  // expanded: the subject is "imm"
      // Nothing set: the flavour routing chose is logged, whatever the attributes say.
      {"!IMM", kAttrHold, 0, kFlavourCrash, "CRASH"},
      {std::nullopt, kAttrCrash | kAttrHold, message::kFlagDir, kFlavourNormal, "CRASH DIR HOLD"},
      {std::nullopt, 0, message::kFlagImm, kFlavourCrash, "IMM"},
      {std::nullopt, 0, 0, kFlavourCrash, "NORMAL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.value_or("(none)"));
    message::Current& m = load(c.attr, c.flags);
    // Set after load(), which derives the flavour from the attributes; the rows need one that
    // disagrees with them to tell "changed" from "computed again".
    m.CurMsg.flavour = c.flavour;
    m.CurMsg.subject = "imm";
    mark_log();
    Args args;
    // The list stays empty for nullopt. Pushing the empty optional would make a call with one
    // omitted argument, which is a different count.
    if (c.arg) args.push_back(*c.arg);
    call(rx_set_flavor, "SETFLAVOR", args);
    EXPECT_EQ(message::flags_text(message::flavour_names(), m.CurMsg.flavour), c.logged);
    EXPECT_NE(new_log().find("   Changed Flavour to " + c.logged + "\n"), std::string::npos)
        << new_log();
    // The flavour is a property of the message in memory alone: neither the Changed mark nor the
    // text may follow it.
    EXPECT_FALSE(changed());
    EXPECT_EQ(text(), kText);
  }
  EXPECT_EQ(fatal_of(rx_set_flavor, "SETFLAVOUR", {"crash fast"}),
            "REXX (SETFLAVOUR), unknown flavor: `fast'\n");
  EXPECT_EQ(fatal_of(rx_set_flavor, "SETFLAVOR", {"!"}), "REXX (SETFLAVOR), unknown flavor: `!'\n");
}

TEST_F(HeaderOps, AddIntlPutsZonesAndNodesFirstOnce) {
  struct Case {
    const char* orig;
    const char* dest;
    std::string line;
  };
  // The destination comes first in the line and the origin second, the reverse of the order of the
  // fields in a row.
  const Case cases[] = {
      {"2:5020/1.7", "2:5020/2.9", "\x01INTL 2:5020/2 2:5020/1\r"},  // points left out
      {"1:234/5", "3:633/267.1", "\x01INTL 3:633/267 1:234/5\r"},
      {"2:5020/1@fidonet", "2:5020/2@othernet", "\x01INTL 2:5020/2 2:5020/1\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    message::Current& m = load();
    // kText already has an INTL line, which would stop the call, so a text without one takes its
    // place.
    m.MsgText = message::split_text("\x01MSGID: x 1\rHi\r");
    m.CurMsg.orig = *parse_addr(c.orig);
    m.CurMsg.dest = *parse_addr(c.dest);
    mark_log();
    call(rx_add_intl, "ADDINTL", {});
    EXPECT_EQ(text(), c.line + "\x01MSGID: x 1\rHi\r");
    EXPECT_NE(new_log().find("   INTL added\n"), std::string::npos);
    EXPECT_FALSE(changed());
    // The call adds the line but leaves the attribute clear. That is why the second call passes
    // the attribute check and is stopped by the search of the text, with the other log message.
    EXPECT_EQ(m.CurMsg.int_flags & message::kIntIntl, 0u);
    // A second call finds the line.
    call(rx_add_intl, "ADDINTL", {});
    EXPECT_EQ(text(), c.line + "\x01MSGID: x 1\rHi\r");
    EXPECT_NE(new_log().find(
                  "REXX (ADDINTL), error: INTL already present but the attribute NOT set ???\n"),
              std::string::npos);
  }
  // The opposite state: the attribute is set and the text has no line. The attribute is checked
  // first, so nothing is added.
  message::Current& m = load(message::kAttrPrivate, 0, message::kIntIntl);
  m.MsgText = message::split_text("Hi\r");
  mark_log();
  call(rx_add_intl, "ADDINTL", {});
  EXPECT_EQ(text(), "Hi\r");
  EXPECT_NE(new_log().find("REXX (ADDINTL), INTL already present (the attr set)\n"),
            std::string::npos);
}

TEST_F(HeaderOps, ReaddressRulesTable) {
  struct Case {
    const char* text;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"@ADDRESS 2:345/6", "2:5020/1.5", "2:345/6"},  // an omitted point is 0
      {"~@ADDRESS 2:345/6", "2:5020/1.5", "2:345/6.5"},
      {" @ ~ address 2:345/6", "2:5020/1.5", "2:345/6.5"},  // any order, blanks, case
      {"@ADDRESS *:*/7.*", "2:5020/1.5", "2:5020/7.5"},
      {"@ADDRESS 2:345/6@othernet", "2:5020/1", "2:345/6"},
      {"@READDRESSLIST 2:345/* 2:345/100", "2:345/6", "2:345/100"},
      {"@READDRESSLIST 2:345/* 2:345/100", "2:345/6.1", "2:345/6.1"},  // points: no match
      {"@READDRESSLIST 2:345/* 2:345/100", "2:346/6", "2:346/6"},
      {"@READDRESSLIST 2:345/*.* 2:345/100", "2:345/6.1", "2:345/100"},
      {"~@READDRESSLIST 2:345/*.* 2:345/100", "2:345/6.1", "2:345/100.1"},
      {"!@READDRESSLIST 2:345/* 2:345/100", "2:346/6", "2:345/100"},
      {"@!READDRESSLIST 2:345/* 2:345/100", "2:345/6", "2:345/6"},
      {"hub", "2:451/12.3", "2:5020/100"},  // the first line of an ADDRESS block
      {"~ HUB", "2:451/12.3", "2:5020/100.3"},
      {"moves", "2:5020/7", "2:5020/100"},    // the first rule that matches
      {"moves", "2:451/12.3", "2:451/12.3"},  // no rule for points
      {"moves", "2:451/12", "2:5030/1"},      // "*" in the new address: kept (point 0)
      {"moves", "1:1/1", "1:1/1"},
      {"!moves", "1:1/1", "2:5020/100"},  // the first rule that does not match
      {"!moves", "2:5020/7.2", "2:5020/100"},
  };
  for (const Case& c : cases) {
    message::FtnAddress a = *parse_addr(c.before);
    // Called directly, with a local address in place of the message, so the rules are tested apart
    // from the control lines that ChangeTo and ChangeFrom rewrite.
    readdress(run(), c.text, a, "REXX (CHANGETO),");
    EXPECT_EQ(format_addr(a), c.after) << c.text << " on " << c.before;
  }
}

TEST_F(HeaderOps, ReaddressErrorsAreFatal) {
  struct Case {
    const char* text;
    std::string fatal;
  };
  // A mark may stand on either side of "@" but only once in all, so "~@~" fails like "!!". An
  // unknown type, a bad address and a wrong pair of addresses each have their own message, which
  // quotes the word in the case it was given.
  const Case cases[] = {
      {"!!hub", "REXX (CHANGETO), syntax: `!!hub'\n"},
      {"~@~ADDRESS 1:1/1", "REXX (CHANGETO), syntax: `~@~ADDRESS 1:1/1'\n"},
      {"~@", "REXX (CHANGETO), empty data argument: `~@'\n"},
      {"@ADDRESS nowhere", "REXX (CHANGETO), incorrect address: `nowhere' in `@ADDRESS nowhere'\n"},
      {"@ADDRESS", "REXX (CHANGETO), incorrect address: `' in `@ADDRESS'\n"},
      {"@READDRESSLIST 2:1/1", "REXX (CHANGETO), readdress syntax error: `READDRESSLIST'\n"},
      {"@readdresslist x 2:1/1", "REXX (CHANGETO), readdress syntax error: `readdresslist'\n"},
      {"@NAME 1:1/1", "REXX (CHANGETO), incorrect data type: `NAME' in `@NAME 1:1/1'\n"},
      {"nosuch", "REXX (CHANGETO), data block not defined: `nosuch' \n"},
      {"out", "REXX (CHANGETO), data block not defined: `out' \n"},  // another type
      // A name is taken whole: cut to the length of a tag it would name "moves".
      {"moves              x",
       "REXX (CHANGETO), data block not defined: `moves              x' \n"},
  };
  for (const Case& c : cases) {
    message::FtnAddress a = *parse_addr("2:5020/1");
    EXPECT_EQ(fatal_in([&] { readdress(run(), c.text, a, "REXX (CHANGETO),"); }), c.fatal)
        << c.text;
  }
}

// Outside an echomail area the netmail control lines follow the new addresses.
TEST_F(HeaderOps, ChangeToAndChangeFromBringTheNetmailLinesIntoLine) {
  // The "~" keeps point 1 of the old destination, so the TOPT line stays as it is while INTL,
  // which has no points, gets the new zone, net and node.
  call(rx_change_to, "CHANGETO", {" ~@ADDRESS 3:633/267 "});
  EXPECT_EQ(format_addr(msg().CurMsg.dest), "3:633/267.1");
  EXPECT_TRUE(changed());
  EXPECT_TRUE(text().starts_with("\x01INTL 3:633/267 2:451/12\r\x01TOPT 1\r")) << text();
  EXPECT_EQ(msg().CurMsg.intl, "3:633/267 2:451/12");

  // Cleared so that the check after ChangeFrom proves that this call sets the mark itself; the
  // rest of the message carries over from ChangeTo.
  msg().CurMsg.int_flags = 0;
  // The old origin had no point, so there was no FMPT line. Point 4 makes one necessary, and it
  // goes right after INTL, ahead of the TOPT line already there.
  call(rx_change_from, "CHANGEFROM", {"@ADDRESS 2:5020/9999.4"});
  EXPECT_EQ(format_addr(msg().CurMsg.orig), "2:5020/9999.4");
  EXPECT_TRUE(changed());
  EXPECT_TRUE(
      text().starts_with("\x01INTL 3:633/267 2:5020/9999\r\x01"
                         "FMPT 4\r\x01TOPT 1\r"))
      << text();
  // The Via line standing last is now our own.
  EXPECT_NE(text().find("\x01Via 2:5020/9999"), std::string::npos) << text();
  // The old Via line must be gone, not merely followed by a new one.
  EXPECT_EQ(text().find("2:451/12 @2024"), std::string::npos) << text();
}

TEST_F(HeaderOps, SetMessageTimeReadsBoundedDateTexts) {
  // Taken before any call, as the lower bound for the messages dated "now" at the end.
  const std::int64_t before = os::now();
  struct Case {
    std::optional<std::string> arg;
    std::string date;  // empty: unchanged
  };
  // The last text has 19 + 250 + 1 = 270 characters. Cut to 255 it would be a good date followed
  // by blanks, so its rejection shows that a long text is not shortened and then accepted.
  const Case cases[] = {
      {"01 Feb 24  10:20:30", "01 Feb 24  10:20:30"},
      {" 1 Feb 24 10:20:30 ", "01 Feb 24  10:20:30"},
      {"Thu  1 Feb 24 10:20", "01 Feb 24  10:20:00"},  // SEAdog: no seconds
      {"yesterday", ""},
      {"01 Feb 24  10:20:30" + std::string(250, ' ') + "x", ""},  // longer than 255: no date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg.value_or("(none)"));
    message::Current& m = load();
    // A value that no date format gives, so an ignored argument can be told from one that was
    // stored.
    m.CurMsg.date = "old";
    mark_log();
    call(rx_set_message_time, "SETMESSAGETIME", {c.arg});
    if (c.date.empty()) {
      EXPECT_EQ(m.CurMsg.date, "old");
      EXPECT_FALSE(changed());
      EXPECT_NE(new_log().find("REXX (SETMESSAGETIME), incorrect date format `"),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(m.CurMsg.date, c.date);
    // The time and its text form are two fields and must be set together; formatting the first
    // again has to give the second.
    EXPECT_EQ(message::format_fts_date(m.CurMsg.msg_time), c.date);
    EXPECT_TRUE(changed());
    EXPECT_NE(new_log().find("   SetMessageTime: " + c.date + "\n"), std::string::npos);
  }
  // No date, or an empty one: now.
  for (const Args& args : {Args{}, Args{std::string("  ")}}) {
    message::Current& m = load();
    call(rx_set_message_time, "SETMESSAGETIME", args);
    // The clock runs on during the test, so the time is checked against a range instead of one
    // value.
    EXPECT_GE(m.CurMsg.msg_time, before);
    EXPECT_LE(m.CurMsg.msg_time, os::now());
    EXPECT_EQ(m.CurMsg.date, message::format_fts_date(m.CurMsg.msg_time));
    EXPECT_TRUE(changed());
  }
}

TEST_F(HeaderOps, ArgumentCountsAndNoMessage) {
  struct Fn {
    RexxHandler fn;
    const char* name;
    Args good;  // a call of the right count
    Args too_many;
    // Left out for functions that may be called without arguments; Args{} is a call with none
    // where one is required.
    std::optional<Args> too_few = std::nullopt;
  };
  const Fn fns[] = {
      {rx_get_attribute, "GETATTRIBUTE", {}, {"x"}},
      {rx_set_attribute, "SETATTRIBUTE", {"@a CRASH"}, {"x", "y"}, Args{}},
      {rx_set_flavor, "SETFLAVOR", {"crash"}, {"x", "y"}},
      {rx_add_intl, "ADDINTL", {}, {"x"}},
      {rx_change_from, "CHANGEFROM", {"hub"}, {"x", "y"}, Args{}},
      {rx_change_to, "CHANGETO", {"hub"}, {"x", "y"}, Args{}},
      {rx_set_message_time, "SETMESSAGETIME", {"01 Feb 24  10:20:30"}, {"x", "y"}},
  };
  for (const Fn& f : fns) {
    SCOPED_TRACE(f.name);
    const std::string prefix = std::string("REXX (") + f.name + "),";
    // After the first function no message is in memory any more, as the loop empties it below. The
    // count error must still come, so a handler has to check the count before it looks for a
    // message.
    EXPECT_EQ(fatal_of(f.fn, f.name, f.too_many), prefix + " argument count\n");
    if (f.too_few) {
      EXPECT_EQ(fatal_of(f.fn, f.name, *f.too_few), prefix + " argument count\n");
    }
    message::current(run()) = message::Current{};
    mark_log();
    // An empty text here means the call was not fatal: a missing message is logged and the script
    // goes on.
    EXPECT_EQ(fatal_of(f.fn, f.name, f.good), "");
    EXPECT_NE(new_log().find(prefix + " no active message in memory\n"), std::string::npos);
  }
  // An omitted argument still counts as one, so it passes the count check and is refused by the
  // next. That too comes before the check for a message, since none is in memory here.
  EXPECT_EQ(fatal_of(rx_change_to, "CHANGETO", {std::nullopt}),
            "REXX (CHANGETO), argument invalid or missing\n");
  EXPECT_EQ(fatal_of(rx_change_from, "CHANGEFROM", {std::nullopt}),
            "REXX (CHANGEFROM), argument invalid or missing\n");
}

}  // namespace
}  // namespace tovel::operations
