#include "message/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovel::message {
namespace {

using namespace std::string_literals;

// --- Split and join ------------------------------------------------------------------------

struct SplitCase {
  const char* what;
  // A std::string, since text with NUL bytes must keep its full length; the literal with NULs has
  // the s suffix for the same reason.
  std::string raw;
  std::vector<std::size_t> sizes;  // piece sizes; empty: not checked
};

std::vector<SplitCase> split_cases() {
  // 600 bytes and the CR give pieces of 255, 255 and 91.
  std::string long_line(600, 'x');
  // 254 bytes and the CR make 255, so the LF has no room left and opens the next piece, "\nz\r"
  // with 3 bytes.
  std::string exact(254, 'y');
  return {
      {"plain lines", "one\rtwo\r", {4, 4}},
      {"CR LF kept in the piece", "one\r\ntwo\r\n", {5, 5}},
      {"LF alone does not end a line", "a\nb\rc", {4, 1}},
      {"no final CR", "kludge\rlast", {7, 4}},
      {"long line continues", long_line + "\r", {255, 255, 91}},
      {"254 bytes and CR fill a piece; its LF starts the next", exact + "\r\nz\r", {255, 3}},
      {"NUL bytes are kept", "a\0b\r\0\0"s, {4, 2}},
      {"empty text", "", {}},
      {"kludge without value", "\x01MSGID\r", {7}},
      {"high bytes of any code page", "\xa0\xe1\xff\x01\r", {5}},
  };
}

TEST(MsgTextSplit, JoinGivesTheStoredTextBackByteForByte) {
  for (const SplitCase& c : split_cases()) {
    SCOPED_TRACE(c.what);
    LineList lines = split_text(c.raw);
    EXPECT_EQ(join_text(lines), c.raw);
    if (!c.sizes.empty()) {
      std::vector<std::size_t> sizes;
      for (const auto& l : lines) sizes.push_back(l.size());
      EXPECT_EQ(sizes, c.sizes);
    }
    for (const auto& l : lines) EXPECT_LE(l.size(), kTextLineMax);
  }
}

TEST(MsgTextSplit, IntoAReusedListGivesTheSameAsAFreshOne) {
  // The list a reader fills again holds the pieces of the message before, more of them or
  // fewer, longer or shorter: nothing of them may be left over.
  const std::vector<std::string> before = {
      "", "a\r", std::string(600, 'p') + "\r" + "q\r" + std::string(40, 'r')};
  for (const SplitCase& c : split_cases()) {
    for (const std::string& old : before) {
      SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(old.size()) + " bytes");
      LineList lines = split_text(old);
      split_text_into(c.raw, lines);
      EXPECT_EQ(lines, split_text(c.raw));
    }
  }
}

TEST(MsgTextSplit, ThousandsOfLinesRoundTrip) {
  std::string raw;
  // Every seventh line, the first included, ends with CR LF; both endings must still make one
  // piece per line.
  for (int i = 0; i < 5000; ++i) raw += "line " + std::to_string(i) + (i % 7 ? "\r" : "\r\n");
  raw += std::string(1000, '\x01');  // a run of kludge bytes without any line end
  LineList lines = split_text(raw);
  // 1000 bytes without a CR make three pieces of 255 and one of 235, so 4 on top of the 5000
  // lines.
  EXPECT_EQ(lines.size(), 5000u + 4u);
  EXPECT_EQ(join_text(lines), raw);
}

TEST(MsgTextSplit, LogicalLinesSpanTheirContinuationPieces) {
  std::string long_line(300, 'x');
  LineList lines = split_text("first\r" + long_line + "\rlast");
  // 300 bytes and the CR split into 255 and 46, so the long line takes pieces 1 and 2 and "last"
  // is piece 3. ASSERT stops the test here, since the checks below rely on these positions.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(line_starts_at(lines, 1));
  EXPECT_FALSE(line_starts_at(lines, 2));
  EXPECT_EQ(line_end(lines, 1), 3u);
  EXPECT_EQ(logical_line(lines, 1), long_line + "\r");

  // A line added after a last line without CR gets its own line, and nothing is lost.
  append_lines(lines, "\x01Via 2:5020/1\r");
  // The CR after "last" is the one byte the append adds of its own.
  EXPECT_EQ(join_text(lines), "first\r" + long_line + "\rlast\r\x01Via 2:5020/1\r");

  // A full last piece without CR is ended by a piece of its own.
  LineList full = split_text(std::string(255, 'f'));
  end_last_line(full);
  EXPECT_EQ(full, (LineList{std::string(255, 'f'), "\r"}));
}

// --- Line classes --------------------------------------------------------------------------

