// JAM bases on disk through the area interface and the dispatch: the edge cases of reading,
// adding, updating, deleting and packing, damaged bases, a base held by another process,
// and a failure at every write step (the base is always the old one or the new one).
#include "bases/jam/jam_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/text.h"

namespace tovel::bases::jam {
namespace {

using os::testing::FaultPlan;
using os::testing::Sys;
using os::testing::TestDir;

class JamBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    config::def_jam_area(run(), "echo ECHO echomail", "test --");
    config::def_jam_area(run(), "net NETJAM", "test --");
  }
  void TearDown() override { reset_run_state(); }

  std::string base(const char* leaf = "echo") const { return dir_ / leaf; }
  std::string file(const char* ext, const char* leaf = "echo") const { return base(leaf) + ext; }

  long add(const std::string& subject, const std::string& text = "body\r",
           const char* tag = "ECHO") {
    message::MsgHeader h;
    h.from_name = "Ann";
    h.to_name = "Bob";
    h.subject = subject;
    h.date = "01 Jan 26  10:00:00";
    h.orig = {2, 5020, 1, 0, ""};
    return add_msg(run(), AreaKind::kJam, tag, h, message::split_text(text));
  }

  // Every file of the base, by extension.
  std::map<std::string, std::string> snapshot(const char* leaf = "echo") const {
    std::map<std::string, std::string> s;
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"})
      s[ext] = TestDir::read(file(ext, leaf));
    return s;
  }

  JamHdrInfo info(const char* leaf = "echo") const {
    return *JamHdrInfo::decode(byte_span(TestDir::read(file(".jhr", leaf))));
  }

  // What stopped a scan: "status code extension-of-the-file".
  static std::string failure(const AreaResult& r) {
    std::string ext = r.file.size() >= 4 ? r.file.substr(r.file.size() - 4) : r.file;
    return std::string(status_text(r.status)) + " " + std::to_string(r.code) + " " + ext;
  }

  // Subjects read by a scan of `tag`, or what stopped it.
  std::vector<std::string> scan(const char* tag = "ECHO", long* count = nullptr) {
    auto area = open_area(run(), tag);
    std::vector<std::string> got;
    long n = 0;
    AreaResult r = area->select(0, &n);
    if (count) *count = n;
    if (!r.ok()) return {"select: " + failure(r)};
    message::Current m;
    while ((r = area->read_next(m, "test")).ok()) got.push_back(m.CurMsg.subject);
    if (!r.end()) got.push_back(failure(r));
    (void)area->close();
    return got;
  }

  void close_destinations() {
    for (auto& a : run().get<BasesState>().destinations) (void)a->close();
    run().get<BasesState>().destinations.clear();
  }

  // Patches 4 bytes of a file.
  void patch32(const std::string& path, std::size_t at, std::uint32_t v) {
    std::string s = TestDir::read(path);
    store_le32(reinterpret_cast<std::uint8_t*>(s.data()) + at, v);
    dir_.write(path.substr(dir_.path().size()), s);
  }

  TestDir dir_;
};

