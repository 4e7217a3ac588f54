/*
 * Feeds raw message texts and kludge values to the parser and checks the header, flags, Via list
 * and text it leaves behind. The fixture stands in for a reader: read() fills the current message
 * of the run state and splits the text, then the test calls parse_msg on it. Fake system blocks
 * and area facts supply the own addresses, so the results do not depend on a configuration. The
 * Via scan and the kludge parse are also called directly with tables of cases, where run state
 * matters little or not at all.
 */
#include "message/parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/lookups.h"
#include "message/state.h"

namespace tovel::message {
namespace {

FtnAddress A(std::uint16_t z, std::uint16_t n, std::uint16_t f, std::uint16_t p = 0,
             std::string d = "") {
  return FtnAddress{z, n, f, p, std::move(d)};
}

// One SYSTEM block "SYS": 2:5020/100@fidonet for zone 2, 1:100/1@fidonet for zone 1.
class FakeSystems : public SystemBlocks {
 public:
  FakeSystems() {
    SystemLine z2{A(2, 5020, 100), "fidonet", {}};
    z2.zones[0] = 2;
    SystemLine z1{A(1, 100, 1), "fidonet", {}};
    z1.zones[0] = 1;
    lines_ = {z2, z1};
  }
  // Any other name, the empty one included, has no block; a parse with system "" then works from
  // the main address alone.
  const std::vector<SystemLine>* find_system_block(std::string_view name) const override {
    return name == "SYS" ? &lines_ : nullptr;
  }

 private:
  std::vector<SystemLine> lines_;
};

class FakeAreas : public AreaFacts {
 public:
  bool is_echo_area(AreaKind kind, std::string_view tag) const override {
    return kind == AreaKind::kPkt && tag == "PKTECHO";
  }
  // The same system for both tags, so in the packet area test only is_echo_area makes the
  // difference.
  std::string area_system(std::string_view) const override { return "SYS"; }
};

const FtnAddress kOwn = A(2, 5020, 100, 0, "fidonet");
const std::string kOwnVia = "\x01Via 2:5020/100@fidonet @20240102.030405.UTC+3 tovel 1.46\r";

class MsgParse : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = "t.log";
    // Level 4 is needed because the origin-line errors that the tests look for are logged at that
    // level.
    run().log.debug = 4;
    // Carries no domain, so "fidonet" in a parsed header shows that the address came from the SYS
    // block.
    main_address(run()) = A(2, 5020, 100);
    set_system_blocks(run(), &systems_);
  }
  // Runs before the fixture's members are destroyed, so the run state lets go of systems_ while it
  // still exists.
  void TearDown() override { reset_run_state(); }

  // A message as a reader leaves it: header addresses without zone and point.
  Current& read(const std::string& raw, FtnAddress orig = A(0, 5020, 1),
                FtnAddress dest = A(0, 5020, 100)) {
    Current& m = current(run());
    // parse_msg starts from the int_flags it finds in the header, so without a fresh header a
    // second read in one test would inherit flags such as Changed from the first.
    m.CurMsg = MsgHeader{};
    m.CurMsg.orig = std::move(orig);
    m.CurMsg.dest = std::move(dest);
    m.CurMsg.from_name = "Sender";
    m.CurMsg.to_name = "Sysop";
    m.MsgText = split_text(raw);
    return m;
  }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }

  os::testing::TestDir dir_;
  FakeSystems systems_;
};

// True when at least one bit of the mask is set, so EXPECT_FALSE with several bits proves that all
// of them are clear.
bool has(std::uint32_t flags, std::uint32_t bit) {
  return (flags & bit) != 0;
}

