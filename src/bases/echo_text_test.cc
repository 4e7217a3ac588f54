// Echomail in message bases: the AREA line left out of what an echo area stores and put back
// in front of what is read from it, in each kind of base, for mail stored before as well.
#include "bases/echo_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases {
namespace {

using message::join_text;
using message::split_text;

TEST(EchoText, TheAreaLineOfTheAreaIsLeftOutAndPutBackFirst) {
  struct Case {
    const char* text;    // as a packet or a script has it
    const char* stored;  // what the area TEST stores
    const char* read;    // what reading the stored text gives
  } cases[] = {
      // Echomail of the area: stored without its AREA line, which comes back first.
      {"AREA:TEST\r\x01MSGID: 1:2/3 1\rHi\r", "\x01MSGID: 1:2/3 1\rHi\r",
       "AREA:TEST\r\x01MSGID: 1:2/3 1\rHi\r"},
      // The tag is compared without case and trimmed; the configured tag comes back.
      {"AREA: test \r\x01PID: x\rHi\r", "\x01PID: x\rHi\r", "AREA:TEST\r\x01PID: x\rHi\r"},
      // Another echo's AREA line is kept (bad mail, dupes) and read as stored.
      {"AREA:OTHER\r\x01MSGID: 1:2/3 1\rHi\r", "AREA:OTHER\r\x01MSGID: 1:2/3 1\rHi\r",
       "AREA:OTHER\r\x01MSGID: 1:2/3 1\rHi\r"},
      // Mail without one (netmail copied in, a reader's post) reads as echomail of the area.
      {"\x01MSGID: 1:2/3 1\rHi\r", "\x01MSGID: 1:2/3 1\rHi\r",
       "AREA:TEST\r\x01MSGID: 1:2/3 1\rHi\r"},
      // An AREA line after the leading kludges (as JAM bases read back) is the one.
      {"\x01MSGID: 1:2/3 1\rAREA:TEST\rHi\r", "\x01MSGID: 1:2/3 1\rHi\r",
       "AREA:TEST\r\x01MSGID: 1:2/3 1\rHi\r"},
      // Only the line opening the text: a body line that starts so stays.
      {"AREA:TEST\rHi\rAREA:TEST\r", "Hi\rAREA:TEST\r", "AREA:TEST\rHi\rAREA:TEST\r"},
      // Given a new AREA line in front of its own (a copy with -e): both stay, so that the
      // one in front is still the message's when it is read.
      {"AREA:TEST\r\x01MSGID: 1:2/3 1\rAREA:OTHER\rHi\r",
       "AREA:TEST\r\x01MSGID: 1:2/3 1\rAREA:OTHER\rHi\r",
       "AREA:TEST\r\x01MSGID: 1:2/3 1\rAREA:OTHER\rHi\r"},
      // A first body line that is no tag (words) is text: the area's line goes before it.
      {"AREA: my favourite\rHi\r", "AREA: my favourite\rHi\r",
       "AREA:TEST\rAREA: my favourite\rHi\r"},
      {"", "", "AREA:TEST\r"},
  };
  for (const auto& c : cases) {
    message::LineList lines = split_text(c.text);
    message::LineList stored = without_own_area_line(lines, "TEST");
    EXPECT_EQ(join_text(stored), c.stored) << c.text;
    give_area_line(stored, "TEST");
    EXPECT_EQ(join_text(stored), c.read) << c.text;
  }
  // Areas that carry no echomail store and read everything as it is.
  auto lines = split_text("AREA:TEST\rHi\r");
  EXPECT_TRUE(own_area_line(lines, "").empty());
  give_area_line(lines, "");
  EXPECT_EQ(join_text(lines), "AREA:TEST\rHi\r");
  // A stored AREA line that ended the text is moved first with its line end.
  lines = split_text("\x01MSGID: 1:2/3 1\rAREA:OTHER");
  give_area_line(lines, "TEST");
  EXPECT_EQ(join_text(lines), "AREA:OTHER\r\x01MSGID: 1:2/3 1\r");
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything stored under `dir`, every file joined.
std::string stored_bytes(const std::string& dir) {
  std::string all;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) all += file_bytes(e.path().string());
  }
  return all;
}

class EchoBases : public ::testing::Test {
 protected:
  void TearDown() override { reset_run_state(); }

