// The timestamp records byte for byte (plain and extended), long tags through a whole file
// and back, files of the layout that kept 19 bytes of a tag, and a file cut short.
#include "bases/timestamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases {
namespace {

using os::testing::TestDir;

// Seven tag bytes and 13 NULs fill the 20-byte tag field; the four bytes after them are
// 0x04030201, lowest byte first.
const std::string kKnownBytes =
    std::string("NETMAIL", 7) + std::string(13, '\0') + "\x01\x02\x03\x04";

// FIDONET.SYSOPS.ANNOUNCE1 (24 bytes): a head unit and two units of tag.
const std::string kExtendedBytes = std::string("\x01\x18", 2) + std::string(18, '\0') +
                                   "\x01\x02\x03\x04" + "\x01" + "FIDONET.SYSOPS.ANNOUNCE" +
                                   "\x01" + "1" + std::string(22, '\0');

std::string as_text(const std::vector<std::uint8_t>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(TimestampRecord, KnownRecordsAreTheStoredLayout) {
  ASSERT_EQ(kExtendedBytes.size(), 72u);
  const TimestampRecord plain{"NETMAIL", 0x04030201u, false};
  const TimestampRecord extended{"FIDONET.SYSOPS.ANNOUNCE1", 0x04030201u, true};
  for (const auto& [rec, bytes] : {std::pair{plain, kKnownBytes}, {extended, kExtendedBytes}}) {
    EXPECT_EQ(as_text(rec.encode()), bytes) << rec.tag;
    std::size_t size = 0;
    auto back = TimestampRecord::decode(byte_span(bytes + "NEXT"), &size);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(*back, rec);
    EXPECT_EQ(size, bytes.size());
  }
  // A tag longer than a plain record, or one that begins with the mark, is always written
  // extended; a tag of exactly 23 bytes fills its one unit.
  for (const std::string& tag :
       {std::string(20, 'T'), std::string("\x01X"), std::string(23, 'U')}) {
    auto bytes = as_text(TimestampRecord{tag, 5, false}.encode());
    EXPECT_EQ(bytes.size(), 48u) << tag;
    auto back = TimestampRecord::decode(byte_span(bytes));
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back->tag, tag);
    EXPECT_TRUE(back->extended);
  }
}

TEST(TimestampRecord, ShortOrUnterminatedRecordsDecodeSafely) {
  struct Case {
    std::string bytes;
    std::string error;
    std::string tag;
  };
  const Case cases[] = {
      {"", "short record (0 bytes)", ""},
      {kKnownBytes.substr(0, 20), "short record (20 bytes)", ""},  // tag but no time
      {kKnownBytes.substr(0, 23), "short record (23 bytes)", ""},
      {kKnownBytes + "NEXT", "", "NETMAIL"},
      {std::string(20, 'x') + "\x01\x02\x03\x04", "", std::string(19, 'x')},  // no NUL
      // Extended records: cut in their tag units, a unit without its mark, no length, a
      // NUL inside the length.
      {kExtendedBytes.substr(0, 71), "short record (71 bytes)", ""},
      {kExtendedBytes.substr(0, 24), "short record (24 bytes)", ""},
      {kExtendedBytes.substr(0, 48) + "X" + kExtendedBytes.substr(49), "damaged extended record",
       ""},
      {std::string("\x01\x00", 2) + kExtendedBytes.substr(2), "extended record without a tag", ""},
      {std::string("\x01\x19", 2) + kExtendedBytes.substr(2), "damaged extended record", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto r = TimestampRecord::decode(bytes);
    EXPECT_EQ(r.error, c.error) << testing::PrintToString(c.bytes);
    ASSERT_EQ(r.ok(), c.error.empty());
    if (r.ok()) {
      EXPECT_EQ(r->tag, c.tag);
      EXPECT_EQ(r->ts, 0x04030201u);
    }
  }
}

class TimestampFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, as it would otherwise undo the home and log settings made below. Log
    // lines then land in the test's own directory, where log_text() reads them.
    reset_run_state();
    run().home = dir_.path();
    run().log.file = "t.log";
  }
  void TearDown() override { reset_run_state(); }
  std::string log_text() const {
    std::ifstream in(dir_ / "t.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  TestDir dir_;
};

TEST_F(TimestampFileTest, ShortTailIsLoggedAndLeftOut) {
  std::string path = dir_ / "ts.dat";
  // The second timestamp is the largest that 32 bits hold.
  const std::vector<TimestampRecord> records = {{"NETMAIL", 7}, {"FIDO.ECHO", 0xFFFFFFFFu}};
  {
    // The inner scope destroys this object and so gives up its hold on the file; the open further
    // down would otherwise find it busy.
    auto f = TimestampFile::open(path);
    ASSERT_TRUE(f.has_value());
    ASSERT_TRUE(f->write(records));
  }
  EXPECT_EQ(TestDir::read(path).substr(0, 24), as_text(records[0].encode()));
  // The explicit length keeps the NUL, so the file grows from 48 to 53 bytes: two full reads, then
  // one of 5 bytes that is logged.
  dir_.write("ts.dat", TestDir::read(path) + std::string("TAIL\0", 5));
  auto f = TimestampFile::open(path);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->records(), records);
  EXPECT_NE(log_text().find("read_tsfile: " + path + ": short record (5 bytes)\n"),
            std::string::npos)
      << log_text();
}

// A tslist as the configuration makes it, from tags, with these timestamps.
void make_tslist(const std::vector<std::pair<std::string, std::uint32_t>>& entries) {
  config::areas(run()).tslist.clear();
  for (const auto& [tag, ts] : entries) config::add_tslist(run(), tag);
  for (const auto& [tag, ts] : entries) config::set_tlist(run(), tag, ts);
}

std::map<std::string, std::uint32_t> tslist_values() {
  std::map<std::string, std::uint32_t> out;
  for (const auto& e : config::tslist(run())) out[e.tag] = e.ts;
  return out;
}

// How the earlier layout read a file: 24-byte units of plain records, each tag of 19 bytes
// also naming the one longer tag that begins with it.
std::map<std::string, std::uint32_t> read_as_plain_records(const std::string& bytes,
                                                           const std::vector<std::string>& tags) {
  std::map<std::string, std::uint32_t> out;
  for (std::size_t at = 0; at + 24 <= bytes.size(); at += 24) {
    ByteSpan unit = byte_span(bytes).subspan(at, 24);
    std::string tag = load_fixed_text(unit.data(), 19);
    for (const std::string& t : tags) {
      if (iequals(t, tag) || (tag.size() == 19 && t.size() > 19 && istarts_with(t, tag))) {
        out[t] = load_le32(unit, 20);
        break;
      }
    }
  }
  return out;
}

const std::string kLong1 = "FIDONET.SYSOPS.ANNOUNCE1";
const std::string kLong2 = "FIDONET.SYSOPS.ANNOUNCE2";
const std::string k19 = "FIDONET.SYSOPS.ANNO";  // their first 19 bytes, a tag of its own

// Written and read back, every tag keeps its own timestamp: two tags that share their first
// 19 bytes, one of exactly those 19 bytes, the longest tag, one that begins with the mark.
TEST_F(TimestampFileTest, LongTagsKeepTheirOwnTimestamps) {
  using Entries = std::vector<std::pair<std::string, std::uint32_t>>;
  const Entries cases[] = {
      {{kLong1, 100}, {kLong2, 200}, {"NETMAIL", 7}},
      {{kLong1, 100}, {k19, 300}, {kLong2, 200}},
      {{std::string(255, 'L'), 1}, {std::string(254, 'L'), 2}, {"\x01ODD", 3}},
      {{kLong1, 100}},
  };
  std::string path = dir_ / "ts.dat";
  for (const Entries& entries : cases) {
    make_tslist(entries);
    std::map<std::string, std::uint32_t> want = tslist_values();
    {
      auto f = TimestampFile::open(path);
      ASSERT_TRUE(f.has_value());
      ASSERT_TRUE(f->write(timestamp_records(config::tslist(run()))));
    }
    for (auto& e : config::areas(run()).tslist) e.ts = 0;
    ASSERT_TRUE(open_timestamp_file(run(), path));
    EXPECT_EQ(tslist_values(), want) << entries.front().first;
    reset_globals(run());  // writes the file back, as a scan's end does
    EXPECT_EQ(tslist_values(), want) << entries.front().first;
  }
}

// A file of the earlier layout (19 bytes of each tag) is read right: a record of 19 bytes
// names the one longer tag that begins with them, and nothing when two do.
TEST_F(TimestampFileTest, FilesThatKeptNineteenBytesAreRead) {
  auto plain = [](const std::string& tag, std::uint32_t ts) {
    return as_text(TimestampRecord{tag, ts, false}.encode());
  };
  struct Case {
    std::string bytes;
    std::vector<std::string> tags;
    std::map<std::string, std::uint32_t> want;
  };
  const Case cases[] = {
      {plain(k19, 100) + plain("NETMAIL", 7), {kLong1, "NETMAIL"}, {{kLong1, 100}, {"NETMAIL", 7}}},
      // The record is the 19-byte tag's own when there is one.
      {plain(k19, 100), {kLong1, k19}, {{kLong1, 0}, {k19, 100}}},
      // Two areas share the bytes now: neither takes it.
      {plain(k19, 100), {kLong1, kLong2}, {{kLong1, 0}, {kLong2, 0}}},
      // The copy written beside an extended record gives way to that record.
      {plain(k19, 100) + as_text(TimestampRecord{kLong1, 150, true}.encode()),
       {kLong1, kLong2},
       {{kLong1, 150}, {kLong2, 0}}},
  };
  std::string path = dir_ / "old.dat";
  for (const Case& c : cases) {
    config::areas(run()).tslist.clear();
    for (const std::string& t : c.tags) config::add_tslist(run(), t);
    dir_.write("old.dat", c.bytes);
    ASSERT_TRUE(open_timestamp_file(run(), path));
    EXPECT_EQ(tslist_values(), c.want) << c.tags.front();
    bases::BasesState& s = run().get<BasesState>();
    s.tsfile.reset();
  }
}

// What this version writes, the earlier layout still reads right: every short tag, and a
// long tag whose first 19 bytes no other area shares; the units of extended records name
// no area there.
TEST_F(TimestampFileTest, WrittenFilesReadRightInTheEarlierLayout) {
  const std::vector<std::pair<std::string, std::uint32_t>> entries = {
      {"NETMAIL", 7},
      {kLong1, 100},
      {kLong2, 200},
      {"R50.SYSOP.VERY.LONG.TAG", 50},
      {"BADMAIL", 9}};
  make_tslist(entries);
  std::string bytes;
  for (const auto& rec : timestamp_records(config::tslist(run()))) bytes += as_text(rec.encode());
  ASSERT_EQ(bytes.size() % 24, 0u);
  std::vector<std::string> tags;
  for (const auto& [tag, ts] : entries) tags.push_back(tag);
  auto got = read_as_plain_records(bytes, tags);
  EXPECT_EQ(got, (std::map<std::string, std::uint32_t>{
                     {"NETMAIL", 7}, {"R50.SYSOP.VERY.LONG.TAG", 50}, {"BADMAIL", 9}}));
}

// A timestamp file the sysop made a link stays a link: the file it leads to is read and
// replaced in its own directory, also when it does not exist yet.
TEST_F(TimestampFileTest, LinkedFileIsReplacedWhereTheLinkLeads) {
  std::filesystem::create_directory(dir_ / "store");
  std::filesystem::create_symlink("store/ts.dat", dir_ / "ts.lnk");
  std::filesystem::create_symlink("store/new.dat", dir_ / "new.lnk");
  make_tslist({{"NETMAIL", 7}});
  run().log.debug = 4;
  dir_.write("store/ts.dat", as_text(TimestampRecord{"NETMAIL", 5, false}.encode()));
  for (const char* name : {"ts.lnk", "new.lnk"}) {
    ASSERT_TRUE(open_timestamp_file(run(), dir_ / name)) << name;
    config::set_tlist(run(), "NETMAIL", 9);
    reset_globals(run());
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / name)) << name;
    EXPECT_EQ(TestDir::read(dir_ / name), as_text(TimestampRecord{"NETMAIL", 9, false}.encode()))
        << name;
  }
  EXPECT_NE(log_text().find("read_tsfile: set_tlist: area `NETMAIL' -> 5"), std::string::npos);
  // Nothing was left beside the links.
  std::size_t entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.path() != "";
  EXPECT_EQ(entries, 4u);  // store, ts.lnk, new.lnk, t.log
}