TEST_F(MsgParse, NetmailWithIntlPointsAndFlags) {
  // The literals break after \x01 before FMPT and FLAGS because a hex escape takes in all hex
  // digits that follow, and F is one. A join would change the control byte and lose the letter.
  const std::string raw =
      "\x01INTL 2:5020/100 2:5020/1\r\x01"
      "FMPT 3\r\x01TOPT 5\r"
      "\x01MSGID: 2:5020/1.3@fidonet 1a2b3c4d\r\x01REPLY: 2:5020/100.5 0badcafe\r"
      "\x01"
      "FLAGS DIR IMM\rHello\r\r\x01Via 2:5020/1.3 @20240101.000000.UTC\r";
  Current& m = read(raw);
  // Crash reaches the flavour from the attribute word, while Dir and Imm reach it from the FLAGS
  // kludge; Private adds nothing to it.
  m.CurMsg.attr = kAttrCrash | kAttrPrivate;
  parse_msg(run(), m, "SYS", false);
  const MsgHeader& h = m.CurMsg;

  EXPECT_EQ(h.orig, A(2, 5020, 1, 3, "fidonet"));  // the domain of the own address
  EXPECT_EQ(h.dest, A(2, 5020, 100, 5));
  EXPECT_EQ(h.route_to, h.dest);
  EXPECT_EQ(h.intl, "2:5020/100 2:5020/1");
  EXPECT_EQ(h.msgid, "2:5020/1.3@fidonet 1a2b3c4d");
  EXPECT_EQ(h.reply, "2:5020/100.5 0badcafe");
  EXPECT_EQ(h.kludge_flags, kFlagDir | kFlagImm);
  EXPECT_EQ(h.flavour, kFlavourDir | kFlavourImm | kFlavourCrash);
  EXPECT_EQ(h.aka_domain, "fidonet");
  // "Hello" and the empty line after it; the kludges and the Via line do not count.
  EXPECT_EQ(h.body_lines, 2);
  EXPECT_EQ(h.loop_count, 0);
  EXPECT_TRUE(has(h.int_flags, kIntIntl));
  EXPECT_FALSE(has(h.int_flags, kIntInterzone | kIntEchomail | kIntNull | kIntLastvia));
  EXPECT_EQ(m.ViaList, (LineList{"\x01Via 2:5020/1.3 @20240101.000000.UTC\r"}));

  // The last Via is foreign: the own Via goes at the very end and the message is changed.
  EXPECT_TRUE(has(h.int_flags, kIntChanged));
  std::string text = join_text(m.MsgText);
  ASSERT_GT(text.size(), raw.size());
  // Only the prefix and the ends of the new line are compared, since its stamp depends on the
  // clock.
  EXPECT_EQ(text.substr(0, raw.size()), raw);
  std::string via = text.substr(raw.size());
  EXPECT_TRUE(via.starts_with("\x01Via 2:5020/100@fidonet @")) << via;
  EXPECT_TRUE(via.ends_with(" tovel 1.46\r")) << via;
}

// The literal is given with its length of 26 bytes, 7 for the MSGID line and 19 for the body,
// because a plain C string would end at the NUL.
TEST_F(MsgParse, OwnLastViaAddsNothingAndKeepsEveryByte) {
  // No final CR, a NUL byte and a kludge without value: read, and left exactly as stored.
  const std::string raw =
      std::string("\x01MSGID\rBody with a \0 byte\r", 26) + kOwnVia.substr(0, kOwnVia.size() - 1);
  Current& m = read(raw);
  parse_msg(run(), m, "SYS", false);
  const MsgHeader& h = m.CurMsg;

  EXPECT_EQ(join_text(m.MsgText), raw);
  EXPECT_FALSE(has(h.int_flags, kIntChanged));
  EXPECT_TRUE(has(h.int_flags, kIntLastvia | kIntSeen));
  EXPECT_EQ(h.msgid, "");
  EXPECT_EQ(m.ViaList, (LineList{kOwnVia}));  // the copy gets its CR
  EXPECT_NE(log().find("Via line without carriage return"), std::string::npos);

  // The expected time is built from the digits of the stamp as local time (year 124 is 2024, month
  // 0 is January); the UTC+3 suffix plays no part in it.
  std::tm tm{};
  tm.tm_year = 124, tm.tm_mon = 0, tm.tm_mday = 2, tm.tm_hour = 3, tm.tm_min = 4, tm.tm_sec = 5;
  EXPECT_EQ(h.last_via_time, os::make_local_time(tm).value());
}

