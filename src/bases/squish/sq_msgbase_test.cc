// Squish bases through SquishBase: the edge cases of adding, updating, deleting and
// packing, broken bases, other writers and locks, last-read files, and writes cut short at
// every step.
#include "bases/squish/sq_msgbase.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bases/squish/sq_create.h"
#include "core/os/test_dir.h"

namespace tovel::bases::squish {
namespace {

namespace fs = std::filesystem;

XMsg xmsg(const std::string& subject, std::uint16_t dest_point = 0) {
  XMsg x;
  x.from = "Alice";
  x.to = "Bob";
  x.subject = subject;
  x.orig = {2, 5020, 100, 0};
  x.dest = {2, 5020, 200, dest_point};
  x.date_written = message::unix_to_sqate(1800000000);
  x.date_arrived = message::unix_to_sqate(1800000000);
  x.ftsc_date = "16 Jan 27  08:00:00";
  return x;
}

SqBody body(const std::string& text) {
  return {"\x01MSGID: 2:5020/100 12345678", text};
}

// The number an add gives its message; 0 when it fails (*why: the result).
std::uint32_t add(SquishBase& b, const XMsg& x, const SqBody& body,
                  SquishBase::AddMode mode = SquishBase::AddMode::kNow, AreaResult* why = nullptr) {
  std::uint32_t n = 0;
  AreaResult r = b.add(x, body, &n, mode);
  if (why != nullptr) *why = r;
  return r.ok() ? n : 0;
}

// What a reader sees: umsgid, subject and text of each message in index order; nullopt
// when the base cannot be scanned or a message cannot be read.
using Seen = std::vector<std::string>;
std::optional<Seen> scan(const std::string& base) {
  SquishBase b(base);
  std::uint32_t count = 0;
  if (!b.open().ok() || !b.select(&count).ok()) return std::nullopt;
  Seen out;
  SqMessage m;
  std::uint32_t maxts = 0;
  AreaResult r;
  while ((r = b.read_next(std::nullopt, &maxts, &m)).ok()) {
    out.push_back(std::to_string(m.xmsg.umsgid) + "|" + m.xmsg.subject + "|" + m.text);
  }
  if (!r.end()) return std::nullopt;
  (void)b.close();
  return out;
}

SqBase header_of(const std::string& base) {
  std::ifstream in(base + ".sqd", std::ios::binary);
  std::string bytes(256, '\0');
  in.read(bytes.data(), 256);
  return *SqBase::decode(byte_span(bytes));
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A base with messages "m1".."mN" (texts "text N\r").
std::string make_base(const os::testing::TestDir& dir, int n, std::uint32_t max_msg = 0) {
  std::string base = dir / "/echo";
  EXPECT_TRUE(create_new_sqbase(base));
  if (max_msg != 0) {
    SqBase h = header_of(base);
    h.max_msg = max_msg;
    std::fstream f(base + ".sqd", std::ios::in | std::ios::out | std::ios::binary);
    auto bytes = h.encode();
    f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  SquishBase b(base);
  EXPECT_TRUE(b.open().ok());
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(add(b, xmsg("m" + std::to_string(i)), body("text " + std::to_string(i) + "\r")),
              static_cast<std::uint32_t>(i));
  }
  EXPECT_TRUE(b.close().ok());
  return base;
}

// Opens and selects `base`, reads up to the message with subject `subject`.
struct Scanner {
  explicit Scanner(const std::string& base) : b(base) {
    EXPECT_TRUE(b.open().ok());
    EXPECT_TRUE(b.select(&count).ok());
  }
  bool read_to(const std::string& subject) {
    std::uint32_t maxts = 0;
    while (b.read_next(std::nullopt, &maxts, &m).ok()) {
      if (m.xmsg.subject == subject) return true;
    }
    return false;
  }
  SquishBase b;
  SqMessage m;
  std::uint32_t count = 0;
};

// Frames of the free chain, from the header on.
std::vector<std::uint32_t> free_chain(const std::string& base) {
  std::string sqd = read_all(base + ".sqd");
  std::vector<std::uint32_t> out;
  for (std::uint32_t ofs = header_of(base).free_frame; ofs != 0 && out.size() < 100;) {
    out.push_back(ofs);
    ofs = load_le32(reinterpret_cast<const std::uint8_t*>(sqd.data()) + ofs + 4);
  }
  return out;
}

SqHdr frame_at(const std::string& base, std::uint32_t ofs) {
  std::string sqd = read_all(base + ".sqd");
  return *SqHdr::decode(byte_span(sqd).subspan(ofs));
}

// The message chain from begin_frame on, checked against the header and the index: each
// frame's prev is the one before, the last is last_frame, and the frames are those of the
// index records in their order. Empty when it holds.
std::string chain_fault(const std::string& base) {
  SqBase h = header_of(base);
  std::string sqi = read_all(base + ".sqi");
  std::vector<std::uint32_t> chain;
  std::uint32_t prev = 0;
  for (std::uint32_t ofs = h.begin_frame; ofs != 0 && chain.size() < 1000;) {
    SqHdr f = frame_at(base, ofs);
    if (f.prev_frame != prev) return "frame " + std::to_string(ofs) + ": wrong prev";
    chain.push_back(prev = ofs);
    ofs = f.next_frame;
  }
  if (prev != h.last_frame) return "last_frame is not the end of the chain";
  if (h.end_frame != fs::file_size(base + ".sqd")) return "end_frame is not the end of the file";
  if (h.num_msg != chain.size()) return "num_msg is not the length of the chain";
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (sqi.size() < (i + 1) * SqIdx::kSize ||
        SqIdx::decode(byte_span(sqi).subspan(i * SqIdx::kSize))->ofs != chain[i]) {
      return "index record " + std::to_string(i) + " is not the chain's frame";
    }
  }
  return sqi.size() == chain.size() * SqIdx::kSize ? "" : "index longer than the chain";
}

TEST(SquishBase, AddsReadBackWithUniqueIdsAndChains) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  SqBase h = header_of(base);
  EXPECT_EQ(h.num_msg, 3u);
  EXPECT_EQ(h.high_msg, 3u);
  EXPECT_EQ(h.uid, 4u);
  EXPECT_EQ(h.begin_frame, 256u);
  EXPECT_EQ(frame_at(base, h.begin_frame).next_frame, frame_at(base, h.last_frame).prev_frame);
  EXPECT_EQ(h.end_frame, fs::file_size(base + ".sqd"));
  EXPECT_EQ(fs::file_size(base + ".sqi"), 36u);
  auto seen = scan(base);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, (Seen{"1|m1|text 1\r", "2|m2|text 2\r", "3|m3|text 3\r"}));
}

