// BINK areas read as areas: what a scan hands out of the mailer's outbound and what the
// outbound holds after the script kept, killed or re-routed each message.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/flow_file.h"
#include "bases/outbound/outbound.h"
#include "bases/outbound/outbound_files.h"
#include "bases/pkt/pkt_fixture.h"
#include "config/config_test_util.h"
#include "core/os/dir.h"
#include "message/address.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {
namespace {

namespace fs = std::filesystem;
using message::FtnAddress;
using namespace std::string_literals;

// A packet for 2:1/10 from 2:5020/9999 with one message to 1/10 per subject; each carries
// the own Via line already, so reading does not change it.
std::string packet_for_1_10(const std::vector<std::string>& subjects) {
  pkt::PktHeader h = pkt::testing::sample_header();
  h.set_origin({2, 5020, 9999, 0, ""});
  h.set_destination({2, 1, 10, 0, ""});
  auto head = h.encode();
  std::string out(head.begin(), head.end());
  for (const auto& s : subjects) {
    pkt::PackedMsg m;
    m.header.orig_net = 5020;
    m.header.orig_node = 9999;
    m.header.dest_net = 1;
    m.header.dest_node = 10;
    m.header.date = "05 Jan 24  12:34:56";
    m.to_name = "Sysop";
    m.from_name = "Me";
    m.subject = s;
    m.text = "Hello.\r\x01Via 2:5020/9999@fidonet @20240105.123456.UTC tovel 1.46\r";
    std::vector<std::uint8_t> bytes;
    m.encode_to(bytes);
    out.append(bytes.begin(), bytes.end());
  }
  // Two zero bytes close a packet, where the next message would otherwise begin. Expected packets
  // are built by this same function, so they end alike and can be compared byte for byte.
  out.append(2, '\0');
  return out;
}

// What a script does with each message: keep it, kill it, re-route it to 2:1/20, or
// re-route it to a pattern (which the outbound refuses).
enum class Do { kKeep, kKill, kReroute, kPattern };

// One message as scan saw it right after read_msg. It is recorded before the scripted action
// changes route_to, so the tables hold the address that the file itself gave.
struct Read {
  std::string address;  // the message's destination
  std::string subject;
  std::uint16_t flavour = 0;
  std::uint16_t kludge_flags = 0;
  std::string route_to;
};

// Fixture with one BINK area, OUT, in directories below a test home. configure writes the settings
// and has to run before scan, which opens the area by its tag; put lays out the mailer's files
// before a scan, and file, exists and files look at what is left after it.
class BinkReadTest : public config::testing::ConfigFixture {
 protected:
  void configure(const std::string& options = "", const std::string& extra = "") {
    fs::create_directories(dir_ / "out");
    // The extra lines come before the area line, so a system named in the area's options is
    // defined by then. The path and "out" are joined without a separator, so dir_.path() has to
    // end in one to mean the directory created above.
    auto o = read("MAINADDRESS 2:5020/9999 fidonet\n" + extra + "BINKAREA " + dir_.path() +
                  "out OUT " + options + "\n");
    ASSERT_FALSE(o.fatal) << o.err;
    run().chat = false;
  }
  void put(const std::string& rel, const std::string& bytes) {
    // The parent is created as needed, so a case gets zone directories such as out.002 and point
    // directories such as 0001000a.pnt just by naming a file in them.
    fs::create_directories(fs::path(dir_ / rel).parent_path());
    dir_.write(rel, bytes);
  }
  std::string file(const std::string& rel) const { return os::testing::TestDir::read(dir_ / rel); }
  bool exists(const std::string& rel) const { return fs::exists(dir_ / rel); }

