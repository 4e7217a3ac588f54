#include "bases/pkt/pkt_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>

#include "bases/dispatch.h"
#include "bases/pkt/pkt_fixture.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/state.h"

namespace tovel::bases::pkt {
namespace {

namespace fs = std::filesystem;

using testing::packed;
using testing::sample_header;

std::string packet_bytes(const std::vector<std::string>& subjects) {
  auto h = sample_header().encode();
  std::string out(h.begin(), h.end());
  for (const auto& s : subjects) {
    auto m = packed(s, "AREA:TEST\rHello from " + s + ", with some text to fill it.\r");
    out.append(m.begin(), m.end());
  }
  out.append(2, '\0');
  return out;
}

class PktTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = home_.path() + "/";  // where the toss journal goes
    run().touch_echomail = false;  // reading leaves echomail as it is
    config::def_pkt_area(run(), dir_.path() + " INBOUND", "test --");
  }
  void TearDown() override { reset_run_state(); }

  // The run of the test (a test may start it afresh) and its message.
  static RunState& rs() { return run(); }
  static message::Current& msg() { return message::current(run()); }
  // What the run counted of its troubles: writes failed, mail left, files set aside.
  static std::array<long, 3> troubles() {
    const TroubleCounts& t = run().troubles;
    return {t.write_failed, t.mail_left, t.set_aside};
  }
  using Troubles = std::array<long, 3>;

  // Subjects of every message a scan of the area gives.
  std::vector<std::string> scan() {
    std::vector<std::string> out;
    auto count = select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0);
    EXPECT_TRUE(count.has_value());
    while (read_msg(rs(), "test")) out.push_back(msg().CurMsg.subject);
    reset_globals(run());
    return out;
  }
  std::vector<std::string> names() const { return dir_.names(); }
  os::testing::TestDir dir_;
  os::testing::TestDir home_;
  os::testing::TestDir logs_;
};

TEST_F(PktTest, ReadsEveryMessageAndLeavesAnUnchangedPacketAlone) {
  std::string bytes = packet_bytes({"one", "two"});
  dir_.write("0000000a.PKT", bytes);
  dir_.write("0000000b.pkt", packet_bytes({"three"}));
  dir_.write("notes.pkt", bytes);
  EXPECT_EQ(scan(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "0000000a.PKT"), bytes);
  EXPECT_EQ(troubles(), (Troubles{0, 0, 0}));
}

// A small packet is no bad packet: one short message with empty names is well under 156
// bytes, and the engine itself writes such packets when it rewrites one.
TEST_F(PktTest, SmallPacketsAreRead) {
  auto h = sample_header().encode();
  std::string bytes(h.begin(), h.end());
  PackedMsg m;
  m.header.date = "16 Dec 26  18:02:24";
  m.text = "x\r";
  std::vector<std::uint8_t> msg;
  m.encode_to(msg);
  bytes.append(msg.begin(), msg.end());
  bytes.append(2, '\0');
  ASSERT_LT(bytes.size(), 156u);
  dir_.write("0000000c.pkt", bytes);
  EXPECT_EQ(scan(), (std::vector<std::string>{""}));
  // Read as netmail it gets the own Via line and is packed again: one packet, not a .bad.
  ASSERT_EQ(names().size(), 1u);
  EXPECT_TRUE(names()[0].ends_with(".pkt")) << names()[0];
  EXPECT_EQ(scan(), (std::vector<std::string>{""}));
}