TEST_F(JamBaseTest, NewBaseFirstAddsAndCounters) {
  long count = -1;
  EXPECT_TRUE(scan("ECHO", &count).empty());
  EXPECT_EQ(count, 0);
  EXPECT_EQ(add("one"), 1);
  EXPECT_EQ(add("two", "second\r"), 2);
  close_destinations();
  std::string jdx = TestDir::read(file(".jdx"));
  ASSERT_EQ(jdx.size(), 16u);
  auto rec = *JamIndex::decode(byte_span(jdx));
  EXPECT_EQ(rec.hdr_offset, 1024u);
  EXPECT_EQ(rec.to_crc, jam_crc("bob"));
  auto hdr = *JamMsgHeader::decode(byte_span(TestDir::read(file(".jhr")).substr(1024)));
  EXPECT_EQ(hdr.message_number, 1u);
  EXPECT_EQ(hdr.attribute, kJamMsgTypeEcho);
  EXPECT_EQ(hdr.txt_len, 5u);
  EXPECT_EQ(TestDir::read(file(".jdt")), "body\rsecond\r");
  EXPECT_EQ(info().active_msgs, 2u);
  EXPECT_EQ(info().mod_counter, 2u);
  EXPECT_EQ(scan("ECHO", &count), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(count, 2);
  // Netmail areas get the netmail type bit.
  EXPECT_EQ(add("net", "x\r", "NETJAM"), 1);
  close_destinations();
  auto net = *JamMsgHeader::decode(byte_span(TestDir::read(file(".jhr", "net")).substr(1024)));
  EXPECT_EQ(net.attribute, kJamMsgTypeNet);
}

TEST_F(JamBaseTest, DeletedMessagesAreSkippedUncounted) {
  for (const char* s : {"a", "b", "c"}) ASSERT_GT(add(s), 0);
  close_destinations();
  // b: index record cleared; c: header marked deleted, index left alone.
  std::string jdx = TestDir::read(file(".jdx"));
  jdx.replace(8, 8, std::string(8, '\xFF'));
  dir_.write("echo.jdx", jdx);
  auto c = *JamIndex::decode(byte_span(jdx.substr(16)));
  patch32(file(".jhr"), c.hdr_offset + 52, kJamMsgTypeEcho | kJamMsgDeleted);
  long count = 0;
  EXPECT_EQ(scan("ECHO", &count), (std::vector<std::string>{"a"}));
  EXPECT_EQ(count, 2);  // what the index holds
}

TEST_F(JamBaseTest, DamagedBasesAreReportedNamingTheFile) {
  ASSERT_EQ(add("a"), 1);
  close_destinations();
  const auto good = snapshot();
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    const char* file;  // extension of the file patched
    std::string want;
  } cases[] = {
      {"SubfieldLen past the end", 1024 + 8, 100000, ".jhr", "corrupt 9 .jhr"},
      {"huge SubfieldLen", 1024 + 8, 0xFFFFFFF0, ".jhr", "corrupt 9 .jhr"},
      {"TxtLen past the end", 1024 + 64, 6, ".jhr", "corrupt 9 .jdt"},
      {"huge TxtOffset", 1024 + 60, 0xFFFFFFF0, ".jhr", "corrupt 9 .jdt"},
      {"header offset past the end", 4, 5000, ".jdx", "corrupt 7 .jhr"},
      {"header offset inside the block", 4, 8, ".jdx", "corrupt 7 .jhr"},
      {"bad signature", 1024, 0x004D414A ^ 1, ".jhr", "corrupt 19 .jhr"},
      {"bad revision", 1024 + 4, 2, ".jhr", "corrupt 20 .jhr"},
      {"no block signature", 0, 0, ".jhr", "select: corrupt 19 .jhr"},
  };
  for (const auto& c : cases) {
    for (const auto& [ext, bytes] : good) dir_.write("echo" + ext, bytes);
    patch32(file(c.file), c.at, c.value);
    EXPECT_EQ(scan(), (std::vector<std::string>{c.want})) << c.what;
  }
  // Subfields cut inside the header are read up to the cut.
  for (const auto& [ext, bytes] : good) dir_.write("echo" + ext, bytes);
  patch32(file(".jhr"), 1024 + 8 + 0, 20);
  EXPECT_EQ(scan().size(), 1u);
}

