// Squish bases shared with the common message-base library of other Linux FidoNet
// software: its reader (msgdump) reads what we write field for field, we read what its
// tosser (hpt) wrote, and the two adding to one base in turn leave a base both read whole.
//
// The peers come prebuilt in ../shared/peers beside the source tree (or $TOVEL_PEERS, the
// tarball's path); they are unpacked into a temporary directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bases/squish/sq_create.h"
#include "bases/squish/sq_msgbase.h"
#include "core/os/test_dir.h"

namespace tovel::bases::squish {
namespace {

namespace fs = std::filesystem;

std::string tarball() {
  if (const char* p = std::getenv("TOVEL_PEERS"); p != nullptr && *p != '\0') return p;
  fs::path src = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
  return (src.parent_path() / "shared/peers/husky-debian12-amd64.tar.xz").string();
}

std::string run_out(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

class SquishPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!fs::exists(tarball())) return;
    peers_ = new os::testing::TestDir;
    std::string cmd = "tar -xJf '" + tarball() + "' -C '" + peers_->path() + "'";
    if (std::system(cmd.c_str()) != 0) {
      delete peers_;
      peers_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }
  void SetUp() override {
    if (peers_ == nullptr) GTEST_SKIP() << "no peer tools at " << tarball();
  }
  static std::string husky(const std::string& tool) {
    return "LD_LIBRARY_PATH='" + peers_->path() + "/husky/lib' '" + peers_->path() + "/husky/bin/" +
           tool + "'";
  }
  // msgdump's lines for the base, one per message (the summary line last).
  static std::vector<std::string> dump(const std::string& base) {
    std::string out = run_out(husky("msgdump") + " -x '" + base + "'");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
      std::size_t nl = out.find('\n', at);
      if (nl == std::string::npos) nl = out.size();
      lines.push_back(out.substr(at, nl - at));
      at = nl + 1;
    }
    return lines;
  }
  static os::testing::TestDir* peers_;
};
os::testing::TestDir* SquishPeer::peers_ = nullptr;

std::string esc(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string addr(const std::array<std::uint16_t, 4>& a) {
  return std::to_string(a[0]) + ":" + std::to_string(a[1]) + "/" + std::to_string(a[2]) + "." +
         std::to_string(a[3]);
}

// A DOS date and time as msgdump shows them.
std::string stamp(const message::DosStamp& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (d.date >> 9),
                (d.date >> 5) & 15, d.date & 31, d.time >> 11, (d.time >> 5) & 63,
                (d.time & 31) * 2);
  return buf;
}

// The fields of msgdump's line for a message as we read it.
std::string fields(const SqMessage& m) {
  char attr[16];
  std::snprintf(attr, sizeof attr, "0x%08x", m.xmsg.attr | kAttrUid);
  return "uid=" + std::to_string(m.xmsg.umsgid) + " from=" + esc(m.xmsg.from) +
         " to=" + esc(m.xmsg.to) + " subj=" + esc(m.xmsg.subject) + " orig=" + addr(m.xmsg.orig) +
         " dest=" + addr(m.xmsg.dest) + " written=" + stamp(m.xmsg.date_written) +
         " arrived=" + stamp(m.xmsg.date_arrived) + " attr=" + attr + " ctrl=" + esc(m.ctrl) +
         " text=" + esc(m.text);
}

// Drops msgdump's attribute names, text length and CRC, which we compare otherwise.
std::string comparable(const std::string& line) {
  std::string out;
  std::size_t at = line.find(" uid=");
  if (at == std::string::npos) return line;
  std::string rest = line.substr(at + 1);
  std::size_t b = rest.find(" attr=0x");
  if (b != std::string::npos) {
    std::size_t close = rest.find("] ", b);
    if (close != std::string::npos) rest.erase(b + 16, close + 1 - (b + 16));
  }
  std::size_t t = rest.find(" textlen=");
  std::size_t x = rest.find(" text=\"");
  if (t != std::string::npos && x != std::string::npos) rest.erase(t, x - t);
  return rest;
}

