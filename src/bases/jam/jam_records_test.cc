// The JAM records byte for byte: message header, index and last-read records, subfields
// (and their walk over damaged bytes), and the JAM checksum.
#include "bases/jam/jam_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovel::bases::jam {
namespace {

std::string str(ByteSpan b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(JamCrc, LowerCasedCrc32WithoutFinalInversion) {
  EXPECT_EQ(jam_crc(""), 0xFFFFFFFFu);
  EXPECT_EQ(jam_crc("sysop"), 0x754FADB6u);
  EXPECT_EQ(jam_crc("SysOp"), 0x754FADB6u);
  EXPECT_EQ(jam_crc("2:5020/1 12345678"), 0x16E9EA31u);
}

TEST(JamMsgHeader, KnownHeaderIsTheStoredLayout) {
  JamMsgHeader h;
  h.reserved_word = 0x0302;
  std::uint32_t* words[] = {&h.subfield_len,   &h.times_read,    &h.msgid_crc,
                            &h.reply_crc,      &h.reply_to,      &h.reply_1st,
                            &h.reply_next,     &h.date_written,  &h.date_received,
                            &h.date_processed, &h.message_number, &h.attribute,
                            &h.attribute2,     &h.txt_offset,    &h.txt_len,
                            &h.password_crc,   &h.cost};
  std::string want("JAM\0\x01\x00\x02\x03", 8);
  for (std::size_t i = 0; i < std::size(words); ++i) {
    *words[i] = 0x01010101u * static_cast<std::uint32_t>(0x10 + i);
    want += std::string(4, static_cast<char>(0x10 + i));
  }
  ASSERT_EQ(want.size(), JamMsgHeader::kSize);
  auto bytes = h.encode();
  EXPECT_EQ(str(bytes), want);
  auto back = JamMsgHeader::decode(byte_span(want));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, h);
  // Offsets of the fields the writers touch by hand elsewhere.
  EXPECT_EQ(want[8], 0x10);   // SubfieldLen
  EXPECT_EQ(want[48], 0x1A);  // MessageNumber
  EXPECT_EQ(want[52], 0x1B);  // Attribute
  EXPECT_EQ(want[60], 0x1D);  // TxtOffset
}

TEST(JamMsgHeader, DamagedHeadersAreErrors) {
  const std::string good = str(JamMsgHeader{}.encode());
  auto with = [&good](std::size_t at, char c) {
    std::string b = good;
    b[at] = c;
    return b;
  };
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {good.substr(0, 75), "short message header (75 bytes)"},
      {with(0, 'j'), "bad header signature"},
      {with(3, ' '), "bad header signature"},
      {with(4, 2), "bad header revision 2"},
      {with(5, 1), "bad header revision 257"},
      {good + "subfields", ""},
  };
  for (const auto& c : cases) {
    auto h = JamMsgHeader::decode(byte_span(c.bytes));
    EXPECT_EQ(h.error, c.error);
  }
}

TEST(JamIndexAndLastRead, KnownRecords) {
  JamIndex idx{0x04030201, 0x08070605};
  EXPECT_EQ(str(idx.encode()), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_FALSE(idx.deleted());
  EXPECT_TRUE(JamIndex{}.deleted());
  EXPECT_EQ(str(JamIndex{}.encode()), std::string(8, '\xFF'));
  EXPECT_FALSE((JamIndex{kJamNone, 1024}.deleted()));  // ToCRC of an empty name
  EXPECT_EQ(*JamIndex::decode(byte_span("\x01\x02\x03\x04\x05\x06\x07\x08")), idx);

  JamLastRead lr{1, 2, 0x0300, 0x04000000};
  std::string want("\x01\0\0\0\x02\0\0\0\0\x03\0\0\0\0\0\x04", 16);
  EXPECT_EQ(str(lr.encode()), want);
  EXPECT_EQ(*JamLastRead::decode(byte_span(want)), lr);
  EXPECT_FALSE(JamLastRead::decode(byte_span(want.substr(0, 15))).ok());
}

TEST(JamSubfields, StoredLayoutAndDamagedWalks) {
  std::vector<std::uint8_t> b;
  append_subfield(b, kSfSenderName, "Ann");
  append_subfield(b, kSfFtsKludge, "");
  EXPECT_EQ(str(b), std::string("\x02\0\0\0\x03\0\0\0Ann\xD0\x07\0\0\0\0\0\0", 19));

  struct Case {
    std::string bytes;
    std::size_t count;
    bool cut;
  } cases[] = {
      {str(b), 2, false},
      {"", 0, false},
      {str(b).substr(0, 10), 0, true},                          // data cut
      {str(b).substr(0, 15), 1, true},                          // head of the second cut
      {str(b) + std::string("\x04\0\0\0\xFF\xFF\xFF\xFF", 8), 2, true},  // huge length
      {str(b) + std::string("\x04\0\0\0\x08\0\0\0x", 9), 2, true},        // past the end
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    bool cut = false;
    auto sf = decode_subfields(byte_span(cases[i].bytes), &cut);
    EXPECT_EQ(sf.size(), cases[i].count) << i;
    EXPECT_EQ(cut, cases[i].cut) << i;
  }
  auto sf = decode_subfields(b);
  EXPECT_EQ(sf[0], (JamSubfield{kSfSenderName, 0, "Ann"}));
  EXPECT_EQ(sf[1], (JamSubfield{kSfFtsKludge, 0, ""}));
}

}  // namespace
}  // namespace tovel::bases::jam