  // Scans OUT, doing `todo` to the messages in turn (keep when it runs out).
  std::vector<Read> scan(const std::vector<Do>& todo = {}, long* count = nullptr) {
    std::vector<Read> out;
    auto n = select_area(run(), open_area(run(), AreaKind::kBink, "OUT"), 0);
    EXPECT_TRUE(n.has_value());
    // -1 cannot equal the size of an expected list, so a failed select also fails the caller's
    // check of the count.
    if (count) *count = n.value_or(-1);
    message::Current& m = message::current(run());
    while (read_msg(run(), "test")) {
      out.push_back({message::format_addr(m.CurMsg.dest), m.CurMsg.subject, m.CurMsg.flavour,
                     m.CurMsg.kludge_flags, message::format_addr(m.CurMsg.route_to)});
      Do d = out.size() <= todo.size() ? todo[out.size() - 1] : Do::kKeep;
      if (d == Do::kKill) {
        EXPECT_TRUE(kill_msg(run(), m));
        // Number 0 says that no message is in memory. BinkArea::update and kill both refuse it, so
        // the killed entry cannot be written back afterwards.
        m.CurMsgNum = 0;
      } else if (d != Do::kKeep) {
        m.CurMsg.route_to =
            d == Do::kReroute ? FtnAddress{2, 1, 20, 0, ""} : FtnAddress{2, 1, 65535, 0, ""};
        // The new route alone does nothing: BinkArea::update sends the message again only when
        // this flag is set, and otherwise keeps the entry as read. Nothing is sent here; the
        // write-back comes with a later read_msg or with reset_globals.
        m.CurMsg.int_flags |= message::kIntChanged;
      }
    }
    // Closes the area. A file still loaded at this point would be saved and its busy flag dropped,
    // so callers can look at the outbound as soon as scan returns.
    reset_globals(run());
    return out;
  }
  // Every regular file below the outbound directories, relative to the home, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = fs::relative(e.path(), dir_.path()).string();
      // A prefix test, so out.002, out.003 and the like are taken in along with out itself.
      if (e.is_regular_file() && rel.rfind("out", 0) == 0) out.push_back(rel);
    }
    // Directory iteration has no fixed order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

constexpr std::uint16_t kHold = message::kFlavourHold;
constexpr std::uint16_t kCrash = message::kFlavourCrash;
constexpr std::uint16_t kKfs = message::kFlagKfs;
constexpr std::uint16_t kTfs = message::kFlagTfs;

// One row of the scan table: the outbound before, the actions in reading order, the messages
// expected from the scan, the files afterwards, and a piece of text that the log must contain.
struct ScanCase {
  const char* name;
  const char* options;  // of the area line
  const char* extra;    // configuration before it
  std::map<std::string, std::string> before;
  std::vector<Do> todo;
  std::vector<Read> read;
  // A key that starts with "absent:" demands that the file is gone; with other keys the content is
  // compared, so "" stands for an emptied flow file.
  std::map<std::string, std::string> after;  // files that must hold this ("" and absent: gone)
  const char* log;
};

TEST_F(BinkReadTest, ScansTheOutboundAndRewritesWhatStays) {
  const std::string two = "^/files/a.zip\n/files/b.zip\n";
  // File names carry hex numbers: 0001000a is net 1, node 10, and 00010014 is net 1, node 20. The
  // reads are listed in the order the scan takes the files, so the .hut packet comes before the
  // .hlo file although its name sorts later. A kill removes just the entry's own bytes: in the
  // first case "^/files/a.zip\r\n" goes, and the last line still has no line end. When no entry
  // stays, a flow file is left empty and a packet is deleted.
  const ScanCase cases[] = {
      {"flow prefixes; a killed entry leaves the file",
       "",
       "",
       {{"out/0001000a.flo", "^/files/a.zip\r\n/files/b.zip\n#/files/c.txt"}},
       {Do::kKill},
       {{"2:1/10", "/files/a.zip", 0, kKfs, "2:1/10"},
        {"2:1/10", "/files/b.zip", 0, 0, "2:1/10"},
        {"2:1/10", "/files/c.txt", 0, kTfs, "2:1/10"}},
       {{"out/0001000a.flo", "/files/b.zip\n#/files/c.txt"}},
       "Opening ?LO"},
      {"every line killed: the flow file stays, empty; the packet goes",
       "",
       "",
       {{"out/0001000a.hlo", two}, {"out/0001000a.hut", packet_for_1_10({"p1"})}},
       {Do::kKill, Do::kKill, Do::kKill},
       {{"2:1/10", "p1", kHold, 0, "2:1/10"},
        {"2:1/10", "/files/a.zip", kHold, kKfs, "2:1/10"},
        {"2:1/10", "/files/b.zip", kHold, 0, "2:1/10"}},
       {{"out/0001000a.hlo", ""}, {"absent:out/0001000a.hut", ""}},
       "kill_msg: eof, saving file"},
      {"busy flag held: the file is passed over and left alone",
       "",
       "",
       {{"out/0001000a.flo", two}, {"out/0001000a.bsy", ""}, {"out/00010014.flo", "/x\n"}},
       {Do::kKill},
       {{"2:1/20", "/x", 0, 0, "2:1/20"}},
       {{"out/0001000a.flo", two}, {"out/0001000a.bsy", ""}, {"out/00010014.flo", ""}},
       "Skipping busy ?ut/?lo: `"},
      {"NoMainZone: a zone directory without extension is not searched",
       "NoMainZone",
       "",
       {{"out/0001000a.flo", two}, {"out.002/00010014.clo", "/y\n"}},
       {},
       {{"2:1/20", "/y", kCrash, 0, "2:1/20"}},
       {{"out/0001000a.flo", two}},
       "not nmz-compliant zdir `out'"},
      {"zone from the file's own zone directory, points from their directory",
       "",
       "",
       {{"out.003/0001000a.hlo", "/z\n"},
        {"out/0001000a.pnt/00000005.clo", "/p\n"},
        {"out.itx/0001000a.flo", "/not/an/outbound/file\n"}},
       {},
       {{"2:1/10.5", "/p", kCrash, 0, "2:1/10.5"}, {"3:1/10", "/z", kHold, 0, "3:1/10"}},
       {},
       "not valid zdir `out.itx'"},
      {"a hold packet: flavour from its name, route-to from its header",
       "",
       "",
       {{"out/0001000a.hut", packet_for_1_10({"one", "two"})}},
       {Do::kKill},
       {{"2:1/10", "one", kHold, 0, "2:1/10"}, {"2:1/10", "two", kHold, 0, "2:1/10"}},
       {{"out/0001000a.hut", packet_for_1_10({"two"})}},
       "Opening"},
      {"multi-domain zone directories of known domains",
       "SYS MultiDomain",
       "DATA SYSTEM SYS\n2:5020/9999 fidonet 2 3\n#END#\n",
       {{"out/fidonet.003/0001000a.flo", "/m\n"}, {"out/othernet/0001000a.flo", "/o\n"}},
       {},
       {{"3:1/10", "/m", 0, 0, "3:1/10"}},
       {},
       "multid, not valid mzdir `othernet'"},
      {"Brake lists",
       "BrakeOutbound",
       "",
       {{"out/fidonet.2.1.10.0.Hold.List", "/b\n"}, {"out/fidonet.2.1.10.0.Busy", ""}},
       {},
       {},
       {{"out/fidonet.2.1.10.0.Hold.List", "/b\n"}},
       "Skipping busy"},
      {"Brake lists, free",
       "BrakeOutbound",
       "",
       {{"out/fidonet.2.1.10.3.Crash.List", "/b\n"}},
       {Do::kKill},
       {{"2:1/10.3", "/b", kCrash, 0, "2:1/10.3"}},
       {{"out/fidonet.2.1.10.3.Crash.List", ""}},
       "Opening ?LO"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One test body runs all the cases, so the directory is emptied and SetUp repeated to keep
    // files of one case out of the next.
    dir_.wipe();
    SetUp();
    configure(c.options, c.extra);
    for (const auto& [rel, bytes] : c.before) put(rel, bytes);
    long count = 0;
    std::vector<Read> got = scan(c.todo, &count);
    // select passes over files that are busy, so its count has to agree with what is read: 1 in
    // the busy flag case, where the two lines of 0001000a.flo do not count.
    EXPECT_EQ(count, static_cast<long>(c.read.size()));
    // Has to stop the test on a mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(got.size(), c.read.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].address, c.read[i].address) << i;
      EXPECT_EQ(got[i].subject, c.read[i].subject) << i;
      EXPECT_EQ(got[i].flavour, c.read[i].flavour) << i;
      EXPECT_EQ(got[i].kludge_flags, c.read[i].kludge_flags) << i;
      EXPECT_EQ(got[i].route_to, c.read[i].route_to) << i;
    }
    for (const auto& [rel, bytes] : c.after) {
      if (rel.rfind("absent:", 0) == 0) {
        EXPECT_FALSE(exists(rel.substr(7))) << rel;
      } else {
        EXPECT_EQ(file(rel), bytes) << rel;
      }
    }
    EXPECT_NE(log().find(c.log), std::string::npos) << log();
    // No busy flag of ours is left behind.
    for (const std::string& f : files()) {
      // The size check comes first because size() - 4 would wrap around for a shorter name. Both
      // layouts are covered: .bsy for Binkley and .Busy for Brake.
      bool flag = f.size() > 4 && (f.substr(f.size() - 4) == ".bsy" || f.ends_with(".Busy"));
      // A flag that the case itself put there belongs to another process as far as the scan knows,
      // and may stay.
      EXPECT_TRUE(!flag || c.before.count(f)) << f;
    }
  }
}

// The mailer's sent marks, empty lines and a NUL stay byte for byte; an entry left alone
// leaves the file untouched.
TEST_F(BinkReadTest, SentMarksEmptyLinesAndANulAreKeptAsTheyWere) {
  configure();
  // The s suffix keeps the text after the NUL, which a plain literal would lose when made into a
  // string. The NUL ends a line as a newline does, so /a.zip and /b.zip are two entries; the ~
  // lines and empty lines are none.
  const std::string flow = "~/sent.zip\n\n/a.zip\0/b.zip\r\n\r\n~/x\n"s;
  put("out/0001000a.flo", flow);
  // Equal bytes would not reveal a file rewritten with the same content; an unchanged write time
  // does.
  auto before = fs::last_write_time(dir_ / "out/0001000a.flo");
  std::vector<Read> got = scan();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].subject, "/a.zip");
  EXPECT_EQ(got[1].subject, "/b.zip");
  EXPECT_EQ(file("out/0001000a.flo"), flow);
  EXPECT_EQ(fs::last_write_time(dir_ / "out/0001000a.flo"), before);
  scan({Do::kKeep, Do::kKill});
  // Killing the second entry takes out "/b.zip\r\n" and no more. The NUL before it still ends
  // /a.zip, and the "\r\n" now after the NUL is the empty line that followed.
  EXPECT_EQ(file("out/0001000a.flo"), "~/sent.zip\n\n/a.zip\0\r\n~/x\n"s);
}