// Our reading of every message, and msgdump's, must agree field by field.
void expect_same_reading(const std::vector<std::string>& dumped, const std::string& base,
                         std::size_t expect_count) {
  SquishBase b(base);
  std::uint32_t count = 0;
  ASSERT_TRUE(b.open().ok());
  ASSERT_TRUE(b.select(&count).ok());
  std::vector<std::string> ours;
  SqMessage m;
  std::uint32_t maxts = 0;
  AreaResult r;
  while ((r = b.read_next(std::nullopt, &maxts, &m)).ok()) ours.push_back(fields(m));
  EXPECT_TRUE(r.end()) << r.text();
  ASSERT_TRUE(b.close().ok());
  ASSERT_EQ(ours.size(), expect_count);
  ASSERT_EQ(dumped.size(), expect_count + 1) << (dumped.empty() ? "" : dumped.back());
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(comparable(dumped[i]), ours[i]);
  EXPECT_NE(dumped.back().find(" missing=0 "), std::string::npos) << dumped.back();
}

XMsg xmsg(const std::string& from, const std::string& subject, std::uint16_t point,
          std::uint32_t attr) {
  XMsg x;
  x.attr = attr;
  x.from = from;
  x.to = "All";
  x.subject = subject;
  x.orig = {2, 5020, 100, point};
  x.dest = {2, 5020, 200, 0};
  x.date_written = message::unix_to_sqate(1800000000);
  x.date_arrived = message::unix_to_sqate(1800000100);
  x.ftsc_date = "15 Jan 27  08:00:00";
  return x;
}

// The number an add gives its message; 0 when it fails.
std::uint32_t added(SquishBase& b, const XMsg& x, const SqBody& body,
                    SquishBase::AddMode mode = SquishBase::AddMode::kNow) {
  std::uint32_t n = 0;
  return b.add(x, body, &n, mode).ok() ? n : 0;
}

TEST_F(SquishPeer, WhatWeWriteIsReadByThePeer) {
  os::testing::TestDir dir;
  std::string base = dir / "/ours";
  EXPECT_TRUE(create_new_sqbase(base));
  SquishBase w(base);
  ASSERT_TRUE(w.open().ok());
  SqBody plain{"\x01MSGID: 2:5020/100.7 0badcafe\x01PID: tovel", "Hello\r\rSecond \"line\"\r"};
  SqBody echo{"\x01MSGID: 2:5020/100 12345678",
              "Text\r--- t\r * Origin: here (2:5020/100)\rSEEN-BY: 5020/100 200\r\x01PATH: "
              "5020/100\r"};
  ASSERT_EQ(added(w, xmsg("Alice Sender", "First", 7, 0x0181), plain), 1u);
  ASSERT_EQ(added(w, xmsg(std::string(35, 'N'), std::string(71, 'S'), 0, 0), echo), 2u);
  ASSERT_EQ(added(w, xmsg("Carol", "Third \xE4", 0, 0x0100), {"", "no kludges\r"}), 3u);
  ASSERT_TRUE(w.close().ok());
  expect_same_reading(dump(base), base, 3);

  // Updated (moved to a new frame) and killed, then packed: still the same reading.
  {
    SquishBase s(base);
    std::uint32_t count = 0;
    ASSERT_TRUE(s.open().ok());
    ASSERT_TRUE(s.select(&count).ok());
    SqMessage m;
    std::uint32_t maxts = 0;
    ASSERT_TRUE(s.read_next(std::nullopt, &maxts, &m).ok());
    XMsg x = m.xmsg;
    x.subject = "First, changed";
    ASSERT_TRUE(s.update(m, x, {plain.ctrl, plain.text + std::string(400, 'z') + "\r"}).ok());
    ASSERT_TRUE(s.read_next(std::nullopt, &maxts, &m).ok());
    ASSERT_TRUE(s.kill(m).ok());
    ASSERT_TRUE(s.close().ok());
  }
  std::vector<std::string> after = dump(base);
  expect_same_reading(after, base, 2);
  EXPECT_NE(after[0].find("subj=\"First, changed\""), std::string::npos);
  ASSERT_TRUE(SquishBase(base).pack("TEST").ok());
  expect_same_reading(dump(base), base, 2);
}