// A timestamp file held by another run is "busy" (the scan must not treat every message as
// new); a name that is no regular file is refused without being replaced.
TEST_F(TimestampFileTest, HeldFileIsBusyAndOddFilesAreRefused) {
  std::string path = dir_ / "ts.dat";
  auto held = TimestampFile::open(path);
  ASSERT_TRUE(held.has_value());
  bool busy = false;
  EXPECT_FALSE(TimestampFile::open(path, &busy).has_value());
  EXPECT_TRUE(busy);
  EXPECT_FALSE(open_timestamp_file(run(), path));
  // Dropping the holder frees the file, so the same call that was just refused now succeeds.
  held.reset();
  EXPECT_TRUE(open_timestamp_file(run(), path));

  ASSERT_FALSE(dir_.make_fifo("fifo").empty());
  for (const std::string& odd : {std::string("/dev/null"), dir_ / "fifo"}) {
    EXPECT_FALSE(TimestampFile::open(odd, &busy).has_value()) << odd;
    // busy is still true from the held file above, so this also checks that open() clears it when
    // the failure has another cause.
    EXPECT_FALSE(busy) << odd;
  }
  EXPECT_EQ(std::filesystem::status(dir_ / "fifo").type(), std::filesystem::file_type::fifo);
}

}  // namespace
}  // namespace tovel::bases