// A message that cannot be read does not count for the scan's timestamp: once the base is
// mended, the next scan still finds it new.
TEST_F(JamBaseTest, AnUnreadableMessageLeavesTheTimestampAlone) {
  ASSERT_EQ(add("a"), 1);
  ASSERT_EQ(add("b"), 2);
  close_destinations();
  std::string jdx = TestDir::read(file(".jdx"));
  auto a = *JamIndex::decode(byte_span(jdx));
  auto b = *JamIndex::decode(byte_span(jdx.substr(8)));
  patch32(file(".jhr"), a.hdr_offset + 44, 1000);  // DateProcessed
  patch32(file(".jhr"), b.hdr_offset + 44, 2000);
  patch32(file(".jhr"), b.hdr_offset + 64, 0xFFFFFFF0);  // TxtLen
  auto area = open_area(run(), "ECHO");
  long n = 0;
  ASSERT_TRUE(area->select(500, &n).ok());
  message::Current m;
  ASSERT_TRUE(area->read_next(m, "t").ok());
  EXPECT_EQ(area->read_next(m, "t").status, AreaStatus::kCorrupt);
  EXPECT_EQ(area->marks.maxts, 1000u);
  (void)area->close();
}

TEST_F(JamBaseTest, UpdateMovesAGrownHeaderAndKeepsTheOldOneUntilPack) {
  ASSERT_EQ(add("a"), 1);
  ASSERT_EQ(add("b"), 2);
  close_destinations();
  auto area = open_area(run(), "ECHO");
  long n = 0;
  ASSERT_TRUE(area->select(0, &n).ok());
  message::Current m;
  ASSERT_TRUE(area->read_next(m, "t").ok());
  // Only the attributes change: the header stays where it is.
  m.CurMsg.attr |= message::kAttrReceived;
  ASSERT_TRUE(area->update(m).ok());
  std::uint64_t jhr_size = std::filesystem::file_size(file(".jhr"));
  // Kludges grow and the recipient changes: a new header at the end, the old one marked
  // deleted, the index on the new header and the new name (readers find mail by it).
  m.MsgText.insert(m.MsgText.begin(), "\x01MSGID: 2:5020/1 12345678\r");
  m.CurMsg.to_name = "Carol Smith";
  ASSERT_TRUE(area->update(m).ok());
  (void)area->close();
  std::string jdx = TestDir::read(file(".jdx"));
  auto rec = *JamIndex::decode(byte_span(jdx));
  EXPECT_EQ(rec.hdr_offset, jhr_size);
  EXPECT_EQ(rec.to_crc, jam_crc("carol smith"));
  std::string jhr = TestDir::read(file(".jhr"));
  auto old = *JamMsgHeader::decode(byte_span(jhr.substr(1024)));
  EXPECT_TRUE(old.attribute & kJamMsgDeleted);
  auto now = *JamMsgHeader::decode(byte_span(jhr.substr(rec.hdr_offset)));
  EXPECT_EQ(now.attribute, kJamMsgTypeEcho | kJamMsgRead);
  EXPECT_EQ(now.message_number, 1u);
  EXPECT_EQ(now.msgid_crc, jam_crc("2:5020/1 12345678"));
  EXPECT_EQ(info().mod_counter, 4u);
  EXPECT_EQ(info().active_msgs, 2u);
  EXPECT_EQ(scan(), (std::vector<std::string>{"a", "b"}));
}

// Another writer changed the message between our read and our update (here its index
// record, as a move of its header or a new recipient leaves it): the update is refused,
// logged whatever the log level, and the other writer's message stays.
TEST_F(JamBaseTest, UpdateOfAMessageChangedByAnotherProcessIsRefused) {
  run().log.file = dir_ / "t.log";
  run().log.debug = 0;
  ASSERT_EQ(add("a"), 1);
  close_destinations();
  auto area = open_area(run(), "ECHO");
  long n = 0;
  ASSERT_TRUE(area->select(0, &n).ok());
  message::Current m;
  ASSERT_TRUE(area->read_next(m, "t").ok());
  patch32(file(".jdx"), 0, jam_crc("somebody else"));
  auto before = snapshot();
  m.CurMsg.subject = "ours";
  m.CurMsg.attr |= message::kAttrReceived;
  AreaResult r = area->update(m);
  EXPECT_FALSE(r.ok());
  (void)area->close();
  EXPECT_EQ(snapshot(), before);
  EXPECT_NE(TestDir::read(dir_ / "t.log")
                .find("JAM base `" + file(".jhr") +
                      "': message 1 changed by another process since it was read\n"),
            std::string::npos)
      << TestDir::read(dir_ / "t.log");
  EXPECT_EQ(scan(), (std::vector<std::string>{"a"}));
}

