/*
 * Runs the editing primitives on small messages written as string literals and compares the whole
 * outcome. A test turns a literal into a line list with split_text, edits that list in place, then
 * checks the joined text, the index of one element or the element count. Joined text hides where
 * pieces begin, so element counts and sizes are checked where piecing matters. Some tests chain
 * edits on one list, so their later steps depend on the earlier ones.
 */
#include "message/edit.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tovel::message {
namespace {

// An echomail as a tosser stores it: area line, kludge, two body lines, tearline, origin,
// SEEN-BY and PATH.
const char kEcho[] =
    "AREA:FIDO.TEST\r"
    "\x01MSGID: 2:5020/1 12345678\r"
    "Hello\r"
    "World\r"
    "--- tovel\r"
    " * Origin: Somewhere (2:5020/1)\r"
    "SEEN-BY: 5020/1\r"
    "\x01PATH: 5020/1\r";

// Index of the first element equal to `line`, or -1.
int index_of(const LineList& lines, const std::string& line) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The whole element must match, its final CR included, so a line stored in several pieces is
    // not found by its full text.
    if (lines[i] == line) return static_cast<int>(i);
  }
  return -1;
}

// The expected index is a place in the list after the insertion, which equals the number of
// elements left above the new line.
TEST(MsgEditInsert, PlaceOfTheNewLines) {
  struct Case {
    int n;
    LineMode mode;
    int index;
  };
  const std::vector<Case> cases = {
      {0, LineMode::kBody, 0},                            // before everything, the area line too
      {1, LineMode::kBody, 2},                            // after the area line and the kludges
      {2, LineMode::kBody, 3},  {3, LineMode::kBody, 4},  // above the tearline
      {99, LineMode::kBody, 4},                           // never below it
      {-1, LineMode::kBody, 6},                           // after the origin, before SEEN-BY
      {1, LineMode::kRaw, 0},   {3, LineMode::kRaw, 2},
      {99, LineMode::kRaw, 8},  {-1, LineMode::kRaw, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n=" << c.n << " raw=" << (c.mode == LineMode::kRaw));
    LineList text = split_text(kEcho);
    insert_lines(text, {"NEW\r"}, c.n, c.mode);
    EXPECT_EQ(index_of(text, "NEW\r"), c.index);
    // Eight elements plus one. The index alone would not show a line that was overwritten or a
    // second copy further down.
    EXPECT_EQ(text.size(), 9u);
  }
}

// Only Hi is a body line, so n = 10 runs past the body and stops at the Via line. Two lines go in
// to show that they keep their order.
TEST(MsgEditInsert, NetmailLinesGoAboveTheVias) {
  LineList text = split_text("\x01INTL 2:5020/2 2:5020/1\rHi\r\x01Via 2:5020/1 x\r");
  insert_lines(text, {"one\r", "two\r"}, 10, LineMode::kBody);
  EXPECT_EQ(join_text(text), "\x01INTL 2:5020/2 2:5020/1\rHi\rone\rtwo\r\x01Via 2:5020/1 x\r");
}

TEST(MsgEditInsert, LongLinesAreNeverSplitOrCut) {
  const std::string a(300, 'A');
  const std::string x(300, 'X');
  LineList text = split_text("\x01MSGID: 1:2/3 4\r" + a + "\rB\r");
  // The 301 bytes of the long line take two pieces, at indices 1 and 2. This is an ASSERT because
  // raw position 3 means a continuation piece only if the split came out this way.
  ASSERT_EQ(text.size(), 4u);
  // Raw position 3 is the continuation of the long line: the insertion moves below it.
  insert_lines(text, {"NEW\r"}, 3, LineMode::kRaw);
  EXPECT_EQ(join_text(text), "\x01MSGID: 1:2/3 4\r" + a + "\rNEW\rB\r");
  // Body line 2 is B (the long line counts once); the inserted text has no final CR and
  // an element over a piece's size: it is pieced and ended.
  insert_lines(text, {x}, 3, LineMode::kBody);
  EXPECT_EQ(join_text(text), "\x01MSGID: 1:2/3 4\r" + a + "\rNEW\r" + x + "\rB\r");
  // Joining would give the same text for an element that is too long, so the size of each piece is
  // checked apart.
  for (const auto& l : text) EXPECT_LE(l.size(), kTextLineMax);
  // Appending after a last line without CR gives that line its CR first.
  LineList open = split_text("last");
  insert_lines(open, {"NEW\r"}, -1, LineMode::kBody);
  EXPECT_EQ(join_text(open), "last\rNEW\r");
}

TEST(MsgEditDelete, CountsLogicalLines) {
  struct Case {
    int n;
    LineMode mode;
    bool ok;
    std::string gone;  // the line removed
  };
  const std::vector<Case> cases = {
      {1, LineMode::kBody, true, "AREA:FIDO.TEST\r"},  // the area line counts here
      {2, LineMode::kBody, true, "Hello\r"},
      {3, LineMode::kBody, true, "World\r"},
      {4, LineMode::kBody, false, ""},
      {0, LineMode::kBody, false, ""},
      {2, LineMode::kRaw, true, "\x01MSGID: 2:5020/1 12345678\r"},
      {8, LineMode::kRaw, true, "\x01PATH: 5020/1\r"},
      {9, LineMode::kRaw, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    LineList text = split_text(kEcho);
    EXPECT_EQ(delete_line(text, c.n, c.mode), c.ok);
    // Each sample line fits in one piece, so a deletion takes exactly one element; a failed one
    // must leave all 8.
    EXPECT_EQ(text.size(), c.ok ? 7u : 8u);
    if (c.ok) {
      EXPECT_EQ(index_of(text, c.gone), -1);
    }
  }
  // The 601 bytes of the middle line span several pieces, yet it is one logical line. A piece left
  // behind would show up in the joined text.
  LineList long_text = split_text("a\r" + std::string(600, 'L') + "\rb\r");
  EXPECT_TRUE(delete_line(long_text, 2, LineMode::kBody));
  EXPECT_EQ(join_text(long_text), "a\rb\r");
}

TEST(MsgEditFlags, SetFlagsKludgePlaceAndReplacement) {
  // The literals break after \x01 where the next letter is a hex digit: a hex escape takes in all
  // the digits that follow, so the F of FMPT or FLAGS would become part of the character.
  LineList text = split_text(
      "AREA:X\r\x01INTL 2:5020/2 2:5020/1\r\x01"
      "FMPT 3\r\x01MSGID: a\rHi\r");
  set_flags_kludge(text, "DIR IMM");
  EXPECT_EQ(index_of(text,
                     "\x01"
                     "FLAGS DIR IMM\r"),
            3);  // fourth element

  set_flags_kludge(text, "CFM");  // replaced in place
  EXPECT_EQ(index_of(text,
                     "\x01"
                     "FLAGS CFM\r"),
            3);
  // Five original lines and one FLAGS line: the second call replaced the first line and did not
  // add another.
  EXPECT_EQ(text.size(), 6u);

  set_flags_kludge(text, "");  // removed
  EXPECT_EQ(join_text(text),
            "AREA:X\r\x01INTL 2:5020/2 2:5020/1\r\x01"
            "FMPT 3\r\x01MSGID: a\rHi\r");

  LineList plain = split_text("Hi\r");
  const std::string words(300, 'W');
  set_flags_kludge(plain, words);
  EXPECT_EQ(join_text(plain),
            "\x01"
            "FLAGS " +
                words + "\rHi\r");
  // The FLAGS line has 7 + 300 + 1 = 308 bytes and takes two pieces; Hi is the third element.
  EXPECT_EQ(plain.size(), 3u);
}

TEST(MsgEditKludges, InvalidateAndDrop) {
  const std::string netmail =
      "\x01INTL 2:5020/2 2:5020/1\r\x01"
      "FMPT 3\r\x01MSGID: 2:5020/1.3 1\r"
      "\x01"
      "FLAGS DIR XYZ IMM\r\x01PID: x\r\x01"
      "DOMAIN fidonet\rHi\r"
      "SEEN-BY: 1/1\r\x01Via 2:5020/1 x\r\x01Recv 2:5020/2 y\r";

  LineList normal = split_text(netmail);
  invalidate_kludges(normal, false);
  // SEEN-BY has no ^A, so the "@" overwrites its S. Recv is changed although Via is spared.
  EXPECT_EQ(join_text(normal),
            "\x01INTL 2:5020/2 2:5020/1\r\x01"
            "FMPT 3\r\x01MSGID: 2:5020/1.3 1\r"
            "@FLAGS DIR XYZ IMM\r@PID: x\r\x01"
            "DOMAIN fidonet\rHi\r"
            "@EEN-BY: 1/1\r\x01Via 2:5020/1 x\r@Recv 2:5020/2 y\r");

  LineList all = split_text(netmail);
  invalidate_kludges(all, true);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] != "Hi\r") {
      EXPECT_EQ(all[i][0], '@') << i;
    }
  }

  LineList vias = split_text(netmail);
  invalidate_vias(vias);
  // Via is the ninth line of the sample, index 8; the INTL line at index 0 shows that other
  // kludges keep their ^A.
  EXPECT_EQ(vias[8], "@Via 2:5020/1 x\r");
  EXPECT_EQ(vias[0][0], '\x01');

  LineList dropped = split_text(netmail);
  drop_address_kludges(dropped);
  // XYZ is not a known flag word, so the FLAGS line survives with that word alone.
  EXPECT_EQ(join_text(dropped),
            "\x01MSGID: 2:5020/1.3 1\r\x01"
            "FLAGS XYZ\r\x01PID: x\rHi\rSEEN-BY: 1/1\r");

  LineList only_known = split_text(
      "\x01"
      "FLAGS DIR IMM\rHi\r");
  drop_address_kludges(only_known);
  // Only the text is compared, because the emptied FLAGS line may stay in the list as an empty
  // element.
  EXPECT_EQ(join_text(only_known), "Hi\r");
}