// Each hostile packet is set aside whole under ".bad" (counted) and the reader goes on with
// the next.
TEST_F(PktTest, HostilePacketsAreSetAsideWholeAndTheReaderGoesOn) {
  std::string good = packet_bytes({"one", "two"});
  const std::size_t first = PktHeader::kSize;  // the first packed message
  const std::size_t second =
      first + packed("one", "AREA:TEST\rHello from one, with some text to fill it.\r").size();
  struct Case {
    const char* what;
    std::size_t cut;   // new length (npos: keep)
    std::size_t flip;  // offset of a byte set to `value` (npos: none)
    char value;
  };
  const std::size_t npos = std::string::npos;
  config::settings(run()).pkt_settle = 0;  // a packet cut off is bad at once, however new
  const Case cases[] = {
      {"155 bytes", 155, npos, 0},
      {"cut inside the header", 40, npos, 0},
      {"packet type 1", npos, 18, 1},
      {"message type 3", npos, first, 3},
      {"second message type 0", npos, second, 0},
      {"last byte not zero", npos, good.size() - 1, 'x'},
      {"terminator missing", good.size() - 2, npos, 0},
      {"fewer than 34 bytes left", npos, npos, 0},         // built below
      {"to-name without NUL in 36 bytes", npos, npos, 0},  // built below
      {"text NUL of the first message gone", npos, second - 1, 'y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    if (std::string(c.what) == "fewer than 34 bytes left") {
      bad = good.substr(0, good.size() - 2) + std::string(20, '\0') + std::string(2, '\0');
      bad[good.size() - 2] = 2;  // a message type 2 with no room for its header
    } else if (std::string(c.what) == "to-name without NUL in 36 bytes") {
      bad = good.substr(0, first + 34) + std::string(40, 'A') + good.substr(first + 34 + 4);
    }
    if (c.cut != npos) bad.resize(c.cut);
    if (c.flip != npos) bad[c.flip] = c.value;
    for (const auto& n : names()) fs::remove(dir_ / n);
    run().troubles = {};
    dir_.write("00000001.pkt", bad);
    dir_.write("00000002.pkt", packet_bytes({"after"}));
    PacketFileState loaded;
    AreaResult r = read_pkt(dir_ / "00000001.pkt", loaded, config::settings(run()).pkt_settle);
    EXPECT_EQ(r.status, AreaStatus::kCorrupt);
    EXPECT_EQ(r.file, dir_ / "00000001.pkt");
    EXPECT_FALSE(r.reason.empty());
    EXPECT_EQ(scan(), (std::vector<std::string>{"after"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"00000001.bad", "00000002.pkt"}));
    EXPECT_EQ(os::testing::TestDir::read(dir_ / "00000001.bad"), bad);
    EXPECT_EQ(troubles(), (Troubles{0, 0, 1}));
  }
}

// A packet cut off as one still being written is left alone (not set aside, counted as mail
// left) while it was written to within PKTSETTLE seconds, and read once its writer has
// finished it. An older one, or one damaged otherwise, goes aside as before.
TEST_F(PktTest, APacketStillBeingWrittenIsLeftForTheNextRun) {
  run().log.file = logs_ / "t.log";
  run().log.debug = 1;
  const std::string whole = packet_bytes({"one", "two"});
  const std::size_t second =
      PktHeader::kSize +
      packed("one", "AREA:TEST\rHello from one, with some text to fill it.\r").size();
  // (kSize + 2: the header and the type of the first message, of an empty packet's length.)
  const std::size_t cuts[] = {
      0,           40,          PktHeader::kSize + 2, PktHeader::kSize + 3, PktHeader::kSize + 20,
      second - 30, second + 40, whole.size() - 2,     whole.size() - 1};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    for (const auto& n : names()) fs::remove(dir_ / n);
    run().troubles = {};
    dir_.write("00000001.pkt", whole.substr(0, cut));
    dir_.write("00000002.pkt", packet_bytes({"after"}));
    EXPECT_EQ(scan(), (std::vector<std::string>{"after"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"00000001.pkt", "00000002.pkt"}));
    EXPECT_EQ(os::testing::TestDir::read(dir_ / "00000001.pkt"), whole.substr(0, cut));
    EXPECT_EQ(troubles(), (Troubles{0, 1, 0}));
    // The writer finishes it: the next scan reads it whole.
    dir_.write("00000001.pkt", whole);
    EXPECT_EQ(scan(), (std::vector<std::string>{"one", "two", "after"}));
    EXPECT_EQ(troubles(), (Troubles{0, 1, 0}));
  }
  EXPECT_NE(os::testing::TestDir::read(logs_ / "t.log")
                .find("read_pkt: `" + dir_ / "00000001.pkt" + "' is not a whole packet yet ("),
            std::string::npos);

  // Left alone for longer than PKTSETTLE: bad. Damaged, however new: bad.
  auto aside = [&](const std::string& bytes, bool old) {
    for (const auto& n : names()) fs::remove(dir_ / n);
    std::string p = dir_.write("00000001.pkt", bytes);
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(61));
    EXPECT_TRUE(scan().empty());
    return names();
  };
  const std::vector<std::string> bad{"00000001.bad"};
  const std::vector<std::string> left{"00000001.pkt"};
  EXPECT_EQ(aside(whole.substr(0, second + 40), true), bad);
  EXPECT_EQ(aside(whole.substr(0, second + 40), false), left);
  std::string damaged = whole;
  damaged[second] = 3;  // message type 3
  EXPECT_EQ(aside(damaged.substr(0, second + 40), false), bad);
  // A clock far ahead is no writer at work.
  for (const auto& n : names()) fs::remove(dir_ / n);
  std::string p = dir_.write("00000001.pkt", whole.substr(0, 100));
  fs::last_write_time(p, fs::file_time_type::clock::now() + std::chrono::hours(2));
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(names(), bad);
}

