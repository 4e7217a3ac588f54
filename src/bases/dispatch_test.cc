/*
 * Checks that adding and opening by area tag reach the right message base, using Fido areas in
 * temporary directories. Areas are defined on the shared run state first, messages go in through
 * add_msg, and the outcome is read from the returned number, last_written and the files on disk.
 * Both tests reset that shared state before and after their work, so no area or number carries
 * over.
 */
#include "bases/dispatch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/areas.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/text.h"

namespace tovel::bases {
namespace {

TEST(DispatchAdd, WritesThroughTheKindAndKeepsTheLastPath) {
  reset_run_state();
  RunState& r = run();
  os::testing::TestDir dir;
  r.home = dir.path();
  std::filesystem::create_directory(dir / "net");
  config::def_fido_area(run(), "net NETMAIL", "test --");
  message::MsgHeader h;
  h.from_name = "Joe";
  h.subject = "new";
  h.date = "16 Dec 26  10:00:00";
  auto lines = message::split_text("body\r");
  EXPECT_EQ(add_msg(r, AreaKind::kFido, "netmail", h, lines), 1);
  EXPECT_EQ(last_written(r), dir / "net/1.msg");
  // Tags match in any letter case: this reaches the area written to above, so the message becomes
  // number 2.
  EXPECT_EQ(add_msg(r, AreaKind::kFido, "NETMAIL", h, lines), 2);
  // A failed add leaves the buffer empty.
  EXPECT_EQ(add_msg(r, AreaKind::kFido, "NOSUCH", h, lines), 0);
  EXPECT_TRUE(last_written(r).empty());
  // The tag exists only as a Fido area, so asking for it under another kind gives 0.
  EXPECT_EQ(add_msg(r, AreaKind::kJam, "NETMAIL", h, lines), 0);
  reset_run_state();
}

// Two areas of one kind open at once: each object keeps its own position, and adding to a
// third area of the kind while both are read leaves their scans alone.
TEST(DispatchAreas, TwoAreasOfOneKindAtOnce) {
  reset_run_state();
  RunState& r = run();
  os::testing::TestDir dir;
  r.home = dir.path();
  for (const char* d : {"a", "b", "c"}) std::filesystem::create_directory(dir / d);
  config::def_fido_area(run(), "a AREAA", "test --");
  config::def_fido_area(run(), "b AREAB", "test --");
  config::def_fido_area(run(), "c AREAC", "test --");
  message::MsgHeader h;
  h.date = "16 Dec 26  10:00:00";
  for (const char* subject : {"a1", "a2"}) {
    h.subject = subject;
    ASSERT_GT(add_msg(r, AreaKind::kFido, "AREAA", h, message::split_text("x\r")), 0);
  }
  h.subject = "b1";
  ASSERT_GT(add_msg(r, AreaKind::kFido, "AREAB", h, message::split_text("x\r")), 0);

  auto a = open_area(r, "AREAA");
  auto b = open_area(r, "areab");
  ASSERT_TRUE(a && b);
  long count_a = 0, count_b = 0;
  ASSERT_TRUE(a->select(0, &count_a).ok());
  ASSERT_TRUE(b->select(0, &count_b).ok());
  EXPECT_EQ(count_a, 2);
  EXPECT_EQ(count_b, 1);
  message::Current m;
  std::vector<std::string> order;
  for (Area* area : {a.get(), b.get(), a.get(), b.get()}) {
    // A fresh record each time, so a subject left from the previous read cannot pass for this one.
    m = message::Current{};
    AreaResult got = area->read_next(m, "test");
    order.push_back(got.ok() ? m.CurMsg.subject : std::string(status_text(got.status)));
    // The add falls between the reads of a1 and a2, where a disturbed scan would show. It happens
    // twice, which is why c/2.msg must exist below.
    if (area == a.get()) {
      h.subject = "c";
      EXPECT_GT(add_msg(r, AreaKind::kFido, "AREAC", h, message::split_text("x\r")), 0);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1", "a2", "end of area"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "c/2.msg"));
  EXPECT_TRUE(a->close().ok());
  EXPECT_TRUE(b->close().ok());
  reset_run_state();
}

}  // namespace
}  // namespace tovel::bases
