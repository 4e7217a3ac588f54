// The timestamp record byte for byte, and a timestamp file that another program cut short.
#include "bases/timestamps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bases/dispatch.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::bases {
namespace {

using os::testing::TestDir;

// Seven tag bytes and 13 NULs fill the 20-byte tag field; the four bytes after them are
// 0x04030201, lowest byte first.
const std::string kKnownBytes =
    std::string("NETMAIL", 7) + std::string(13, '\0') + "\x01\x02\x03\x04";

std::string as_text(const std::array<std::uint8_t, TimestampRecord::kSize>& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// Checks encode and decode against fixed bytes, not just against each other, so a layout change
// made to both alike still fails. In the long-tag case 25 letters are cut to 19; the five NULs
// expected after them are the tag's terminator and the four bytes of a zero timestamp.
TEST(TimestampRecord, KnownRecordIsTheStoredLayout) {
  const TimestampRecord known{"NETMAIL", 0x04030201u};
  EXPECT_EQ(as_text(known.encode()), kKnownBytes);
  auto back = TimestampRecord::decode(byte_span(kKnownBytes));
  ASSERT_TRUE(back.ok()) << back.error;
  EXPECT_EQ(*back, known);
  // A tag longer than its field keeps the NUL at the field's end.
  EXPECT_EQ(as_text(TimestampRecord{std::string(25, 'T'), 0}.encode()),
            std::string(19, 'T') + std::string(5, '\0'));
}

TEST(TimestampRecord, ShortOrUnterminatedRecordsDecodeSafely) {
  struct Case {
    std::string bytes;
    std::string error;
    std::string tag;
  };
  // An empty error means the decode must succeed. The 28-byte case shows that bytes past the first
  // 24 are ignored, and the one with 20 letters that the last byte of the tag field is never part
  // of the tag.
  const Case cases[] = {
      {"", "short record (0 bytes)", ""},
      {kKnownBytes.substr(0, 20), "short record (20 bytes)", ""},  // tag but no time
      {kKnownBytes.substr(0, 23), "short record (23 bytes)", ""},
      {kKnownBytes + "NEXT", "", "NETMAIL"},
      {std::string(20, 'x') + "\x01\x02\x03\x04", "", std::string(19, 'x')},  // no NUL
  };
  for (const auto& c : cases) {
    // Unlike the string, the vector has no NUL after its last byte, so the decoder gets exactly
    // the bytes of the case.
    std::vector<std::uint8_t> bytes(c.bytes.begin(), c.bytes.end());
    auto r = TimestampRecord::decode(bytes);
    EXPECT_EQ(r.error, c.error) << c.bytes.size();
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