// A packet of the header and the terminator alone is a whole packet without messages: it
// goes as an emptied one does, however new, and is no trouble of the run.
TEST_F(PktTest, AnEmptyPacketIsRemovedNotSetAside) {
  const std::string empty = packet_bytes({});
  ASSERT_EQ(empty.size(), kEmptyPacketSize);
  // First, between two packets of mail, and last.
  dir_.write("00000001.pkt", empty);
  dir_.write("00000002.pkt", packet_bytes({"one"}));
  dir_.write("00000003.pkt", empty);
  dir_.write("00000004.pkt", packet_bytes({"two"}));
  dir_.write("00000005.pkt", empty);
  EXPECT_EQ(scan(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"00000002.pkt", "00000004.pkt"}));
  EXPECT_EQ(troubles(), (Troubles{0, 0, 0}));
}

// Scan's count is the messages ReadMsg then hands out, not the packet files: a packet the
// reader skips (held, still being written) or sets aside (damaged), or an empty one, counts
// nothing.
TEST_F(PktTest, ScanCountsTheMessagesTheReaderHandsOut) {
  auto select = [&] { return select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0); };
  dir_.write("0000000a.pkt", packet_bytes({"one", "two", "three"}));
  dir_.write("0000000b.pkt", packet_bytes({"four", "five"}));
  EXPECT_EQ(select(), 5);
  reset_globals(run());
  std::string damaged = packet_bytes({"x", "y"});
  damaged[PktHeader::kSize] = 3;  // message type 3
  dir_.write("0000000c.pkt", damaged);
  dir_.write("0000000d.pkt", packet_bytes({"cut", "off"}).substr(0, 150));
  dir_.write("0000000e.pkt", packet_bytes({}));
  dir_.write("0000000f.pkt", packet_bytes({"held"}));
  auto holder = os::open_file(
      dir_ / "0000000f.pkt",
      {os::Access::kReadWrite, os::Disposition::kOpenExisting, os::Sharing::kDenyAll});
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(select(), 5);
  long read = 0;
  while (read_msg(rs(), "test")) ++read;
  reset_globals(run());
  EXPECT_EQ(read, 5);
  EXPECT_EQ(troubles(), (Troubles{0, 2, 1}));  // cut off and held left, damaged set aside
}