TEST_F(JamBaseTest, PackRenumbersAndMovesLastReadAndReplyLinks) {
  for (const char* s : {"m1", "m2", "m3", "m4", "m5"}) ASSERT_GT(add(s), 0);
  close_destinations();
  // Reply links: 3 answers 2 (deleted below), 5 answers 3, 1's first answer is 3.
  std::string jdx = TestDir::read(file(".jdx"));
  auto off = [&jdx](int n) {
    return JamIndex::decode(byte_span(jdx.substr((n - 1) * 8)))->hdr_offset;
  };
  patch32(file(".jhr"), off(3) + 24, 2);
  patch32(file(".jhr"), off(5) + 24, 3);
  patch32(file(".jhr"), off(1) + 28, 3);
  // Readers at 2/4, 5/5, 1/3 and 0/0; the file named in upper case as another program may.
  std::string jlr;
  for (auto [last, high] : {std::pair{2u, 4u}, {5u, 5u}, {1u, 3u}, {0u, 0u}}) {
    auto r = JamLastRead{7, 8, last, high}.encode();
    jlr.append(reinterpret_cast<const char*>(r.data()), r.size());
  }
  std::filesystem::remove(file(".jlr"));
  dir_.write("echo.JLR", jlr);
  // Delete 2 and 4 as a script does.
  auto area = open_area(run(), "ECHO");
  long n = 0;
  ASSERT_TRUE(area->select(0, &n).ok());
  message::Current m;
  for (int i = 1; i <= 4; ++i) {
    area->marks.previous_read = area->marks.last_read;
    ASSERT_TRUE(area->read_next(m, "t").ok());
    if (i == 2 || i == 4) {
      ASSERT_TRUE(area->kill(m).ok());
    }
  }
  (void)area->close();
  EXPECT_EQ(info().active_msgs, 3u);
  // The delete moved readers on 2 and 4 to the message read before.
  auto lr = *JamLastRead::decode(byte_span(TestDir::read(file(".JLR"))));
  EXPECT_EQ(lr.last_read_msg, 1u);
  EXPECT_EQ(lr.high_read_msg, 3u);
  dir_.write("echo.JLR", jlr);  // as before the deletes, to see the pack's own mapping

  auto packer = open_area(run(), "ECHO");
  ASSERT_TRUE(packer->pack().ok());
  (void)packer->close();
  JamHdrInfo after = info();
  EXPECT_EQ(after.base_msg_num, 1u);
  EXPECT_EQ(after.active_msgs, 3u);
  EXPECT_EQ(TestDir::read(file(".jdx")).size(), 24u);
  EXPECT_EQ(TestDir::read(file(".jdt")), "body\rbody\rbody\r");
  EXPECT_EQ(scan(), (std::vector<std::string>{"m1", "m3", "m5"}));
  std::string njhr = TestDir::read(file(".jhr")), njdx = TestDir::read(file(".jdx"));
  std::vector<JamMsgHeader> h;
  for (int i = 0; i < 3; ++i) {
    auto rec = *JamIndex::decode(byte_span(njdx.substr(i * 8)));
    h.push_back(*JamMsgHeader::decode(byte_span(njhr.substr(rec.hdr_offset))));
    EXPECT_EQ(h.back().message_number, static_cast<std::uint32_t>(i + 1));
  }
  EXPECT_EQ(h[0].reply_1st, 2u);
  EXPECT_EQ(h[1].reply_to, 0u);  // its message is gone
  EXPECT_EQ(h[2].reply_to, 2u);
  std::string nj = TestDir::read(file(".JLR"));
  ASSERT_EQ(nj.size(), 64u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
  for (int i = 0; i < 4; ++i) {
    auto r = *JamLastRead::decode(byte_span(nj.substr(i * 16)));
    EXPECT_EQ(r.user_crc, 7u);
    got.push_back({r.last_read_msg, r.high_read_msg});
  }
  EXPECT_EQ(got,
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}, {3, 3}, {1, 2}, {0, 0}}));
  // No temporary or kept file is left beside the base.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }
}

