#include "outbound/pack_pkt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bases/outbound/busy.h"
#include "bases/pkt/pkt_header.h"
#include "config/areas.h"
#include "config/config_test_util.h"
#include "config/settings.h"
#include "core/os/clock.h"
#include "core/os/env.h"
#include "core/os/signals.h"
#include "outbound/arcmail.h"
#include "outbound/packer.h"
#include "support/globals.h"

namespace tovel::outbound {
namespace {

namespace fs = std::filesystem;
using message::FtnAddress;
using os::testing::TestDir;

// The test's archivers are shell scripts. FAKE makes an archive "FAKE\n" and appends one
// line per packet added (the packet's path); each call writes the archive path it was
// given to <home>/calls. FAIL writes into the archive and ends with 1, NOWRITE ends with
// 0 and writes nothing, OTHER is FAKE under another ident, MEET is FAKE that first waits
// until two MEET calls have begun (which only archivers running side by side get to), STOP
// asks the run to end (SIGTERM to TOVEL_TEST_PID) and then hangs.
constexpr char kArchivers[] = R"(
Archiver FAKE
Extension fak
Ident 0,46414b45
Add HOME/arc FAKE %a %f
Extract HOME/arc FAKE %a %f
End Archiver
Archiver OTHER
Extension oth
Ident 0,4f54484552
Add HOME/arc OTHER %a %f
Extract HOME/arc OTHER %a %f
End Archiver
Archiver FAIL
Extension fai
Ident 0,4641494c
Add HOME/arc FAIL %a %f
Extract HOME/arc FAIL %a %f
End Archiver
Archiver MEET
Extension mee
Ident 0,4d454554
Add HOME/arc MEET %a %f
Extract HOME/arc MEET %a %f
End Archiver
Archiver STOP
Extension sto
Ident 0,53544f50
Add HOME/arc STOP %a %f
Extract HOME/arc STOP %a %f
End Archiver

Archiver NOWRITE
Extension now
Ident 0,4e4f
Add HOME/arc NOWRITE %a %f
Extract HOME/arc NOWRITE %a %f
End Archiver
)";

constexpr char kScript[] = R"(#!/bin/sh
echo "$2" >>HOME/calls
case $1 in
  MEET) touch "HOME/meet.$$"
    until [ $(ls HOME/ | grep -c '^meet[.]') -ge 2 ]; do sleep 0.02; done ;;
  NOWRITE) exit 0 ;;
  STOP) [ -z "$TOVEL_TEST_PID" ] || { sleep 0.3; kill -TERM $TOVEL_TEST_PID; }; sleep 30 ;;
  FAIL) echo garbage >>"$2"; exit 1 ;;
esac
[ -s "$2" ] || echo "$1" >"$2"
echo "$3" >>"$2"
)";

std::string with_home(std::string text, const std::string& home) {
  for (std::size_t at; (at = text.find("HOME/")) != std::string::npos;) {
    text.replace(at, 5, home);
  }
  return text;
}

class PackPkt : public config::testing::ConfigFixture {
 protected:
  // A PKT area OUTPKT at pkt/, a BINK area OUT at out/, a t-box area BOX at box/ and the
  // ADDRESSPACKER block PACK of `lines`.
  void configure(const std::string& lines) {
    for (const char* d : {"pkt", "out", "box"}) fs::create_directories(dir_ / d);
    std::string script = dir_.write("arc", with_home(kScript, dir_.path()));
    std::filesystem::permissions(script, std::filesystem::perms(0755));
    dir_.write("arc.cfg", with_home(kArchivers, dir_.path()));
    auto o = read("MAINADDRESS 2:5020/9999 fidonet\nCOMPRESSFILE arc.cfg\nPKTAREA " + dir_.path() +
                  "pkt OUTPKT\nBINKAREA " + dir_.path() + "out OUT\nPKTAREA " + dir_.path() +
                  "box BOX t-box\nDATA ADDRESSPACKER PACK\n" + lines + "#END#\n");
    ASSERT_FALSE(o.fatal) << o.err;
    run().chat = false;
  }

