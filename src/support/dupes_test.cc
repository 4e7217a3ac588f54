#include "support/dupes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "config/config_test_util.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/crc32.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "message/msg.h"
#include "support/rexx_functions.h"

namespace tovel::support {
namespace {

namespace fs = std::filesystem;
using config::settings;

class Dupes : public config::testing::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    fs::create_directories(dupes_);
    settings(run()).dupe_base_path = dupes_;
  }

 public:
  // Makes the current message an echomail of `tag` (netmail when tag is empty).
  void message(const std::string& tag, const std::string& msgid = "2:5020/1 00000001",
               const std::string& subject = "Hello") {
    message::Current& m = message::current(run());
    m = message::Current{};
    m.CurMsgNum = 1;
    m.CurMsg.dest = {2, 5020, 0, 0, ""};
    m.CurMsg.orig = {2, 5020, 1, 3, ""};
    m.CurMsg.from_name = "Sender";
    m.CurMsg.to_name = "All";
    m.CurMsg.date = "02 Jan 26  10:20:30";
    m.CurMsg.subject = subject;
    m.CurMsg.msgid = msgid;
    m.MsgText = {"\x01MSGID: " + msgid + "\r", "Text\r"};
    if (!tag.empty()) m.MsgText.insert(m.MsgText.begin(), "AREA:" + tag + "\r");
  }

  std::string is_dupe_call() {
    RexxCall call(run(), "ISDUPE", {});
    rx_is_dupe(call);
    return call.result();
  }

  std::vector<DupeRecord> file_records(const std::string& name) {
    std::string bytes = os::testing::TestDir::read(dupes_ + name);
    return decode_dupe_file(byte_span(bytes)).records;
  }

  void release() { release_dupe_bases(run()); }

  std::string dupes_ = dir_ / "dupes/";
};

