// The one result of area access: what the file layer and the codecs report maps onto it
// once, so that the dispatch can tell the end of an area, a file another process holds, a
// damaged file and a failed call apart.
#include "bases/area.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tovel::bases {
namespace {

TEST(AreaResult, SystemOutcomesMapOnceKeepingTheFileAndTheSystemText) {
  struct Case {
    os::Result in;
    AreaStatus want;
  } cases[] = {
      {os::Result::from_errno(ENOENT), AreaStatus::kNotFound},
      {os::Result::busy_result(), AreaStatus::kBusy},
      {os::Result::not_regular(), AreaStatus::kCorrupt},  // a FIFO or link where a file was
      {os::Result::changed(), AreaStatus::kFailed},
      {os::Result::from_errno(EEXIST), AreaStatus::kFailed},
      {os::Result::from_errno(ENOSPC), AreaStatus::kFailed},
  };
  for (const Case& c : cases) {
    AreaResult r = AreaResult::from(c.in, "/m/net.jhr");
    EXPECT_EQ(r.status, c.want) << c.in.text();
    EXPECT_EQ(r.file, "/m/net.jhr");
    EXPECT_EQ(r.reason, c.in.text());
  }
  EXPECT_TRUE(AreaResult::from(os::Result::success(), "/m/net.jhr").ok());
}

TEST(AreaResult, CodecErrorsAreCorruptAndTheTextNamesTheFile) {
  AreaResult r = AreaResult::from(Decoded<int>::failure("short header (12 bytes)"), "/m/1.msg");
  EXPECT_EQ(r.status, AreaStatus::kCorrupt);
  EXPECT_EQ(r.text(), "corrupt: `/m/1.msg': short header (12 bytes)");
  EXPECT_TRUE(AreaResult::from(Decoded<int>(1), "/m/1.msg").ok());
  // A reason that only repeats the status is not said twice; the end of an area is no fault.
  EXPECT_EQ(AreaResult::from(os::Result::busy_result(), "/m/b.sqd").text(),
            "in use by another process: `/m/b.sqd'");
  EXPECT_TRUE(AreaResult::End(18).end());
  EXPECT_FALSE(AreaResult::End(18).ok());
}

}  // namespace
}  // namespace tovel::bases
