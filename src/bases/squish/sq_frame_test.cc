// The Squish frame header, message header and index record byte for byte (each field at
// the offset the published format gives it), the to-name hash, and the control
// information between the stored form and the message lines.
#include "bases/squish/sq_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace tovel::bases::squish {
namespace {

// These helpers look at raw encoded bytes at literal offsets, so a layout mistake shared by encode
// and decode still shows up; a round trip alone would pass.
std::uint32_t le32(const auto& bytes, std::size_t at) {
  return load_le32(bytes.data() + at);
}
std::uint16_t le16(const auto& bytes, std::size_t at) {
  return load_le16(bytes.data() + at);
}
std::string text_at(const auto& bytes, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), n);
}

TEST(SqRecords, FrameHeaderFieldsAtTheirOffsets) {
  // Each field gets its own byte pattern, so two swapped fields or a reversed byte order change at
  // least one comparison.
  SqHdr h{kFrameId, 0x11121314, 0x21222324, 0x31323334, 0x41424344, 0x51525354, 3, 0x6162};
  auto b = h.encode();
  ASSERT_EQ(b.size(), 28u);
  // The low byte comes first: 0xAFAE4453 is stored as 53 44 AE AF.
  EXPECT_EQ(text_at(b, 0, 4), std::string("\x53\x44\xAE\xAF", 4));  // id
  EXPECT_EQ(le32(b, 4), 0x11121314u);                               // next_frame
  EXPECT_EQ(le32(b, 8), 0x21222324u);                               // prev_frame
  EXPECT_EQ(le32(b, 12), 0x31323334u);                              // frame_length
  EXPECT_EQ(le32(b, 16), 0x41424344u);                              // msg_length
  EXPECT_EQ(le32(b, 20), 0x51525354u);                              // clen
  EXPECT_EQ(le16(b, 24), 3u);                                       // frame_type
  EXPECT_EQ(le16(b, 26), 0x6162u);                                  // reserved
  EXPECT_EQ(*SqHdr::decode(b), h);
  // One byte less than the record must make decode fail instead of yielding a partly filled
  // header.
  EXPECT_FALSE(SqHdr::decode(ByteSpan(b.data(), 27)).ok());
}

TEST(SqRecords, MessageHeaderFieldsAtTheirOffsets) {
  XMsg x;
  x.attr = 0x00020181;
  // 35 characters are the longest name that still leaves a NUL in the 36-byte field; the
  // 71-character subject does the same for its 72 bytes.
  x.from = std::string(35, 'F');
  x.to = "Sysop";
  x.subject = std::string(71, 'S');
  x.orig = {2, 5020, 100, 7};
  x.dest = {1, 2, 3, 4};
  x.date_written = {0x1234, 0x5678};
  x.date_arrived = {0x9ABC, 0xDEF0};
  x.utc_ofs = 0xFFC4;
  x.replyto = 0x0A0B0C0D;
  // Setting the first and last of the nine words pins down both ends of the array: 178 + 8 * 4 =
  // 210.
  x.replies[0] = 0x01020304;
  x.replies[8] = 0x05060708;
  x.umsgid = 0xCAFE;
  x.ftsc_date = "16 Dec 26  15:06:34X";  // all 20 bytes
  auto b = x.encode();
  ASSERT_EQ(b.size(), 238u);
  EXPECT_EQ(le32(b, 0), 0x00020181u);                          // attr
  EXPECT_EQ(text_at(b, 4, 36), std::string(35, 'F') + '\0');   // from
  // The length is given so that the string keeps its NUL, which shows that the name is ended
  // within the field.
  EXPECT_EQ(text_at(b, 40, 6), std::string("Sysop\0", 6));     // to
  EXPECT_EQ(text_at(b, 76, 72), std::string(71, 'S') + '\0');  // subject
  EXPECT_EQ(le16(b, 148), 2u);                                 // orig zone, net, node, point
  EXPECT_EQ(le16(b, 150), 5020u);
  EXPECT_EQ(le16(b, 152), 100u);
  EXPECT_EQ(le16(b, 154), 7u);
  EXPECT_EQ(le16(b, 156), 1u);  // dest
  // The point is the fourth 2-byte word of dest: 156 + 3 * 2 = 162.
  EXPECT_EQ(le16(b, 162), 4u);
  EXPECT_EQ(le16(b, 164), 0x1234u);  // date_written: date, then time
  EXPECT_EQ(le16(b, 166), 0x5678u);
  EXPECT_EQ(le16(b, 168), 0x9ABCu);  // date_arrived
  EXPECT_EQ(le16(b, 170), 0xDEF0u);
  EXPECT_EQ(le16(b, 172), 0xFFC4u);                        // utc_ofs
  EXPECT_EQ(le32(b, 174), 0x0A0B0C0Du);                    // replyto
  EXPECT_EQ(le32(b, 178), 0x01020304u);                    // replies[0]
  EXPECT_EQ(le32(b, 210), 0x05060708u);                    // replies[8]
  EXPECT_EQ(le32(b, 214), 0xCAFEu);                        // umsgid
  EXPECT_EQ(text_at(b, 218, 20), "16 Dec 26  15:06:34X");  // ftsc_date
  EXPECT_EQ(*XMsg::decode(b), x);
  EXPECT_FALSE(XMsg::decode(ByteSpan(b.data(), 237)).ok());
}