// Each case runs on a fresh run state with an empty duplicate directory.
TEST_F(Dupes, BehaviourOfIsDupe) {
  struct Case {
    const char* name;
    std::function<void(Dupes&)> run;
  };
  const Case cases[] = {
      {"the same message twice",
       [](Dupes& t) {
         t.message("FIDO.TEST");
         EXPECT_EQ(t.is_dupe_call(), "0");
         EXPECT_EQ(t.is_dupe_call(), "1");
         t.message("Fido.Test");  // tags compare without case
         EXPECT_EQ(t.is_dupe_call(), "1");
       }},
      {"netmail and no message touch no base",
       [](Dupes& t) {
         t.message("");
         EXPECT_EQ(t.is_dupe_call(), "0");
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.message("X");
         message::current(run()).CurMsgNum = 0;
         EXPECT_EQ(t.is_dupe_call(), "0");
         message::current(run()).CurMsgNum = 1;
         message::current(run()).MsgText.front() = "AREA: \t\r";  // an empty tag
         EXPECT_EQ(t.is_dupe_call(), "0");
         message::current(run()).MsgText = {"Hello\r", "AREA:LATE\r"};
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.release();
         EXPECT_TRUE(fs::is_empty(t.dupes_));
       }},
      {"same MSGID, other subject",
       [](Dupes& t) {
         t.message("A", "2:5020/1 1", "one");
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.message("A", "2:5020/1 1", "two");
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.message("B", "2:5020/1 1", "one");  // another area has a base of its own
         EXPECT_EQ(t.is_dupe_call(), "0");
       }},
      {"the 101st message drops the oldest",
       [](Dupes& t) {
         settings(run()).dupes_max_msg = 100;
         for (int i = 1; i <= 101; ++i) {
           t.message("RING", "2:5020/1 " + std::to_string(i));
           ASSERT_EQ(t.is_dupe_call(), "0");
         }
         t.release();
         auto recs = t.file_records("ring.dup");
         ASSERT_EQ(recs.size(), 100u);
         EXPECT_EQ(recs.front().msgid_text(), "2:5020/1 2");
         EXPECT_EQ(recs.back().msgid_text(), "2:5020/1 101");
         t.message("RING", "2:5020/1 1");  // forgotten, so new again
         EXPECT_EQ(t.is_dupe_call(), "0");
       }},
      {"a base over the limit keeps its newest",
       [](Dupes& t) {
         settings(run()).dupes_max_msg = 5;
         for (int i = 1; i <= 5; ++i) {
           t.message("CUT", "2:5020/1 " + std::to_string(i));
           ASSERT_EQ(t.is_dupe_call(), "0");
         }
         t.release();
         settings(run()).dupes_max_msg = 3;  // lowered: the file holds more
         t.message("CUT", "2:5020/1 5");
         EXPECT_EQ(t.is_dupe_call(), "1");
         t.release();
         auto recs = t.file_records("cut.dup");
         ASSERT_EQ(recs.size(), 3u) << "written back at the limit";
         EXPECT_EQ(recs.front().msgid_text(), "2:5020/1 3");
         t.message("CUT", "2:5020/1 2");  // dropped, so new again
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.release();
         recs = t.file_records("cut.dup");
         ASSERT_EQ(recs.size(), 3u);
         EXPECT_EQ(recs.front().msgid_text(), "2:5020/1 4");
         EXPECT_EQ(recs.back().msgid_text(), "2:5020/1 2");
       }},
      {"a message that differs in one field of the fingerprint is new",
       [](Dupes& t) {
         const std::function<void(message::MsgHeader&)> changes[] = {
             [](message::MsgHeader& h) { h.date = "03 Jan 26  10:20:30"; },
             [](message::MsgHeader& h) { h.dest.node = 7; },
             [](message::MsgHeader& h) { h.orig.point = 4; },
             [](message::MsgHeader& h) { h.from_name = "Other"; },
             [](message::MsgHeader& h) { h.to_name = "Somebody"; },
         };
         t.message("FIELDS");
         EXPECT_EQ(t.is_dupe_call(), "0");
         for (std::size_t i = 0; i < std::size(changes); ++i) {
           t.message("FIELDS");
           changes[i](message::current(run()).CurMsg);
           EXPECT_EQ(t.is_dupe_call(), "0") << "change " << i;
           EXPECT_EQ(t.is_dupe_call(), "1") << "change " << i;
         }
       }},
      {"the 16th base writes the first back",
       [](Dupes& t) {
         for (int a = 1; a <= 16; ++a) {
           t.message("AREA" + std::to_string(a));
           ASSERT_EQ(t.is_dupe_call(), "0");
         }
         EXPECT_EQ(t.file_records("area1.dup").size(), 1u);
         EXPECT_EQ(t.file_records("area2.dup").size(), 0u);
         EXPECT_EQ(run().get<DupeState>().bases.size(), 15u);
         t.message("AREA1");  // read back from its file
         EXPECT_EQ(t.is_dupe_call(), "1");
         EXPECT_EQ(t.file_records("area2.dup").size(), 1u);
       }},
      {"a message without MSGID",
       [](Dupes& t) {
         t.message("NOID", "");
         EXPECT_EQ(t.is_dupe_call(), "0");
         t.release();
         auto recs = t.file_records("noid.dup");
         ASSERT_EQ(recs.size(), 1u);
         EXPECT_EQ(recs[0].msgid_crc, 0xFFFFFFFFu);
         EXPECT_EQ(recs[0].msgid, (std::array<std::uint8_t, 40>{}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_run_state();
    run().log.file = dir_ / "t.log";
    fs::remove_all(dupes_);
    fs::create_directories(dupes_);
    settings(run()).dupe_base_path = dupes_;
    c.run(*this);
  }
}

// Mail read out of a packet (a non-zero key) is recorded only when its packet is saved:
// settle_dupes lands or drops the keys. Each case runs on a fresh run state.
TEST_F(Dupes, PacketMailRecordedWhenItLands) {
  struct Case {
    const char* name;
    std::function<void(Dupes&)> run;
  };
  auto rec = [](int n) { return DupeRecord::make(n, n, "2:5020/1 " + std::to_string(n)); };
  auto ask = [&](const char* tag, int n, std::uint64_t key) {
    return is_dupe(run(), tag, n, n, "2:5020/1 " + std::to_string(n), key);
  };
  using Keys = std::vector<std::uint64_t>;
  const Case cases[] = {
      {"a pending record counts at once, and is not written",
       [](Dupes& t) {
         t.message("FIDO.TEST");
         message::current(run()).packet_key = 1;
         EXPECT_EQ(t.is_dupe_call(), "0");
         EXPECT_EQ(t.is_dupe_call(), "1");
         message::current(run()).packet_key = 2;  // a copy later in the run
         EXPECT_EQ(t.is_dupe_call(), "1");
         message::current(run()).packet_key = 0;
         EXPECT_EQ(t.is_dupe_call(), "1");
         t.release();
         EXPECT_TRUE(t.file_records("fido.test.dup").empty());
         EXPECT_EQ(t.is_dupe_call(), "0");  // dropped unsettled, so new again
       }},
      {"landed keys are written, dropped ones are new again",
       [&](Dupes& t) {
         EXPECT_FALSE(ask("A", 1, 11));
         EXPECT_FALSE(ask("A", 2, 12));
         EXPECT_FALSE(ask("B", 3, 13));
         EXPECT_FALSE(ask("A", 4, 14));  // one key, records in two bases
         EXPECT_FALSE(ask("B", 4, 14));
         settle_dupes(run(), Keys{14, 11, 13}, Keys{12, 99});
         settle_dupes(run(), Keys{11, 12}, {});  // settled already: nothing left
         EXPECT_TRUE(ask("A", 1, 0));
         EXPECT_FALSE(ask("A", 2, 15));
         t.release();
         EXPECT_EQ(t.file_records("a.dup"), (std::vector<DupeRecord>{rec(4), rec(1)}));
         EXPECT_EQ(t.file_records("b.dup"), (std::vector<DupeRecord>{rec(4), rec(3)}));
       }},
      {"a full base: a dropped record pushed nothing out, a landed one does",
       [&](Dupes& t) {
         settings(run()).dupes_max_msg = 3;
         dir_.write("dupes/full.dup", encode_dupe_file({rec(1), rec(2), rec(3)}));
         EXPECT_FALSE(ask("FULL", 8, 1));
         settle_dupes(run(), {}, Keys{1});
         EXPECT_TRUE(ask("FULL", 1, 0));
         EXPECT_FALSE(ask("FULL", 9, 2));
         settle_dupes(run(), Keys{2}, {});
         EXPECT_FALSE(ask("FULL", 1, 0));
         t.release();
         EXPECT_EQ(t.file_records("full.dup"), (std::vector<DupeRecord>{rec(3), rec(9), rec(1)}));
       }},
      {"a base pushed out of the open list keeps its pending records",
       [&](Dupes& t) {
         settings(run()).dupes_max_open = 2;
         EXPECT_FALSE(ask("A", 1, 1));
         EXPECT_FALSE(ask("B", 2, 0));
         EXPECT_FALSE(ask("C", 3, 0));  // pushes A out, unchanged
         EXPECT_TRUE(t.file_records("a.dup").empty());
         EXPECT_TRUE(ask("A", 1, 2));  // read again, pushing B out
         EXPECT_TRUE(ask("B", 2, 0));
         EXPECT_TRUE(ask("C", 3, 0));  // A is out again
         settle_dupes(run(), Keys{1}, {});
         t.release();
         EXPECT_EQ(t.file_records("a.dup"), std::vector<DupeRecord>{rec(1)});
       }},
      {"the journal payload, applied after a crash, twice",
       [&](Dupes& t) {
         EXPECT_FALSE(ask("Echo.A", 1, 1));
         EXPECT_FALSE(ask("ECHO.B", 2, 2));
         std::vector<PendingDupe> journal = pending_dupes(run(), Keys{2, 1, 9});
         EXPECT_EQ(journal, (std::vector<PendingDupe>{{"echo.b", rec(2).encode()},
                                                      {"echo.a", rec(1).encode()}}));
         EXPECT_EQ(pending_dupes(run(), Keys{2}).size(), 1u);  // still pending
         t.release();                                          // the crash: nothing written
         EXPECT_TRUE(t.file_records("echo.a.dup").empty());
         dir_.write("dupes/echo.c.dup", encode_dupe_file({rec(5)}));
         journal.push_back({"Echo.C", rec(5).encode()});  // landed before the crash
         apply_dupes(run(), journal);                     // opens the bases
         apply_dupes(run(), journal);
         EXPECT_TRUE(flush_dupe_bases(run()));
         EXPECT_EQ(run().get<DupeState>().bases.size(), 3u);  // still open
         EXPECT_EQ(t.file_records("echo.a.dup"), std::vector<DupeRecord>{rec(1)});
         EXPECT_EQ(t.file_records("echo.b.dup"), std::vector<DupeRecord>{rec(2)});
         EXPECT_EQ(t.file_records("echo.c.dup"), std::vector<DupeRecord>{rec(5)});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_run_state();
    run().log.file = dir_ / "t.log";
    fs::remove_all(dupes_);
    fs::create_directories(dupes_);
    settings(run()).dupe_base_path = dupes_;
    c.run(*this);
  }
}

TEST_F(Dupes, FingerprintOfTheCurrentMessage) {
  message("FIDO.TEST", "2:5020/1.3 5f3a0c21");
  DupeKeys k = dupe_keys(message::current(run()).CurMsg);
  EXPECT_EQ(k.msgid_crc, ~crc32("2:5020/1.3 5f3a0c21"));
  EXPECT_EQ(k.header_crc, ~crc32("2:5020/02:5020/1.3SenderAll02 Jan 26  10:20:30Hello"));
  EXPECT_EQ(is_dupe_call(), "0");
  release();
  auto recs = file_records("fido.test.dup");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], DupeRecord::make(k.header_crc, k.msgid_crc, "2:5020/1.3 5f3a0c21"));

  RexxCall extra(run(), "ISDUPE", {std::string("x")});
  auto out = capture([&] { rx_is_dupe(extra); });
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\aREXX (ISDUPE), argument count\n");
}

// Tags come from other systems: whatever they hold, the base is a plain file directly in
// the duplicate directory.
TEST_F(Dupes, HostileTagsStayInTheDirectory) {
  const std::string long_tag(300, 'A');
  const std::string cut_name =
      std::string(200, 'a') + strprintf("-%08x", crc32(std::string(300, 'a'))) + ".dup";
  struct Case {
    std::string tag;
    std::string name;
  };
  const Case cases[] = {
      {"Fido.Talk", "fido.talk.dup"},
      {"../../x", "%2e.%2f..%2fx.dup"},
      {"AUX", "aux.dup"},
      {"..", "%2e..dup"},
      {"/etc/passwd", "%2fetc%2fpasswd.dup"},
      {"RU.\xC4\xE9 %", "ru.%c4%e9%20%25.dup"},
      {std::string("a\0b\\c", 5), "a%00b%5cc.dup"},
      {long_tag, cut_name},
      {std::string(199, 'b') + "/",
       std::string(199, 'b') + strprintf("-%08x", crc32(std::string(199, 'b') + "/")) + ".dup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dupe_file_name(c.tag), c.name);
    EXPECT_EQ(dupe_file_path(settings(run()), c.tag), dupes_ + c.name);
    EXPECT_FALSE(is_dupe(run(), c.tag, 1, 2, "id", 0));
    EXPECT_TRUE(is_dupe(run(), to_upper(c.tag), 1, 2, "id", 0));
  }
  release();
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dupes_)) {
    EXPECT_TRUE(e.is_regular_file()) << e.path();
    EXPECT_LE(e.path().filename().string().size(), 255u);
    ++files;
  }
  EXPECT_EQ(files, std::size(cases));
  for (const auto& e : fs::directory_iterator(dir_.path())) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "dupes" || name == "t.log") << name;
  }
}

// A base read from its file and written back is the same bytes plus what was added; an
// unchanged base is not rewritten; a partial record at the end is reported and dropped.
TEST_F(Dupes, FileReadAndWrittenBackByteForByte) {
  std::vector<DupeRecord> recs;
  for (int i = 0; i < 50; ++i) {
    recs.push_back(DupeRecord::make(i * 7u, ~i * 13u, "2:5020/9 " + std::to_string(i)));
  }
  recs.push_back(recs[3]);  // another program may have kept a record twice
  const std::string original = encode_dupe_file(recs);
  dir_.write("dupes/echo.dup", original);

  EXPECT_TRUE(is_dupe(run(), "ECHO", 3 * 7u, ~3 * 13u, "2:5020/9 3", 0));
  release();
  EXPECT_EQ(os::testing::TestDir::read(dupes_ + "echo.dup"), original);

  EXPECT_FALSE(is_dupe(run(), "echo", 1, 1, "new one", 0));
  release();
  auto added = DupeRecord::make(1, 1, "new one").encode();
  EXPECT_EQ(os::testing::TestDir::read(dupes_ + "echo.dup"),
            original + std::string(reinterpret_cast<const char*>(added.data()), added.size()));

  dir_.write("dupes/cut.dup", original.substr(0, 48 * 2 + 20));
  EXPECT_TRUE(is_dupe(run(), "CUT", 7u, ~1 * 13u, "2:5020/9 1", 0));
  EXPECT_FALSE(is_dupe(run(), "CUT", 14u, ~2 * 13u, "2:5020/9 2", 0));
  release();
  EXPECT_EQ(os::testing::TestDir::read(dupes_ + "cut.dup"), original.substr(0, 48 * 3));
  EXPECT_NE(log().find("is_dupe: dupebase file `" + dupes_ +
                       "cut.dup' ends with a partial record (20 bytes), left out"),
            std::string::npos)
      << log();
}

// A base left under another spelling of its tag (carried over from a system that kept the
// case) is found and kept under that name.
TEST_F(Dupes, ExistingFileInAnotherCase) {
  dir_.write("dupes/FIDO.TALK.DUP", encode_dupe_file({DupeRecord::make(1, 2, "x")}));
  EXPECT_TRUE(is_dupe(run(), "fido.talk", 1, 2, "x", 0));
  EXPECT_FALSE(is_dupe(run(), "fido.talk", 1, 2, "y", 0));
  release();
  EXPECT_EQ(file_records("FIDO.TALK.DUP").size(), 2u);
  EXPECT_FALSE(fs::exists(dupes_ + "fido.talk.dup"));
}

// Three hundred echo areas asked about in one run, a third of their bases left under
// upper-case names by an older system, bases pushed out of the open list and read again:
// the duplicate directory is read once, and every base found under the name it has.
TEST_F(Dupes, ManyBasesOneDirectoryRead) {
  auto tag = [](int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "area.%03d", i);
    return std::string(buf);
  };
  for (int i = 0; i < 100; ++i) {
    dir_.write("dupes/" + to_upper(tag(i)) + ".DUP",
               encode_dupe_file({DupeRecord::make(1, 2, "seen")}));
  }
  std::uint64_t before = os::testing::directory_reads();
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(is_dupe(run(), tag(i), 1, 2, "seen", 0), i < 100 || pass == 1) << tag(i);
    }
  }
  EXPECT_EQ(os::testing::directory_reads() - before, 1u);
  release();
  EXPECT_EQ(file_records(to_upper(tag(7)) + ".DUP").size(), 1u);
  EXPECT_FALSE(fs::exists(dupes_ + tag(7) + ".dup"));
  EXPECT_EQ(file_records(tag(150) + ".dup").size(), 1u);
}

