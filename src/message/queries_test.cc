// What the queries read out of a message: its lines by class (long lines joined, pieces
// one by one), its Via lines, its header fields, and the four header texts as scripts get
// them. The stems themselves need a running interpreter and are checked end to end.
#include "message/queries.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/rexx_functions.h"
#include "message/vocab.h"

namespace tovel::message {
namespace {

using Texts = std::vector<std::string>;

// An echomail with a long body line (its second piece starts with ^A), a NUL byte in the
// body, a CR LF ending, a long kludge, and a last line without its end.
const std::string kLong(300, 'x');
const LineList kText = split_text("AREA:FIDO.TEST\r\x01MSGID: 1:2/3 4\r" + kLong.substr(0, 255) +
                                  "\x01" + kLong.substr(0, 44) + "\r" + std::string("a\0b\r\n", 5) +
                                  "\x01XLONG " + kLong + "\r--- t\rSEEN-BY: 1/2\rtail");

TEST(Queries, LinesByClass) {
  const std::string long_body = kLong.substr(0, 255) + "\x01" + kLong.substr(0, 44);
  EXPECT_EQ(body_texts(kText),
            Texts({"AREA:FIDO.TEST", long_body, std::string("a\0b", 3), "--- t"}));
  EXPECT_EQ(kludge_texts(kText), Texts({"MSGID: 1:2/3 4", "XLONG " + kLong, "SEEN-BY: 1/2"}));
  EXPECT_EQ(body_texts({}), Texts());
}

TEST(Queries, PiecesOneByOne) {
  Texts raw = piece_texts(kText, false);
  Texts masked = piece_texts(kText, true);
  ASSERT_EQ(raw.size(), kText.size());
  struct Case {
    std::size_t index;
    std::string raw, masked;
  };
  const Case cases[] = {
      {1, "\x01MSGID: 1:2/3 4", "@MSGID: 1:2/3 4"},
      {2, kLong.substr(0, 255), kLong.substr(0, 255)},
      // A continuation that starts with ^A belongs to its body line: not masked.
      {3, "\x01" + kLong.substr(0, 44), "\x01" + kLong.substr(0, 44)},
      {4, std::string("a\0b", 3), std::string("a\0b", 3)},
      {5, ("\x01XLONG " + kLong).substr(0, 255), ("@XLONG " + kLong).substr(0, 255)},
      {8, "SEEN-BY: 1/2", "@EEN-BY: 1/2"},
      {9, "tail", "tail"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(raw[c.index], c.raw);
    EXPECT_EQ(masked[c.index], c.masked);
  }
}

TEST(Queries, ViasAndHeaderFields) {
  EXPECT_EQ(via_texts({"\x01Via 2:5020/1 @20240101.100000 x\r", "\x01Via\r", "\x01Via 1:1/1\r\n"}),
            Texts({"2:5020/1 @20240101.100000 x", "", "1:1/1"}));

  MsgHeader h;
  h.from_name = "Max Power";
  h.orig = {2, 5020, 100, 3, {}};
  h.to_name = "Sysop";
  h.dest = {1, 2, 3, 0, {}};
  h.subject = "Re: hello";
  h.date = "01 Jan 24  10:00:00";
  h.attr = kAttrPrivate | kAttrLocal;
  h.kludge_flags = kFlagDir;
  h.int_flags = kIntChanged;
  auto f = header_fields(h);
  EXPECT_EQ(Texts(f.begin(), f.end()),
            Texts({"Max Power", "2:5020/100.3", "Sysop", "1:2/3", "Re: hello",
                   "01 Jan 24  10:00:00", "LOCAL PRIVATE DIR CHANGED"}));
  h.kludge_flags = 0;
  h.int_flags = 0;
  EXPECT_EQ(header_fields(h)[6], "LOCAL PRIVATE  ");
}

class QueryFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().log.file = dir_ / "t.log";
    run().log.debug = 3;
    Current& m = current(run());
    m.CurMsgNum = 4;
    m.CurMsg.from_name = "Max Power";
    m.CurMsg.orig = {2, 5020, 100, 0, {}};
    m.CurMsg.to_name = "Sysop";
    m.CurMsg.dest = {2, 5020, 9999, 1, {}};
    m.CurMsg.subject = "Stats";
    m.CurMsg.date = "01 Jan 24  10:00:00";
  }
  void TearDown() override { reset_run_state(); }

  os::testing::TestDir dir_;
};

TEST_F(QueryFunctions, HeaderTexts) {
  struct Case {
    void (*fn)(RexxCall&);
    const char* name;
    const char* want;
    const char* absent;  // the line logged without a message
  };
  const Case cases[] = {
      {rx_get_to, "GETTO", "2:5020/9999.1 Sysop", "getTo: no active message in memory"},
      {rx_get_from, "GETFROM", "2:5020/100 Max Power", "getFrom: no active message in memory"},
      {rx_get_subject, "GETSUBJECT", "Stats", "getSubj: no active message in memory"},
      {rx_get_time, "GETTIME", "01 Jan 24  10:00:00", "getTime: no active message in memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current(run()).CurMsgNum = 4;
    RexxCall call(run(), c.name, {});
    c.fn(call);
    EXPECT_EQ(call.result(), c.want);

    current(run()).CurMsgNum = 0;
    RexxCall none(run(), c.name, {});
    c.fn(none);
    EXPECT_EQ(none.result(), "");
    EXPECT_NE(os::testing::TestDir::read(dir_ / "t.log").find(c.absent), std::string::npos);

    RexxCall extra(run(), c.name, {std::string("x")});
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(c.fn(extra), FatalError);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "\aREXX (" + std::string(c.name) + "), argument count\n");
  }
}

}  // namespace
}  // namespace tovel::message
