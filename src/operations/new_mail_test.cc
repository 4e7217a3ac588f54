// Templates and texts as they are read and expanded, and the three builders of new mail on
// a netmail and an echomail base.
#include "operations/new_mail.h"

#include <gtest/gtest.h>

#include <map>

#include "config/settings.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/vocab.h"
#include "operations/templates.h"

namespace tovel::operations {
namespace {

using message::LineList;
using message::parse_addr;

// Gives each test a fresh run state, a home and template directory of its own, and a message in
// memory whose names the macros can pick up. Stems come from a map instead of a running script.
class NewMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    run().log.debug = 5;
    config::settings(run()).template_path = dir_.path();
    message::Current& m = message::current(run());
    m.CurMsgNum = 1;
    m.CurMsg.to_name = "Ann Point";
    m.CurMsg.from_name = "Joe %HOME% 100%";  // message values stay literal
    // The key is the stem with the index appended, so index 0 of "QUOTE." is looked up as
    // "QUOTE.0". The lambda reads stems_ at the time of the call, so a test may fill or change the
    // map after SetUp.
    fetch_ = [this](std::string_view stem, std::size_t i) -> std::optional<std::string> {
      auto it = stems_.find(std::string(stem) + std::to_string(i));
      if (it == stems_.end()) return std::nullopt;
      return it->second;
    };
  }
  void TearDown() override { reset_run_state(); }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }

  os::testing::TestDir dir_;
  config::StemFetch fetch_;
  std::map<std::string, std::string> stems_;
};

TEST_F(NewMailTest, TemplateLinesAreReadWholeThenExpanded) {
  // The reference would have straddled the end of a 127-character piece.
  std::string pad(120, 'x');
  // This line is longer than one stored piece, and its macro stands behind the first 300
  // characters. It expands correctly only if the whole line is put together before the macros are
  // looked for.
  std::string long_line = std::string(300, 'y') + " %%TONAME%% end";
  // The file mixes a CR LF ending, bare LF endings, an empty line and a last line with no ending.
  // Each of them has to come out with exactly one \r.
  dir_.write("reply.tpl", pad + " %%TONAME%% !\r\n" + "From %%FROMNAME%%\n" + long_line + "\n" +
                              "\n" + "last line without end");
  auto lines = change_text(run(), dir_.path(), "REPLY", fetch_);  // found without regard to case
  ASSERT_TRUE(lines.has_value());
  std::string text = message::join_text(*lines);
  EXPECT_EQ(text, pad + " Ann Point !\r" + "From Joe %HOME% 100%\r" + std::string(300, 'y') +
                      " Ann Point end\r" + "\r" + "last line without end\r");
  for (const auto& piece : *lines) EXPECT_LE(piece.size(), message::kTextLineMax);
}

TEST_F(NewMailTest, StemReferenceInATemplateLine) {
  // Element 0 holds the number of lines. The map tells upper from lower case, yet the template
  // asks for "quote.", so the name has to reach the fetch in upper case.
  stems_ = {{"QUOTE.0", "2"}, {"QUOTE.1", "first %%TONAME%%"}, {"QUOTE.2", "second"}};
  dir_.write("q.tpl", "Before %quote.% after\nDouble <%%QUOTE.%%>\nNone %nosuch.%\n");
  auto lines = change_text(run(), dir_.path(), "q.tpl", fetch_);
  ASSERT_TRUE(lines.has_value());
  // A stem of two lines splits the template line around it: the text in front joins the first
  // element and the text behind joins the last. Macros inside an element are expanded too.
  EXPECT_EQ(message::join_text(*lines),
            "Before first Ann Point\rsecond after\r"
            "Double <first Ann Point\rsecond>\r"
            "None nosuch.\r");  // no such stem: its name is the text
}

TEST_F(NewMailTest, TextsAndStems) {
  // An empty text is one empty line, not an empty list, so inserting it still adds a line.
  EXPECT_EQ(text_to_lines(""), LineList{"\r"});
  EXPECT_EQ(text_to_lines("a\rb"), (LineList{"a\r", "b\r"}));
  LineList long_text = text_to_lines(std::string(300, 'z'));
  EXPECT_EQ(message::join_text(long_text), std::string(300, 'z') + "\r");
  // 300 characters and the \r need two pieces, and only the last piece carries the \r.
  EXPECT_EQ(long_text.size(), 2u);

  // Element 0 promises three lines but the second is missing. No partial text may come back: the
  // whole stem counts as absent, and its name becomes the text, until S.2 is added below.
  stems_ = {{"S.0", "3"}, {"S.1", "a"}, {"S.3", "c"}};  // S.2 missing
  EXPECT_EQ(text_from_stem(run(), "s.", fetch_), LineList{"s.\r"});
  stems_["S.2"] = "%%TONAME%%";
  EXPECT_EQ(text_from_stem(run(), "s.", fetch_), (LineList{"a\r", "Ann Point\r", "c\r"}));
}

