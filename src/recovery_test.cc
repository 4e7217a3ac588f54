// The packet commit against kills and changes: a toss of two packets into a Squish base, a
// JAM base and a Fido area (duplicate bases beside them), with echomail of a passing area
// sent on into a PKT area and netmail routed into a BINK area (both held for the group),
// killed in place of each system call of each kind in turn; then the next run (which settles
// what the killed one left) tosses again. Every message must be in its area exactly once,
// the duplicate bases must hold the records of exactly those messages, and the inbound and
// the journals must be gone.
#include "recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <utility>

#include "bases/dispatch.h"
#include "bases/pkt/pkt_file.h"
#include "bases/pkt/pkt_fixture.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run.h"
#include "core/run_state.h"
#include "message/state.h"
#include "support/dupes.h"

namespace tovel {
namespace {

using os::testing::Sys;
using os::testing::TestDir;

using bases::pkt::testing::packed;

// A packet of messages {subject, echo tag or "" for netmail}.
std::string packet(const std::vector<std::pair<std::string, std::string>>& msgs) {
  auto raw = bases::pkt::testing::sample_header().encode();
  std::string out(raw.begin(), raw.end());
  for (const auto& [subject, tag] : msgs) {
    std::string text = "\x01MSGID: 2:5020/1 " + subject + "\r";
    if (!tag.empty()) text = "AREA:" + tag + "\r" + text;
    auto m = packed(subject, text + "Text of " + subject + ".\r");
    out.append(m.begin(), m.end());
  }
  out.append(2, '\0');
  return out;
}

class TossCommit : public ::testing::Test {
 protected:
  void TearDown() override { reset_run_state(); }

  // A fresh run over the test's directories.
  void start() {
    reset_run_state();
    RunState& r = run();
    r.home = home_.path() + "/";
    r.touch_echomail = false;
    config::settings(r).dupe_base_path = dupes_.path() + "/";
    config::settings(r).msg_settle = 0;
    log_open(logs_ / "t.log");
    config::def_pkt_area(r, in_.path() + " INBOUND", "t --");
    config::def_squish_area(r, bases_ / "sq SQ echomail", "t --");
    config::def_jam_area(r, bases_ / "jm JM echomail", "t --");
    config::def_fido_area(r, net_.path() + " NETMAIL", "t --");
    config::def_pkt_area(r, out_.path() + " OUTPKT", "t --");
    std::filesystem::create_directories(out_ / "bink");
    std::filesystem::create_directories(out_ / "bink.itx");
    config::define_area(r, AreaKind::kBink, out_ / "bink" + " OUT", "t --");
  }

  // The inbound tossed as a tosser script does: echomail by its tag (a dupe dropped; the
  // passing area TR sent on into OUTPKT, for two links), netmail to NETMAIL or, its subject
  // beginning with "r", routed into OUT; a message that could not be added left; then the end of
  // the run.
  void toss(std::function<void()> hook = {}) {
    RunState& r = run();
    ASSERT_TRUE(bases::select_area(r, bases::open_area(r, AreaKind::kPkt, "INBOUND"), 0));
    while (bases::read_msg(r, "t")) {
      message::Current& m = message::current(r);
      auto tag = support::echo_tag_of(m);
      bool dupe = false;
      if (tag) {
        auto k = support::dupe_keys(m.CurMsg);
        dupe = support::is_dupe(r, *tag, k.header_crc, k.msgid_crc, m.CurMsg.msgid, m.packet_key);
      }
      auto [kind, to] = destination_of(tag, m.CurMsg.subject);
      // t2 goes on to another link: a packet of its own in OUTPKT.
      if (m.CurMsg.subject == "t2") ++m.CurMsg.route_to.node;
      // A message that could not be added stays in its packet.
      if (dupe || bases::add_msg(r, kind, to, m.CurMsg, m.MsgText) > 0) {
        ASSERT_TRUE(bases::kill_msg(r, m));
      }
      m.CurMsgNum = 0;
      if (hook) std::exchange(hook, nullptr)();
    }
    bases::reset_globals(r);
    free_config();
  }