// A path longer than any header field is read whole, and sent whole when re-routed.
TEST_F(BinkReadTest, ALongPathIsReadAndSentWhole) {
  configure();
  // 7 + 300 + 4 characters, 311 in all.
  const std::string path = "/files/" + std::string(300, 'l') + ".zip";
  put("out/0001000a.flo", "^" + path + "\n/short\n");
  std::vector<Read> got = scan({Do::kReroute});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].subject, path);
  EXPECT_EQ(file("out/0001000a.flo"), "/short\n");
  // The re-routed entry waits in the intermediate files until dobinkout moves it to the outbound,
  // so the flow file for node 20 can be checked only after this call. Its '^' has come through as
  // the message's KFS flag.
  dobinkout(run(), "OUT", "test");
  EXPECT_EQ(file("out/00010014.flo"), "^" + path + "\n");
  EXPECT_FALSE(exists("out/00010014.out"));  // an entry is its line, no mail with it
}

// A re-send that fails keeps the entry and the packed message where they were, as read.
TEST_F(BinkReadTest, AFailedResendKeepsTheEntryAsItWas) {
  configure();
  const std::string flow = "#/files/a.zip\r\n/files/b.zip\n";
  const std::string packet = packet_for_1_10({"one", "two"});
  put("out/0001000a.flo", flow);
  put("out/0001000a.out", packet);
  // Each file has its first entry refused and its second one sent, so the expected result is the
  // same whichever file is read first.
  scan({Do::kPattern, Do::kReroute, Do::kPattern, Do::kReroute});
  EXPECT_EQ(file("out/0001000a.out"), packet_for_1_10({"one"}));
  // The kept line still has its '#' and its "\r\n": it is copied from the bytes read and not built
  // again from the message.
  EXPECT_EQ(file("out/0001000a.flo"), "#/files/a.zip\r\n");
  EXPECT_NE(log().find("update_msg error: failed to write mail to bink area"), std::string::npos);
  EXPECT_GE(run().troubles.write_failed, 1);
  dobinkout(run(), "OUT", "test");
  // The two successful re-sends end in different files: the entry becomes a flow line, and the
  // packed message goes into a packet.
  EXPECT_EQ(file("out/00010014.flo"), "/files/b.zip\n");
  EXPECT_TRUE(exists("out/00010014.out"));
}