TEST(SqRecords, IndexRecordAndHash) {
  SqIdx r{0x100, 7, squish_hash("Sysop")};
  auto b = r.encode();
  EXPECT_EQ(le32(b, 0), 0x100u);
  EXPECT_EQ(le32(b, 4), 7u);
  EXPECT_EQ(le32(b, 8), r.hash);
  // The hash ignores case, folds the top bits back and never sets bit 31.
  EXPECT_EQ(squish_hash("SYSOP"), squish_hash("sysop"));
  EXPECT_EQ(squish_hash(""), 0u);
  EXPECT_EQ(squish_hash("a"), 0x61u);
  // One step by hand: 0x61 shifted by four is 0x610, plus 0x62 gives 0x672.
  EXPECT_EQ(squish_hash("ab"), 0x61u * 16 + 0x62u);
  // The last name consists of bytes above 0x7F, which are negative where char is signed.
  for (const char* name : {"All", "Very Long User Name Here", "\xC4\xE4\xFC"}) {
    EXPECT_EQ(squish_hash(name) & 0x80000000u, 0u) << name;
  }
  // Eight bytes reach the top nibble: 0x61626364... folded as h |= top >> 24.
  std::uint32_t h = 0;
  // The hash is worked out a second time on lower-case input, while the call below passes upper
  // case, so folding and case are checked together. The first fold comes at the seventh byte,
  // where 0x6789ABC7 becomes 0x6789ABE7.
  for (char c : std::string("abcdefgh")) {
    h = (h << 4) + static_cast<std::uint8_t>(c);
    if (std::uint32_t g = h & 0xF0000000u) h |= g >> 24;
  }
  EXPECT_EQ(squish_hash("ABCDEFGH"), h & 0x7FFFFFFFu);
  // One record fails on its frame offset of 0, the other on its deleted umsgid although its offset
  // is usable.
  EXPECT_FALSE((SqIdx{0, 1, 0}).valid());
  EXPECT_FALSE((SqIdx{5, kDeleted, 0}).valid());
}

TEST(SqControl, LinesToStoredFormAndBack) {
  message::LineList lines = message::split_text(
      "\x01INTL 1:2/3 2:5020/100\r\x01"
      "FMPT 7\r\x01TOPT 4\r\x01MSGID: 2:5020/100.7 1234\r"
      "\x01Via x\rHello\r\x01PATH: 1/1\r");
  SqBody body = text_to_sqbase(lines);
  // The two point kludges are gone and no line ends remain; the 0x01 of the next kludge is what
  // separates them.
  EXPECT_EQ(body.ctrl, "\x01INTL 1:2/3 2:5020/100\x01MSGID: 2:5020/100.7 1234");
  // Via ends the control part, so the later PATH line stays in the text although it starts with
  // 0x01.
  EXPECT_EQ(body.text, "\x01Via x\rHello\r\x01PATH: 1/1\r");

  XMsg x;
  x.orig = {2, 5020, 100, 7};
  x.dest = {1, 2, 3, 4};
  // FMPT 7 and TOPT 4 come back from orig[3] and dest[3], not from the stored control information,
  // and the joined result equals the input.
  auto back = sq_message_lines(body.ctrl, body.text, x);
  EXPECT_EQ(message::join_text(back),
            "\x01INTL 1:2/3 2:5020/100\r\x01"
            "FMPT 7\r\x01TOPT 4\r\x01MSGID: 2:5020/100.7 "
            "1234\r\x01Via x\rHello\r\x01PATH: 1/1\r");
}