TEST(SquishBase, EmptyFilesScanAsNoMessages) {
  os::testing::TestDir dir;
  std::string base = dir / "/empty";
  dir.write("/empty.sqd", "");
  dir.write("/empty.sqi", "");
  auto seen = scan(base);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->empty());
}

TEST(SquishBase, AddPastTheMaximumRemovesTheFirst) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3, 3);
  dir.write("/echo.sql", std::string("\x01\0\0\0\x02\0\0\0", 8));
  SquishBase b(base);
  ASSERT_TRUE(b.open().ok());
  EXPECT_EQ(add(b, xmsg("m4"), body("text 4\r")), 3u);
  ASSERT_TRUE(b.close().ok());
  EXPECT_EQ(header_of(base).num_msg, 3u);
  EXPECT_EQ(*scan(base), (Seen{"2|m2|text 2\r", "3|m3|text 3\r", "4|m4|text 4\r"}));
  EXPECT_EQ(free_chain(base), std::vector<std::uint32_t>{256});
  // The base's own last-read file: the trimmed message's reader goes back to 0.
  EXPECT_EQ(read_all(base + ".sql"), std::string("\0\0\0\0\x02\0\0\0", 8));
}

TEST(SquishBase, UpdatesMoveToAnotherFrameAndFreeTheOld) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  std::uint32_t old_frame = 0;
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m2"));
    old_frame = s.m.frame;
    XMsg x = s.m.xmsg;
    x.subject = "m2 changed";
    ASSERT_TRUE(s.b.update(s.m, x, body(std::string(500, 'L') + "\r")).ok());
    EXPECT_NE(s.m.frame, old_frame);
    ASSERT_TRUE(s.b.close().ok());
  }
  EXPECT_EQ(free_chain(base), std::vector<std::uint32_t>{old_frame});
  auto seen = scan(base);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)[1], "2|m2 changed|" + std::string(500, 'L') + "\r");
  // A shorter text fits the freed frame: it is reused, its length kept.
  std::uint32_t freed_length = frame_at(base, old_frame).frame_length;
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m3"));
    XMsg x = s.m.xmsg;
    ASSERT_TRUE(s.b.update(s.m, x, body("short\r")).ok());
    EXPECT_EQ(s.m.frame, old_frame);
    ASSERT_TRUE(s.b.close().ok());
  }
  EXPECT_EQ(frame_at(base, old_frame).frame_length, freed_length);
  EXPECT_EQ(frame_at(base, old_frame).frame_type, kFrameMessage);
  EXPECT_EQ(scan(base)->back(), "3|m3|short\r");
  SqBase h = header_of(base);
  EXPECT_EQ(frame_at(base, h.last_frame).frame_type, kFrameMessage);
  EXPECT_EQ(h.num_msg, 3u);
  EXPECT_EQ(chain_fault(base), "");
}