  static std::pair<AreaKind, std::string> destination_of(const std::optional<std::string>& tag,
                                                         const std::string& subject) {
    if (!tag) {
      return subject.starts_with("r") ? std::pair{AreaKind::kBink, std::string("OUT")}
                                      : std::pair{AreaKind::kFido, std::string("NETMAIL")};
    }
    if (*tag == "SQ") return {AreaKind::kSquish, "SQ"};
    if (*tag == "TR") return {AreaKind::kPkt, "OUTPKT"};
    return {AreaKind::kJam, *tag};
  }

  // Subjects of the packed messages of the packets in `dir` (outgoing ones, and the
  // intermediate ones of a BINK area, which have no terminator), sorted.
  static std::vector<std::string> packed_subjects(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& f : std::filesystem::directory_iterator(dir)) {
      if (!f.is_regular_file()) continue;
      const std::string data = TestDir::read(f.path().string());
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
      std::size_t at = bases::pkt::PktHeader::kSize;
      while (at + 2 < data.size()) {
        std::size_t used = 0;
        auto m = bases::pkt::PackedMsg::decode(ByteSpan(bytes + at, data.size() - at), &used);
        if (!m.ok()) {
          out.push_back("undecodable in " + f.path().string());
          break;
        }
        out.push_back(m->subject);
        at += used;
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // Subjects of area `tag`, sorted.
  std::vector<std::string> subjects(const std::string& tag) {
    RunState& r = run();
    std::vector<std::string> out;
    if (!bases::select_area(r, bases::open_area(r, tag), 0)) return out;
    while (bases::read_msg(r, "t")) out.push_back(message::current(r).CurMsg.subject);
    bases::reset_globals(r);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::size_t dupe_records(const std::string& tag) {
    return TestDir::read(dupes_ / (tag + ".dup")).size() / 48;
  }

  std::size_t journals() {
    auto names = home_.names();
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& n) { return n.ends_with(".jnl"); });
  }

  void write_inbound() {
    in_.write("0000000a.pkt", packet({{"s1", "SQ"},
                                      {"t1", "TR"},
                                      {"j1", "JM"},
                                      {"n1", ""},
                                      {"r1", ""},
                                      {"s2", "SQ"},
                                      {"t2", "TR"}}));
    in_.write(
        "0000000b.pkt",
        packet({{"j2", "JM"}, {"r2", ""}, {"s1", "SQ"}, {"t3", "TR"}, {"n2", ""}, {"j3", "JM"}}));
  }

  void expect_each_once(const std::string& trace) {
    start();
    EXPECT_EQ(subjects("SQ"), (std::vector<std::string>{"s1", "s2"})) << trace;
    EXPECT_EQ(subjects("JM"), (std::vector<std::string>{"j1", "j2", "j3"})) << trace;
    EXPECT_EQ(subjects("NETMAIL"), (std::vector<std::string>{"n1", "n2"})) << trace;
    EXPECT_EQ(dupe_records("sq"), 2u) << trace;
    EXPECT_EQ(dupe_records("jm"), 3u) << trace;
    EXPECT_EQ(packed_subjects(out_.path()), (std::vector<std::string>{"t1", "t2", "t3"})) << trace;
    EXPECT_EQ(packed_subjects(out_ / "bink.itx"), (std::vector<std::string>{"r1", "r2"})) << trace;
    EXPECT_EQ(dupe_records("tr"), 3u) << trace;
    EXPECT_TRUE(in_.names().empty()) << trace;
    EXPECT_EQ(journals(), 0u) << trace;
  }

  void expect_in_log(const std::string& text) {
    EXPECT_NE(TestDir::read(logs_ / "t.log").find(text), std::string::npos) << text;
  }

  void clear_all() {
    for (TestDir* d : {&in_, &bases_, &net_, &dupes_, &home_, &out_}) {
      for (const auto& n : d->names()) std::filesystem::remove_all(*d / n);
    }
  }

  TestDir home_, in_, bases_, net_, dupes_, logs_, out_;
};

TEST_F(TossCommit, KilledAtAnyCallTheNextRunTossesEachMessageOnce) {
  int kills = 0;
  for (Sys call : {Sys::kWrite, Sys::kFsync, Sys::kRename, Sys::kUnlink, Sys::kTruncate}) {
    for (int n = 1;; ++n) {
      std::string trace =
          "call kind " + std::to_string(static_cast<int>(call)) + " #" + std::to_string(n);
      clear_all();
      write_inbound();
      bool killed = os::testing::run_killed_at(call, n, [&] {
        start();
        toss();
      });
      if (!killed) break;
      ++kills;
      start();
      recover_tosses(run());
      toss();
      expect_each_once(trace);
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(kills, 40);
}

// The two packets are one group: each base is written once for both. A write that fails
// anywhere in the group (a base, the journal, a packet's rewrite) leaves in each packet
// exactly the messages whose destination failed, and the next toss brings each of them
// once.
TEST_F(TossCommit, AWriteFailingInTheGroupLeavesItsMessagesInTheirPackets) {
  int failures = 0;
  for (int n = 1;; ++n) {
    std::string trace = "write #" + std::to_string(n) + " fails";
    clear_all();
    write_inbound();
    start();
    bool fired = false;
    {
      os::testing::FaultPlan plan;
      plan.fail_nth(Sys::kWrite, n, EIO);
      toss();
      fired = plan.count(Sys::kWrite) >= n;
    }
    if (!fired) break;
    ++failures;
    start();
    recover_tosses(run());
    toss();
    expect_each_once(trace);
    if (HasFailure()) return;
  }
  EXPECT_GE(failures, 10);
}

// Another process changes the packet while its messages are moved out: appends to it, puts
// another file in its place (one that holds what was read and more, or something else), or
// cuts it short. What was read is tossed, once; the packet's rewrite takes out of what the
// file holds then just the messages that left it, where they still stand as they were read;
// whatever else it holds is tossed by the next toss. Nothing is lost, nothing doubled.
TEST_F(TossCommit, PacketChangedDuringItsTossLosesAndDoublesNothing) {
  const std::string first = packet({{"s1", "SQ"}, {"j1", "JM"}, {"n1", ""}, {"s2", "SQ"}});
  const std::string more = packet({{"j2", "JM"}, {"s3", "SQ"}});
  const std::string grown = first.substr(0, first.size() - 2) + more.substr(58);
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> change;
    std::string left;  // what the packet holds after the toss
  };
  const Case cases[] = {
      {"appended to",
       [&](const std::string& p) {
         // In place (the same file), as a writer that does not lock would.
         auto f = os::open_file(p, {os::Access::kReadWrite, os::Disposition::kOpenExisting});
         ASSERT_TRUE(f.ok());
         ASSERT_TRUE(f.file
                         .pwrite(grown.data() + first.size() - 2, grown.size() - first.size() + 2,
                                 first.size() - 2)
                         .ok());
       },
       more},
      {"replaced by what it held and more",
       [&](const std::string& p) { ASSERT_TRUE(os::replace_file(p, grown).ok()); }, more},
      {"replaced by another packet",
       [&](const std::string& p) { ASSERT_TRUE(os::replace_file(p, more).ok()); }, more},
      {"cut short",
       [&](const std::string& p) {
         auto f = os::open_file(p, {os::Access::kReadWrite, os::Disposition::kOpenExisting});
         ASSERT_TRUE(f.ok());
         ASSERT_TRUE(f.file.truncate(58 + 10).ok());
       },
       first.substr(0, 68)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_all();
    in_.write("0000000a.pkt", first);
    start();
    toss([&] { c.change(in_ / "0000000a.pkt"); });
    EXPECT_EQ(journals(), 0u);
    EXPECT_EQ(TestDir::read(in_ / "0000000a.pkt"), c.left);
    start();
    EXPECT_EQ(subjects("SQ"), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(subjects("JM"), (std::vector<std::string>{"j1"}));
    EXPECT_EQ(subjects("NETMAIL"), (std::vector<std::string>{"n1"}));
    EXPECT_EQ(dupe_records("sq") + dupe_records("jm"), 3u);
    free_config();
    start();
    toss();
    start();
    const bool rest = c.left == more;  // the next toss takes what was added
    EXPECT_EQ(subjects("SQ"), rest ? (std::vector<std::string>{"s1", "s2", "s3"})
                                   : (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(subjects("JM"), rest ? (std::vector<std::string>{"j1", "j2"})
                                   : (std::vector<std::string>{"j1"}));
    EXPECT_EQ(subjects("NETMAIL"), std::vector<std::string>{"n1"});
    free_config();
  }
  expect_in_log("changed by another process while it was tossed");
}

}  // namespace
}  // namespace tovel