  // Adds the message to `tag` and lets the base go, as at the end of a run.
  void add(AreaKind kind, const std::string& tag, const std::string& text) {
    message::MsgHeader h;
    h.from_name = "Ann Point";
    h.to_name = "All";
    h.subject = "Echo";
    h.date = "02 Jan 26  10:20:30";
    h.orig = {2, 5020, 9999, 0, ""};
    ASSERT_GT(add_msg(run(), kind, tag, h, split_text(text)), 0) << tag;
    for (auto& a : run().get<BasesState>().destinations) (void)a->close();
    run().get<BasesState>().destinations.clear();
  }
  // The texts of the messages of `tag` as a scan reads them; with `via`, each then gets
  // that line at its end and is written back.
  std::vector<std::string> read_all(const std::string& tag, const std::string& via = "") {
    std::vector<std::string> texts;
    auto area = open_area(run(), tag);
    long count = 0;
    EXPECT_TRUE(area && area->select(0, &count).ok()) << tag;
    if (!area) return texts;
    message::Current m;
    while (area->read_next(m, "test").ok()) {
      texts.push_back(join_text(m.MsgText));
      if (via.empty()) continue;
      m.MsgText.push_back(via);
      EXPECT_TRUE(area->update(m).ok()) << tag;
    }
    (void)area->close();
    return texts;
  }
};

TEST_F(EchoBases, EachKindStoresEchomailWithoutItsAreaLineAndReadsItAsThePacketHadIt) {
  const std::string packet =
      "AREA:TEST.ECHO\r\x01MSGID: 2:5020/9999.1 0badcafe\r\x01PID: x 1\r\x01TZUTC: 0100\r"
      "Hello.\r--- x\r * Origin: here (2:5020/9999.1)\rSEEN-BY: 5020/1 9999\r"
      "\x01PATH: 5020/9999\r";
  const std::string foreign = "AREA:ELSEWHERE\r\x01MSGID: 2:5020/9999.1 1\rBad mail.\r";
  const std::string netmail = "\x01MSGID: 2:5020/9999.1 2\rCopied in.\r";
  struct Kind {
    AreaKind kind;
    const char* line;  // the area line of the echo area; OLD names the same base, no flag
    const char* old_line;
  } kinds[] = {
      {AreaKind::kFido, "fido/ TEST.ECHO echomail", "fido/ OLD"},
      {AreaKind::kSquish, "sq/base TEST.ECHO echomail", "sq/base OLD"},
      {AreaKind::kJam, "jam/base TEST.ECHO echomail", "jam/base OLD"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(kind_traits(k.kind).name);
    reset_run_state();
    os::testing::TestDir dir;
    run().home = dir.path();
    config::settings(run()).msg_settle = 0;  // the files were written just now
    for (const char* d : {"fido", "sq", "jam"}) std::filesystem::create_directory(dir / d);
    config::define_area(run(), k.kind, k.line, "test --");
    config::define_area(run(), k.kind, k.old_line, "test --");
    config::create_new_bases(run());
    std::string base = dir / std::string(k.line).substr(0, std::string(k.line).find('/'));

    add(k.kind, "TEST.ECHO", packet);
    EXPECT_EQ(stored_bytes(base).find("AREA:"), std::string::npos);
    EXPECT_NE(stored_bytes(base).find("2:5020/9999.1 0badcafe"), std::string::npos);
    // What an older version stored: the AREA line in the text, read with that one only.
    add(k.kind, "OLD", packet);
    add(k.kind, "TEST.ECHO", foreign);
    add(k.kind, "TEST.ECHO", netmail);
    EXPECT_EQ(read_all("TEST.ECHO"),
              (std::vector<std::string>{packet, packet, foreign, "AREA:TEST.ECHO\r" + netmail}));
    // The same base as an area without the echomail flag: everything as stored.
    std::vector<std::string> plain = read_all("OLD");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].find("AREA:"), std::string::npos) << plain[0];
    EXPECT_NE(plain[1].find("AREA:TEST.ECHO\r"), std::string::npos) << plain[1];
    EXPECT_EQ(plain[3].find("AREA:"), std::string::npos) << plain[3];

    // Written back (an own Via line added), the old one is stored in the new way.
    const std::string via = "\x01Via 2:5020/9999 @20260101.000000.UTC tovel 1.46\r";
    read_all("TEST.ECHO", via);
    EXPECT_EQ(read_all("TEST.ECHO"),
              (std::vector<std::string>{packet + via, packet + via, foreign + via,
                                        "AREA:TEST.ECHO\r" + netmail + via}));
    plain = read_all("OLD");
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[1].find("AREA:"), std::string::npos) << plain[1];
    EXPECT_EQ(plain[1], plain[0]);
  }
}

}  // namespace
}  // namespace tovel::bases
