// The rewriting of control lines for new addresses: the netmail lines (INTL, FMPT, TOPT,
// DOMAIN, the last Via), the echomail MSGID, and the origin-line address.
#include "operations/control_lines.h"

#include <gtest/gtest.h>

#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/state.h"

namespace tovel::operations {
namespace {

using message::LineList;
using message::parse_addr;

class ControlLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().log.file = dir_ / "t.log";
    run().log.debug = 5;
    message::main_address(run()) = *parse_addr("2:5020/9999");
  }
  void TearDown() override { reset_run_state(); }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }

  static message::MsgHeader header(const char* orig, const char* dest) {
    message::MsgHeader h;
    h.orig = *parse_addr(orig);
    h.dest = *parse_addr(dest);
    return h;
  }

  os::testing::TestDir dir_;
};

TEST_F(ControlLinesTest, NetmailPointLinesFollowTheNewAddresses) {
  struct Case {
    const char* name;
    const char* orig;
    const char* dest;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"TOPT replaced, FMPT removed", "2:5020/1", "2:5020/2.7",
       "\x01INTL 2:5020/2 2:5020/1\r\x01"
       "FMPT 3\r\x01TOPT 4\r\x01MSGID: 2:5020/1.3 1\rHi\r",
       "\x01INTL 2:5020/2 2:5020/1\r\x01TOPT 7\r\x01MSGID: 2:5020/1.3 1\rHi\r"},
      {"both removed", "2:5020/1", "3:50/2",
       "\x01INTL 2:5020/2 2:5020/1\r\x01TOPT 4\r\x01"
       "FMPT 3\rHi\r",
       "\x01INTL 3:50/2 2:5020/1\rHi\r"},
      {"new ones after INTL and DOMAIN, TOPT first", "2:5020/1.5", "2:5020/2.6",
       "\x01"
       "DOMAIN fidonet 2:5020/2 fidonet 2:5020/1\r\x01INTL 1:1/1 1:1/2\r\x01MSGID: x 1\rHi\r",
       "\x01INTL 2:5020/2 2:5020/1\r\x01TOPT 6\r\x01"
       "FMPT 5\r\x01MSGID: x 1\rHi\r"},
      {"no INTL is added", "2:5020/1.5", "2:5020/2", "Hi\r",
       "\x01"
       "FMPT 5\rHi\r"},
      {"origin line takes the new origin", "2:5020/1.5", "2:5020/2",
       "\x01"
       "FMPT 5\rHi\r * Origin: home (2:5020/8.1)\r",
       "\x01"
       "FMPT 5\rHi\r * Origin: home (2:5020/1.5)\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    message::MsgHeader h = header(c.orig, c.dest);
    LineList lines = message::split_text(c.before);
    change_netmail_kludges(run(), h, lines, "");
    EXPECT_EQ(message::join_text(lines), c.after);
  }
}

TEST_F(ControlLinesTest, IntlValueGoesToTheHeaderAndTheLastViaBecomesOwn) {
  message::MsgHeader h = header("2:5020/1", "1:2/3.4");
  LineList lines = message::split_text(
      "\x01INTL 2:5020/2 2:5020/1\rHi\r\x01Via 2:451/12 @20261215.214100.UTC+1 x\r"
      "\x01Via 2:5020/77 @20261215.214100.UTC+1 y\r");
  change_netmail_kludges(run(), h, lines, "");
  EXPECT_EQ(h.intl, "1:2/3 2:5020/1");
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "\x01INTL 1:2/3 2:5020/1\r");
  EXPECT_EQ(lines[1], "\x01TOPT 4\r");
  EXPECT_EQ(lines[3], "\x01Via 2:451/12 @20261215.214100.UTC+1 x\r");  // not the last: kept
  EXPECT_TRUE(lines[4].starts_with("\x01Via 2:5020/9999")) << lines[4];
}

TEST_F(ControlLinesTest, LongKludgeLinesAreReplacedWhole) {
  message::MsgHeader h = header("2:5020/1", "2:5020/2.9");
  LineList lines = message::split_text("\x01TOPT 1" + std::string(300, ' ') + "\rHi\r");
  ASSERT_GT(lines.size(), 2u);
  change_netmail_kludges(run(), h, lines, "");
  EXPECT_EQ(message::join_text(lines), "\x01TOPT 9\rHi\r");
}

TEST_F(ControlLinesTest, EchomailMsgidGetsNewOriginAndSerial) {
  message::MsgHeader h = header("2:5020/1.2", "2:5020/2");
  h.orig.domain = "fidonet";
  LineList lines = message::split_text(
      "AREA:TEST\r\x01msgid: 2:5020/8 12345678\r\x01MSGIDX\rHi\r * Origin: o (2:5020/8)\r");
  change_echomail_kludges(run(), h, lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[1].starts_with("\x01MSGID: 2:5020/1.2@fidonet ")) << lines[1];
  EXPECT_EQ(lines[1].size(), std::string("\x01MSGID: 2:5020/1.2@fidonet 12345678\r").size());
  EXPECT_TRUE(lines[2].starts_with("\x01MSGID: 2:5020/1.2@fidonet "));  // six characters match
  EXPECT_NE(lines[1], lines[2]);                                        // a new serial each
  EXPECT_EQ(lines[4], " * Origin: o (2:5020/1.2)\r");
}

TEST_F(ControlLinesTest, OriginAddressIsReplacedOnlyWhenItReads) {
  auto to = *parse_addr("2:345/7@othernet");
  struct Case {
    std::string line, after;
  };
  const Case cases[] = {
      {" * Origin: x (2:345/6@othernet)\r", " * Origin: x (2:345/7)\r"},
      {" * Origin: (a) b (FidoNet 2:345/6.1)\r", " * Origin: (a) b (FidoNet 2:345/7)\r"},
      {" * Origin: no digits (here)\r", " * Origin: no digits (here)\r"},
      {" * Origin: missing (2:345/6\r", " * Origin: missing (2:345/6\r"},
      {" * Origin: reversed ) 2:345/6 (\r", " * Origin: reversed ) 2:345/6 (\r"},
      {" * Origin: bad (12 monkeys)\r", " * Origin: bad (12 monkeys)\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_origin(c.line, to), c.after) << c.line;
  EXPECT_NE(
      log().find("replace_origin: error parsing origin address:` * Origin: bad (12 monkeys)'"),
      std::string::npos);
}

}  // namespace
}  // namespace tovel::operations