// A kill takes the frame out of the message chain: the frames before and after it link to
// each other both ways, the header's ends follow, and the frame joins the free chain.
// Each message of four in turn, then two in a row.
TEST(SquishBase, KillsLeaveAWholeChain) {
  const std::vector<std::vector<std::string>> kills = {{"m1"}, {"m2"},       {"m3"},
                                                       {"m4"}, {"m2", "m3"}, {"m4", "m1"}};
  for (const auto& killed : kills) {
    SCOPED_TRACE(killed.front() + (killed.size() > 1 ? " and " + killed.back() : ""));
    os::testing::TestDir dir;
    std::string base = make_base(dir, 4);
    Seen left = *scan(base);
    for (const std::string& subject : killed) {
      Scanner s(base);
      ASSERT_TRUE(s.read_to(subject));
      ASSERT_TRUE(s.b.kill(s.m).ok());
      ASSERT_TRUE(s.b.close().ok());
      EXPECT_EQ(chain_fault(base), "");
      std::erase_if(left, [&](const std::string& m) {
        return m.find("|" + subject + "|") != std::string::npos;
      });
    }
    EXPECT_EQ(*scan(base), left);
    EXPECT_EQ(free_chain(base).size(), killed.size());
  }
}

TEST(SquishBase, AddReusesAFreeFrameThatHoldsIt) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m1"));
    ASSERT_TRUE(s.b.kill(s.m).ok());
    ASSERT_TRUE(s.b.close().ok());
  }
  ASSERT_EQ(free_chain(base), std::vector<std::uint32_t>{256});
  std::uint32_t length = frame_at(base, 256).frame_length;
  SquishBase b(base);
  ASSERT_TRUE(b.open().ok());
  std::uint64_t size = fs::file_size(base + ".sqd");
  EXPECT_EQ(add(b, xmsg("m4"), body("t4\r")), 3u);  // shorter than the freed one
  ASSERT_TRUE(b.close().ok());
  EXPECT_EQ(fs::file_size(base + ".sqd"), size);
  EXPECT_EQ(frame_at(base, 256).frame_length, length);
  EXPECT_TRUE(free_chain(base).empty());
  EXPECT_EQ(*scan(base), (Seen{"2|m2|text 2\r", "3|m3|text 3\r", "4|m4|t4\r"}));
}