// A packet another process holds is skipped, left where it is, and read by a later scan.
TEST_F(PktTest, APacketHeldElsewhereIsSkippedAndLeftAlone) {
  const std::string held = packet_bytes({"held"});
  dir_.write("00000001.pkt", held);
  dir_.write("00000002.pkt", packet_bytes({"after"}));
  {
    auto holder = os::open_file(
        dir_ / "00000001.pkt",
        {os::Access::kReadWrite, os::Disposition::kOpenExisting, os::Sharing::kDenyAll});
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(scan(), (std::vector<std::string>{"after"}));
    EXPECT_EQ(names(), (std::vector<std::string>{"00000001.pkt", "00000002.pkt"}));
    EXPECT_EQ(os::testing::TestDir::read(dir_ / "00000001.pkt"), held);
    EXPECT_EQ(troubles(), (Troubles{0, 1, 0}));
  }
  EXPECT_EQ(scan(), (std::vector<std::string>{"held", "after"}));
}

TEST_F(PktTest, SettingAsideNeverReplacesAnotherBadFile) {
  dir_.write("00000001.bad", "earlier");
  std::string p = dir_.write("00000001.pkt", "junk");
  auto to = rename_bad(rs(), p);
  ASSERT_TRUE(to.has_value());
  EXPECT_NE(*to, dir_ / "00000001.bad");
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "00000001.bad"), "earlier");
  EXPECT_EQ(os::testing::TestDir::read(*to), "junk");
  // Only the last component's extension is replaced.
  fs::create_directory(dir_ / "in.box");
  std::string q = dir_.write("in.box/noext", "x");
  EXPECT_EQ(rename_bad(rs(), q), dir_ / "in.box/noext.bad");
}

TEST_F(PktTest, KilledAndChangedMessagesLeaveTheRestInThePacket) {
  dir_.write("0000000a.pkt", packet_bytes({"one", "two", "three"}));
  ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
  ASSERT_TRUE(read_msg(rs(), "test"));
  ASSERT_TRUE(read_msg(rs(), "test"));
  auto& m = msg();
  m.CurMsg.subject = "two changed";
  m.CurMsg.route_to = {2, 5020, 77, 0, ""};
  m.CurMsg.int_flags |= message::kIntChanged;
  ASSERT_TRUE(read_msg(rs(), "test"));
  ASSERT_TRUE(kill_msg(rs(), msg()));
  m.CurMsgNum = 0;  // as the caller of a kill does
  EXPECT_FALSE(read_msg(rs(), "test"));
  reset_globals(run());
  EXPECT_EQ(scan(), (std::vector<std::string>{"one", "two changed"}));
  EXPECT_EQ(names().size(), 2u);
  // Killing every message deletes the packet.
  ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
  while (read_msg(rs(), "test")) {
    ASSERT_TRUE(kill_msg(rs(), msg()));
    m.CurMsgNum = 0;
  }
  reset_globals(run());
  EXPECT_TRUE(names().empty());
}

// A packet another process appends to, or puts a new packet in the place of, while the
// scan holds it is neither deleted nor rewritten over: what it holds now stays for the
// next scan, but for the messages killed out of it where they still stand as read; nothing
// of it lost, and the run counts it once as mail left.
TEST_F(PktTest, APacketChangedWhileHeldKeepsWhatItHoldsNow) {
  const std::string first = packet_bytes({"one", "two"});
  const std::string other = packet_bytes({"three", "four", "five"});
  const std::string header = first.substr(0, PktHeader::kSize);
  const std::string two = packet_bytes({"two"}).substr(PktHeader::kSize);
  struct Case {
    const char* what;
    bool kill_all;  // else only the first message is killed (a rewrite)
    std::string now;
    std::string left;
  };
  const Case cases[] = {
      {"appended to, all killed", true, first + "more bytes", header + std::string("\0\0more bytes", 12)},
      {"replaced, all killed", true, other, other},
      {"appended to, one killed", false, first + "more bytes", header + two + "more bytes"},
      {"replaced, one killed", false, other, other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& n : names()) fs::remove(dir_ / n);
    run().troubles = {};
    dir_.write("0000000a.pkt", first);
    ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
    ASSERT_TRUE(read_msg(rs(), "test"));
    // Another process changes the file while it is held (a new file for "replaced").
    const std::string path = dir_ / "0000000a.pkt";
    std::string tmp = dir_.write("new.tmp", c.now);
    fs::rename(tmp, path);
    ASSERT_TRUE(kill_msg(rs(), msg()));
    msg().CurMsgNum = 0;
    while (c.kill_all && read_msg(rs(), "test")) {
      (void)kill_msg(rs(), msg());
      msg().CurMsgNum = 0;
    }
    reset_globals(run());
    EXPECT_EQ(names(), (std::vector<std::string>{"0000000a.pkt"}));
    EXPECT_EQ(os::testing::TestDir::read(path), c.left);
    EXPECT_EQ(troubles(), (Troubles{0, 1, 0}));
  }
}

