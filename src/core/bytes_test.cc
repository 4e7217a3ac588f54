#include "core/bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace tovel {
namespace {

TEST(BytesLittleEndian, LoadAndStoreAreLeastSignificantFirst) {
  std::array<std::uint8_t, 6> buf{};
  store_le16(buf.data(), 0xA1B2);
  store_le32(buf.data() + 2, 0x8899AABBu);
  const std::array<std::uint8_t, 6> want = {0xB2, 0xA1, 0xBB, 0xAA, 0x99, 0x88};
  EXPECT_EQ(buf, want);
  // High bits must not sign-extend or spill into neighbours.
  EXPECT_EQ(load_le16(buf.data()), 0xA1B2);
  EXPECT_EQ(load_le32(buf.data() + 2), 0x8899AABBu);
  EXPECT_EQ(load_le16(buf, 4), 0x8899);
  store_le16(std::span<std::uint8_t>(buf), 0, 0xFFFF);
  EXPECT_EQ(buf[2], 0xBB);
}

TEST(BytesFixedText, LoadStopsAtNulOrWidth) {
  const std::uint8_t full[4] = {'A', 'B', 'C', 'D'};
  const std::uint8_t padded[6] = {'h', 'i', 0, 'x', 'y', 0};
  EXPECT_EQ(load_fixed_text(full, 4), "ABCD");  // full field: no NUL to look for
  EXPECT_EQ(load_fixed_text(full, 2), "AB");
  EXPECT_EQ(load_fixed_text(padded, 6), "hi");  // bytes after the NUL are junk
}

TEST(BytesFixedText, StoreCutsAndPads) {
  struct Case {
    std::string text;
    bool full;
    std::string want;  // 5 bytes
  };
  const Case cases[] = {
      {"ab", false, std::string("ab\0\0\0", 5)},
      {"abcdefg", false, std::string("abcd\0", 5)},  // cut to width - 1, always terminated
      {"abcde", false, std::string("abcd\0", 5)},
      {"abcdefg", true, "abcde"},  // may fill the field
      {"ab", true, std::string("ab\0\0\0", 5)},
      {"", true, std::string(5, '\0')},
  };
  for (const auto& c : cases) {
    std::uint8_t buf[7];
    std::memset(buf, 0xEE, sizeof buf);
    if (c.full) {
      store_fixed_text_full(buf + 1, 5, c.text);
    } else {
      store_fixed_text(buf + 1, 5, c.text);
    }
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 1), 5), c.want) << c.text;
    EXPECT_EQ(buf[0], 0xEE);  // neighbours untouched
    EXPECT_EQ(buf[6], 0xEE);
  }
}

TEST(BytesReader, ReadsFieldsInOrder) {
  std::vector<std::uint8_t> rec;
  ByteWriter w(rec);
  w.put_u8(2);
  w.put_u16(0xFFFE);
  w.put_u32(0x01020304u);
  w.put_text(8, "FIDONET");
  w.put_zstring("Sysop");
  ASSERT_EQ(rec.size(), 1u + 2 + 4 + 8 + 6);

  ByteReader r{ByteSpan(rec)};
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::string text, name;
  ASSERT_TRUE(r.get_u8(u8) && r.get_u16(u16) && r.get_u32(u32) && r.get_text(8, text) &&
              r.get_zstring(35, name));
  EXPECT_EQ(u8, 2);
  EXPECT_EQ(u16, 0xFFFE);
  EXPECT_EQ(u32, 0x01020304u);
  EXPECT_EQ(text, "FIDONET");
  EXPECT_EQ(name, "Sysop");
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.ok());
}

// Decoders are handed cut or corrupt files: every read past the end must fail without
// touching its output, and the reader stays failed.
TEST(BytesReader, RefusesToReadPastTheEnd) {
  const std::string three("\x01\x02\x03", 3);
  {
    ByteReader r(three);
    std::uint32_t v = 7;
    EXPECT_FALSE(r.get_u32(v));
    EXPECT_EQ(v, 7u);
    std::uint8_t b = 9;
    EXPECT_FALSE(r.get_u8(b));  // stays failed though one byte would fit
    EXPECT_EQ(b, 9);
    EXPECT_FALSE(r.ok());
  }
  {
    ByteReader r(three);
    std::uint16_t v = 0;
    ByteSpan rest;
    EXPECT_TRUE(r.get_u16(v));
    EXPECT_FALSE(r.get_bytes(2, rest));
    EXPECT_FALSE(r.ok());
  }
  {
    ByteReader r(three);
    std::string s = "keep";
    EXPECT_FALSE(r.get_text(4, s));
    EXPECT_EQ(s, "keep");
  }
  {
    ByteReader r(std::string_view("\x01\x02\x03", 3));
    EXPECT_TRUE(r.skip(3));
    EXPECT_FALSE(r.skip(1));
  }
}

TEST(BytesReader, ZeroTerminatedTextNeedsItsNulWithinLimit) {
  struct Case {
    std::string bytes;
    std::size_t max_len;
    bool ok;
    std::string want;
  };
  const Case cases[] = {
      {std::string("abc\0rest", 8), 3, true, "abc"},
      {std::string("abc\0", 4), 2, false, ""},  // longer than its field allows
      {"abc", 10, false, ""},                   // file ends before the NUL
      {std::string("\0", 1), 0, true, ""},
      {"", 5, false, ""},
      {std::string("x\0", 2), SIZE_MAX, true, "x"},
  };
  for (const auto& c : cases) {
    ByteReader r(c.bytes);
    std::string out;
    EXPECT_EQ(r.get_zstring(c.max_len, out), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(out, c.want);
      EXPECT_EQ(r.position(), c.want.size() + 1);
    }
  }
}

}  // namespace
}  // namespace tovel