TEST(SquishBase, PackLeavesFramesEndToEndAndKeepsIds) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 4);
  dir.write("/echo.sql", std::string("\x03\0\0\0", 4));
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m2"));
    XMsg x = s.m.xmsg;
    ASSERT_TRUE(s.b.update(s.m, x, body(std::string(300, 'x') + "\r")).ok());
    ASSERT_TRUE(s.read_to("m3"));
    ASSERT_TRUE(s.b.kill(s.m).ok());
    ASSERT_TRUE(s.b.close().ok());
  }
  // Last-read files hold umsgids: the killed message's becomes the previous one's.
  EXPECT_EQ(read_all(base + ".sql"), std::string("\x02\0\0\0", 4));
  Seen before = *scan(base);
  SquishBase p(base);
  ASSERT_TRUE(p.pack("TEST").ok());
  EXPECT_EQ(*scan(base), before);
  EXPECT_EQ(read_all(base + ".sql"), std::string("\x02\0\0\0", 4));
  SqBase h = header_of(base);
  EXPECT_EQ(h.num_msg, 3u);
  EXPECT_EQ(h.high_msg, 3u);
  EXPECT_EQ(h.uid, 5u);
  EXPECT_EQ(h.free_frame, 0u);
  EXPECT_EQ(h.end_frame, fs::file_size(base + ".sqd"));
  std::string sqi = read_all(base + ".sqi");
  ASSERT_EQ(sqi.size(), 36u);
  std::uint32_t expect = 256;
  std::uint32_t prev = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint32_t ofs = load_le32(reinterpret_cast<const std::uint8_t*>(sqi.data()) + 12 * i);
    EXPECT_EQ(ofs, expect);
    SqHdr f = frame_at(base, ofs);
    EXPECT_EQ(f.frame_length, f.msg_length);
    EXPECT_EQ(f.prev_frame, prev);
    prev = ofs;
    expect = ofs + 28 + f.msg_length;
    EXPECT_EQ(f.next_frame, i == 2 ? 0 : expect);
  }
  EXPECT_EQ(expect, h.end_frame);
  // Nothing hidden is left beside the base.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

TEST(SquishBase, ScanSinceArrivalOrWrittenDate) {
  os::testing::TestDir dir;
  std::string base = dir / "/echo";
  EXPECT_TRUE(create_new_sqbase(base));
  SquishBase w(base);
  ASSERT_TRUE(w.open().ok());
  XMsg old = xmsg("old");
  old.date_arrived = message::unix_to_sqate(1700000000);
  XMsg fresh = xmsg("fresh");
  fresh.date_arrived = message::unix_to_sqate(1800000000);
  XMsg no_arrival = xmsg("written counts");
  no_arrival.date_arrived = {};
  no_arrival.date_written = message::unix_to_sqate(1800000100);
  for (const XMsg& x : {old, fresh, no_arrival}) ASSERT_NE(add(w, x, body("t\r")), 0u);
  ASSERT_TRUE(w.close().ok());
  Scanner s(base);
  std::uint32_t maxts = 1750000000;
  std::vector<std::string> read;
  while (s.b.read_next(1750000000u, &maxts, &s.m).ok()) read.push_back(s.m.xmsg.subject);
  EXPECT_EQ(read, (std::vector<std::string>{"fresh", "written counts"}));
  EXPECT_EQ(maxts, static_cast<std::uint32_t>(message::sqdate_to_unix(no_arrival.date_written)));
}

