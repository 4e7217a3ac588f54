// Bases this engine writes, read by other programs: smapi's msgdump (the library of hpt and
// the Husky tools) and jamnntpd (JAMLIB, an NNTP gateway to newsreaders). Each says
// "skipped" with its reason where its program cannot run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/os/test_dir.h"
#include "core/os/test_zone.h"
#include "core/run_state.h"
#include "message/text.h"

namespace tovel::bases::jam {
namespace {

using os::testing::TestDir;

// The repository: four levels above this file.
std::string repo_root() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// Output and exit status of a shell command.
std::string run_shell(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = ::pclose(p);
  *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

class JamPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    zone_.emplace("UTC");
    config::def_jam_area(run(), "echo ECHO echomail", "test --");
    config::def_jam_area(run(), "net NETJAM", "test --");
  }
  void TearDown() override {
    zone_.reset();
    reset_run_state();
  }

  void write_bases() {
    message::MsgHeader h;
    h.from_name = "Ann Point";
    h.to_name = "All";
    h.subject = "First echo message";
    h.date = "02 Jan 26  10:20:30";
    h.orig = {2, 5020, 9999, 1, ""};
    ASSERT_EQ(add_msg(run(), AreaKind::kJam, "ECHO", h,
                      message::split_text("\x01MSGID: 2:5020/9999.1 0badcafe\r"
                                          "\x01"
                                          "CHRS: LATIN-1 2\r"
                                          "Hello echo.\rSecond line.\r--- tovel\r"
                                          " * Origin: test (2:5020/9999.1)\r"
                                          "SEEN-BY: 5020/1 9999\r\x01PATH: 5020/9999\r")),
              1);
    h.from_name = "Bob Remote";
    h.subject = "Second one";
    h.date = "03 Jan 26  11:00:00";
    ASSERT_EQ(add_msg(run(), AreaKind::kJam, "ECHO", h, message::split_text("Body two.\r")), 2);
    h.to_name = "Sysop";
    h.subject = "Netmail to a point";
    h.dest = {1, 2, 3, 4, ""};
    h.attr = message::kAttrPrivate | message::kAttrLocal;
    ASSERT_EQ(add_msg(run(), AreaKind::kJam, "NETJAM", h, message::split_text("Private.\r")), 1);
    for (auto& a : run().get<BasesState>().destinations) (void)a->close();
    run().get<BasesState>().destinations.clear();
  }

  TestDir dir_;
  std::optional<os::testing::ScopedZone> zone_;
};

TEST_F(JamPeers, MsgdumpReadsWhatWeWrite) {
  std::string tarball = repo_root() + "/../shared/peers/husky-debian12-amd64.tar.xz";
  if (!std::filesystem::exists(tarball)) GTEST_SKIP() << "no Husky peers at " << tarball;
  write_bases();
  TestDir peers;
  int rc = 0;
  run_shell("tar -xJf '" + tarball + "' -C '" + peers.path() + "' 2>&1", &rc);
  if (rc != 0) GTEST_SKIP() << "cannot unpack " << tarball;
  std::string dump =
      "LD_LIBRARY_PATH='" + peers.path() + "husky/lib' '" + peers.path() + "husky/bin/msgdump' -x ";
  std::string echo = run_shell(dump + "'" + (dir_ / "echo") + "' 2>&1", &rc);
  EXPECT_EQ(rc, 0) << echo;
  for (const char* want :
       {"n=1 ", "from=\"Ann Point\" to=\"All\" subj=\"First echo message\"",
        "written=2026-01-02 10:20:30", "\\x01MSGID: 2:5020/9999.1 0badcafe", "\\x01CHRS: LATIN-1 2",
        "Hello echo.\\x0dSecond line.\\x0d--- tovel\\x0d", "SEEN-BY: 5020/1 9999\\x0d",
        "\\x01PATH: 5020/9999", "n=2 ", "from=\"Bob Remote\" to=\"All\" subj=\"Second one\"",
        "text=\"Body two.\\x0d\"", "# type=jam msgs=2 high=2 dumped=2 missing=0"}) {
    EXPECT_NE(echo.find(want), std::string::npos) << want << "\n" << echo;
  }
  std::string net = run_shell(dump + "'" + (dir_ / "net") + "' 2>&1", &rc);
  EXPECT_EQ(rc, 0) << net;
  for (const char* want : {"to=\"Sysop\" subj=\"Netmail to a point\"", "orig=2:5020/9999.1",
                           "dest=1:2/3.4", "Pvt", "Loc", "# type=jam msgs=1"}) {
    EXPECT_NE(net.find(want), std::string::npos) << want << "\n" << net;
  }
}

TEST_F(JamPeers, JamnntpdServesWhatWeWrite) {
  write_bases();
  TestDir work;
  int rc = 0;
  std::string out = run_shell("bash '" + repo_root() + "/tests/peers/jam_nntp.sh' '" +
                                  (dir_ / "echo") + "' '" + work.path() + "' 2 2>&1",
                              &rc);
  if (rc == 77) GTEST_SKIP() << out;
  ASSERT_EQ(rc, 0) << out;
  for (const char* want :
       {"211 2 1 2 TEST", "X-JAM-From: Ann Point <2:5020/9999.1>", "X-Comment-To: All",
        "Subject: First echo message", "Date: Fri, 2 Jan 2026 10:20:30 GMT",
        "X-JAM-MSGID: 2:5020/9999.1 0badcafe", "X-JAM-FTSKLUDGE: CHRS: LATIN-1 2",
        "\r\n\r\nHello echo.\r\nSecond line.\r\n--- tovel\r\n", "From: \"Bob Remote -> All\"",
        "Subject: Second one", "Date: Sat, 3 Jan 2026 11:00:00 GMT",
        "\r\n\r\nBody two.\r\n.\r\n"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
  }
}

}  // namespace
}  // namespace tovel::bases::jam