TEST(MsgEditKludges, DroppedTailIsWhatDropLeavesOutAndNothingElse) {
  const std::string body = "AREA:X\r\x01MSGID: 1:1/1 1\rHi\r * Origin: o (1:1/1)\rSEEN-BY: 1/1\r";
  const std::string long_via = "\x01Via " + std::string(300, 'v') + "\r";
  struct Case {
    const char* what;
    std::string text;
    // Zero means that dropping changes nothing; nullopt means that it changes more than the end of
    // the list.
    std::optional<std::size_t> tail;
  } cases[] = {
      {"nothing to drop", body + "\x01PATH: 1/1\r", 0},
      {"Via lines at the end", body + "\x01Via 1:1/1 a\r\x01Via 1:1/2 b\r", 2},
      {"a long Via line counts all its pieces", body + long_via, 2},
      {"a Via line before text that stays", body + "\x01Via 1:1/1 a\rlater\r", std::nullopt},
      {"INTL among the kludges", "\x01INTL 1:1/2 1:1/1\r" + body, std::nullopt},
      {"a FLAGS line is rewritten, not dropped",
       "\x01"
       "FLAGS DIR\r" +
           body,
       std::nullopt},
      {"empty text", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LineList lines = split_text(c.text);
    EXPECT_EQ(dropped_tail(lines), c.tail);
    // This tests for a missing count, not for zero, so the cases with 0 go on and prove that
    // dropping leaves the list as it was.
    if (!c.tail) continue;
    LineList dropped = lines;
    drop_address_kludges(dropped);
    // The count is checked against the real edit: cutting that many elements off the end must give
    // the same list, piece for piece.
    EXPECT_EQ(dropped, LineList(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(*c.tail)));
  }
}

}  // namespace
}  // namespace tovel::message
