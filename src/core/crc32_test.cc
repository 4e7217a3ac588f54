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

// Eight bytes at a time gives what one bit at a time gives, for every length, start and
// register, so chained updates of any split agree too.
TEST(Crc32, WideStepsMatchBitByBit) {
  std::string bytes;
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>((i * 97 + 13) & 0xFF);
  auto bitwise = [](std::uint32_t crc, const std::string& s, std::size_t from, std::size_t n) {
    for (std::size_t i = from; i < from + n; ++i) {
      crc ^= static_cast<unsigned char>(s[i]);
      for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
  };
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t n = 0; from + n <= bytes.size(); ++n) {
      for (std::uint32_t reg : {0u, 0xFFFFFFFFu, 0x12345678u}) {
        ASSERT_EQ(crc32_update(reg, bytes.data() + from, n), bitwise(reg, bytes, from, n))
            << "from " << from << " length " << n;
      }
    }
  }
}

}  // namespace
}  // namespace tovel
