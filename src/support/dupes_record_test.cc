#include "support/dupes_record.h"

#include <gtest/gtest.h>

#include "core/crc32.h"

namespace tovel::support {
namespace {

std::string bytes_of(const std::array<std::uint8_t, DupeRecord::kSize>& a) {
  return std::string(reinterpret_cast<const char*>(a.data()), a.size());
}

TEST(DupeRecord, PinnedBytes) {
  DupeRecord r = DupeRecord::make(0x12345678, 0x9abcdef0, "2:5020/1 5f3a0c21");
  std::string want(
      "\x78\x56\x34\x12\xf0\xde\xbc\x9a"
      "2:5020/1 5f3a0c21",
      25);
  want.append(23, '\0');
  EXPECT_EQ(bytes_of(r.encode()), want);
  auto back = DupeRecord::decode(byte_span(want));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
  EXPECT_EQ(back->msgid_text(), "2:5020/1 5f3a0c21");
}

// The text field keeps 39 bytes and a NUL; a NUL inside the MSGID ends the text there, and
// bytes after the NUL in a file written elsewhere do not make a record differ.
TEST(DupeRecord, TextFieldLimits) {
  std::string long_id(60, 'x');
  DupeRecord r = DupeRecord::make(1, 2, long_id);
  EXPECT_EQ(r.msgid_text(), std::string(39, 'x'));
  EXPECT_EQ(r.encode()[47], 0);
  EXPECT_EQ(DupeRecord::make(1, 2, std::string("ab\0cd", 5)), DupeRecord::make(1, 2, "ab"));

  auto full = r.encode();
  full[47] = 'y';  // a field with no NUL at all
  full[20] = 0;
  full[30] = 'z';  // something after the NUL
  auto d = DupeRecord::decode(ByteSpan(full));
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, DupeRecord::make(1, 2, std::string(12, 'x')));

  auto shortrec = DupeRecord::decode(ByteSpan(full.data(), 47));
  ASSERT_FALSE(shortrec.ok());
  EXPECT_EQ(shortrec.error, "short duplicate record (47 bytes)");
}

TEST(DupeRecord, FileOfRecordsAndAPartialTail) {
  std::vector<DupeRecord> recs = {DupeRecord::make(1, 2, "a"), DupeRecord::make(3, 4, "b")};
  std::string file = encode_dupe_file(recs);
  ASSERT_EQ(file.size(), 96u);
  auto whole = decode_dupe_file(byte_span(file));
  EXPECT_EQ(whole.records, recs);
  EXPECT_EQ(whole.partial_bytes, 0u);
  auto cut = decode_dupe_file(byte_span(file + "12345"));
  EXPECT_EQ(cut.records, recs);
  EXPECT_EQ(cut.partial_bytes, 5u);
  EXPECT_TRUE(decode_dupe_file(byte_span(std::string(47, 'q'))).records.empty());
}

// The checksum is the complement of the standard CRC-32, a chain counts as one text, and a
// text ends at its first NUL.
TEST(DupeRecord, Checksum) {
  EXPECT_EQ(dupe_checksum({"123456789"}), ~0xCBF43926u);
  EXPECT_EQ(dupe_checksum({"1234", "", "56789"}), ~0xCBF43926u);
  EXPECT_EQ(dupe_checksum({std::string_view("1234\0zz", 7), "56789"}), ~0xCBF43926u);
  EXPECT_EQ(dupe_checksum({""}), 0xFFFFFFFFu);
  EXPECT_EQ(dupe_checksum({"x"}), ~crc32("x"));
}

}  // namespace
}  // namespace tovel::support