  // A packet for `to` named `name` in pkt/, of about `size` bytes.
  std::string packet(const std::string& name, const FtnAddress& to, std::size_t size = 100) {
    bases::pkt::PktHeader h;
    h.set_origin({2, 5020, 9999, 0, ""});
    h.set_destination(to);
    h.force_type2plus();
    auto head = h.encode();
    std::string bytes(head.begin(), head.end());
    bytes += std::string(size > bytes.size() + 2 ? size - bytes.size() - 2 : 0, 'x');
    bytes += std::string(2, '\0');
    return dir_.write("pkt/" + name, bytes);
  }

  void pack(const char* out = "OUT", bool nomove = false, std::int64_t now = os::now()) {
    const config::AreaDef* pkts = config::find_area(run(), AreaKind::kPkt, "OUTPKT");
    const config::AreaDef* o = config::find_area(run(), AreaKind::kBink, out);
    bool box = o == nullptr;
    if (box) o = config::find_area(run(), AreaKind::kPkt, out);
    const auto* block = config::find_block<config::DataType::kAddressPacker>(run(), "PACK");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    pack_pkt(run(), *pkts, *o, box, block, nomove, now);
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
  }

  std::string file(const std::string& rel) const { return TestDir::read(dir_ / rel); }
  bool exists(const std::string& rel) const { return fs::exists(dir_ / rel); }
  // The archive name of `to` for today with counting character `c`, relative to the home.
  static std::string arc(const std::string& dir, const FtnAddress& to, char c,
                         std::int64_t now = os::now()) {
    return dir + arcmail_stem(to, now) + c;
  }
};

const FtnAddress k1{2, 5020, 1, 0, ""};
const FtnAddress k2{2, 5020, 2, 0, ""};
const FtnAddress k3p{2, 5020, 3, 1, ""};
const FtnAddress k5{2, 5030, 5, 0, ""};

