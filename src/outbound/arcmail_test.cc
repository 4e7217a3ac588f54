/*
 * Checks the rules by which packets are gathered into daily archives: how an archive is named,
 * which counting character comes next, which flow-file prefix applies and whether a packet still
 * fits. Name and date checks use fixed January days, so the results don't depend on when the tests
 * run. The counting and size checks need real files, because those functions look at what the
 * directory holds. Each such check builds its own temporary directory.
 */
#include "outbound/arcmail.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/os/clock.h"
#include "core/os/test_dir.h"

namespace tovel::outbound {
namespace {

using os::testing::TestDir;

// Noon local time of a day of January 2024 (the 1st was a Monday).
std::int64_t jan(int day) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give January 2024.
  tm.tm_year = 124;
  tm.tm_mon = 0;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return *os::make_local_time(tm);
}

TEST(ArcmailName, BaseNumberAndWeekday) {
  // The register over "2:5020/1" without the final complement: ~crc32("2:5020/1").
  EXPECT_EQ(arcmail_base({2, 5020, 1, 0, ""}), 0x993b4dffu);  // crc32 0x66c4b200
  EXPECT_EQ(arcmail_stem({2, 5020, 1, 0, ""}, jan(1)), "993b4dff.mo");
  const char* days[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (int d = 1; d <= 7; ++d) EXPECT_EQ(weekday_letters(jan(d)), days[d - 1]) << d;
  // The 8th is a Monday like the 1st: only the weekday letters are compared, in either case.
  EXPECT_TRUE(is_curdate("993b4dff.MO3", jan(8)));
  EXPECT_FALSE(is_curdate("993b4dff.tu0", jan(8)));
  EXPECT_TRUE(same_local_day(jan(3), jan(3) + 3600));
  // Both days are Wednesdays, so equal weekdays are not enough; the calendar date must match.
  EXPECT_FALSE(same_local_day(jan(3), jan(10)));
}

// The counting character taken for a new archive, from the archives already there.
TEST(ArcmailName, NextCountingCharacter) {
  const std::string all = std::string(kArcChars);
  struct Case {
    const char* name;
    std::string present;  // counting characters of archives with content
    std::string empty;    // of empty archives
    char want;
    std::string removed;  // empty archives that go
  };
  // With '5' left out of a full set the hole is taken. With '7' present but empty, that file is
  // deleted and its character reused. A want of 0 means no name is free.
  const Case cases[] = {
      {"none yet", "", "", '0', ""},
      {"after the greatest", "03", "", '4', ""},
      {"digits then letters", "9", "", 'a', ""},
      {"an empty one still counts", "2", "5", '6', ""},
      {"z in use: the first hole", all.substr(0, 5) + all.substr(6), "", '5', ""},
      {"z in use: an empty one is reused", all.substr(0, 7) + all.substr(8), "7", '7', "7"},
      {"all in use", all, "", 0, ""},
  };
  for (const Case& c : cases) {
    TestDir dir;
    for (char ch : c.present) dir.write(std::string("0000abcd.mo") + ch, "data");
    for (char ch : c.empty) dir.write(std::string("0000abcd.mo") + ch, "");
    // Neither neighbour may count: if one did, the first case would give 'a' instead of '0'.
    dir.write("0000abcd.tu9", "another day");
    dir.write("1111abcd.mo9", "another system");
    EXPECT_EQ(get_last_char(dir.path(), "0000abcd.mo"), c.want) << c.name;
    // The file must be gone, since the packer renames a new archive into place without replacing
    // an existing one.
    for (char ch : c.removed) {
      EXPECT_FALSE(std::filesystem::exists(dir / (std::string("0000abcd.mo") + ch))) << c.name;
    }
  }
  TestDir upper;
  upper.write("0000ABCD.MO4", "data");  // written by another program
  EXPECT_EQ(get_last_char(upper.path(), "0000abcd.mo"), '5');
}

TEST(ArcmailName, FlavourAndPrefixFromFlagWords) {
  struct Case {
    const char* words;
    char letter;
    char archive_prefix;
    char packet_prefix;
  };
  // A '!' cancels its word: "!HOLD DIR" gives 'd', "!TFS" drops the archive's default '#', and
  // "!KFS" the packet's '^'. Prefix 0 means the flow line gets none.
  const Case cases[] = {
      {"", 'f', '#', '^'},          {"crash", 'c', '#', '^'}, {"IMM HOLD", 'i', '#', '^'},
      {"!HOLD DIR", 'd', '#', '^'}, {"KFS", 'f', '^', '^'},   {"!TFS", 'f', 0, '^'},
      {"!KFS TFS", 'f', '#', '#'},  {"!KFS", 'f', '#', 0},    {"PRIVATE LOCAL", 'f', '#', '^'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(flow_letter(c.words), c.letter) << c.words;
    EXPECT_EQ(flow_prefix(c.words, true), c.archive_prefix) << c.words;
    EXPECT_EQ(flow_prefix(c.words, false), c.packet_prefix) << c.words;
  }
}

TEST(ArcmailName, SizeEstimate) {
  TestDir dir;
  const std::string arc = dir.write("0000abcd.mo0", std::string(1000000, 'a'));
  const std::string pkt = dir.write("00000001.pkt", std::string(200000, 'p'));
  const std::string empty = dir.write("0000abcd.mo1", "");
  // 1000000 + 200000 * 10 / 32 = 1062500 > 1m; with ratio 4, 1500000.
  EXPECT_FALSE(is_size_ok(arc, pkt, 1048576, 32));
  // The limit is inclusive: an estimate exactly equal to it still fits.
  EXPECT_TRUE(is_size_ok(arc, pkt, 1062500, 32));
  EXPECT_FALSE(is_size_ok(arc, pkt, 1499999, 4));
  // A limit of 0 means no limit, yet an empty or missing archive is still refused.
  EXPECT_TRUE(is_size_ok(arc, pkt, 0, 32));
  EXPECT_FALSE(is_size_ok(empty, pkt, 0, 32));  // sent and truncated by the mailer
  EXPECT_FALSE(is_size_ok(dir / "0000abcd.mo2", pkt, 0, 32));
  // The archive alone is under the limit, so the missing packet causes the refusal.
  EXPECT_FALSE(is_size_ok(arc, dir / "gone.pkt", 1048576, 32));
}

}  // namespace
}  // namespace tovel::outbound
