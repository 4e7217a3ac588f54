// The JAM header information block byte for byte, and blocks cut short or not JAM at all.
#include "bases/jam/jam_hdr_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovel::bases::jam {
namespace {

// The numbers' bytes run 5, 6, 7, ... in file order after the signature.
JamHdrInfo known_block() {
  JamHdrInfo h;
  h.date_created = 0x08070605;
  h.mod_counter = 0x0C0B0A09;
  h.active_msgs = 0x100F0E0D;
  h.password_crc = 0x14131211;
  h.base_msg_num = 0x18171615;
  h.reserved[0] = 0xAB;
  h.reserved[999] = 0xEE;
  return h;
}

std::string known_bytes() {
  std::string b(1024, '\0');
  b.replace(0, 4, std::string("JAM\0", 4));
  for (int i = 4; i < 24; ++i) b[i] = static_cast<char>(0x05 + i - 4);
  b[24] = '\xAB';
  b[1023] = '\xEE';
  return b;
}

TEST(JamHdrInfo, KnownBlockIsTheStoredLayout) {
  auto bytes = known_block().encode();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), known_bytes());
  auto back = JamHdrInfo::decode(byte_span(known_bytes()));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, known_block());
}

TEST(JamHdrInfo, ShortOrForeignBlocksAreErrors) {
  const std::string good = known_bytes();
  auto with = [&good](std::size_t offset, char byte) {
    std::string b = good;
    b[offset] = byte;
    return b;
  };
  struct Case {
    std::string bytes;
    std::string error;  // empty: decodes as the known block
  };
  const Case cases[] = {
      {"", "short header block (0 bytes)"},
      {good.substr(0, 4), "short header block (4 bytes)"},
      {good.substr(0, 1023), "short header block (1023 bytes)"},
      {with(0, 'j'), "no JAM signature"},
      {with(2, 'N'), "no JAM signature"},
      {with(3, ' '), "no JAM signature"},  // the NUL belongs to the signature
      {std::string(1024, '\0'), "no JAM signature"},
      {good + "message headers", ""},  // a whole .jhr file: the block is its start
      {with(4, '\xFF'), ""},           // the first byte after the signature is data
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto h = JamHdrInfo::decode(bytes);
    EXPECT_EQ(h.error, c.error) << i;
    EXPECT_EQ(h.ok(), c.error.empty()) << i;
  }
}

}  // namespace
}  // namespace tovel::bases::jam