// A reply to a netmail: the base's sender becomes the recipient, and nearly every option is set at
// once to show the order in which the parts land.
TEST_F(NewMailTest, BuildersOnANetmailBase) {
  message::MsgHeader base;
  base.orig = *parse_addr("2:451/12.5");
  base.dest = *parse_addr("2:5020/9999");
  base.from_name = "Bob";
  base.to_name = "Sysop";
  base.subject = "Question";
  base.date = "01 Jan 24  00:00:00";
  base.route_to = *parse_addr("2:5020/1");
  base.flavour = message::kFlavourCrash;
  LineList text = {"\x01MSGID: 2:451/12.5 12345678\r", "Line one\r", "Line two\r",
                   "\x01Via 2:451/12 @20240101.000000.UTC\r"};

  NewMsgArgs args = NewMsgArgs::from_header(base);
  args.dest = base.orig;
  args.to_name = base.from_name;
  args.orig = *parse_addr("2:5020/9999.1@fidonet");
  args.from_name = "Sysop";
  args.subject = "Re: Question";
  args.kludge_flags = message::kFlagImm;
  args.date = message::parse_fts_date("05 Jan 24  12:34:56");
  args.tpl = LineList{"Template\r"};
  args.tpl_line = 1;
  args.text = LineList{"Inserted\r"};
  args.text_line = 2;
  args.tearline = "tovel";

  message::MsgHeader h = build_new_header(base, args);
  EXPECT_EQ(message::format_addr(h.dest), "2:451/12.5");
  EXPECT_EQ(h.subject, "Re: Question");
  EXPECT_EQ(h.date, "05 Jan 24  12:34:56");
  EXPECT_EQ(h.msg_time, args.date);
  EXPECT_EQ(h.route_to, base.route_to);  // kept
  EXPECT_EQ(h.flavour, message::kFlavourCrash);

  EXPECT_EQ(build_new_text(text, args, h.orig),
            (LineList{"\x01MSGID: 2:451/12.5 12345678\r", "Template\r", "Inserted\r", "Line one\r",
                      "Line two\r", "--- tovel\r", "\x01Via 2:451/12 @20240101.000000.UTC\r"}));

  // The FLAGS line is set last but is expected at index 3, in front of MSGID. Code that relies on
  // fixed positions in this list has to allow for that shift.
  LineList k = new_mail_kludges(run(), h, false);
  ASSERT_EQ(k.size(), 6u);
  // INTL names the destination first and carries no points: 2:451/12.5 appears as 2:451/12, and
  // its 5 moves to the TOPT line.
  EXPECT_EQ(k[0], "\x01INTL 2:451/12 2:5020/9999\r");
  EXPECT_EQ(k[1],
            "\x01"
            "FMPT 1\r");
  EXPECT_EQ(k[2], "\x01TOPT 5\r");
  EXPECT_EQ(k[3],
            "\x01"
            "FLAGS IMM\r");
  EXPECT_TRUE(k[4].starts_with("\x01MSGID: 2:5020/9999.1@fidonet ")) << k[4];
  // The serial differs from run to run, so only the length is compared: it has to be padded to
  // eight hex digits.
  EXPECT_EQ(k[4].size(), std::string("\x01MSGID: 2:5020/9999.1@fidonet 12345678\r").size());
  EXPECT_EQ(k[5], "\x01PID: tovel 1.46\r");

  // Two messages made at once still get different serials.
  std::string second = new_mail_kludges(run(), h, false)[4];
  // The last nine characters are the eight digits and the \r. Being different is not enough: the
  // later serial must also be the greater one.
  EXPECT_NE(second, k[4]);
  EXPECT_GT(std::stoul(second.substr(second.size() - 9, 8), nullptr, 16),
            std::stoul(k[4].substr(k[4].size() - 9, 8), nullptr, 16));
}