TEST_F(PktTest, AFailedRewriteLeavesThePacketAsItWas) {
  std::string bytes = packet_bytes({"one", "two"});
  dir_.write("0000000a.pkt", bytes);
  ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
  ASSERT_TRUE(read_msg(rs(), "test"));
  ASSERT_TRUE(kill_msg(rs(), msg()));
  msg().CurMsgNum = 0;
  ASSERT_TRUE(read_msg(rs(), "test"));
  {
    os::testing::FaultPlan plan;
    plan.fail_nth(os::testing::Sys::kFsync, 1, EIO);
    // The last message left: the packet is rebuilt, which fails; the message itself is
    // dealt with (it stays in the file as it was).
    EXPECT_TRUE(update_msg(rs()));
  }
  msg().CurMsgNum = 0;
  reset_globals(run());
  EXPECT_EQ(names(), (std::vector<std::string>{"0000000a.pkt"}));
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "0000000a.pkt"), bytes);
  EXPECT_EQ(troubles(), (Troubles{1, 0, 0}));  // once, by the packet, not again by the dispatch
}

// Mail moved out of a packet into a JAM base waits in memory until the packet's group ends.
// When it cannot be written then (the toss journal or the base: any write of the save
// failing), it stays in the packet; when a failed write dropped it before (a base closed
// for packing), the messages it held stay and the one moved after the failure leaves.
TEST_F(PktTest, MovedMailIsWrittenBeforeThePacketGoesOrStaysInIt) {
  os::testing::TestDir jam;
  config::def_jam_area(run(), jam.path() + "/echo ECHO echomail", "test --");
  const std::string bytes = packet_bytes({"one", "two", "three"});
  auto jdx_records = [&] { return os::testing::TestDir::read(jam / "echo.jdx").size() / 8; };
  // Moves every message of the packet into ECHO; `at_save`: the nth write of the save
  // fails; `closed_before`: a write fails while the base is closed after the second.
  auto toss = [&](int at_save, bool closed_before) {
    run().troubles = {};
    dir_.write("0000000a.pkt", bytes);
    ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
    const std::size_t records_before = jdx_records();
    for (int i = 0; read_msg(rs(), "test"); ++i) {
      auto& m = msg();
      EXPECT_GT(add_msg(rs(), AreaKind::kJam, "ECHO", m.CurMsg, m.MsgText), 0);
      os::testing::FaultPlan plan;
      if (i == 1 && closed_before) {
        plan.fail_nth(os::testing::Sys::kWrite, 1, EIO);
        close_destination(rs(), AreaKind::kJam, "ECHO");
      }
      (void)kill_msg(rs(), msg());
      m.CurMsgNum = 0;
    }
    // Queued until the packet's group ends, when the packet area is closed.
    EXPECT_EQ(jdx_records(), records_before);
    os::testing::FaultPlan plan;
    if (at_save != 0) plan.fail_nth(os::testing::Sys::kWrite, at_save, ENOSPC);
    reset_globals(run());
  };
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " of the save fails");
    toss(n, false);
    EXPECT_EQ(os::testing::TestDir::read(dir_ / "0000000a.pkt"), bytes);
    EXPECT_EQ(jdx_records(), 0u);
    EXPECT_EQ(troubles(), (Troubles{1, 0, 0}));
  }
  toss(0, true);
  EXPECT_EQ(os::testing::TestDir::read(dir_ / "0000000a.pkt"), packet_bytes({"one", "two"}));
  EXPECT_EQ(jdx_records(), 1u);  // the one moved after the failure
  EXPECT_EQ(troubles(), (Troubles{1, 0, 0}));
  toss(0, false);
  EXPECT_TRUE(names().empty());
  EXPECT_EQ(jdx_records(), 4u);
  EXPECT_EQ(troubles(), (Troubles{0, 0, 0}));
}