TEST_F(MsgParse, EchomailOriginAddressAndTouchEchomail) {
  const std::string raw =
      "AREA:FIDO.TEST\r\x01MSGID: 2:5020/7.1 12345678\rHello\r--- tovel\r"
      " * Origin: A (fine) place (2:5020/7.1@fidonet)\rSEEN-BY: 5020/1 7\r\x01PATH: 5020/7\r";
  for (bool touch : {true, false}) {
    SCOPED_TRACE(touch);
    // With false, echomail gets no own Via line, so the text stays byte for byte and Changed stays
    // clear.
    run().touch_echomail = touch;
    Current& m = read(raw, A(0, 5020, 7), A(0, 5020, 0));
    parse_msg(run(), m, "SYS", false);
    const MsgHeader& h = m.CurMsg;
    EXPECT_TRUE(has(h.int_flags, kIntEchomail));
    EXPECT_EQ(h.body_lines, 2);  // the area line counts
    // The last pair of parentheses wins, so "(fine)" is passed over. The point 1 can only come
    // from the origin line, since there is no FMPT.
    EXPECT_EQ(h.orig, A(2, 5020, 7, 1, "fidonet"));
    // The saved address already has its zone and domain, because parse_msg fills them in before it
    // reads the origin line.
    EXPECT_EQ(h.orig_before_origin, A(2, 5020, 7, 0, "fidonet"));
    EXPECT_EQ(has(h.int_flags, kIntChanged), touch);
    EXPECT_EQ(join_text(m.MsgText) == raw, !touch);
  }
}

TEST_F(MsgParse, OriginWithoutAddressLeavesTheHeaderAddress) {
  // One line per way to fail: no parentheses, no digit between them, an address without a node,
  // and a closing parenthesis before the opening one. Only the third gets as far as parse_addr,
  // which gives the second log line checked below.
  for (std::string origin : {" * Origin: no address\r", " * Origin: x (no digits)\r",
                             " * Origin: bad (2:5020)\r", " * Origin: x )2:5020/5(\r"}) {
    SCOPED_TRACE(origin);
    Current& m = read("AREA:T\rHi\r--- \r" + origin, A(0, 5020, 7), A(0, 5020, 0));
    parse_msg(run(), m, "", false);
    EXPECT_EQ(m.CurMsg.orig, A(2, 5020, 7));
    // A failed read returns before it saves anything, so this field keeps its default.
    EXPECT_EQ(m.CurMsg.orig_before_origin, FtnAddress{});
  }
  EXPECT_NE(log().find("parse_msg error: origin not found or incorrect:` * Origin: no address'"),
            std::string::npos);
  EXPECT_NE(log().find("get_echo_from: error parsing origin address:`2:5020'"), std::string::npos);
}

TEST_F(MsgParse, BodyCountNullRoutedEchoAndPacketEchoAreas) {
  // The area line alone makes the body count 1, which is enough to keep Null clear.
  Current& m = read("AREA:FIDO.TEST\r--- \r");
  parse_msg(run(), m, "SYS", false);
  EXPECT_EQ(m.CurMsg.body_lines, 1);
  EXPECT_FALSE(has(m.CurMsg.int_flags, kIntNull));

  read("\x01MSGID: 2:5020/1 1\r\x01PID: x\r");
  parse_msg(run(), current(run()), "SYS", false);
  EXPECT_TRUE(has(current(run()).CurMsg.int_flags, kIntNull));

  read(
      "\x01"
      "AREA:ROUTED\rHello\r");
  // Behind ^A, AREA is a kludge and not an area line, so it sets Routedecho. That holds only while
  // no body line has come before it.
  parse_msg(run(), current(run()), "SYS", false);
  EXPECT_TRUE(has(current(run()).CurMsg.int_flags, kIntRoutedecho));
  EXPECT_FALSE(has(current(run()).CurMsg.int_flags, kIntEchomail));

  // A long body line continues in a piece that starts with ^A: that piece is text, not a
  // MSGID of its own, and it counts as body.
  read(std::string(255, 'x') + "\x01MSGID: 9:9/9 1\r");
  parse_msg(run(), current(run()), "SYS", false);
  EXPECT_EQ(current(run()).CurMsg.msgid, "");
  // Zone 2 comes from the main address; reading the tail as a MSGID could not give it, as that
  // names zone 9.
  EXPECT_EQ(current(run()).CurMsg.orig.zone, 2);
  EXPECT_EQ(current(run()).CurMsg.body_lines, 2);

  // A Via line longer than a piece: its copy is the whole line, its tail is not body.
  const std::string long_via = "\x01Via 2:5020/100 " + std::string(300, 'v') + "\r";
  // The line has 16 + 300 + 1 = 317 bytes and so spans two pieces, which take_via joins again for
  // the copy.
  read("Hi\r" + long_via);
  parse_msg(run(), current(run()), "SYS", false);
  EXPECT_EQ(current(run()).ViaList, (LineList{long_via}));
  EXPECT_EQ(current(run()).CurMsg.body_lines, 1);
  EXPECT_TRUE(has(current(run()).CurMsg.int_flags, kIntLastvia));

  // A packet area carrying echomail reads the origin even without an area line.
  FakeAreas areas;
  set_area_facts(run(), &areas);
  // Both texts lack an area line. PKTECHO takes node 9 from the origin line, PKTNET keeps node 7
  // of the header.
  for (const char* tag : {"PKTECHO", "PKTNET"}) {
    read("Hi\r * Origin: x (2:5020/9)\r", A(0, 5020, 7), A(0, 5020, 0));
    parse_msg(run(), current(run()), AreaRef{AreaKind::kPkt, tag});
    EXPECT_EQ(current(run()).CurMsg.orig.node, std::string(tag) == "PKTECHO" ? 9 : 7) << tag;
    EXPECT_EQ(current(run()).CurMsg.aka_domain, "fidonet");
  }
}