// Queued adds get their numbers at once, reach the files only at flush (or before any
// other change, or at close), and keep their order with adds written at once.
TEST_F(JamBaseTest, QueuedAddsAreWrittenTogetherInOrder) {
  ASSERT_EQ(add("a"), 1);
  close_destinations();
  const auto before = snapshot();
  auto encoded = [](const char* text) {
    message::MsgHeader h;
    h.subject = text;
    return text_to_jam(h, message::split_text(std::string(text) + "\r"));
  };
  JamBase b(base());
  ASSERT_TRUE(b.open().ok());
  std::uint32_t n = 0;
  ASSERT_TRUE(b.add(JamMsgHeader{}, encoded("b"), &n, JamBase::AddMode::kQueue).ok());
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(b.add(JamMsgHeader{}, encoded("c"), &n, JamBase::AddMode::kQueue).ok());
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(b.queued(), 2u);
  EXPECT_EQ(snapshot(), before);  // nothing on disk yet
  // An add written at once comes after the queued ones.
  ASSERT_TRUE(b.add(JamMsgHeader{}, encoded("d"), &n, JamBase::AddMode::kKeepLocked).ok());
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(b.queued(), 0u);
  ASSERT_TRUE(b.add(JamMsgHeader{}, encoded("e"), &n, JamBase::AddMode::kQueue).ok());
  b.close();  // writes the queue
  EXPECT_EQ(TestDir::read(file(".jdt")), "body\rb\rc\rd\re\r");
  EXPECT_EQ(TestDir::read(file(".jdx")).size(), 5u * JamIndex::kSize);
  EXPECT_EQ(info().active_msgs, 5u);
  EXPECT_EQ(info().mod_counter, 5u);
  EXPECT_EQ(scan(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

// Queued texts of every size, long ones taken whole and short ones gathered, reach the
// .jdt in the order of their adds, and the checksums the journal keeps of the queue find
// them there.
TEST_F(JamBaseTest, QueuedTextsOfAnySizeKeepTheirOrder) {
  ASSERT_EQ(add("a"), 1);
  close_destinations();
  std::string want = TestDir::read(file(".jdt"));
  std::vector<std::size_t> sizes{10, 5000, 20, 30, 4095, 4096, 70000, 7};
  for (int i = 0; i < 40; ++i) sizes.push_back(2000);  // past a gathered piece's end
  sizes.push_back(9000);
  JamBase b(base());
  ASSERT_TRUE(b.open().ok());
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::string text(sizes[i] - 1, static_cast<char>('a' + i % 26));
    want += text + "\r";
    ASSERT_TRUE(b.add(JamMsgHeader{}, text_to_jam({}, message::split_text(text + "\r")), &n,
                      JamBase::AddMode::kQueue)
                    .ok());
  }
  auto effect = b.queued_effect();
  ASSERT_TRUE(effect.has_value());
  ASSERT_TRUE(b.flush().ok());
  b.close();
  EXPECT_EQ(TestDir::read(file(".jdt")), want);
  // Another add after the flush: a take-back then leaves the messages where the checksums
  // find them whole.
  ASSERT_EQ(add("z"), static_cast<long>(sizes.size()) + 2);
  close_destinations();
  bool stays = false;
  ASSERT_TRUE(JamBase::take_back(*effect, false, &stays).ok());
  EXPECT_TRUE(stays);
  EXPECT_EQ(TestDir::read(file(".jdt")), want + "body\r");
}

TEST_F(JamBaseTest, BaseHeldByAnotherProcessIsBusy) {
  config::settings(run()).lock_wait_ms = 0;  // the wait: busy_base_test.cc
  ASSERT_EQ(add("a"), 1);
  close_destinations();
  auto held = os::open_file(file(".jhr"), {os::Access::kReadWrite});
  ASSERT_TRUE(held.ok());
  ASSERT_TRUE(held.file.try_lock_range(0, 1, true).ok());
  const auto before = snapshot();
  EXPECT_EQ(add("b"), 0);
  close_destinations();
  auto packer = open_area(run(), "ECHO");
  EXPECT_EQ(packer->pack().status, AreaStatus::kBusy);
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(scan(), (std::vector<std::string>{"a"}));  // readers take no lock
}

// A failure at each write step of add, update, delete and pack: the base is either as it
// was or as the whole operation leaves it, never between.
TEST_F(JamBaseTest, FailureAtEveryWriteStepLeavesTheOldOrTheNewBase) {
  ASSERT_EQ(add("a"), 1);
  ASSERT_EQ(add("b"), 2);
  close_destinations();
  const auto base0 = snapshot();

  struct Op {
    const char* name;
    std::function<bool()> run;
  };
  auto update_grown = [this](bool grow) {
    auto area = open_area(run(), "ECHO");
    long n = 0;
    message::Current m;
    if (!area->select(0, &n).ok() || !area->read_next(m, "t").ok()) return false;
    m.CurMsg.attr |= message::kAttrSent;
    if (grow) m.MsgText.push_back("\x01TZUTC: 0100\r");
    bool ok = area->update(m).ok();
    (void)area->close();
    return ok;
  };
  const Op ops[] = {
      {"add",
       [this] {
         long n = add("c");
         close_destinations();
         return n > 0;
       }},
      {"update in place", [&] { return update_grown(false); }},
      {"update moving the header", [&] { return update_grown(true); }},
      {"delete",
       [this] {
         auto area = open_area(run(), "ECHO");
         long n = 0;
         message::Current m;
         bool ok = area->select(0, &n).ok() && area->read_next(m, "t").ok() && area->kill(m).ok();
         (void)area->close();
         return ok;
       }},
      {"queued adds",
       [this] {
         JamBase b(base());
         std::uint32_t n1 = 0, n2 = 0;
         JamEncoded enc = text_to_jam(message::MsgHeader{}, message::split_text("queued\r"));
         bool ok = b.open().ok() && b.add({}, enc, &n1, JamBase::AddMode::kQueue).ok() &&
                   b.add({}, enc, &n2, JamBase::AddMode::kQueue).ok() && b.flush().ok();
         b.close();
         return ok && n1 == 3 && n2 == 4;
       }},
      {"pack",
       [this] {
         auto area = open_area(run(), "ECHO");
         bool ok = area->pack().ok();
         (void)area->close();
         return ok;
       }},
  };
  for (const Op& op : ops) {
    for (auto& [ext, bytes] : base0) dir_.write("echo" + ext, bytes);
    ASSERT_TRUE(op.run()) << op.name;
    const auto wanted = snapshot();
    const auto wanted_scan = scan();
    for (Sys call : {Sys::kWrite, Sys::kFsync, Sys::kRename, Sys::kLink, Sys::kOpen}) {
      for (int nth = 1; nth < 40; ++nth) {
        for (auto& [ext, bytes] : base0) dir_.write("echo" + ext, bytes);
        bool ok;
        int calls;
        {
          FaultPlan plan;
          plan.fail_nth(call, nth, EIO);
          ok = op.run();
          calls = plan.count(call);
        }
        const auto now = snapshot();
        if (ok) {
          EXPECT_EQ(scan(), wanted_scan) << op.name << " call " << int(call) << " #" << nth;
        } else {
          EXPECT_EQ(now, base0) << op.name << " call " << int(call) << " #" << nth;
        }
        if (nth > calls) break;  // no such call: the op ran through
      }
    }
  }
}

}  // namespace
}  // namespace tovel::bases::jam