class SquishPeerToss : public SquishPeer {
 protected:
  // A packet of one echomail message from 2:5020/100 (point `point`) in `out`.
  void packet(const std::string& out, const std::string& subject, int point) {
    std::string cfg = dir_ / "/t2p.cfg";
    std::ofstream(cfg) << "address 2:5020/200\nsysop Sysop\nlogfiledir " << dir_.path()
                       << "\nseqdir " << dir_.path() << "\noutbound " << dir_.path()
                       << "/out\ninbound " << dir_.path() << "\nnetmailarea n " << dir_.path()
                       << "/n -b msg\n";
    std::ofstream(dir_ / "/t.txt") << "Body of " << subject << "\nline two\n";
    fs::create_directories(out);
    fs::create_directories(dir_ / "/out");
    std::string from = "2:5020/100" + (point ? "." + std::to_string(point) : std::string());
    std::string cmd = husky("txt2pkt") + " -q -c '" + cfg + "' -xf 2:5020/100 -xt 2:5020/200 -af " +
                      from + " -at 2:5020/200 -nf 'Pk Sender' -nt All -e TEST.ECHO -s '" + subject +
                      "' -o 'Peer origin' -d '" + out + "' '" + (dir_ / "/t.txt") +
                      "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // The tosser's base of "Tossed one" and "Tossed two" (its packets in pk_, its working
  // directory work_); the path of the base.
  std::string first_toss() {
    packet(pk_, "Tossed one", 0);
    packet(pk_, "Tossed two", 3);
    std::string toss = husky("husky-toss.sh") + " '" + pk_ + "' '" + work_ + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(toss.c_str()), 0);
    return work_ + "/mb/test.echo";
  }
  // One more message tossed by the tosser into the same base.
  void toss_again(const std::string& subject) {
    fs::remove_all(pk_);
    packet(pk_, subject, 0);
    for (const auto& e : fs::directory_iterator(pk_)) {
      fs::copy_file(e.path(), work_ + "/in/" + e.path().filename().string());
    }
    std::string again = husky("hpt") + " -c '" + work_ + "/config' toss >/dev/null 2>&1";
    ASSERT_EQ(std::system(again.c_str()), 0);
  }
  os::testing::TestDir dir_;
  std::string pk_ = dir_ / "/pk";
  std::string work_ = dir_ / "/w";
};

TEST_F(SquishPeerToss, WhatThePeerTossesIsReadHereAndBothAddInTurn) {
  std::string base = first_toss();
  expect_same_reading(dump(base), base, 2);

  // We add, the tosser adds, we add again: both read all five.
  SquishBase w(base);
  ASSERT_TRUE(w.open().ok());
  EXPECT_EQ(added(w, xmsg("Tovel", "Ours one", 0, 0), {"\x01MSGID: 2:5020/200 1", "a\r"}), 3u);
  ASSERT_TRUE(w.close().ok());
  toss_again("Tossed three");
  ASSERT_TRUE(w.open().ok());
  EXPECT_EQ(added(w, xmsg("Tovel", "Ours two", 0, 0), {"", "b\r"}), 5u);
  ASSERT_TRUE(w.close().ok());
  std::vector<std::string> dumped = dump(base);
  expect_same_reading(dumped, base, 5);
  ASSERT_EQ(dumped.size(), 6u);
  EXPECT_NE(dumped[3].find("subj=\"Tossed three\""), std::string::npos) << dumped[3];
  EXPECT_NE(dumped[4].find("subj=\"Ours two\""), std::string::npos) << dumped[4];
}