// Broken bases: each is an error code and the file at fault, never a read outside the data.
// A frame another process is writing is busy; everything else is corrupt.
TEST(SquishBase, BrokenBasesAreErrors) {
  struct Case {
    const char* what;
    std::size_t file;  // 0 .sqd, 1 .sqi
    std::size_t offset;
    std::string bytes;
    int code;
    AreaStatus status = AreaStatus::kCorrupt;
    const char* blamed = ".sqd";
  } cases[] = {
      {"header length", 0, 0, std::string("\x00\x02", 2), kSqBadBase},
      {"index offset 0", 1, 12, std::string(4, '\0'), kSqiBadOffset, AreaStatus::kCorrupt, ".sqi"},
      {"index umsgid -1", 1, 16, std::string(4, '\xFF'), kSqiBadUid, AreaStatus::kCorrupt, ".sqi"},
      {"index offset past the end", 1, 12, std::string("\0\0\0\x70", 4), kSqdSeek},
      {"index offset inside the header", 1, 12, std::string("\x10\0\0\0", 4), kSqdSeek},
      {"frame id", 0, 256, "XXXX", kSqdBadId},
      {"frame being written", 0, 256 + 24, std::string("\x03\0", 2), kFrameBusy, AreaStatus::kBusy},
      {"frame type", 0, 256 + 24, std::string("\x07\0", 2), kSqdBadType},
      {"clen past the message", 0, 256 + 20, std::string("\xFF\xFF\0\0", 4), kSqdRead},
      {"msg_length past the frame", 0, 256 + 16, std::string("\xFF\xFF\0\0", 4), kSqdRead},
      {"frame_length past the file", 0, 256 + 12, std::string("\xFF\xFF\xFF\x7F", 4), kSqdRead},
      {"msg_length below XMSG", 0, 256 + 16, std::string("\x10\0\0\0", 4), kSqdRead},
      {"index cut inside a record", 1, 0, "", kSqiRead, AreaStatus::kCorrupt, ".sqi"},
  };
  for (const auto& c : cases) {
    os::testing::TestDir dir;
    std::string base = make_base(dir, 2);
    std::string path = base + (c.file == 0 ? ".sqd" : ".sqi");
    std::string bytes = read_all(path);
    if (c.bytes.empty()) {
      bytes.resize(bytes.size() - 5);
    } else {
      bytes.replace(c.offset, c.bytes.size(), c.bytes);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    SquishBase b(base);
    ASSERT_TRUE(b.open().ok()) << c.what;
    std::uint32_t count = 0;
    SqMessage m;
    std::uint32_t maxts = 0;
    AreaResult r = b.select(&count);
    while (r.ok()) r = b.read_next(std::nullopt, &maxts, &m);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.file, base + c.blamed) << c.what;
    EXPECT_EQ(r.reason, sq_error_text(c.code)) << c.what;
    (void)b.close();
  }
}