// Writing back fails: shown, logged and counted, the run goes on, the file keeps what it
// held.
TEST_F(Dupes, FailedWriteLeavesTheFile) {
  const std::string original = encode_dupe_file({DupeRecord::make(1, 2, "x")});
  dir_.write("dupes/a.dup", original);
  EXPECT_FALSE(is_dupe(run(), "A", 3, 4, "y", 0));
  DupeBase& base = *run().get<DupeState>().bases.front();
  bool ok = true;
  auto out = capture([&] {
    os::testing::FaultPlan plan;
    plan.fail_nth(os::testing::Sys::kRename, 1, EIO);
    ok = flush_db(run(), base);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(run().troubles.write_failed, 1);
  EXPECT_FALSE(out.fatal);
  EXPECT_NE(out.err.find("flush_db: error writing dupebase file : `" + dupes_ + "a.dup'"),
            std::string::npos)
      << out.err;
  EXPECT_NE(log().find("flush_db: error writing dupebase file"), std::string::npos);
  EXPECT_EQ(os::testing::TestDir::read(dupes_ + "a.dup"), original);
  release();  // still changed, so tried again at the end
  EXPECT_EQ(file_records("a.dup").size(), 2u);

  // flush_dupe_bases tells of a failed write, its own or that of a base pushed out.
  settings(run()).dupes_max_open = 1;
  EXPECT_FALSE(is_dupe(run(), "A", 5, 6, "z", 0));
  out = capture([&] {
    os::testing::FaultPlan plan;
    plan.fail_nth(os::testing::Sys::kRename, 1, EIO);
    EXPECT_FALSE(is_dupe(run(), "B", 1, 2, "x", 0));  // pushes A out
  });
  EXPECT_FALSE(out.fatal);
  EXPECT_FALSE(flush_dupe_bases(run()));
  EXPECT_EQ(file_records("a.dup").size(), 2u);
  EXPECT_EQ(file_records("b.dup").size(), 1u);
  EXPECT_TRUE(flush_dupe_bases(run()));
}

// A base that cannot be opened ends the run, naming the file.
TEST_F(Dupes, UnopenableBaseIsFatal) {
  fs::create_directories(dupes_ + "dir.dup");
  auto out = capture([&] { (void)is_dupe(run(), "DIR", 1, 2, "x", 0); });
  EXPECT_TRUE(out.fatal);
  EXPECT_NE(out.err.find("is_dupe: error opening dupebase file : `" + dupes_ + "dir.dup'"),
            std::string::npos)
      << out.err;
  settings(run()).dupe_base_path = dir_ / "missing/";
  out = capture([&] { (void)is_dupe(run(), "X", 1, 2, "x", 0); });
  EXPECT_TRUE(out.fatal);
  EXPECT_TRUE(run().get<DupeState>().bases.empty());
}

}  // namespace
}  // namespace tovel::support
