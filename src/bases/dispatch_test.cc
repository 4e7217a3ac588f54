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
  os::testing::TestDir dir;
  run().home = dir.path();
  std::filesystem::create_directory(dir / "net");
  config::def_fido_area("net NETMAIL", "test --");
  message::MsgHeader h;
  h.from_name = "Joe";
  h.subject = "new";
  h.date = "16 Dec 26  10:00:00";
  auto lines = message::split_text("body\r");
  EXPECT_EQ(add_msg(AreaKind::kFido, "netmail", h, lines), 1);
  EXPECT_EQ(last_written(), dir / "net/1.msg");
  EXPECT_EQ(add_msg(AreaKind::kFido, "NETMAIL", h, lines), 2);
  // A failed add leaves the buffer empty.
  EXPECT_EQ(add_msg(AreaKind::kFido, "NOSUCH", h, lines), 0);
  EXPECT_TRUE(last_written().empty());
  EXPECT_EQ(add_msg(AreaKind::kSquish, "NETMAIL", h, lines), 0);
  reset_run_state();
}

}  // namespace
}  // namespace tovel::bases