// Headers that do not match the base (found by fuzzing): an add still keeps its message and
// puts it right at the end of the file.
TEST(SquishBase, AddsToBasesWithWrongHeaders) {
  struct Case {
    const char* what;
    std::function<void(SqBase&)> change;
  } cases[] = {
      {"high_msg past max_msg, no message in the chain",
       [](SqBase& h) {
         h.high_msg = 0xFFF60001;
         h.max_msg = 2;
         h.begin_frame = h.last_frame = 0;
       }},
      {"high_msg past max_msg, the messages fewer",
       [](SqBase& h) {
         h.high_msg = 0xFFF60001;
         h.max_msg = 5;
       }},
      {"end_frame far past the file", [](SqBase& h) { h.end_frame = 0xDCDCDCDC; }},
      {"end_frame inside the last frame", [](SqBase& h) { h.end_frame = 300; }},
  };
  for (const auto& c : cases) {
    os::testing::TestDir dir;
    std::string base = make_base(dir, 1);
    SqBase h = header_of(base);
    c.change(h);
    {
      std::fstream f(base + ".sqd", std::ios::in | std::ios::out | std::ios::binary);
      auto bytes = h.encode();
      f.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::uint64_t size = fs::file_size(base + ".sqd");
    SquishBase b(base);
    ASSERT_TRUE(b.open().ok());
    EXPECT_NE(add(b, xmsg("kept"), body("k\r")), 0u) << c.what;
    ASSERT_TRUE(b.close().ok());
    auto seen = scan(base);
    ASSERT_TRUE(seen) << c.what;
    EXPECT_EQ(seen->front(), "1|m1|text 1\r") << c.what;
    EXPECT_EQ(seen->back(), "2|kept|k\r") << c.what;
    EXPECT_EQ(fs::file_size(base + ".sqd"), size + 28 + 238 + 28 + 3) << c.what;
  }
}

// Queued adds get their numbers at once and reach the files only at flush (or at the next
// add written at once, which comes after them); adds keeping the lock hold it until
// release. Either way the chain, header and index end up as one add after another leaves
// them.
TEST(SquishBase, QueuedAddsAreNumberedAtOnceAndWrittenInOrderAtFlush) {
  using Mode = SquishBase::AddMode;
  os::testing::TestDir dir;
  std::string base = make_base(dir, 2);
  const Seen two{"1|m1|text 1\r", "2|m2|text 2\r"};
  auto other_add = [&](const std::string& subject) {
    SquishBase other(base);
    EXPECT_TRUE(other.open().ok());
    AreaResult r;
    std::uint32_t n = add(other, xmsg(subject), body(subject + "\r"), Mode::kNow, &r);
    EXPECT_EQ(n == 0, r.status == AreaStatus::kBusy && r.code == kSqLocked);
    return n;
  };
  SquishBase b(base);
  ASSERT_TRUE(b.open().ok());
  EXPECT_EQ(add(b, xmsg("q3"), body("q3\r"), Mode::kQueue), 3u);
  EXPECT_EQ(add(b, xmsg("q4"), body("q4\r"), Mode::kQueue), 4u);
  EXPECT_EQ(b.queued(), 2u);
  EXPECT_EQ(*scan(base), two);
  EXPECT_EQ(other_add("elsewhere"), 0u);  // the lock is kept
  EXPECT_EQ(add(b, xmsg("k5"), body("k5\r"), Mode::kKeepLocked), 5u);
  EXPECT_EQ(b.queued(), 0u);
  EXPECT_EQ(add(b, xmsg("q6"), body("q6\r"), Mode::kQueue), 6u);
  EXPECT_EQ(scan(base)->size(), 5u);
  ASSERT_TRUE(b.flush().ok());
  EXPECT_EQ(other_add("still held"), 0u);
  ASSERT_TRUE(b.release().ok());
  EXPECT_EQ(other_add("o7"), 7u);
  EXPECT_EQ(add(b, xmsg("q8"), body("q8\r"), Mode::kQueue), 8u);  // the header read anew
  ASSERT_TRUE(b.close().ok());
  EXPECT_EQ(*scan(base), (Seen{"1|m1|text 1\r", "2|m2|text 2\r", "3|q3|q3\r", "4|q4|q4\r",
                               "5|k5|k5\r", "6|q6|q6\r", "7|o7|o7\r", "8|q8|q8\r"}));
  EXPECT_EQ(chain_fault(base), "");
  EXPECT_EQ(header_of(base).uid, 9u);

  // A base with a maximum takes each message at once, trimmed.
  os::testing::TestDir dir2;
  std::string capped = make_base(dir2, 3, 3);
  SquishBase c(capped);
  ASSERT_TRUE(c.open().ok());
  EXPECT_EQ(add(c, xmsg("m4"), body("text 4\r"), Mode::kQueue), 3u);
  EXPECT_EQ(c.queued(), 0u);
  EXPECT_EQ(*scan(capped), (Seen{"2|m2|text 2\r", "3|m3|text 3\r", "4|m4|text 4\r"}));
}

// A scan's own object adds to the base it scans (the dispatch hands the current area to
// an add to the same area): the kill after it takes the lock over, and the index written
// back at the end keeps the added message.
TEST(SquishBase, AddsDuringTheScanOfTheSameObjectAreKept) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m2"));
    SqMessage m2 = s.m;
    EXPECT_EQ(add(s.b, xmsg("added"), body("a\r"), SquishBase::AddMode::kKeepLocked), 4u);
    ASSERT_TRUE(s.read_to("m3"));
    EXPECT_FALSE(s.read_to("added"));  // the scan ends where it was selected
    ASSERT_TRUE(s.b.kill(m2).ok());
    ASSERT_TRUE(s.b.close().ok());
  }
  EXPECT_EQ(*scan(base), (Seen{"1|m1|text 1\r", "3|m3|text 3\r", "4|added|a\r"}));
  SquishBase after(base);  // the lock went with the close
  ASSERT_TRUE(after.open().ok());
  EXPECT_EQ(add(after, xmsg("m5"), body("5\r")), 4u);
}

