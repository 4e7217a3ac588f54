#include "core/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace tovel {
namespace {

TEST(Crc32, KnownChecksums) {
  struct Case {
    std::string text;
    std::uint32_t want;
  };
  const Case cases[] = {
      {"123456789", 0xCBF43926u},  // the catalogue check value of CRC-32/ISO-HDLC
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
      {std::string("\0\0\0\0", 4), 0x2144DF1Cu},  // zero bytes must still move the register
  };
  for (const auto& c : cases) EXPECT_EQ(crc32(c.text), c.want) << '"' << c.text << '"';
}

TEST(Crc32, UpdateIsBareRegisterStep) {
  // No inversion inside the update: chaining pieces equals one pass, and the standard
  // checksum is the update from all ones, inverted.
  const std::string text =
      "1234"
      "56789";
  std::uint32_t reg = crc32_update(0xFFFFFFFFu, text.data(), 4);
  reg = crc32_update(reg, text.data() + 4, text.size() - 4);
  EXPECT_EQ(~reg, 0xCBF43926u);
  // From 0 with no final inversion, as some index formats keep it.
  EXPECT_EQ(crc32_update(0u, "123456789", 9), 0x2DFD2D88u);
}

}  // namespace
}  // namespace tovel