// A script's packet header (-p) is the header of the packet the message goes into: its
// addresses, date, password and product, with the type-2+ fields forced.
TEST_F(PktTest, AGivenPacketHeaderIsWrittenWithTheTypeFieldsForced) {
  message::MsgHeader h;
  h.to_name = "All";
  h.from_name = "Me";
  h.subject = "given header";
  h.date = "05 Jan 24  12:34:56";
  h.route_to = {2, 5020, 9999, 0, ""};
  PktHeader given = sample_header();
  given.set_destination({2, 5020, 42, 3, ""});
  given.password = "SECRET";
  given.product_low = 0x7F;
  given.year = 2021;
  given.baud = 9600;
  given.cap_word = 0;
  given.cap_swapped = 0;
  ASSERT_EQ(add_msg(rs(), AreaKind::kPkt, "INBOUND", h, message::split_text("text\r"), &given), 1);
  std::string bytes = os::testing::TestDir::read(last_written(rs()));
  auto written = PktHeader::decode(byte_span(bytes));
  ASSERT_TRUE(written.ok()) << written.error;
  PktHeader wanted = given;
  wanted.force_type2plus();
  EXPECT_EQ(*written, wanted);
  EXPECT_EQ(bytes.substr(16, 4), std::string("\0\0\x02\0", 4));  // baud 0, type 2
  EXPECT_EQ(bytes.substr(40, 2), std::string("\x00\x01", 2));    // the copy, byte-swapped
  EXPECT_EQ(bytes.substr(44, 2), std::string("\x01\x00", 2));    // the capability word
  EXPECT_EQ(written->destination(), (message::FtnAddress{2, 5020, 42, 3, ""}));
  EXPECT_EQ(scan(), (std::vector<std::string>{"given header"}));
}

// A type-2.2 packet gives its own addresses (PKTFROM, PKTTO, the route of its mail), and a
// message changed out of it goes into a type-2+ packet for the same system.
TEST_F(PktTest, AType22PacketIsReadAsItsOwnAndAChangedMessageLeavesType2Plus) {
  PktHeader22 h22;
  h22.orig_node = 100;
  h22.orig_point = 7;
  h22.orig_net = h22.dest_net = 5020;
  h22.dest_node = 9999;
  h22.orig_zone = h22.dest_zone = 2;
  h22.orig_domain = h22.dest_domain = "fidonet";
  auto raw = encode_record(h22);
  std::string bytes = packet_bytes({"one", "two"});
  bytes.replace(0, PktHeader::kSize, std::string(raw.begin(), raw.end()));
  std::string path = dir_.write("0000000a.pkt", bytes);
  ASSERT_TRUE(select_area(rs(), open_area(rs(), AreaKind::kPkt, "INBOUND"), 0));
  ASSERT_TRUE(read_msg(rs(), "test"));
  auto packet = current_area(rs())->packet_addresses();
  ASSERT_TRUE(packet.has_value());
  EXPECT_EQ(message::format_addr(packet->from), "2:5020/100.7");
  EXPECT_EQ(message::format_addr(packet->to), "2:5020/9999");
  EXPECT_EQ(message::format_addr(msg().CurMsg.route_to), "2:5020/9999");
  msg().CurMsg.subject = "one changed";
  msg().CurMsg.int_flags |= message::kIntChanged;
  ASSERT_TRUE(read_msg(rs(), "test"));
  EXPECT_FALSE(read_msg(rs(), "test"));
  reset_globals(run());
  // The packet keeps its own header; the changed message is in a new one.
  ASSERT_EQ(names().size(), 2u);
  std::string kept = os::testing::TestDir::read(path);
  EXPECT_EQ(kept.substr(0, PktHeader::kSize), std::string(raw.begin(), raw.end()));
  std::string made =
      os::testing::TestDir::read(dir_ / (names()[0] == "0000000a.pkt" ? names()[1] : names()[0]));
  auto h = PktHeader::decode(byte_span(made));
  ASSERT_TRUE(h.ok()) << h.error;
  EXPECT_EQ(made.substr(40, 6), std::string("\x00\x01\x00\x00\x01\x00", 6));
  EXPECT_EQ(message::format_addr(h->origin()), "2:5020/100.7");
  EXPECT_EQ(message::format_addr(h->destination()), "2:5020/9999");
  EXPECT_EQ(scan(), (std::vector<std::string>{"two", "one changed"}));
}

