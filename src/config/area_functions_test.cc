// GetEchoName over the current message's lines, and GetEchoLinks in its one-argument form
// (the stem forms need a running interpreter and are covered end to end).
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/config_test_util.h"
#include "config/rexx_functions.h"
#include "core/fatal.h"
#include "message/msg.h"

namespace tovel::config {
namespace {

using testing::ConfigFixture;

// The call is bound to run(), the same state the tests fill with message lines and areas before
// they invoke a function.
RexxCall call_with(const char* name, std::vector<std::optional<std::string>> args) {
  return RexxCall(run(), name, std::move(args));
}

class AreaFunctions : public ConfigFixture {};

TEST_F(AreaFunctions, EchoNameIsTheAreaLineAfterTheKludges) {
  struct Case {
    std::vector<std::string> lines;
    const char* want;
  };
  // The first case drops the blanks and line end around the tag but keeps its letter case. In the
  // third, the ordinary text line "Hello" ends the search, so the later AREA line does not count.
  // The fourth shows that the keyword must be in upper case.
  const Case cases[] = {
      {{"\x01MSGID: 1:2/3 1\r", "SEEN-BY: 1/2\r", "AREA: \tFido.Talk \r\n", "Hello\r"},
       "Fido.Talk"},
      {{"AREA:X\r"}, "X"},
      {{"\x01PID: x\r", "Hello\r", "AREA:LATE\r"}, ""},
      {{"area:lower\r"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    message::current(run()).MsgText = c.lines;
    RexxCall call = call_with("GETECHONAME", {});
    rx_get_echo_name(call);
    EXPECT_EQ(call.result(), c.want);
  }
  // The function takes no arguments, so a single one is already fatal; capture() lets the test go
  // on and read the message.
  RexxCall extra = call_with("GETECHONAME", {std::string("x")});
  auto out = capture([&] { rx_get_echo_name(extra); });
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\aREXX (GETECHONAME), argument count\n");
}

// Reads three lines, two of them for the same tag, and asks for links by tag, without regard to
// case or to blanks around it.
TEST_F(AreaFunctions, EchoLinksInTheReverseOfTheLine) {
  std::filesystem::create_directories(dir_ / "mail");
  auto out = read(
      "ECHOAREA Fido.Talk mail 2:5000/1 2:5000/2.7@fidonet\n"
      "ECHOAREA Fido.Talk -0 1:1/1\nECHOAREA other mail 3:3/3\n");
  ASSERT_FALSE(out.fatal) << out.err;
  struct Case {
    std::string tag;
    const char* want;
  };
  const Case cases[] = {
      {"FIDO.TALK", "1:1/1"},  // the newest line of a tag answers
      {"  other ", "3:3/3"},
      {"unknown", ""},
  };
  for (const Case& c : cases) {
    RexxCall call = call_with("GETECHOLINKS", {c.tag});
    rx_get_echo_links(call);
    EXPECT_EQ(call.result(), c.want) << c.tag;
  }
  // Without the newer lines, the first one's links, last link first.
  areas(run()).echo_areas.erase(areas(run()).echo_areas.begin(), areas(run()).echo_areas.begin() + 2);
  // The newest lines stand first in the list, so erasing two entries left only the first line
  // read. Its links 2:5000/1 and 2:5000/2.7 come back in reverse, joined by one space and without
  // the domain.
  RexxCall call = call_with("GETECHOLINKS", {std::string("fido.talk")});
  rx_get_echo_links(call);
  EXPECT_EQ(call.result(), "2:5000/2.7 2:5000/1");

  // No argument and three arguments lie just outside the accepted one to two, and both must end in
  // a fatal error.
  for (auto args : {std::vector<std::optional<std::string>>{},
                    std::vector<std::optional<std::string>>{"a", "b", "c"}}) {
    RexxCall bad = call_with("GETECHOLINKS", args);
    auto fatal = capture([&] { rx_get_echo_links(bad); });
    EXPECT_TRUE(fatal.fatal);
  }
}

}  // namespace
}  // namespace tovel::config
