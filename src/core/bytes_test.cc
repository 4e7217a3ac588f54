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
  w.u8(2);
  w.u16(0xFFFE);
  w.u32(0x01020304u);
  w.text(8, "FIDONET");
  w.zstring(35, "Sysop");
  ASSERT_EQ(rec.size(), 1u + 2 + 4 + 8 + 6);

  ByteReader r{ByteSpan(rec)};
  std::uint8_t u8 = 0;
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::string text, name;
  ASSERT_TRUE(r.u8(u8) && r.u16(u16) && r.u32(u32) && r.text(8, text) && r.zstring(35, name));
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
    EXPECT_FALSE(r.u32(v));
    EXPECT_EQ(v, 7u);
    std::uint8_t b = 9;
    EXPECT_FALSE(r.u8(b));  // stays failed though one byte would fit
    EXPECT_EQ(b, 9);
    EXPECT_FALSE(r.ok());
  }
  {
    ByteReader r(three);
    std::uint16_t v = 0;
    ByteSpan rest;
    EXPECT_TRUE(r.u16(v));
    EXPECT_FALSE(r.view(2, rest));
    EXPECT_FALSE(r.ok());
  }
  {
    ByteReader r(three);
    std::string s = "keep";
    EXPECT_FALSE(r.text(4, s));
    EXPECT_EQ(s, "keep");
  }
  {
    ByteReader r(std::string_view("\x01\x02\x03", 3));
    EXPECT_TRUE(r.skip(3));
    EXPECT_FALSE(r.skip(1));
  }
}

// Codecs use the same call both ways: what text() or text_full() writes, its namesake
// reads back, and a field from another system never yields more than the writer allows.
TEST(BytesReader, TextFieldsReadAsTheirWriterWrites) {
  struct Case {
    std::string field;  // the bytes as found in a file
    std::string text, full;
  };
  const Case cases[] = {
      {"ABCD", "ABC", "ABCD"},  // no NUL at all: text() takes the last byte as one
      {std::string("hi\0xy", 5), "hi", "hi"},
      {std::string("abc\0", 4), "abc", "abc"},
      {"Z", "", "Z"},
  };
  for (const auto& c : cases) {
    std::string text = "?", full = "?";
    ByteReader a(c.field), b(c.field);
    ASSERT_TRUE(a.text(c.field.size(), text) && b.text_full(c.field.size(), full));
    EXPECT_EQ(text, c.text) << c.field;
    EXPECT_EQ(full, c.full) << c.field;
    EXPECT_EQ(a.remaining(), 0u);  // the whole field is consumed
    EXPECT_EQ(b.remaining(), 0u);

    std::vector<std::uint8_t> out;
    ByteWriter w(out);
    w.text(c.field.size(), full);
    w.text_full(c.field.size(), full);
    ByteReader r{ByteSpan(out)};
    ASSERT_TRUE(r.text(c.field.size(), text) && r.text_full(c.field.size(), full));
    EXPECT_EQ(text, c.text) << c.field;
    EXPECT_EQ(full, c.full) << c.field;
  }
}

TEST(BytesWriter, FixedBufferRefusesToOverflow) {
  std::array<std::uint8_t, 6> buf;
  buf.fill(0xEE);
  ByteWriter w{std::span<std::uint8_t>(buf.data(), 5)};
  w.u16(0x0201);
  w.u32(0x07060504u);  // one byte too many: nothing of it is written
  EXPECT_FALSE(w.ok());
  w.u8(9);  // stays failed though it would fit
  EXPECT_EQ(w.position(), 2u);
  const std::array<std::uint8_t, 6> want = {0x01, 0x02, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(buf, want);
}

TEST(BytesWriter, AppendsAfterWhatIsThere) {
  std::vector<std::uint8_t> out = {0xAA};
  ByteWriter w(out);
  w.zstring(3, "abcdef");  // cut to the reader's limit
  w.skip(2);
  w.bytes(std::array<std::uint8_t, 2>{7, 8});
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(w.position(), 8u);
  const std::vector<std::uint8_t> want = {0xAA, 'a', 'b', 'c', 0, 0, 0, 7, 8};
  EXPECT_EQ(out, want);
  ByteReader r{ByteSpan(out).subspan(1)};
  std::string s;
  std::array<std::uint8_t, 2> tail{};
  EXPECT_TRUE(r.zstring(3, s) && r.skip(2) && r.bytes(tail));
  EXPECT_EQ(s, "abc");
  EXPECT_EQ(tail, (std::array<std::uint8_t, 2>{7, 8}));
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
    EXPECT_EQ(r.zstring(c.max_len, out), c.ok) << c.bytes;
    if (c.ok) {
      EXPECT_EQ(out, c.want);
      EXPECT_EQ(r.position(), c.want.size() + 1);
    }
  }
}

}  // namespace
}  // namespace tovel
