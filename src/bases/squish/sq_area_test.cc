// SQUISH areas through the area access: adding by tag, scanning, the write-back of a
// changed message, kills, adds to the area being scanned, the area closed at the end, and
// what the run counts when another process holds the base.
#include <gtest/gtest.h>

#include <filesystem>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/os/file.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/msg.h"
#include "message/state.h"
#include "message/text.h"

namespace tovel::bases {
namespace {

message::MsgHeader header(const std::string& subject) {
  message::MsgHeader h;
  h.from_name = "Alice";
  h.to_name = "Bob";
  h.subject = subject;
  h.date = "16 Dec 26  10:00:00";
  h.orig = {2, 5020, 100, 7, ""};
  h.dest = {2, 5020, 200, 0, ""};
  h.attr = 0x0100;
  return h;
}

std::vector<std::string> subjects(const std::string& tag) {
  std::vector<std::string> out;
  RunState& r = run();
  auto count = select_area(r, open_area(r, tag), 0);
  EXPECT_TRUE(count);
  while (read_msg(r, "test")) out.push_back(message::current(r).CurMsg.subject);
  reset_globals(run());
  return out;
}

TEST(SquishArea, AddScanChangeKillThroughTheDispatch) {
  reset_run_state();
  RunState& r = run();
  os::testing::TestDir dir;
  r.home = dir.path();
  std::filesystem::create_directory(dir / "/sq");
  config::def_squish_area(run(), "sq/echo ECHO", "test --");
  auto lines = message::split_text("\x01MSGID: 2:5020/100.7 1\rHello\r");
  for (long n : {1, 2, 3}) {
    EXPECT_EQ(add_msg(r, AreaKind::kSquish, "echo", header("s" + std::to_string(n)), lines), n);
  }
  EXPECT_EQ(last_written(r), dir.path() + "sq/echo");

  auto count = select_area(r, open_area(r, "ECHO"), 0);
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 3);
  ASSERT_TRUE(read_msg(r, "test"));
  message::Current& m = message::current(r);
  EXPECT_EQ(m.CurMsgNum, 1);
  EXPECT_EQ(m.CurMsg.from_name, "Alice");
  EXPECT_EQ(m.CurMsg.orig.point, 7);
  EXPECT_EQ(m.CurMsg.attr, 0x0100);
  // The origin point comes back as a FMPT kludge, first as there is no INTL line.
  const std::string want =
      "\x01"
      "FMPT 7\r\x01MSGID: 2:5020/100.7 1\rHello\r";
  EXPECT_EQ(message::join_text(m.MsgText).substr(0, want.size()), want);
  m.CurMsg.subject = "s1 changed";
  m.CurMsg.int_flags |= message::kIntChanged;
  ASSERT_TRUE(read_msg(r, "test"));  // writes the first back
  EXPECT_TRUE(kill_msg(r, m));
  m.CurMsgNum = 0;
  // Adding to the area being scanned: kept, but not read in this pass.
  EXPECT_EQ(add_msg(r, AreaKind::kSquish, "ECHO", header("s4"), lines), 3);
  ASSERT_TRUE(read_msg(r, "test"));
  EXPECT_EQ(m.CurMsg.subject, "s3");
  EXPECT_FALSE(read_msg(r, "test"));
  reset_globals(run());

  EXPECT_EQ(subjects("ECHO"), (std::vector<std::string>{"s1 changed", "s3", "s4"}));
  reset_run_state();
}

// A base another process holds: a scan finds it empty and its mail is left for a later
// run; a kill it refuses is a failed write, counted once (the kind counts nothing itself).
TEST(SquishArea, ABaseHeldElsewhereIsCountedInTheRun) {
  reset_run_state();
  RunState& r = run();
  r.chat = false;
  os::testing::TestDir dir;
  r.home = dir.path();
  std::filesystem::create_directory(dir / "/sq");
  config::def_squish_area(run(), "sq/echo ECHO", "test --");
  auto lines = message::split_text("Hello\r");
  ASSERT_EQ(add_msg(r, AreaKind::kSquish, "ECHO", header("s1"), lines), 1);
  auto hold = [&](const char* ext, std::uint64_t length) {
    auto f = os::open_file(dir.path() + "sq/echo" + ext, {os::Access::kReadWrite});
    EXPECT_TRUE(f.ok() && f.file.try_lock_range(0, length, true).ok());
    return std::move(f.file);
  };
  {
    os::File index = hold(".sqi", 12);  // what a scan elsewhere holds
    EXPECT_EQ(select_area(r, open_area(r, "ECHO"), 0), 0);
    reset_globals(r);
  }
  EXPECT_EQ(r.troubles.mail_left, 1);
  EXPECT_EQ(r.troubles.write_failed, 0);
  ASSERT_EQ(select_area(r, open_area(r, "ECHO"), 0), 1);
  ASSERT_TRUE(read_msg(r, "test"));
  {
    os::File data = hold(".sqd", 1);  // what a writer elsewhere holds
    EXPECT_FALSE(kill_msg(r, message::current(r)));
  }
  reset_globals(r);
  EXPECT_EQ(r.troubles.write_failed, 1);
  EXPECT_EQ(r.troubles.mail_left, 1);
  EXPECT_EQ(subjects("ECHO"), (std::vector<std::string>{"s1"}));
  reset_run_state();
}

}  // namespace
}  // namespace tovel::bases
