// CopyArea and Move of an echomail in memory into an echo area: what the copy holds, and
// that the message in memory is still the one read, whichever way the copy was made.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "message/msg.h"
#include "message/text.h"
#include "operations/rexx_functions.h"

namespace tovel::operations {
namespace {

using config::testing::ConfigFixture;
using config::testing::Outcome;
using message::LineList;
using Args = std::vector<std::optional<std::string>>;

const std::string kBody =
    "AREA:FIDO.TEST\r\x01MSGID: 2:5020/1 12345678\rHello world\r--- tovel\r"
    " * Origin: Somewhere (2:5020/1)\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r";

class Filing : public ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    std::filesystem::create_directories(dir_ / "echo");
    Outcome out = read("MAINADDRESS 2:5020/9999 fidonet\nFIDOAREA echo ECHO echomail\n");
    ASSERT_FALSE(out.fatal) << out.err;
  }

  static void load(const std::string& text) {
    message::Current& m = message::current(run());
    m.CurMsgNum = 1;
    m.CurMsg.int_flags = 0;
    m.CurMsg.from_name = "Ann";
    m.CurMsg.to_name = "All";
    m.CurMsg.subject = "Test";
    m.CurMsg.orig.zone = m.CurMsg.dest.zone = 2;
    m.CurMsg.orig.net = m.CurMsg.dest.net = 5020;
    m.CurMsg.orig.node = 1;
    m.MsgText = message::split_text(text);
  }

  // The text of the n-th *.msg the copies made, after its 190-byte header.
  std::string copy(int n) const {
    std::string bytes = os::testing::TestDir::read(dir_ / ("echo/" + std::to_string(n) + ".msg"));
    return bytes.size() > 190 ? bytes.substr(190) : std::string();
  }

  std::string copy_area(Args args) {
    RexxCall c(run(), "COPYAREA", std::move(args));
    Outcome out = capture([&] { rx_copy_area(c); });
    EXPECT_FALSE(out.fatal) << out.err;
    return c.result();
  }
};

TEST_F(Filing, EchoCopiesLoseTheAddressLinesAndTheMessageKeepsThem) {
  const std::string via = "\x01Via 2:5020/1 @20270104.120000 x\r";
  const std::string long_via = "\x01Via " + std::string(300, 'v') + "\r";
  struct Case {
    const char* what;
    std::string text;
    std::string want;  // the copy's text, up to its NUL
  } cases[] = {
      {"nothing to drop", kBody, kBody},
      {"Via lines at the end", kBody + via + long_via, kBody},
      {"INTL at the top and a Via line", "\x01INTL 2:5020/2 2:5020/1\r" + kBody + via, kBody},
      {"a FLAGS line goes: echomail carries none",
       "AREA:FIDO.TEST\r\x01"
       "FLAGS DIR XYZ\rHi\r" +
           via,
       "AREA:FIDO.TEST\rHi\r"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.text);
    const LineList read = message::current(run()).MsgText;
    for (int twice = 0; twice < 2; ++twice) {
      EXPECT_NE(copy_area({"ECHO"}), "");
      EXPECT_EQ(copy(++n), c.want + std::string(1, '\0'));
      EXPECT_EQ(message::current(run()).MsgText, read);
    }
  }
}

}  // namespace
}  // namespace tovel::operations