// Another program adds while the base is scanned: its index record stays when the scan
// writes the index back after a kill.
TEST(SquishBase, RecordsAppendedDuringAScanAreKept) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  Scanner s(base);
  ASSERT_TRUE(s.read_to("m2"));
  {
    SquishBase other(base);
    ASSERT_TRUE(other.open().ok());
    EXPECT_EQ(add(other, xmsg("from elsewhere"), body("x\r")), 4u);
    ASSERT_TRUE(other.close().ok());
  }
  ASSERT_TRUE(s.b.kill(s.m).ok());
  ASSERT_TRUE(s.b.close().ok());
  EXPECT_EQ(*scan(base), (Seen{"1|m1|text 1\r", "3|m3|text 3\r", "4|from elsewhere|x\r"}));
  EXPECT_EQ(fs::file_size(base + ".sqi"), 36u);
  EXPECT_EQ(header_of(base).num_msg, 3u);
}

// An index record left behind (its frame freed, the index not written back) is skipped by a
// scan, and that scan's close drops it from the index.
TEST(SquishBase, StaleIndexRecordsAreSkippedAndDropped) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 3);
  std::string sqi = read_all(base + ".sqi");
  {
    Scanner s(base);
    ASSERT_TRUE(s.read_to("m2"));
    ASSERT_TRUE(s.b.kill(s.m).ok());
    ASSERT_TRUE(s.b.close().ok());
  }
  std::ofstream(base + ".sqi", std::ios::binary | std::ios::trunc) << sqi;  // as before the kill
  EXPECT_EQ(*scan(base), (Seen{"1|m1|text 1\r", "3|m3|text 3\r"}));
  EXPECT_EQ(fs::file_size(base + ".sqi"), 24u);
}

// A scan holds the index: another scan finds it busy at once, and a held byte 0 of the
// data file makes writes fail at once with code 24.
TEST(SquishBase, LocksHeldElsewhereFailAtOnce) {
  os::testing::TestDir dir;
  std::string base = make_base(dir, 2);
  Scanner first(base);
  SquishBase second(base);
  ASSERT_TRUE(second.open().ok());
  std::uint32_t count = 9;
  AreaResult r = second.select(&count);
  EXPECT_EQ(r.status, AreaStatus::kBusy);
  EXPECT_EQ(count, 0u);

  auto holder = os::open_file(base + ".sqd", {os::Access::kReadWrite});
  ASSERT_TRUE(holder.ok());
  ASSERT_TRUE(holder.file.try_lock_range(0, 1, true).ok());
  ASSERT_TRUE(first.read_to("m1"));
  r = first.b.kill(first.m);
  EXPECT_EQ(r.status, AreaStatus::kBusy);
  EXPECT_EQ(r.code, kSqLocked);
  EXPECT_EQ(r.file, base + ".sqd");
  SquishBase adder(base);
  ASSERT_TRUE(adder.open().ok());
  EXPECT_EQ(add(adder, xmsg("x"), body("x\r"), SquishBase::AddMode::kNow, &r), 0u);
  EXPECT_EQ(r.status, AreaStatus::kBusy);
  EXPECT_EQ(r.code, kSqLocked);
}