// Closing the area with a file still loaded keeps what was not read.
TEST_F(BinkReadTest, LeavingAFileHalfReadKeepsItsRest) {
  configure();
  put("out/0001000a.flo", "/a\n/b\n/c\n");
  ASSERT_TRUE(select_area(run(), open_area(run(), AreaKind::kBink, "OUT"), 0));
  message::Current& m = message::current(run());
  ASSERT_TRUE(read_msg(run(), "test"));
  EXPECT_TRUE(kill_msg(run(), m));
  m.CurMsgNum = 0;
  ASSERT_TRUE(read_msg(run(), "test"));
  // The flag is taken when the file's first entry is read and held until the file is finished, so
  // it exists between two reads.
  EXPECT_TRUE(exists("out/0001000a.bsy"));
  reset_globals(run());
  // At the close /a has been killed, /b is in memory without a decision and /c has not been read.
  // The last two stay, in their old order.
  EXPECT_EQ(file("out/0001000a.flo"), "/b\n/c\n");
  EXPECT_FALSE(exists("out/0001000a.bsy"));
}

TEST(OutboundNames, AddressFlavourKindAndFlag) {
  struct Case {
    Layout layout;
    const char* path;
    const char* address;  // "" when the names give none
    std::uint16_t flavour;
    bool flow;
    const char* flag;
  } cases[] = {
      {Layout::kBinkley, "/o/out/0001000A.HLO", "2:1/10", kHold, true, "/o/out/0001000a.bsy"},
      {Layout::kBinkley, "/deep/tree/out.002/0001000a.cut", "2:1/10", kCrash, false,
       "/deep/tree/out.002/0001000a.bsy"},
      {Layout::kBinkley, "/o/out.fff/0001000a.pnt/00001234.dlo", "4095:1/10.4660",
       message::kFlavourDir, true, "/o/out.fff/0001000a.pnt/00001234.bsy"},
      {Layout::kBinkley, "/o/fidonet.003/00010002.ilo", "3:1/2", message::kFlavourImm, true,
       "/o/fidonet.003/00010002.bsy"},
      {Layout::kBinkley, "/o/out.03/00010002.flo", "", 0, true, "/o/out.03/00010002.bsy"},
      {Layout::kBinkley, "/o/out/0001000g.out", "", 0, false, "/o/out/0001000g.bsy"},
      {Layout::kBinkley, "/o/out/0001000a.pnt/00010000.flo", "", 0, true,
       "/o/out/0001000a.pnt/00010000.bsy"},
      {Layout::kBrake, "/o/fidonet.2.345.67.1.Crash.Mail", "2:345/67.1", kCrash, false,
       "/o/fidonet.2.345.67.1.Busy"},
      {Layout::kBrake, "/o/fidonet.2.345.67.0.Normal.List", "2:345/67", 0, true,
       "/o/fidonet.2.345.67.0.Busy"},
      {Layout::kBrake, "/o/fidonet.2.345.99999.0.Hold.List", "", kHold, true,
       "/o/fidonet.2.345.99999.0.Busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The 2 is the zone for directories that name none, so /o/out gives 2:1/10, while out.fff and
    // fidonet.003 bring their own.
    auto a = parse_outname(c.layout, c.path, 2);
    EXPECT_EQ(a ? message::format_addr(*a) : "", c.address);
    EXPECT_EQ(outbound_flavour(c.layout, c.path), c.flavour);
    // The result has three states: true for a flow file, false for a packet, and no value for a
    // name that is neither, as the check after the loop shows.
    EXPECT_EQ(flow_kind(c.path), c.flow);
    EXPECT_EQ(outbound_busy_flag(c.layout, c.path), c.flag);
  }
  // The extension is looked for in the last component only.
  EXPECT_EQ(flow_kind("/o/out.003/0001000a"), std::nullopt);
}

}  // namespace
}  // namespace tovel::bases::outbound
