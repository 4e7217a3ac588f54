// The index records byte for byte, and records cut short or not ours.
#include "nodelist/records.h"

#include <gtest/gtest.h>

#include <string>

namespace tovel::nodelist {
namespace {

// Takes the encoded array by pointer and size, so zero bytes inside a record survive into the
// string that is compared.
std::string text_of(const auto& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(NodelistRecords, KnownRecordsAreTheStoredLayout) {
  // 5020 is 0x139C, so the number is stored low byte first as 9C 13 00 00.
  NodeIdxRecord idx{2, 5020, 3, 0x00012345};
  // The explicit length is needed: built from the literal alone, the string would end at its first
  // zero byte.
  const std::string idx_bytes("\x02\x9C\x13\x00\x00\x03\x45\x23\x01\x00", 10);
  EXPECT_EQ(text_of(idx.encode()), idx_bytes);
  auto idx_back = NodeIdxRecord::decode(byte_span(idx_bytes));
  // Stops the test here on a failed decode, since the next line dereferences the result.
  ASSERT_TRUE(idx_back.ok()) << idx_back.error;
  EXPECT_EQ(*idx_back, idx);

  // A negative number field keeps its bits.
  EXPECT_EQ(text_of(NodeIdxRecord{0, static_cast<std::uint32_t>(-1), 1, 0}.encode()),
            std::string("\x00\xFF\xFF\xFF\xFF\x01\x00\x00\x00\x00", 10));

  // With exactly 12 characters (0x0C) the name fills its field, so the CRC follows the last "8"
  // with no NUL between.
  NodeIncRecord inc = NodeIncRecord::of("NODELIST.008", 0xCBF43926);
  const std::string inc_bytes("\x0CNODELIST.008\x26\x39\xF4\xCB", 17);
  EXPECT_EQ(text_of(inc.encode()), inc_bytes);
  auto inc_back = NodeIncRecord::decode(byte_span(inc_bytes));
  ASSERT_TRUE(inc_back.ok()) << inc_back.error;
  EXPECT_EQ(*inc_back, inc);

  // A short name is NUL-padded; a long one is cut but keeps its length.
  EXPECT_EQ(text_of(NodeIncRecord::of("pnt.1", 1).encode()),
            std::string("\x05pnt.1\0\0\0\0\0\0\0\x01\0\0\0", 17));
  // 13 bytes are the length byte and the 12 name bytes; the CRC is left out of the comparison.
  EXPECT_EQ(text_of(NodeIncRecord::of("pointlist.365", 0).encode()).substr(0, 13),
            std::string("\x0Dpointlist.36"));
}

TEST(NodelistRecords, ShortRecordsAreErrors) {
  // Nine and sixteen bytes are each one less than the record's kSize, the longest input that must
  // still fail.
  EXPECT_EQ(NodeIdxRecord::decode(byte_span(std::string(9, '\0'))).error,
            "short nodeidx record (9 bytes)");
  EXPECT_EQ(NodeIncRecord::decode(byte_span(std::string(16, '\0'))).error,
            "short nodeinc record (16 bytes)");
  EXPECT_EQ(NodeIncRecord::decode(byte_span(std::string())).error,
            "short nodeinc record (0 bytes)");
}

// Each stored name goes through of(), so it is already cut to 12 bytes when names() compares it.
// "pnt.1" against "pnt.10" fails on the lengths, 5 and 6.
TEST(NodelistRecords, FileTableNamesAFileWithoutCaseAndLongNamesByLength) {
  struct Case {
    std::string stored, file;
    bool names;
  };
  const Case cases[] = {
      {"NODELIST.008", "nodelist.008", true},
      {"NODELIST.008", "NODELIST.015", false},
      {"pnt.1", "pnt.10", false},
      {"pointlist.365", "POINTLIST.365", true},    // 13 characters, stored as 12
      {"pointlist.365", "pointlist.3650", false},  // same 12, another length
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NodeIncRecord::of(c.stored, 0).names(c.file), c.names) << c.stored << " " << c.file;
  }
}

TEST(NodelistRecords, Version9RecordsAreTheStoredLayout) {
  // Version and magic keep their defaults, which gives the leading bytes 01 00 and 96 07 06 B9.
  V9Header h;
  h.net_count = 0x0203;
  h.node_count = 0x040506;
  h.most_hubs = 7;
  h.created = 0x61F8A000;
  // The fields take 20 bytes and the reserved zeros 44, together the 64 of V9Header::kSize. The
  // second literal starts at offset 14, with the hub count.
  const std::string h_bytes = std::string(
                                  "\x01\x00\x96\x07\x06\xB9\x03\x02\x00\x00\x06\x05\x04\x00"
                                  "\x07\x00\x00\xA0\xF8\x61",
                                  20) +
                              std::string(44, '\0');
  EXPECT_EQ(text_of(h.encode()), h_bytes);
  auto h_back = V9Header::decode(byte_span(h_bytes));
  ASSERT_TRUE(h_back.ok()) << h_back.error;
  EXPECT_EQ(*h_back, h);

  // All five fields differ, so two swapped fields of equal width would show up in the bytes.
  V9NetRecord net{5020, 2, 50, 3, 0x00010040};
  const std::string net_bytes("\x9C\x13\x02\x00\x32\x00\x03\x00\x40\x00\x01\x00", 12);
  EXPECT_EQ(text_of(net.encode()), net_bytes);
  auto net_back = V9NetRecord::decode(byte_span(net_bytes));
  ASSERT_TRUE(net_back.ok()) << net_back.error;
  EXPECT_EQ(*net_back, net);

  V9NodeRecord node{0x0165, 2};
  EXPECT_EQ(text_of(node.encode()), std::string("\x65\x01\x02", 3));
  auto node_back = V9NodeRecord::decode(byte_span(std::string("\x65\x01\x02", 3)));
  ASSERT_TRUE(node_back.ok()) << node_back.error;
  EXPECT_EQ(*node_back, node);
}

TEST(NodelistRecords, Version9HeadersOfAnotherKindAreErrors) {
  // A default header already has the right version and magic, so it decodes, and each case below
  // spoils just one thing in it.
  const std::string good = text_of(V9Header{}.encode());
  // Works on a copy, so one case's change does not reach the next.
  auto changed = [&](std::size_t at, char c) {
    std::string b = good;
    b[at] = c;
    return b;
  };
  // Offset 0 is the low byte of the version, so writing 2 there gives version 2. Offset 5 is the
  // high byte of the magic, 0xB9, and the version before it stays valid, so the magic error is
  // reached.
  const std::pair<std::string, const char*> cases[] = {
      {good.substr(0, 63), "short version 9 header (63 bytes)"},
      {changed(0, 2), "version 2, not 1"},
      {changed(5, 0), "no version 9 index (wrong magic)"},
  };
  for (const auto& [bytes, error] : cases) {
    EXPECT_EQ(V9Header::decode(byte_span(bytes)).error, error);
  }
  // Again one byte under the record size: 11 of 12 here, 2 of 3 for the node record.
  EXPECT_EQ(V9NetRecord::decode(byte_span(std::string(11, '\0'))).error,
            "short version 9 net record (11 bytes)");
  EXPECT_EQ(V9NodeRecord::decode(byte_span(std::string(2, '\0'))).error,
            "short version 9 node record (2 bytes)");
}

}  // namespace
}  // namespace tovel::nodelist