// Every write of each operation in turn fails (as a crash there would leave it): the base
// then reads as it was before the operation or as it is after it.
TEST(SquishBase, WriteCutShortAtEachStepLeavesOldOrNew) {
  using os::testing::Sys;
  struct Op {
    const char* name;
    int base_messages;
    std::function<void(const std::string&)> run;
  };
  auto kill_m2 = [](const std::string& base) {
    Scanner s(base);
    if (s.read_to("m2")) (void)s.b.kill(s.m);
    (void)s.b.close();
  };
  auto update_m2 = [](const std::string& base, std::size_t len) {
    Scanner s(base);
    if (s.read_to("m2")) {
      XMsg x = s.m.xmsg;
      x.subject = "new";
      (void)s.b.update(s.m, x, body(std::string(len, 'u') + "\r"));
    }
    (void)s.b.close();
  };
  Op ops[] = {
      {"add", 3,
       [](const std::string& base) {
         SquishBase b(base);
         if (b.open().ok()) (void)add(b, xmsg("m9"), body("nine\r"));
         (void)b.close();
       }},
      {"add into a hole", 3,
       [&](const std::string& base) {
         SquishBase b(base);
         if (b.open().ok()) (void)add(b, xmsg("m9"), body("n\r"));
         (void)b.close();
       }},
      {"update, longer", 3, [&](const std::string& base) { update_m2(base, 600); }},
      {"update, shorter", 3, [&](const std::string& base) { update_m2(base, 1); }},
      {"kill", 3, kill_m2},
      {"pack", 4, [](const std::string& base) { (void)SquishBase(base).pack("TEST"); }},
      {"queued adds", 3,
       [](const std::string& base) {
         SquishBase b(base);
         if (b.open().ok()) {
           for (const char* s : {"q1", "q2", "q3"}) {
             (void)add(b, xmsg(s), body(s + std::string("\r")), SquishBase::AddMode::kQueue);
           }
           (void)b.flush();
         }
         (void)b.close();
       }},
  };
  for (const Op& op : ops) {
    auto prepare = [&](const os::testing::TestDir& dir) {
      std::string base = make_base(dir, op.base_messages);
      if (std::string(op.name) == "add into a hole" || std::string(op.name) == "pack") {
        kill_m2(base);
      }
      return base;
    };
    os::testing::TestDir ref_dir;
    std::string ref = prepare(ref_dir);
    Seen old_seen = *scan(ref);
    std::array<int, static_cast<int>(Sys::kCount)> calls{};
    {
      os::testing::FaultPlan count;
      op.run(ref);
      for (int k = 0; k < static_cast<int>(Sys::kCount); ++k) calls[k] = count.count(Sys(k));
    }
    Seen new_seen = *scan(ref);
    if (std::string(op.name) != "pack") {
      ASSERT_NE(old_seen, new_seen) << op.name;
    }
    const bool queued = std::string(op.name) == "queued adds";
    // A crash (queued adds only): that write and every one after it fail, so nothing is
    // taken back either.
    for (bool crash : {false, true}) {
      if (crash && !queued) continue;
      for (Sys kind : {Sys::kWrite, Sys::kTruncate, Sys::kFsync, Sys::kRename, Sys::kLink}) {
        for (int n = 1; n <= calls[static_cast<int>(kind)]; ++n) {
          os::testing::TestDir dir;
          std::string base = prepare(dir);
          std::string sqd = read_all(base + ".sqd"), sqi = read_all(base + ".sqi");
          {
            os::testing::FaultPlan plan;
            plan.fail_nth(kind, n, EIO);
            for (int later = 1; crash && later < 20; ++later) {
              plan.fail_nth(kind, n + later, EIO);
              plan.fail_nth(Sys::kTruncate, later, EIO);
            }
            op.run(base);
          }
          auto seen = scan(base);
          ASSERT_TRUE(seen) << op.name << " call kind " << static_cast<int>(kind) << " #" << n;
          EXPECT_TRUE(*seen == old_seen || *seen == new_seen)
              << op.name << " call kind " << static_cast<int>(kind) << " #" << n;
          if (queued && !crash) {
            // A failed flush takes all of it back.
            EXPECT_EQ(read_all(base + ".sqd"), sqd) << "#" << n;
            EXPECT_EQ(read_all(base + ".sqi"), sqi) << "#" << n;
          }
          // And the base takes more mail afterwards, read back in full.
          SquishBase more(base);
          ASSERT_TRUE(more.open().ok());
          EXPECT_NE(add(more, xmsg("after"), body("after\r")), 0u) << op.name;
          ASSERT_TRUE(more.close().ok());
          auto after = scan(base);
          ASSERT_TRUE(after) << op.name << " #" << n;
          EXPECT_EQ(after->back(), std::to_string(header_of(base).uid - 1) + "|after|after\r")
              << op.name << " call kind " << static_cast<int>(kind) << " #" << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tovel::bases::squish