// In an echo area the kludges after the AREA line are control information, as other
// tossers store them, and no point kludges are made for echomail from a point.
TEST(SqControl, EchomailKeepsItsKludgesInTheControlInformation) {
  const std::string packet =
      "AREA:TEST\r\x01MSGID: 2:5020/100.7 1\r\x01PID: p\rHello\rSEEN-BY: 5020/1\r"
      "\x01PATH: 5020/100\r";
  SqBody body = text_to_sqbase(message::split_text(packet), "test");
  EXPECT_EQ(body.ctrl, "\x01MSGID: 2:5020/100.7 1\x01PID: p");
  EXPECT_EQ(body.text, "Hello\rSEEN-BY: 5020/1\r\x01PATH: 5020/100\r");
  XMsg x;
  x.orig = {2, 5020, 100, 7};
  EXPECT_EQ(message::join_text(sq_message_lines(body.ctrl, body.text, x, "TEST")), packet);
  // Stored before with the AREA line in the text: read with that line only.
  EXPECT_EQ(message::join_text(sq_message_lines("", packet, x, "TEST")), packet);
  // Another echo's AREA line stays in the text, and the kludges after it with it.
  SqBody bad = text_to_sqbase(message::split_text("AREA:OTHER\r\x01MSGID: x\rHi\r"), "TEST");
  EXPECT_EQ(bad.ctrl, "");
  EXPECT_EQ(bad.text, "AREA:OTHER\r\x01MSGID: x\rHi\r");
}

TEST(SqControl, PointKludgesOnlyWhenMissing) {
  // The rows cover no points at all, a point with no control lines, insertion behind an INTL that
  // is not first, and an existing TOPT 9 that wins over the header's point 5 while FMPT 3 is still
  // added. The last row has bytes before the first 0x01.
  struct Case {
    std::string ctrl;
    std::uint16_t orig_point, dest_point;
    std::string want;
  } cases[] = {
      {"", 0, 0, ""},
      {"", 0, 5, "\x01TOPT 5\r"},
      {"\x01MSGID: x\x01INTL 1:1/1 2:2/2\x01PID: p", 0, 5,
       "\x01MSGID: x\r\x01INTL 1:1/1 2:2/2\r\x01TOPT 5\r\x01PID: p\r"},
      {"\x01TOPT 9", 3, 5,
       "\x01"
       "FMPT 3\r\x01TOPT 9\r"},
      {"garbage\x01MSGID: y", 0, 0, "garbage\r\x01MSGID: y\r"},
  };
  for (const auto& c : cases) {
    XMsg x;
    x.orig[3] = c.orig_point;
    x.dest[3] = c.dest_point;
    EXPECT_EQ(message::join_text(sq_message_lines(c.ctrl, "", x)), c.want) << c.ctrl;
  }
  // A kludge longer than a line piece continues in further pieces, ended once.
  std::string long_kludge = "\x01X " + std::string(400, 'k');
  // The kludge is 403 bytes, 404 with its "\r", so it is cut into pieces of 255 and 149.
  auto lines = ctrl_to_lines(long_kludge);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 255u);
  EXPECT_EQ(message::join_text(lines), long_kludge + "\r");
  // Storing joins the pieces again, so the cut leaves no trace in the control information.
  EXPECT_EQ(text_to_sqbase(lines).ctrl, long_kludge);
}

}  // namespace
}  // namespace tovel::bases::squish
