// SEEN-BY and PATH of echomail sent on: the merge as a table of message texts, and the
// entries a script reads.
#include "message/seen_by.h"

#include <gtest/gtest.h>

namespace tovel::message {
namespace {

// "net/node net/node ...": the first is the node sending the message on (PATH).
Forwarding forwarding(std::string_view systems) {
  Forwarding f;
  std::size_t i = 0;
  // An empty string gives no systems and no PATH entry, which the cases with nothing to add use.
  while (i < systems.size()) {
    std::size_t end = systems.find(' ', i);
    if (end == std::string_view::npos) end = systems.size();
    auto w = parse_trail_word(systems.substr(i, end - i));
    // Each word must be a full net/node, since the result and its net are read without a check.
    f.seen_by.push_back({*w->net, w->node});
    if (!f.path) f.path = f.seen_by.back();
    // Steps over the blank; after the last word this passes the size and ends the loop.
    i = end + 1;
  }
  return f;
}

// Takes and gives whole texts, so piece boundaries do not show in the result. Tests that care
// about them call forward_trail directly.
std::string forwarded(const std::string& text, std::string_view systems) {
  return join_text(forward_trail(split_text(text), forwarding(systems)));
}

// 76 characters without the CR, so " 99" fills the line to exactly 79 and " 999" would make 80.
const std::string kTwentyFour =
    "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\r";

// Holds a ^A line that must not count as the start of the trailing lines: if MSGID did, the new
// lines would land above the body in the cases without SEEN-BY.
const std::string kHead =
    "AREA:FIDO.TALK\r\x01MSGID: 2:5020/1 1\rHello\r * Origin: Up (2:5020/1)\r";

// Each row puts its trail after the same head and compares the whole text, so a line in the wrong
// place fails as surely as a wrong entry.
TEST(ForwardTrail, Cases) {
  struct Case {
    const char* what;
    std::string trail;  // the lines after the origin line
    // The first system also goes to PATH; the others appear in SEEN-BY alone.
    const char* systems;
    std::string want;
  } const cases[] = {
      {"sorted, one link added", "SEEN-BY: 463/68 5020/1\r\x01PATH: 5020/1\r", "5020/9999 5020/2",
       "SEEN-BY: 463/68 5020/1 2 9999\r\x01PATH: 5020/1 9999\r"},
      {"unsorted, with a zone, a point, a word that is no entry and repeats",
       "SEEN-BY: 5020/9999 463/70 2:5020/1 5020/1.5 x 463/68\rSEEN-BY: 100/1 463/70 71\r",
       "5020/9999 5020/2", "SEEN-BY: 100/1 463/68 70 71 5020/1 2 9999\r\x01PATH: 5020/9999\r"},
      {"nets changing, the new links among them", "SEEN-BY: 450/1 5020/1\r\x01PATH: 450/1 5020/1\r",
       "5020/9999 463/68 5021/7",
       "SEEN-BY: 450/1 463/68 5020/1 9999 5021/7\r\x01PATH: 450/1 5020/1 9999\r"},
      {"a line of 79 characters stays whole", kTwentyFour, "5020/9999 5020/99",
       "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 99\r"
       "SEEN-BY: 5020/9999\r\x01PATH: 5020/9999\r"},
      {"a line that would be 80 is wrapped, the net written again", kTwentyFour,
       "5020/9999 5020/999",
       "SEEN-BY: 5020/1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24\r"
       "SEEN-BY: 5020/999 9999\r\x01PATH: 5020/9999\r"},
      {"no SEEN-BY and no PATH: both before the Via lines", "\x01Via 2:5020/1 @20240101.000000\r",
       "5020/9999 5020/2",
       "SEEN-BY: 5020/2 9999\r\x01PATH: 5020/9999\r\x01Via 2:5020/1 @20240101.000000\r"},
      {"no SEEN-BY: in front of PATH, which follows it", "\x01PATH: 5020/1\r", "5020/9999 5020/2",
       "SEEN-BY: 5020/2 9999\r\x01PATH: 5020/1 9999\r"},
      {"PATH lines before SEEN-BY lines: SEEN-BY first",
       "\x01PATH: 5020/1\rSEEN-BY: 5020/1\r\x01Via x\r", "5020/9999 5020/2",
       "SEEN-BY: 5020/1 2 9999\r\x01PATH: 5020/1 9999\r\x01Via x\r"},
      {"the last PATH line full: a new line",
       "SEEN-BY: 5020/1\r\x01PATH: 450/1\r"
       "\x01PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1\r",
       "5020/9999 5020/2",
       "SEEN-BY: 5020/1 2 9999\r\x01PATH: 450/1\r"
       "\x01PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1\r"
       "\x01PATH: 5020/9999\r"},
      {"the last PATH line grows to 79 characters",
       "\x01PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1\r",
       "5020/999",
       "SEEN-BY: 5020/999\r"
       "\x01PATH: 463/68 5000/1 5001/1 5002/2 5003/3 5004/400 5005/500 5006/600 5020/1 999\r"},
      {"PATH ends with this node already: as it came",
       "SEEN-BY: 5020/1 9999\r\x01PATH: 5020/1 9999\r", "5020/9999 5020/2",
       "SEEN-BY: 5020/1 2 9999\r\x01PATH: 5020/1 9999\r"},
      {"PATH ends with this node in another net's run: as it came",
       "\x01PATH: 463/68 2:5020/9999\r", "5020/9999",
       "SEEN-BY: 5020/9999\r\x01PATH: 463/68 2:5020/9999\r"},
      {"this node earlier in PATH: added again (a loop shows)", "\x01PATH: 5020/9999 463/68\r",
       "5020/9999", "SEEN-BY: 5020/9999\r\x01PATH: 5020/9999 463/68 5020/9999\r"},
      {"PATH ending in a word that is no entry: the net written", "\x01PATH: 5020/1 junk  \r",
       "5020/9999", "SEEN-BY: 5020/9999\r\x01PATH: 5020/1 junk 5020/9999\r"},
      {"malformed SEEN-BY words are dropped",
       "SEEN-BY: 7 123456/1 5020/123456 5020/abc 1/2/3 :5 5020/ /7 -1 2:5020/3.x 5020/4 1:2:3/4\r",
       "5020/9999", "SEEN-BY: 5020/4 9999\r\x01PATH: 5020/9999\r"},
      {"nothing to add and nothing there: as it came", "", "", ""},
      {"no SEEN-BY entry left to write: PATH stays before the Via line",
       "\x01PATH: 5020/1\r\x01Via x\rSEEN-BY: junk\r", "", "\x01PATH: 5020/1\r\x01Via x\r"},
  };
  for (const Case& c : cases) {
    // The head is expected back unchanged, and the row's description is printed when the texts
    // differ.
    EXPECT_EQ(forwarded(kHead + c.trail, c.systems), kHead + c.want) << c.what;
  }
}

// Everything that is no SEEN-BY or PATH line keeps its bytes and its place: long lines of
// several pieces, LF after CR, words that only look like the lines, an empty element.
TEST(ForwardTrail, OtherLinesKeepTheirBytes) {
  // Near misses for both names: PATHFINDER goes on after the name, "PATH:" lacks its ^A, and the
  // SEEN-BY in the line of high bytes does not stand at its start. The 600 characters make a line
  // of several pieces.
  const std::string body = "AREA:X\r\n\x01PATHFINDER: 1/1\r\x01MSGID: 1:1/1 2\rPATH: 1/1\r" +
                           std::string(600, 'b') + "\r\xff\x80 SEEN-BY: 1/1\r\r * Origin: o\r";
  // Both kinds of line stand in their final order already, so the one change expected is 5020/9999
  // at the end of each, with Via and Recv still behind them.
  const std::string trail = "SEEN-BY: 1/1\r\x01PATH: 1/1\r\x01Via 1:1/1\r\x01Recv 2\r";
  LineList text = split_text(body + trail);
  // The pieces before index 3 are the same in `text` and `want`, so the same insertion fits both.
  // The empty piece also checks that its first character is not read.
  text.insert(text.begin() + 3, "");  // an emptied line
  LineList want = split_text(body + "SEEN-BY: 1/1 5020/9999\r\x01PATH: 1/1 5020/9999\r" +
                             "\x01Via 1:1/1\r\x01Recv 2\r");
  want.insert(want.begin() + 3, "");
  // Compares the lists piece by piece, so a long line that was joined or cut differently would
  // fail.
  EXPECT_EQ(forward_trail(text, forwarding("5020/9999")), want);

  // A text without a line end at its end is ended before the new lines, a full last piece
  // by a piece of its own.
  EXPECT_EQ(forwarded("AREA:X\rno end", "1/1"), "AREA:X\rno end\rSEEN-BY: 1/1\r\x01PATH: 1/1\r");
  // The last piece is full and has no line end, so the CR expected below has to stand as its own
  // piece.
  const std::string full = "AREA:X\r" + std::string(kTextLineMax, 'f');
  EXPECT_EQ(forward_trail(split_text(full), forwarding("1/1")),
            (LineList{"AREA:X\r", std::string(kTextLineMax, 'f'), "\r", "SEEN-BY: 1/1\r",
                      "\x01PATH: 1/1\r"}));
  // A SEEN-BY line longer than a piece is read whole.
  std::string many = "SEEN-BY: 1/1";
  // Nodes 1 to 120 make one line of 382 characters, with numbers that may be cut at a piece
  // boundary and must be joined before they are read.
  for (int n = 2; n <= 120; ++n) many += " " + std::to_string(n);
  std::string out = forwarded("AREA:X\r" + many + "\r", "1/121");
  // The last SEEN-BY line begins at 114 because the lines before it are filled as far as they go:
  // the one before runs from 96 to 113 and has 78 characters, too many for another " 114".
  EXPECT_NE(out.find("SEEN-BY: 1/114 115 116 117 118 119 120 121\r\x01PATH: 1/121\r"),
            std::string::npos)
      << out;
  // The extra 1 is the CR, which kTrailLineMax does not count.
  for (const std::string& line : split_text(out)) EXPECT_LE(line.size(), kTrailLineMax + 1);
}

// Checks the reading side alone: entries come in the order of the text, not sorted as
// forward_trail writes them.
TEST(SeenByEntries, InTheOrderOfTheLinesEachOnce) {
  // Mixes in words to be passed over: "x" is no number and 100000 has six digits. The SEEN-BY
  // inside the body line and the PATH line must add nothing.
  LineList text = split_text(
      "AREA:X\rSEEN-BY: 5020/9999 463/70 2:5020/1 5020/1.5 x 2\rbody SEEN-BY: 1/1\r"
      "SEEN-BY: 100/1 463/70 71 99999/99999 100000/1\r\x01PATH: 7/7\r");
  auto entries = seen_by_entries(text);
  // The bare 2 takes net 5020 across the "x". The second 463/70 is not listed again but still sets
  // the net, so 71 becomes 463/71.
  EXPECT_EQ(format_entries(entries), "5020/9999 463/70 5020/1 5020/2 100/1 463/71 99999/99999");
  // Three entries take 23 characters; a blank and "5020/2" would make 30, one over the limit.
  EXPECT_EQ(format_entries(entries, 29), "5020/9999 463/70 5020/1");  // whole entries only
  // A text without SEEN-BY lines gives no entries and so an empty string.
  EXPECT_EQ(format_entries(seen_by_entries(split_text("AREA:X\rHello\r"))), "");
}

}  // namespace
}  // namespace tovel::message