TEST_F(PktTest, AFailedAppendKeepsEarlierMessagesReadable) {
  message::MsgHeader h;
  h.to_name = "All";
  h.from_name = "Me";
  h.date = "05 Jan 24  12:34:56";
  h.route_to = {2, 5020, 9999, 0, ""};
  h.subject = "first";
  auto lines = message::split_text("AREA:TEST\rfirst\r");
  ASSERT_EQ(add_msg(rs(), AreaKind::kPkt, "INBOUND", h, lines), 1);
  std::string path = last_written(rs());
  std::string before = os::testing::TestDir::read(path);
  h.subject = "second";
  {
    os::testing::FaultPlan plan;
    plan.shorten_nth(os::testing::Sys::kWrite, 1, 10);
    plan.fail_nth(os::testing::Sys::kWrite, 2, ENOSPC);
    EXPECT_EQ(add_msg(rs(), AreaKind::kPkt, "INBOUND", h, lines), 0);
  }
  EXPECT_EQ(troubles(), (Troubles{1, 0, 0}));
  EXPECT_EQ(os::testing::TestDir::read(path), before);
  h.subject = "third";
  ASSERT_EQ(add_msg(rs(), AreaKind::kPkt, "INBOUND", h, lines), 1);
  EXPECT_EQ(last_written(rs()), path);
  reset_run_state();
  run().touch_echomail = false;
  config::def_pkt_area(run(), dir_.path() + " INBOUND", "test --");
  EXPECT_EQ(scan(), (std::vector<std::string>{"first", "third"}));
}

// A file attach carries the names of its files: each word loses its own directory, every
// word stays.
TEST(MsgToPacked, AnAttachSubjectKeepsEveryFileName) {
  struct Case {
    const char* subject;
    std::uint16_t attr;
    const char* carried;
  } cases[] = {
      {"a/x.zip a/y.zip", message::kAttrFile, "x.zip y.zip"},
      {"C:\\FILES\\A.ZIP /srv/b.lzh c.txt", message::kAttrFile, "A.ZIP b.lzh c.txt"},
      {"C:\\DIR\\ x.zip", message::kAttrFile, "C:\\DIR\\ x.zip"},  // names no file: kept
      {"a/x.zip a/y.zip", 0, "a/x.zip a/y.zip"},                    // no attach: as written
  };
  for (const Case& c : cases) {
    message::MsgHeader h;
    h.subject = c.subject;
    h.attr = c.attr;
    EXPECT_EQ(msg_to_packed(h).subject, c.carried) << c.subject;
  }
}

}  // namespace
}  // namespace tovel::bases::pkt