TEST_F(MsgParse, ZonesFromKludges) {
  struct Case {
    const char* what;
    // Initialized in the order intl, fmpt, topt, msgid, reply; a row that fills only the fourth
    // string tests MSGID.
    KludgeValues v;
    FtnAddress orig, dest;  // as the header gives them
    FtnAddress want_orig, want_dest;
    std::string intl;
    std::uint32_t flags;
    const char* logged;
  };
  // INTL names the destination first: "1:100/1 2:5020/1" goes from zone 2 to zone 1. When its
  // destination is not the header's net and node, as with 5020/100, the recipient gets the
  // sender's zone 2 instead. A zone found through MSGID or REPLY serves both addresses if the
  // header has none. In the last row the points "-1" and "+2" replace the header's 9 with 0.
  const std::vector<Case> cases = {
      {"INTL with FMPT and TOPT",
       {"2:5020/100 2:5020/1", "3", "5", "", ""},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(2, 5020, 1, 3),
       A(2, 5020, 100, 5),
       "2:5020/100 2:5020/1",
       kIntIntl,
       nullptr},
      {"INTL across zones",
       {"1:100/1 2:5020/1", "", "", "", ""},
       A(0, 5020, 1),
       A(0, 100, 1),
       A(2, 5020, 1),
       A(1, 100, 1),
       "1:100/1 2:5020/1",
       kIntIntl | kIntInterzone,
       nullptr},
      {"INTL to another node: zone gating",
       {"1:100/1 2:5020/1", "", "", "", ""},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(2, 5020, 1),
       A(2, 5020, 100),
       "1:100/1 2:5020/1",
       kIntIntl,
       "zonegating detected"},
      {"INTL not valid",
       {"1:100/1", "", "", "", ""},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(7, 5020, 1),
       A(7, 5020, 100),
       "",
       0,
       "INTL not valid, ignored"},
      {"MSGID with a domain names the sender",
       {"", "", "", "3:5020/1@othernet 1234", ""},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(3, 5020, 1),
       A(3, 5020, 100),
       "",
       0,
       nullptr},
      {"MSGID of another system",
       {"", "", "", "3:5020/9 1234", ""},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(7, 5020, 1),
       A(7, 5020, 100),
       "",
       0,
       "MSGID not valid or doesn't match"},
      {"REPLY names the recipient",
       {"", "", "", "", "4:5020/100 1"},
       A(0, 5020, 1),
       A(0, 5020, 100),
       A(4, 5020, 1),
       A(4, 5020, 100),
       "",
       0,
       nullptr},
      {"header zones kept",
       {"", "", "", "", ""},
       A(1, 5020, 1),
       A(2, 5020, 100),
       A(1, 5020, 1),
       A(2, 5020, 100),
       "",
       kIntInterzone,
       nullptr},
      {"signed point reads as 0",
       {"", "-1", "+2", "", ""},
       A(2, 1, 1, 9),
       A(2, 1, 2, 9),
       A(2, 1, 1),
       A(2, 1, 2),
       "",
       0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Main zone 7 appears in no kludge, so a 7 in a result proves the fallback.
    FixedAddresses r = parse_kludges(c.v, c.orig, c.dest, 7);
    EXPECT_EQ(r.orig, c.want_orig);
    EXPECT_EQ(r.dest, c.want_dest);
    EXPECT_EQ(r.intl, c.intl);
    EXPECT_EQ(r.flags, c.flags);
    if (c.logged) {
      EXPECT_NE(log().find(c.logged), std::string::npos);
    }
  }
  EXPECT_NE(log().find("fetch def zone from MainAddress"), std::string::npos);
}

TEST(MsgVias, LoopsFromOwnVias) {
  const FtnAddress own = A(2, 5020, 100);
  const std::string own_via = "\x01Via 2:5020/100@fidonet @20240101.000000.UTC tovel 1.46\r";
  const std::string a = "\x01Via tosser 2:5020/1, @20240101.010000.UTC\r";
  const std::string b = "\x01VIA 2:5020/2\r";
  const std::string junk = "\x01Via nothing readable\r";
  struct Case {
    const char* what;
    LineList vias;
    std::uint32_t flags;
    int loops;
  };
  // In "own, A, own, B" the first return sets Loop and the second Loop2, which gives a count of 2.
  // The fourth return in the last row still counts but adds no flag. An unreadable Via does not
  // part an own line from the foreign one after it, so "own, junk, A" is one return. Line a also
  // shows that words before the address and a comma after it are passed over.
  const std::vector<Case> cases = {
      {"none", {}, 0, 0},
      {"foreign only", {a, b}, 0, 0},
      {"own last", {a, own_via}, kIntSeen | kIntLastvia, 0},
      {"own, A, own, B", {own_via, a, own_via, b}, kIntSeen | kIntLoop | kIntLoop2, 2},
      {"unreadable Vias are skipped", {own_via, junk, a}, kIntSeen | kIntLoop, 1},
      {"four returns",
       {own_via, a, own_via, a, own_via, a, own_via, b},
       kIntSeen | kIntLoop | kIntLoop2,
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ViaScan s = scan_vias(c.vias, own);
    EXPECT_EQ(s.flags, c.flags);
    EXPECT_EQ(s.loop_count, c.loops);
    // The own line carries a stamp, so a time is present exactly when the list ends with it.
    EXPECT_EQ(s.last_via_time.has_value(), has(c.flags, kIntLastvia));
  }
  // With no own address configured, no Via looks like a return and none is own.
  EXPECT_EQ(scan_vias({a, b}, FtnAddress{}).flags, 0u);
}

TEST(MsgVias, ZoneGateLoop) {
  reset_run_state();
  // No system blocks are installed, so the own address looked for in the Vias is the main address.
  main_address(run()) = A(2, 5020, 100);
  const LineList vias = {"\x01Via 2:5020/9\r", "\x01Via 2:5020/100 x\r", "\x01Via 2:5020/5\r"};
  // Node 5 stands after the own Via 2:5020/100, so the message has already been there since it
  // left.
  EXPECT_TRUE(check_zaloop(run(), vias, A(2, 5020, 5), ""));
  EXPECT_FALSE(check_zaloop(run(), vias, A(2, 5020, 9), ""));  // met only before the own Via
  EXPECT_FALSE(check_zaloop(run(), {}, A(2, 5020, 5), ""));
  reset_run_state();
}

TEST_F(MsgParse, SummaryOnceAndTextLengthOnDemand) {
  Current& m = read("Hello\r");
  parse_msg(run(), m, "SYS", false);
  m.CurMsgNum = 7;
  log_summary();
  log_summary();
  std::string lines = log();
  // The header's sender has the domain "fidonet", but the summary prints the address without it.
  EXPECT_NE(lines.find("7 Sender (2:5020/1) -> Sysop (2:5020/100)"), std::string::npos) << lines;
  // Finding the same position from both ends means that the line was written once.
  EXPECT_EQ(lines.find("7 Sender"), lines.rfind("7 Sender"));

  // Measured after the parse, so the length includes the own Via line that parse_msg appended.
  std::int64_t len = static_cast<std::int64_t>(join_text(m.MsgText).size());
  EXPECT_EQ(m.CurMsg.text_length, 0);
  EXPECT_EQ(text_length(m), len);
  m.MsgText.push_back("more\r");
  EXPECT_EQ(text_length(m), len);  // kept until the next parse
}

}  // namespace
}  // namespace tovel::message