// Queued adds flushed onto a base the tosser wrote, and flushes cut short by a crash after
// each of their writes: the reader reads what we read (the old base or the new one), and
// the tosser adds to it afterwards.
TEST_F(SquishPeerToss, QueuedAddsAndFlushesCutShortAreReadByThePeer) {
  using Mode = SquishBase::AddMode;
  std::string base = first_toss();
  auto queue_two = [&](SquishBase& w, const std::string& tag) {
    for (const char* n : {"a", "b"}) {
      EXPECT_NE(
          added(w, xmsg("Tovel", tag + n, 0, 0), {"\x01MSGID: 2:5020/200 1", "q\r"}, Mode::kQueue),
          0u);
    }
  };
  SquishBase w(base);
  ASSERT_TRUE(w.open().ok());
  queue_two(w, "Queued ");
  ASSERT_TRUE(w.flush().ok());
  ASSERT_TRUE(w.close().ok());
  expect_same_reading(dump(base), base, 4);

  // A crash after the frames (1), the link from the last frame (2), the header (3): every
  // write from there on fails and nothing is taken back.
  std::size_t count = 4;
  for (int written = 1; written <= 3; ++written) {
    ASSERT_TRUE(w.open().ok());
    queue_two(w, "Cut " + std::to_string(written));
    {
      os::testing::FaultPlan crash;
      for (int n = written + 1; n < written + 8; ++n)
        crash.fail_nth(os::testing::Sys::kWrite, n, EIO);
      for (int n = 1; n < 8; ++n) crash.fail_nth(os::testing::Sys::kTruncate, n, EIO);
      EXPECT_FALSE(w.flush().ok());
      (void)w.close();
    }
    if (written == 3) {
      // The header counts the two, the index does not list them: we read the base as it
      // was, the peer finds them whole along the chain (without their ids). An add of the
      // peer's library after this leaves empty index records where the two would be, which
      // we skip: we read the old messages and the peer's new one.
      std::vector<std::string> dumped = dump(base);
      ASSERT_EQ(dumped.size(), count + 3);
      EXPECT_NE(dumped[count].find("subj=\"Cut 3a\""), std::string::npos) << dumped[count];
      EXPECT_NE(dumped.back().find(" missing=0 "), std::string::npos) << dumped.back();
      dumped.erase(dumped.begin() + static_cast<long>(count), dumped.end() - 1);
      expect_same_reading(dumped, base, count);
      toss_again("Tossed after the cut");
      SquishBase r(base);
      std::uint32_t n = 0;
      ASSERT_TRUE(r.open().ok());
      AreaResult got = r.select(&n);
      ASSERT_TRUE(got.ok()) << got.text();
      std::vector<std::string> read;
      SqMessage m;
      std::uint32_t maxts = 0;
      while ((got = r.read_next(std::nullopt, &maxts, &m)).ok()) read.push_back(m.xmsg.subject);
      EXPECT_TRUE(got.end()) << got.text();
      ASSERT_TRUE(r.close().ok());
      ASSERT_EQ(read.size(), count + 1);
      EXPECT_EQ(read.back(), "Tossed after the cut");
      break;
    }
    expect_same_reading(dump(base), base, count);
    // Both add after it and read the same.
    toss_again("Tossed after " + std::to_string(written));
    ASSERT_TRUE(w.open().ok());
    queue_two(w, "Then " + std::to_string(written));
    ASSERT_TRUE(w.close().ok());
    count += 3;
    std::vector<std::string> dumped = dump(base);
    expect_same_reading(dumped, base, count);
    EXPECT_NE(dumped[count - 3].find("subj=\"Tossed after"), std::string::npos)
        << dumped[count - 3];
  }
}

}  // namespace
}  // namespace tovel::bases::squish