TEST(MsgTextLineClasses, DecidedOnTheStartOfALine) {
  // One flag per class test, all checked for each line, so a line that falls into a second class
  // by mistake shows up too. A Via line sets two, as it is also a kludge.
  struct Case {
    std::string line;
    bool kludge, via, tear, origin, area;
  };
  const std::vector<Case> cases = {
      {"\x01MSGID: 2:5020/1 1234abcd\r", true, false, false, false, false},
      {"SEEN-BY: 5020/1 2\r", true, false, false, false, false},
      {"Seen-by: 5020/1\r", false, false, false, false, false},  // compared with case
      {"\x01Via 2:5020/1 @20240101.000000.UTC\r", true, true, false, false, false},
      {"\x01VIA 2:5020/1\r", true, true, false, false, false},
      {"\x01via 2:5020/1\r", true, true, false, false, false},
      {"--- tovel 1.46\r", false, false, true, false, false},
      {"---\r", false, false, true, false, false},
      {"---\r\n", false, false, true, false, false},
      {"---", false, false, true, false, false},
      {"----------\r", false, false, false, false, false},
      {"--\r", false, false, false, false, false},
      {" * Origin: Somewhere (2:5020/1)\r", false, false, false, true, false},
      {"* Origin: no leading blank\r", false, false, false, false, false},
      {"AREA:FIDO.TEST\r", false, false, false, false, true},
      {"area:lower\r", false, false, false, false, false},
      {"Hello\r", false, false, false, false, false},
      {"", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_kludge_line(c.line), c.kludge);
    EXPECT_EQ(is_via_line(c.line), c.via);
    EXPECT_EQ(is_tearline(c.line), c.tear);
    EXPECT_EQ(is_origin_line(c.line), c.origin);
    EXPECT_EQ(is_area_line(c.line), c.area);
  }
}

// --- Kludge names and values ---------------------------------------------------------------

TEST(MsgTextKludges, NameValueAndKind) {
  struct Case {
    std::string line;
    const char* name;  // nullptr: none
    std::string value;
    // Held apart from the name because the two can disagree: "^Amsgid" is named MSGID but has kind
    // 0, since kludge_kind compares with case.
    int kind;
  };
  // The FMPT and AREA literals are cut after \x01 because a hex escape takes in every hex digit
  // that follows; unbroken, it would swallow the F or the A.
  const std::vector<Case> cases = {
      {"\x01MSGID: 2:5020/1@fidonet 1234abcd\r", "MSGID", "2:5020/1@fidonet 1234abcd", 1},
      {"\x01msgid: 2:5020/1 1\r", "MSGID", "2:5020/1 1", 0},  // kind compared with case
      {"\x01INTL 2:5020/2 1:1/1\r\n", "INTL", "2:5020/2 1:1/1", 1},
      {"\x01"
       "FMPT 7\r",
       "FMPT", "7", 1},
      {"\x01Via 2:5020/1 @20240101.000000.UTC\r", "Via", "2:5020/1 @20240101.000000.UTC", 2},
      {"\x01VIA 2:5020/1\r", "Via", "2:5020/1", 0},
      {"\x01PATH: 5020/1 2\r", "PATH", "5020/1 2", 2},
      {"\x01Recv 2:5020/1\r", "Recv", "2:5020/1", 2},
      {"\x01"
       "AREA:FIDO.TEST\r",
       "AREA", "FIDO.TEST", 1},
      {"SEEN-BY: 5020/1 2\r", nullptr, "", 2},  // no ^A: no name, but its kind
      {"\x01SEEN-BY: 5020/1\r", "SEEN-BY", "5020/1", 2},
      // A kludge without value, and one cut to the copy's 127 bytes.
      {"\x01MSGID\r", "MSGID", "", 1},
      {"\x01MSGID:\r", "MSGID", "", 1},
      {"\x01REPLY: " + std::string(200, 'r') + "\r", "REPLY", std::string(119, 'r'), 1},
      // A colon without blank keeps the first byte of the value.
      {"\x01MSGID:2:5020/1 5\r", "MSGID", "2:5020/1 5", 1},
      // Longer names that begin with a table name are other kludges.
      {"\x01REPLYADDR user@example.org\r", nullptr, "", 0},
      {"\x01REPLYTO 2:5020/9 UUCP\r", nullptr, "", 0},
      {"\x01PIDX: foo\r", nullptr, "", 0},
      {"\x01TZUTC: 0300\r", nullptr, "", 0},
      {"\x01\r", nullptr, "", 0},
      {"Hello\r", nullptr, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const KludgeDef* k = kludge_name(c.line);
    if (c.name == nullptr) {
      EXPECT_EQ(k, nullptr);
    } else {
      // ASSERT rather than EXPECT, as the next line reads through k.
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->name, c.name);
    }
    // Checked for unnamed lines too, which must give an empty value even where their kind is not
    // 0.
    EXPECT_EQ(kludge_value(c.line), c.value);
    EXPECT_EQ(kludge_kind(c.line), c.kind);
  }
}

}  // namespace
}  // namespace tovel::message
