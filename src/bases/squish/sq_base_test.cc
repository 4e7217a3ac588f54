// The Squish base header byte for byte, and headers cut short.
#include "bases/squish/sq_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovel::bases::squish {
namespace {

// The numbers' bytes run 1, 2, 3, ... in file order, so that a field written at another's
// place or in the other byte order shows.
SqBase known_base() {
  SqBase b;
  b.len = 0x0201;
  b.reserved = 0x0403;
  b.num_msg = 0x08070605;
  b.high_msg = 0x0C0B0A09;
  b.skip_msg = 0x100F0E0D;
  b.high_water = 0x14131211;
  b.uid = 0x18171615;
  b.base_name[0] = 'x';
  b.base_name[79] = 'y';
  b.begin_frame = 0x1C1B1A19;
  b.last_frame = 0x201F1E1D;
  b.free_frame = 0x24232221;
  b.last_free_frame = 0x28272625;
  b.end_frame = 0x2C2B2A29;
  b.max_msg = 0x302F2E2D;
  b.keep_days = 0x3231;
  b.sz_sqhdr = 0x3433;
  b.reserved_tail[0] = 0xAB;
  b.reserved_tail[123] = 0xEE;
  return b;
}

std::string known_bytes() {
  std::string b(256, '\0');
  for (int i = 0; i < 24; ++i) b[i] = static_cast<char>(0x01 + i);
  b[24] = 'x';
  b[103] = 'y';
  for (int i = 104; i < 132; ++i) b[i] = static_cast<char>(0x19 + i - 104);
  b[132] = '\xAB';
  b[255] = '\xEE';
  return b;
}

TEST(SqBase, KnownHeaderIsTheStoredLayout) {
  auto bytes = known_base().encode();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), known_bytes());
  auto back = SqBase::decode(byte_span(known_bytes()));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, known_base());
}

TEST(SqBase, ShortHeadersAreErrors) {
  const std::string good = known_bytes();
  struct Case {
    std::string bytes;
    std::string error;  // empty: decodes as the known header
  };
  const Case cases[] = {
      {"", "short base header (0 bytes)"},
      {good.substr(0, 3), "short base header (3 bytes)"},
      {good.substr(0, 130), "short base header (130 bytes)"},  // cut inside the numbers
      {good.substr(0, 255), "short base header (255 bytes)"},
      {good + std::string(28, '\x5A'), ""},  // a whole file: frames follow the header
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto b = SqBase::decode(bytes);
    EXPECT_EQ(b.error, c.error) << c.bytes.size();
    ASSERT_EQ(b.ok(), c.error.empty());
    if (b.ok()) {
      EXPECT_EQ(*b, known_base());
    }
  }
}

}  // namespace
}  // namespace tovel::bases::squish