// Which archive and flow file each destination's line leads to, and what stays.
TEST_F(PackPkt, DestinationsAndTheirLines) {
  configure(
      "2:5020/1 FAKE - \n"
      "2:5020/2 - - \n"
      "2:5020/3.1 FAKE - CRASH KFS\n"
      "2:5020/* - - HOLD\n");
  std::string p1 = packet("00000001.pkt", k1);
  std::string p2 = packet("00000002.pkt", k1);
  std::string p3 = packet("00000003.pkt", k2);
  std::string p4 = packet("00000004.pkt", k3p);
  std::string p5 = packet("00000005.pkt", k5);  // no line: sent as it is
  pack();
  const std::string home = dir_.path();
  // Two packets for one system: one archive, one flow line, truncated after sending.
  const std::string a1 = arc("out/", k1, '0');
  EXPECT_EQ(file(a1), "FAKE\n" + p1 + "\n" + p2 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"), "#" + home + a1 + "\n");
  // No archiver: the packet itself, deleted after sending.
  EXPECT_EQ(file("out/139c0002.flo"), "^" + p3 + "\n");
  // A point, crash, deleted after sending.
  const std::string a4 = arc("out/139c0003.pnt/", k3p, '0');
  EXPECT_EQ(file(a4), "FAKE\n" + p4 + "\n");
  EXPECT_EQ(file("out/139c0003.pnt/00000001.clo"), "^" + home + a4 + "\n");
  EXPECT_EQ(file("out/13a60005.flo"), "^" + p5 + "\n");
  for (const std::string& p : {p1, p2, p4}) EXPECT_FALSE(fs::exists(p)) << p;
  for (const std::string& p : {p3, p5}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_FALSE(exists("out/139c0001.bsy"));
  EXPECT_EQ(run().troubles.any(), false);
  // Again: the packets sent as they are are not entered twice.
  pack();
  EXPECT_EQ(file("out/139c0002.flo"), "^" + p3 + "\n");
  EXPECT_EQ(file("out/13a60005.flo"), "^" + p5 + "\n");
}

// The size limit starts a new archive with the next character; a later run of the same day
// finds the last one in the flow file; the next day starts with the new weekday and "0".
TEST_F(PackPkt, SizeLimitAndWeekdays) {
  configure("2:5020/1 FAKE 400\n");  // ratio 32: a packet of 320 bytes counts 100
  const std::int64_t today = os::now();
  std::string p1 = packet("00000001.pkt", k1, 320);
  std::string p2 = packet("00000002.pkt", k1, 320);
  pack();
  const std::string a0 = arc("out/", k1, '0');
  EXPECT_EQ(file(a0), "FAKE\n" + p1 + "\n" + p2 + "\n");
  std::string p3 = packet("00000003.pkt", k1, 2000);  // would make it pass 400
  pack();
  const std::string a1 = arc("out/", k1, '1');
  EXPECT_EQ(file(a1), "FAKE\n" + p3 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"), "#" + dir_.path() + a0 + "\n#" + dir_.path() + a1 + "\n");
  // A later run (the cache cleared) finds the last archive in the flow file.
  support::clear_name_caches(run());
  std::string p4 = packet("00000004.pkt", k1, 10);
  pack();
  EXPECT_EQ(file(a1), "FAKE\n" + p3 + "\n" + p4 + "\n");
  // Tomorrow: the flow file is of another day.
  const std::int64_t tomorrow = today + 86400;
  std::string p5 = packet("00000005.pkt", k1, 10);
  pack("OUT", false, tomorrow);
  const std::string t0 = arc("out/", k1, '0', tomorrow);
  EXPECT_NE(t0, a0);
  EXPECT_EQ(file(t0), "FAKE\n" + p5 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"),
            "#" + dir_.path() + a0 + "\n#" + dir_.path() + a1 + "\n#" + dir_.path() + t0 + "\n");
}

// A packet stays unless its archive holds it: an archiver that fails leaves the archive as
// it was; one that ends with 0 and writes nothing is not believed.
TEST_F(PackPkt, ArchiverThatFailsOrWritesNothingKeepsThePacket) {
  configure("2:5020/1 FAKE -\n2:5020/2 FAIL -\n2:5020/3 NOWRITE -\n2:5020/4 FAIL -\n");
  const FtnAddress k3{2, 5020, 3, 0, ""};
  // An archive of 5020/2 from earlier today, made by FAIL's ident.
  const std::string earlier = arc("out/", k2, '0');
  dir_.write(earlier, "FAIL\nsomething\n");
  dir_.write("out/139c0002.flo", "#" + dir_.path() + earlier + "\n");
  // And one of 5020/3 that NOWRITE would extend, listed too.
  const std::string earlier3 = arc("out/", k3, '0');
  dir_.write(earlier3, "NO\nsomething\n");
  dir_.write("out/139c0003.flo", "#" + dir_.path() + earlier3 + "\n");
  const FtnAddress k4{2, 5020, 4, 0, ""};
  std::string p2 = packet("00000002.pkt", k2);
  std::string p3 = packet("00000003.pkt", k3);
  std::string p4 = packet("00000004.pkt", k4);
  pack();
  EXPECT_TRUE(fs::exists(p2));
  EXPECT_TRUE(fs::exists(p3));
  EXPECT_EQ(file(earlier), "FAIL\nsomething\n");
  EXPECT_EQ(file(earlier3), "NO\nsomething\n");
  EXPECT_EQ(file("out/139c0002.flo"), "#" + dir_.path() + earlier + "\n");
  EXPECT_EQ(file("out/139c0003.flo"), "#" + dir_.path() + earlier3 + "\n");
  // A new archive that FAIL could not make: no archive, no flow line.
  EXPECT_TRUE(fs::exists(p4));
  EXPECT_FALSE(exists(arc("out/", k4, '0')));
  EXPECT_FALSE(exists("out/139c0004.flo"));
  EXPECT_EQ(run().troubles.mail_left, 3);
  const std::string l = log();
  EXPECT_NE(l.find("adding to archive: " + dir_.path() + earlier + " - error: packer reported 1"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find(" - error: packer reported 0 but wrote no archive, packet kept"),
            std::string::npos);
  // Nothing of the attempts is left beside the archives.
  for (const auto& e : fs::directory_iterator(dir_ / "out")) {
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// In a file box the archiver works on a copy in a hidden directory, and the archive appears
// under its name only when it is complete.
TEST_F(PackPkt, FileBoxArchivesAreMadeAsideAndRenamedIntoPlace) {
  configure("2:5020/1 FAKE - HOLD\n");
  std::string p1 = packet("00000001.pkt", k1);
  std::string p2 = packet("00000002.pkt", k1);
  pack("BOX");
  const std::string a0 = arc("box/2.5020.1.0.H/", k1, '0');
  EXPECT_EQ(file(a0), "FAKE\n" + p1 + "\n" + p2 + "\n");
  EXPECT_FALSE(fs::exists(p1));
  // Both calls were given a name in a hidden directory of the box, never the archive.
  const std::string calls = file("calls");
  const std::string hidden = dir_.path() + "box/2.5020.1.0.H/.packpkt-";
  std::size_t lines = 0;
  for (std::size_t at = 0; (at = calls.find('\n', at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 2u) << calls;
  for (std::size_t at = 0; at < calls.size(); at = calls.find('\n', at) + 1) {
    EXPECT_EQ(calls.compare(at, hidden.size(), hidden), 0) << calls;
  }
  EXPECT_EQ(calls.find(dir_.path() + a0 + "\n"), std::string::npos) << calls;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "box/2.5020.1.0.H"), {}), 1);
}

// An archive of today made by another archiver, or held by a busy system, is not touched.
TEST_F(PackPkt, OtherArchiversAndBusySystems) {
  configure("2:5020/1 FAKE -\n2:5020/2 FAKE -\n");
  const std::string other = arc("out/", k1, '0');
  dir_.write(other, "OTHER\n");
  dir_.write("out/139c0001.flo", "#" + dir_.path() + other + "\n");
  dir_.write("out/139c0002.bsy", "");
  std::string p1 = packet("00000001.pkt", k1);
  std::string p2 = packet("00000002.pkt", k2);
  pack();
  EXPECT_EQ(file(other), "OTHER\n");
  EXPECT_EQ(file(arc("out/", k1, '1')), "FAKE\n" + p1 + "\n");
  EXPECT_TRUE(fs::exists(p2));
  EXPECT_TRUE(exists("out/139c0002.bsy"));
  EXPECT_NE(log().find("different archive types"), std::string::npos);
  EXPECT_NE(log().find("Skipping busy system: 2:5020/2"), std::string::npos);
}

// With nomove the archive is made in the packets' own directory, and named from there.
TEST_F(PackPkt, NomoveKeepsTheArchiveBesideThePackets) {
  configure("2:5020/1 FAKE -\n");
  std::string p1 = packet("00000001.pkt", k1);
  pack("OUT", true);
  const std::string a0 = arc("pkt/", k1, '0');
  EXPECT_EQ(file(a0), "FAKE\n" + p1 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"), "#" + dir_.path() + a0 + "\n");
}

// The packets of two destinations are packed side by side (MEET waits for the other), each
// destination's in their order, into its own archive with its own flow line.
TEST_F(PackPkt, DestinationsArePackedSideBySide) {
  configure(archivers_at_once() >= 2 ? "2:5020/1 MEET -\n2:5020/2 MEET -\n"
                                     : "2:5020/1 FAKE -\n2:5020/2 FAKE -\n");
  config::settings(run()).archiver_time_limit = 20;
  std::string p1 = packet("00000001.pkt", k1);
  std::string p2 = packet("00000002.pkt", k2);
  std::string p3 = packet("00000003.pkt", k1);
  std::string p4 = packet("00000004.pkt", k2);
  std::string p5 = packet("00000005.pkt", k1);
  pack();
  const std::string kind = archivers_at_once() >= 2 ? "MEET\n" : "FAKE\n";
  const std::string a1 = arc("out/", k1, '0'), a2 = arc("out/", k2, '0');
  EXPECT_EQ(file(a1), kind + p1 + "\n" + p3 + "\n" + p5 + "\n");
  EXPECT_EQ(file(a2), kind + p2 + "\n" + p4 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"), "#" + dir_.path() + a1 + "\n");
  EXPECT_EQ(file("out/139c0002.flo"), "#" + dir_.path() + a2 + "\n");
  for (const std::string& p : {p1, p2, p3, p4, p5}) EXPECT_FALSE(fs::exists(p)) << p;
  EXPECT_EQ(run().troubles.any(), false);
  for (const auto& e : fs::directory_iterator(dir_ / "out")) {
    EXPECT_NE(e.path().extension(), ".bsy") << e.path();
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
  }
}

// One destination's archiver fails for each of its packets, which all stay; the other
// destination's are packed beside it.
TEST_F(PackPkt, AFailingDestinationLeavesTheOthersPacked) {
  configure("2:5020/1 FAKE -\n2:5020/2 FAIL -\n");
  std::string p1 = packet("00000001.pkt", k2);
  std::string p2 = packet("00000002.pkt", k1);
  std::string p3 = packet("00000003.pkt", k2);
  std::string p4 = packet("00000004.pkt", k1);
  pack();
  const std::string a1 = arc("out/", k1, '0');
  EXPECT_EQ(file(a1), "FAKE\n" + p2 + "\n" + p4 + "\n");
  EXPECT_EQ(file("out/139c0001.flo"), "#" + dir_.path() + a1 + "\n");
  EXPECT_FALSE(fs::exists(p2));
  EXPECT_FALSE(fs::exists(p4));
  EXPECT_TRUE(fs::exists(p1));
  EXPECT_TRUE(fs::exists(p3));
  EXPECT_FALSE(exists(arc("out/", k2, '0')));
  EXPECT_FALSE(exists("out/139c0002.flo"));
  EXPECT_FALSE(exists("out/139c0002.bsy"));
  EXPECT_EQ(run().troubles.mail_left, 2);
}

TEST_F(PackPkt, PacketLinesAreAddedOnce) {
  configure("2:5020/1 - -\n");
  const std::string flo = dir_.write("out/x.flo", "#/some/archive.mo0\r\n~/sent.pkt\n/a/b.pkt");
  EXPECT_EQ(update_flo(run(), flo, "^/a/b.pkt", true), FlowAdd::kPresent);
  EXPECT_EQ(update_flo(run(), flo, "^/a/B.pkt", true), FlowAdd::kAdded);  // another file
  EXPECT_EQ(update_flo(run(), flo, "#/some/archive.mo0", false), FlowAdd::kAdded);
  EXPECT_EQ(file("out/x.flo"),
            "#/some/archive.mo0\r\n~/sent.pkt\n/a/b.pkt\n^/a/B.pkt\n#/some/archive.mo0\n");
}

// A signal asking the run to end while destinations are being packed kills every
// archiver and ends the run: every packet stays, no archive, flow line, busy flag or
// private directory is left behind.
TEST_F(PackPkt, AnInterruptEndsThemAllAndLeavesThePackets) {
  configure("2:5020/1 STOP -\n2:5020/2 STOP -\n");
  os::testing::NotedSignals noted;
  ASSERT_TRUE(os::set_env("TOVEL_TEST_PID", fs::read_symlink("/proc/self").filename().string()));
  const std::vector<std::string> packets = {packet("00000001.pkt", k1), packet("00000002.pkt", k2),
                                            packet("00000003.pkt", k1)};
  const config::AreaDef* pkts = config::find_area(run(), AreaKind::kPkt, "OUTPKT");
  const config::AreaDef* out = config::find_area(run(), AreaKind::kBink, "OUT");
  const auto* block = config::find_block<config::DataType::kAddressPacker>(run(), "PACK");
  auto start = std::chrono::steady_clock::now();
  auto o = capture([&] { pack_pkt(run(), *pkts, *out, false, block, false, os::now()); });
  os::clear_interrupted();
  ASSERT_TRUE(os::set_env("TOVEL_TEST_PID", ""));
  EXPECT_TRUE(o.fatal);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  for (const std::string& p : packets) EXPECT_TRUE(fs::exists(p)) << p;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_ / "out")) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_NE(log().find("killed, the run was interrupted"), std::string::npos) << log();
}

}  // namespace
}  // namespace tovel::outbound
