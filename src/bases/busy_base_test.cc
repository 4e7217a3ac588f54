// Adds to a Squish or JAM base whose lock another program holds: a lock let go within
// LOCKWAIT is taken and the add goes through; one held through the whole wait makes the
// base busy for the rest of the run (one wait, one log line, the count at the close), even
// when it is let go afterwards. The holder is another open of the lock file: its OFD lock
// conflicts with ours as another process's would.
#include "bases/busy_base.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/text.h"

namespace tovel::bases {
namespace {

using os::testing::TestDir;

struct Kind {
  AreaKind kind;
  const char* tag;
  const char* lock_file;  // the file whose byte 0 is the base's lock
};
const Kind kKinds[] = {
    {AreaKind::kSquish, "SQ", "sq.sqd"},
    {AreaKind::kJam, "JM", "jm.jhr"},
};

class BusyBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    run().log.debug = 2;
    config::def_squish_area(run(), "sq SQ", "test --");
    config::def_jam_area(run(), "jm JM", "test --");
  }
  void TearDown() override { reset_run_state(); }

  std::string log() const { return TestDir::read(dir_ / "t.log"); }
  static long count(const std::string& text, const std::string& what) {
    long n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  long add(const Kind& k, const std::string& subject) {
    message::MsgHeader h;
    h.from_name = "Ann";
    h.to_name = "Bob";
    h.subject = subject;
    h.date = "01 Jan 26  10:00:00";
    return add_msg(run(), k.kind, k.tag, h, message::split_text("body\r"));
  }
  void close_destinations() {
    for (auto& a : run().get<BasesState>().destinations) (void)a->close();
    run().get<BasesState>().destinations.clear();
  }
  // Subjects in the base, as a scan reads them.
  std::vector<std::string> scan(const Kind& k) {
    auto area = open_area(run(), k.kind, k.tag);
    long n = 0;
    std::vector<std::string> got;
    if (!area->select(0, &n).ok()) return {"select failed"};
    message::Current m;
    while (area->read_next(m, "test").ok()) got.push_back(m.CurMsg.subject);
    (void)area->close();
    return got;
  }
  os::File hold(const Kind& k) {
    auto f = os::open_file(dir_ / k.lock_file, {os::Access::kReadWrite});
    EXPECT_TRUE(f.ok());
    EXPECT_TRUE(f.file.try_lock_range(0, 1, true).ok());
    return std::move(f.file);
  }
  static long ms_since(std::chrono::steady_clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count());
  }

  TestDir dir_;
};

TEST_F(BusyBaseTest, LockLetGoWithinTheWaitIsTaken) {
  config::settings(run()).lock_wait_ms = 3000;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.tag);
    os::File holder = hold(k);
    auto start = std::chrono::steady_clock::now();
    std::thread lets_go([&holder] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      holder = os::File();
    });
    EXPECT_EQ(add(k, "waited"), 1);
    lets_go.join();
    EXPECT_GE(ms_since(start), 100);
    EXPECT_LT(ms_since(start), 3000);
    EXPECT_EQ(add(k, "next"), 2);  // the lock is this run's now
    close_destinations();
    EXPECT_EQ(scan(k), (std::vector<std::string>{"waited", "next"}));
    EXPECT_NE(log().find(std::string(k.lock_file) + "' locked after "), std::string::npos);
  }
  EXPECT_EQ(log().find("is locked by another process"), std::string::npos) << log();
}

TEST_F(BusyBaseTest, BaseHeldThroughTheWaitTakesNoMoreMailThisRun) {
  config::settings(run()).lock_wait_ms = 200;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.tag);
    os::File holder = hold(k);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(add(k, "first"), 0);
    EXPECT_GE(ms_since(start), 200);
    holder = os::File();
    // Free again, but not tried again in this run: no wait, the mail stays where it is.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(add(k, "second"), 0);
    EXPECT_EQ(add(k, "third"), 0);
    EXPECT_LT(ms_since(start), 100);
    const std::string file = dir_ / k.lock_file;
    EXPECT_EQ(count(log(), "area `" + std::string(k.tag) + "' (`" + file +
                               "') is locked by another process (tried for 200 ms): nothing "
                               "more is added to it in this run, its mail stays where it is "
                               "for a later run\n"),
              1)
        << log();
    close_destinations();
    EXPECT_EQ(count(log(), "area `" + std::string(k.tag) + "' (`" + file +
                               "'): 3 messages not added in this run, locked by another "
                               "process\n"),
              1)
        << log();
    EXPECT_EQ(scan(k), std::vector<std::string>{});
    // An area opened afresh (the next run) adds again.
    EXPECT_EQ(add(k, "later"), 1);
    close_destinations();
    EXPECT_EQ(scan(k), std::vector<std::string>{"later"});
  }
}

}  // namespace
}  // namespace tovel::bases
