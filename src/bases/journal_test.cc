#include "bases/journal.h"

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "core/os/test_dir.h"

namespace tovel::bases {
namespace {

std::vector<std::uint8_t> frames(
    std::initializer_list<std::pair<JournalTag, std::vector<std::uint8_t>>> recs) {
  std::vector<std::uint8_t> out;
  for (const auto& [tag, payload] : recs) {
    auto f = frame_record(tag, payload);
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

// What the next run reads of a journal: the groups in order, a begin record after effects
// joining its group, the end of a packet that ended after later groups began found by its
// name, a record cut short left out, space taken for records never written told apart from
// it, and a record out of place or naming a packet its group has not ending it.
TEST(Journal, EntriesAsTheNextRunReadsThem) {
  EffectRecord e{EffectKind::kJamFlush, {{0, 58}, {0, 200}}, {1, 2, 3}};
  EffectRecord both{EffectKind::kSquishFlush, {{0, 90}, {1, 58}}, {4}};
  CommitRecord c{{{{58, 200}}, {}}, {{"fido.talk", {}}}, {1}};
  auto a = encode_begin({"/in/a.pkt", {1, 2, 3, 4}});
  auto b = encode_begin({"/in/b.pkt", {1, 5, 6, 7}});
  auto bytes = frames({{JournalTag::kBegin, a},
                       {JournalTag::kEffect, encode_effect(e)},
                       {JournalTag::kBegin, b},
                       {JournalTag::kEffect, encode_effect(both)},
                       {JournalTag::kCommit, encode_commit(c)},
                       {JournalTag::kBegin, a},
                       {JournalTag::kEffect, encode_effect(e)},
                       {JournalTag::kEnd, encode_end("/in/b.pkt")}});
  JournalContent j = decode_journal(bytes);
  ASSERT_EQ(j.entries.size(), 2u);
  EXPECT_TRUE(j.damage.empty());
  ASSERT_EQ(j.entries[0].packets.size(), 2u);
  EXPECT_EQ(j.entries[0].packets[1].packet, "/in/b.pkt");
  EXPECT_EQ(j.entries[0].packets[0].identity.inode, 2u);
  EXPECT_EQ(j.entries[0].ended, (std::vector<bool>{false, true}));
  ASSERT_TRUE(j.entries[0].commit.has_value());
  EXPECT_EQ(j.entries[0].commit->leaving[0][0].next, 200u);
  EXPECT_TRUE(j.entries[0].commit->leaving[1].empty());
  EXPECT_EQ(j.entries[0].commit->dupes[0].tag, "fido.talk");
  EXPECT_EQ(j.entries[0].commit->failed, std::vector<std::uint32_t>{1});
  EXPECT_EQ(j.entries[0].effects[1].messages, (std::vector<MsgRef>{{0, 90}, {1, 58}}));
  EXPECT_EQ(j.entries[1].packets.size(), 1u);
  EXPECT_FALSE(j.entries[1].commit.has_value());

  CommitRecord one{{{}}, {}, {}};
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;
    std::size_t torn, reserved, entries;
    bool damaged;
  };
  auto cut = frames({{JournalTag::kCommit, encode_commit(c)}});
  cut.resize(cut.size() - 1);
  const Case cases[] = {
      {"a record cut short", cut, cut.size(), 0, 2, false},
      {"space taken", std::vector<std::uint8_t>(300, 0), 0, 300, 2, false},
      {"an end of no committed toss", frames({{JournalTag::kEnd, encode_end("/in/b.pkt")}}), 0, 0,
       2, true},
      {"an effect after a commit",
       frames({{JournalTag::kCommit, encode_commit(one)}, {JournalTag::kEffect, encode_effect(e)}}),
       0, 0, 2, true},
      {"an effect naming a packet not begun", frames({{JournalTag::kEffect, encode_effect(both)}}),
       0, 0, 2, true},
      {"a commit of another number of packets", frames({{JournalTag::kCommit, encode_commit(c)}}),
       0, 0, 2, true},
      {"the group committed", frames({{JournalTag::kCommit, encode_commit(one)}}), 0, 0, 2, false},
  };
  for (const Case& k : cases) {
    auto all = bytes;
    all.insert(all.end(), k.tail.begin(), k.tail.end());
    JournalContent got = decode_journal(all);
    EXPECT_EQ(got.torn_bytes, k.torn) << k.name;
    EXPECT_EQ(got.reserved_bytes, k.reserved) << k.name;
    EXPECT_EQ(got.entries.size(), k.entries) << k.name;
    EXPECT_EQ(!got.damage.empty(), k.damaged) << k.name;
  }
}

// The checksum of a region is the same read from a file in pieces as over the bytes at
// once, at any offset, and changes with any byte.
TEST(Journal, RegionChecksumOfAFileInPieces) {
  std::string bytes;
  for (std::size_t i = 0; i < (3u << 20) + 13; ++i) bytes += static_cast<char>((i * 131) >> 3);
  os::testing::TestDir dir;
  auto opened = os::open_file(dir.write("r", bytes), {os::Access::kRead});
  ASSERT_TRUE(opened.ok());
  for (std::size_t at : {0u, 3u, 8u, 1u << 20}) {
    for (std::size_t n : {0u, 7u, 9u, 4096u, (2u << 20) + 5}) {
      auto from_file = file_region_crc(opened.file, at, n);
      ASSERT_TRUE(from_file.has_value());
      EXPECT_EQ(*from_file, region_crc(byte_span(std::string_view(bytes).substr(at, n))))
          << at << " " << n;
    }
  }
  EXPECT_FALSE(file_region_crc(opened.file, bytes.size() - 4, 5).has_value());
  // Fed in pieces of any sizes, as a queue grows: the same sum, read at any point.
  for (std::size_t step : {1u, 3u, 8u, 13u, 4099u}) {
    RegionSum sum;
    std::size_t fed = 0;
    for (; fed + step <= 70000; fed += step) sum.add(std::string_view(bytes).substr(fed, step));
    EXPECT_EQ(sum.finish(), region_crc(byte_span(std::string_view(bytes).substr(0, fed)))) << step;
    sum.add(std::string_view(bytes).substr(fed, 5));
    EXPECT_EQ(sum.finish(), region_crc(byte_span(std::string_view(bytes).substr(0, fed + 5))))
        << step;
  }
  std::string other = bytes.substr(0, 100);
  const std::uint32_t sum = region_crc(byte_span(other));
  for (std::size_t i : {0u, 7u, 8u, 99u}) {
    std::string changed = other;
    changed[i] ^= 1;
    EXPECT_NE(region_crc(byte_span(changed)), sum) << i;
  }
  EXPECT_NE(region_crc(byte_span(other.substr(0, 99))),
            region_crc(byte_span(other.substr(0, 99) + '\0')));
}

}  // namespace
}  // namespace tovel::bases