TEST_F(NewMailTest, BuildersOnAnEchomailBase) {
  message::MsgHeader base;
  base.orig = *parse_addr("2:451/12");
  base.dest = *parse_addr("0:0/0");
  base.subject = "Echo";
  base.date = "01 Jan 24  00:00:00";
  LineList text = {"AREA:OLD.AREA\r",   "\x01MSGID: 2:451/12 1\r",     "Body\r",
                   "--- old\r",         " * Origin: old (2:451/12)\r", "SEEN-BY: 5020/1\r",
                   "\x01PATH: 451/12\r"};
  NewMsgArgs args = NewMsgArgs::from_header(base);
  args.orig = *parse_addr("2:5020/9999");
  args.text = LineList{"New first line\r"};
  args.text_line = 1;
  args.area_tag = "new.area";
  args.tearline = "tovel";
  args.origin = "My BBS";
  message::MsgHeader h = build_new_header(base, args);
  EXPECT_EQ(h.date, base.date);  // no date given: the base's
  EXPECT_EQ(
      build_new_text(text, args, h.orig),
      (LineList{"AREA:NEW.AREA\r", "AREA:OLD.AREA\r", "\x01MSGID: 2:451/12 1\r", "New first line\r",
                "Body\r", "--- old\r", " * Origin: old (2:451/12)\r", "--- tovel\r",
                " * Origin: My BBS (2:5020/9999)\r", "SEEN-BY: 5020/1\r", "\x01PATH: 451/12\r"}));
  LineList k = new_mail_kludges(run(), h, true);
  ASSERT_EQ(k.size(), 2u);  // no INTL, FMPT, TOPT or FLAGS
  EXPECT_TRUE(k[0].starts_with("\x01MSGID: 2:5020/9999 "));
  EXPECT_EQ(k[1], "\x01PID: tovel 1.46\r");
}

// -b rewrites SEEN-BY and PATH of echomail (an AREA line, or one given by -e) and leaves
// netmail as it is; every option after it sees the new lines.
TEST_F(NewMailTest, TrailOfEchomailOnly) {
  const LineList netmail = {"\x01INTL 2:5020/2 2:5020/1\r", "Body\r", "SEEN-BY: 5020/1\r",
                            "\x01Via 2:5020/1 @20240101.000000\r"};
  NewMsgArgs args;
  args.forwarding = message::Forwarding{{{5020, 9999}, {5020, 2}}, message::NetNode{5020, 9999}};
  EXPECT_EQ(build_new_text(netmail, args, {}), netmail);
  EXPECT_NE(log().find("netmail, SEEN-BY and PATH (-b) left alone"), std::string::npos);

  args.area_tag = "new.area";
  args.text = LineList{"Last line\r"};
  args.text_line = -1;
  EXPECT_EQ(build_new_text(netmail, args, {}),
            (LineList{"AREA:NEW.AREA\r", "\x01INTL 2:5020/2 2:5020/1\r", "Body\r", "Last line\r",
                      "SEEN-BY: 5020/1 2 9999\r", "\x01PATH: 5020/9999\r",
                      "\x01Via 2:5020/1 @20240101.000000\r"}));
  args.area_tag.reset();
  args.text.reset();
  LineList echo = netmail;
  echo.insert(echo.begin(), "AREA:FIDO.TALK\r");
  EXPECT_EQ(build_new_text(echo, args, {}),
            (LineList{"AREA:FIDO.TALK\r", "\x01INTL 2:5020/2 2:5020/1\r", "Body\r",
                      "SEEN-BY: 5020/1 2 9999\r", "\x01PATH: 5020/9999\r",
                      "\x01Via 2:5020/1 @20240101.000000\r"}));
}

TEST(BounceText, KeepsBodyAndViasAndDefusesOwnLines) {
  // The line has 307 characters and is fed in as pieces of 255 and 52. The second piece starts
  // with a plain k, so a check made on each piece alone would let it through as body text.
  const std::string long_kludge = "\x01" + std::string("NOTE ") + std::string(300, 'k') + "\r";
  LineList in = {"AREA:ECHO\r",
                 "\x01MSGID: 2:451/12 12345678\r",
                 "Hello,\r",
                 long_kludge.substr(0, 255),
                 long_kludge.substr(255),
                 "--- Remote\r",
                 "---\r",
                 " * Origin: Far (2:451/12)\r",
                 "SEEN-BY: 451/12\r",
                 "\x01PATH: 451/12\r",
                 "\x01Via 2:451/12 @20240101.100000.UTC\r"};
  LineList want = {"AREA:ECHO\r",
                   "Hello,\r",
                   "-+- Remote\r",
                   "-+-\r",
                   " * 0rigin: Far (2:451/12)\r",
                   "\x01Via 2:451/12 @20240101.100000.UTC\r"};
  EXPECT_EQ(bounce_text(in), want);
  // A long body line is copied whole, every piece of it.
  const std::string long_body = std::string(300, 'b') + "\r";
  LineList body = {long_body.substr(0, 255), long_body.substr(255)};
  EXPECT_EQ(bounce_text(body), body);
}

}  // namespace
}  // namespace tovel::operations
