/*
 * Mail is filed through add_msg, which leaves it in intermediate files under out.itx, and
 * dobinkout then moves it into the packets and flow files a mailer reads. The fixture's tests run
 * that path in a scratch home: configure, add, build, then compare directory listings, file bytes
 * and log text. The run state and the home directory carry over between these steps, so a later
 * add or build sees what earlier ones left, and several tests depend on that. The last test calls
 * the attach decoder directly on bytes in memory, with no configuration.
 */
#include "bases/outbound/outbound.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/itx.h"
#include "bases/pkt/pkt_header.h"
#include "config/config_test_util.h"
#include "core/os/file.h"
#include "core/run_state.h"
#include "message/state.h"
#include "message/vocab.h"
#include "support/globals.h"

namespace tovel::bases::outbound {
namespace {

namespace fs = std::filesystem;
using message::MsgHeader;

// The tests fill this by position, so the order of the fields is part of its use. The default attr
// holds Local, which marks the mail as made here; leaving it out is one of the conditions for an
// attach to be vetted as foreign.
struct Mail {
  message::FtnAddress to;
  std::uint16_t flavour = 0;
  std::uint16_t attr = message::kAttrPrivate | message::kAttrLocal;
  std::uint16_t kludge_flags = 0;
  std::string subject = "Hello";
};

class OutboundTest : public config::testing::ConfigFixture {
 protected:
  // Reads a configuration with the BINK area OUT at <home>/out with `options`.
  void configure(const std::string& options = "") {
    fs::create_directories(dir_ / "out");
    fs::create_directories(dir_ / "in");
    auto o = read("MAINADDRESS 2:5020/9999 fidonet\nBINKAREA " + dir_.path() + "out OUT " +
                  options + "\nDATA PATH ATTACHDIRS\n" + dir_.path() + "in\n#END#\n");
    // A failed ASSERT leaves configure but not the test that called it, so a bad configuration
    // shows up as this failure followed by others.
    ASSERT_FALSE(o.fatal) << o.err;
    run().chat = false;
  }

  static MsgHeader header(const Mail& m) {
    MsgHeader h;
    h.orig = {2, 5020, 9999, 0, ""};
    // write_oip picks the target system from route_to, not from dest. Both are set, so the mail is
    // filed for the system it is addressed to.
    h.dest = h.route_to = m.to;
    h.from_name = "Sysop";
    h.to_name = "Someone";
    h.subject = m.subject;
    h.date = "05 Jan 24  12:34:56";
    h.attr = m.attr;
    h.flavour = m.flavour;
    h.kludge_flags = m.kludge_flags;
    return h;
  }
  // Adds the mail to OUT as a script's copy would; the path written, or "" on failure.
  std::string add(const Mail& m) {
    std::string written;
    if (add_msg(run(), AreaKind::kBink, "OUT", header(m), message::split_text("Text\r")) != 1) {
      return {};
    }
    return last_written(run());
  }
  void build() { dobinkout(run(), "OUT", "test"); }

  // Every file below the home's outbound directories, relative to the home, sorted; the
  // intermediate directory left out.
  std::vector<std::string> outbound_files() const {
    std::vector<std::string> out;
    // The walk starts at the home and not at out, because other zones get sibling directories:
    // out.003/01590043.cut must be found too. The prefix test lets those through, drops in/ and
    // the log, and out.itx is excluded by name.
    for (const auto& e : fs::recursive_directory_iterator(dir_.path())) {
      std::string rel = fs::relative(e.path(), dir_.path()).string();
      if (!e.is_regular_file() || rel.rfind("out", 0) != 0 || rel.rfind("out.itx", 0) == 0) {
        continue;
      }
      out.push_back(rel);
    }
    // Directory iteration has no defined order, so the expected lists in the tests have to be
    // written sorted.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> itx_files() const {
    std::vector<std::string> out;
    // The intermediate directory may not exist before mail is filed, and directory_iterator throws
    // on a missing path; that state counts as no files.
    if (!fs::exists(dir_ / "out.itx")) return out;
    for (const auto& e : fs::directory_iterator(dir_ / "out.itx")) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string file(const std::string& rel) const { return os::testing::TestDir::read(dir_ / rel); }
  // The subjects of the packed messages of the outbound packet `rel`, in order.
  std::vector<std::string> subjects(const std::string& rel) const {
    std::string bytes = file(rel);
    std::vector<std::string> out;
    std::size_t at = pkt::PktHeader::kSize;
    // Stops once just the end marker is left. A message that does not decode ends the list early,
    // so the caller's comparison fails on the missing subjects.
    while (at + pkt::kPacketEndSize < bytes.size()) {
      std::size_t used = 0;
      auto m = pkt::PackedMsg::decode(byte_span(bytes).subspan(at), &used);
      if (!m.ok()) break;
      out.push_back(m->subject);
      at += used;
    }
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0')) << rel;
    return out;
  }
};

// The names in the outbound come from this address in hex: net 345 is 0159 and node 67 is 0043,
// giving 01590043.
const message::FtnAddress k345_67{2, 345, 67, 0, ""};

// The mailer's view after a run: which files the outbound holds, what is left in the
// intermediate directory and what the log says.
struct BuildCase {
  const char* name;
  const char* options;                                      // of the BINK area line
  std::vector<Mail> mail;                                   // added in this order
  // Paths relative to the home, with their bytes. They are written after the configuration is read
  // and before any mail is added.
  std::vector<std::pair<std::string, std::string>> before;  // outbound files made first
  bool ignore_bsy;
  std::vector<std::string> after;  // the outbound's files
  // How many intermediate files are still there after the build: 0 when the mail was delivered, 1
  // when a busy flag held it back.
  std::size_t itx_left;
  const char* log;
};

TEST_F(OutboundTest, BuildsTheOutboundAsTheMailerReadsIt) {
  const std::string attach = "/var/files/nodelist.zip";
  const message::FtnAddress point{2, 345, 67, 1, ""}, zone3{3, 345, 67, 0, ""};
  // Together the rows cover how a name is put together. Normal mail gives .out, crash .cut, hold
  // .hut with .hlo for the attach; a point moves to a .pnt directory under its own number, and
  // zone 3 to out.003. With NoMainZone even zone 2 gets its extension, out.002.
  const BuildCase cases[] = {
      {"two messages, one packet",
       "",
       {{k345_67}, {k345_67}},
       {},
       false,
       {"out/01590043.out"},
       0,
       " Packet from 2:5020/9999 to 2:345/67  added to"},
      {"crash to a point",
       "",
       {{point, message::kFlavourCrash}},
       {},
       false,
       {"out/01590043.pnt/00000001.cut"},
       0,
       "00000001.cut"},
      {"other zone",
       "",
       {{zone3, message::kFlavourCrash}},
       {},
       false,
       {"out.003/01590043.cut"},
       0,
       "out.003/01590043.cut"},
      {"no main zone", "NoMainZone", {{k345_67}}, {}, false, {"out.002/01590043.out"}, 0, ""},
      {"hold attach, kill when sent",
       "",
       {{k345_67, message::kFlavourHold, message::kAttrLocal | message::kAttrFile,
         message::kFlagKfs, attach}},
       {},
       false,
       {"out/01590043.hlo", "out/01590043.hut"},
       0,
       " attach to : 2:345/67"},
      {"damaged packet set aside",
       "",
       {{k345_67, message::kFlavourCrash}},
       {{"out/01590043.cut", std::string(70, 'x')}},
       false,
       {"out/01590043.bad", "out/01590043.cut"},
       0,
       "grunged, renaming to"},
      {"busy flag held",
       "",
       {{k345_67}},
       {{"out/01590043.bsy", ""}},
       false,
       {"out/01590043.bsy"},
       1,
       "Skipping busy system: 2:345/67"},
      {"busy flag ignored",
       "",
       {{k345_67}},
       {{"out/01590043.bsy", ""}},
       true,
       {"out/01590043.bsy", "out/01590043.out"},
       0,
       ""},
      {"brake layout",
       "BrakeOutbound",
       {{point, message::kFlavourCrash}},
       {},
       false,
       {"out/fidonet.2.345.67.1.Crash.Mail"},
       0,
       ""},
  };
  for (const BuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping comes before configure, which creates out and in again; files of the previous row
    // would otherwise appear in this row's listing.
    dir_.wipe();
    configure(c.options);
    for (const auto& [rel, bytes] : c.before) {
      fs::create_directories(fs::path(dir_ / rel).parent_path());
      dir_.write(rel, bytes);
    }
    for (const Mail& m : c.mail) ASSERT_NE(add(m), "");
    // An attach makes two intermediate files, one for the attach lines and one for the packet. Two
    // plain messages to one system share a single file. The first mail's attr stands for the whole
    // row.
    EXPECT_EQ(itx_files().size(), c.mail.front().attr & message::kAttrFile ? 2u : 1u);
    run().ignore_bsy = c.ignore_bsy;
    build();
    EXPECT_EQ(outbound_files(), c.after);
    EXPECT_EQ(itx_files().size(), c.itx_left);
    EXPECT_NE(log().find(c.log), std::string::npos) << log();
    // Drops ignore_bsy, the configuration and the cached intermediate names, so that no row
    // depends on the one before. The home and the log file are run state as well and are set again
    // for the next row.
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
  }
}

TEST_F(OutboundTest, AnAttachLineAndItsPacketCarryTheFileAsAttached) {
  configure();
  const std::string path = "/var/files/nodelist.zip";
  ASSERT_NE(add({k345_67, message::kFlavourHold, message::kAttrLocal | message::kAttrFile,
                 message::kFlagKfs, path}),
            "");
  ASSERT_NE(add({k345_67, message::kFlavourHold}), "");  // into the same packet
  build();
  EXPECT_EQ(file("out/01590043.hlo"), "^" + path + "\n");
  // The attach message's subject is cut to the bare file name, while the flow file keeps the full
  // path. Both messages land in one packet, in the order they were added.
  EXPECT_EQ(subjects("out/01590043.hut"), (std::vector<std::string>{"nodelist.zip", "Hello"}));
  // A second attach to the flow file: a line of its own after the mailer's lines.
  dir_.write("out/01590043.hlo", "~" + path);
  ASSERT_NE(add({k345_67, message::kFlavourHold, message::kAttrLocal | message::kAttrFile,
                 message::kFlagTfs, "/var/files/b.zip"}),
            "");
  build();
  // The mailer's line was written without a line end, so the builder has to supply one before
  // appending; otherwise the two entries would run together. The "#" comes from kFlagTfs, as "^"
  // did from kFlagKfs.
  EXPECT_EQ(file("out/01590043.hlo"), "~" + path + "\n#/var/files/b.zip\n");
}

TEST_F(OutboundTest, MailOfANewRunOrAfterClearCachesStartsANewFile) {
  configure();
  std::string first = add({k345_67});
  EXPECT_EQ(add({k345_67}), first);
  // A name is kept per destination and flavour, so crash mail to the same system cannot share the
  // file of normal mail.
  EXPECT_NE(add({k345_67, message::kFlavourCrash}), first);  // another flavour
  support::clear_name_caches(run());
  EXPECT_NE(add({k345_67}), first);
  // Four messages in three files: two in the first, the crash one, and one in the file started
  // after the caches were cleared. The build merges the first and third into one .out packet,
  // hence three subjects there.
  EXPECT_EQ(itx_files().size(), 3u);
  build();
  EXPECT_EQ(subjects("out/01590043.out"), (std::vector<std::string>{"Hello", "Hello", "Hello"}));
}

TEST_F(OutboundTest, MailFromOutsideAttachesOnlyFilesOfTheAttachDirectories) {
  configure();
  dir_.write("in/report.txt", "x");
  // A name inside the attach directory that leads out of it: the check has to follow the link, not
  // just compare the path as written.
  fs::create_symlink("/etc/passwd", dir_ / "in/passwd");
  // The message in memory as read from an area, without Local: from another system.
  message::Current& m = message::current(run());
  // from_outside needs a message number other than 0, a subject equal to OldMsg's and no Local in
  // OldMsg's attr. These lines set up all three.
  m.CurMsgNum = 1;
  Mail mail{k345_67, 0, message::kAttrFile, message::kFlagKfs,
            "/etc/passwd report.txt passwd ../in/report.txt"};
  m.OldMsg = m.CurMsg = header(mail);
  ASSERT_NE(add(mail), "");
  build();
  std::string real = fs::canonical(dir_ / "in/report.txt").string();
  // "report.txt" and "../in/report.txt" resolve to the same real path and give a line each.
  // Neither has "^" although kFlagKfs is set: the prefix is dropped for foreign mail, so it cannot
  // have local files deleted after sending.
  EXPECT_EQ(file("out/01590043.flo"), real + "\n" + real + "\n");
  EXPECT_NE(log().find("attach `/etc/passwd' refused"), std::string::npos) << log();
  EXPECT_NE(log().find("attach `passwd' refused"), std::string::npos);

  // Nothing left to attach: the message goes as plain mail.
  mail.subject = "/etc/shadow";
  m.OldMsg = m.CurMsg = header(mail);
  ASSERT_NE(add(mail), "");
  build();
  // With no file left, write_fif clears FileAttached and returns before it touches the subject, so
  // the second message keeps its own. The first one's subject became the names of the two files
  // accepted.
  EXPECT_EQ(subjects("out/01590043.out"),
            (std::vector<std::string>{"report.txt report.txt", "/etc/shadow"}));
  // The script's own attach (a subject of its own) is taken at its word.
  mail.subject = "/etc/hostname";
  // OldMsg still has the earlier subject, so the two differ and from_outside is false. The path
  // goes in unvetted and with its "^", after the lines already in the flow file.
  ASSERT_NE(add(mail), "");
  build();
  EXPECT_EQ(file("out/01590043.flo"), real + "\n" + real + "\n^/etc/hostname\n");
}

TEST_F(OutboundTest, ControlBytesNeverReachAFlowOrRequestFile) {
  configure();
  // Words are split at the blank, not at the carriage return. "/a\r/b" is thus one word and is
  // dropped whole, and "/c" remains; the request below loses its first word in the same way.
  ASSERT_NE(add({k345_67, 0, message::kAttrLocal | message::kAttrFile, 0, "/a\r/b /c"}), "");
  ASSERT_NE(
      add({k345_67, 0, message::kAttrLocal | message::kAttrRequest, 0, "FILES\x01x NODELIST"}), "");
  build();
  EXPECT_EQ(file("out/01590043.flo"), "/c\n");
  EXPECT_EQ(file("out/01590043.req"), "NODELIST\n");
}

TEST_F(OutboundTest, APatternDestinationIsNeverFiled) {
  configure();
  // write_oip refuses a wildcard before it works out a directory or a name, so no intermediate
  // file is left behind.
  EXPECT_EQ(add({{2, 345, message::kAddrAny, 0, ""}}), "");
  EXPECT_TRUE(itx_files().empty());
  EXPECT_NE(log().find("is a pattern, not a system"), std::string::npos);
}

TEST_F(OutboundTest, AFailedAppendLeavesEarlierMailDeliverable) {
  configure();
  std::string itx = add({k345_67, 0, message::kAttrLocal, 0, "first"});
  std::string before = file(fs::relative(itx, dir_.path()));
  {
    // The faults last as long as the plan, so the inner block ends before the files are read back
    // and built.
    os::testing::FaultPlan plan;
    plan.fail_nth(os::testing::Sys::kWrite, 1, ENOSPC);
    EXPECT_EQ(add({k345_67, 0, message::kAttrLocal, 0, "lost"}), "");
  }
  EXPECT_EQ(os::testing::TestDir::read(itx), before);
  build();
  // Into the outbound packet: the append fails half-way, the packet is cut back.
  ASSERT_NE(add({k345_67, 0, message::kAttrLocal, 0, "second"}), "");
  std::string packet = file("out/01590043.out");
  {
    os::testing::FaultPlan plan;
    // The first write puts 5 bytes into the packet and the second fails, which leaves a partial
    // message that has to be cut off again.
    plan.shorten_nth(os::testing::Sys::kWrite, 1, 5);
    plan.fail_nth(os::testing::Sys::kWrite, 2, EIO);
    build();
  }
  EXPECT_EQ(file("out/01590043.out"), packet);
  EXPECT_EQ(itx_files().size(), 1u);  // kept for the next call
  build();
  // "second" appears once: the failed build left nothing of it in the packet, and the intermediate
  // file it kept was delivered by this one.
  EXPECT_EQ(subjects("out/01590043.out"), (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(itx_files().empty());
}

TEST_F(OutboundTest, ADamagedIntermediateFileIsLeftAndNamed) {
  configure();
  fs::create_directories(dir_ / "out.itx");
  const std::string bad_ip = dir_.write("out.itx/00000001.oip", std::string(70, 'x'));
  auto dest = encode_destination(k345_67);
  std::string attach = std::string(dest.begin(), dest.end()) + "/a\n/b";  // last line cut short
  const std::string bad_if = dir_.write("out.itx/00000002.fif", attach);
  build();
  EXPECT_TRUE(outbound_files().empty());
  EXPECT_EQ(itx_files().size(), 2u);
  EXPECT_NE(log().find("`" + bad_ip + "'"), std::string::npos) << log();
  EXPECT_NE(log().find("`" + bad_if + "': line 2 cut short"), std::string::npos) << log();
  // One for each damaged file: mail still waiting is counted as well as logged.
  EXPECT_EQ(run().troubles.mail_left, 2);
}

// --- The intermediate-file readers ----------------------------------------------------

TEST(AttachInfo, ReadsWhatTheWriterWritesAndRefusesDamage) {
  auto dest = encode_destination({2, 345, 67, 1, ""});
  std::string head(dest.begin(), dest.end());
  struct Case {
    std::string bytes;
    const char* error;  // "" when it reads
    // Compared just for rows that decode; in the others it is a filler. The last row passes its
    // length of 8 because the literal holds zero bytes, at which a plain C string would end.
    std::size_t lines;
  } cases[] = {
      {head, "", 0},
      {head + "^/a/b\n#/c\r\n", "", 2},
      {head.substr(0, 7), "short destination (7 bytes)", 0},
      {head + "/a\n\n", "line 2 empty", 0},
      {head + "/a\x1b[2J\n", "line 1 holds a control byte", 0},
      {head + "/a\r/b\n", "line 1 holds a control byte", 0},
      {head + "/a", "line 1 cut short", 0},
      {std::string("\xff\xff\x01\x00\x01\x00\x00\x00", 8), "destination *:1/1 is no single system",
       0},
  };
  for (const Case& c : cases) {
    auto d = decode_attach_info(byte_span(c.bytes));
    EXPECT_EQ(d.error, c.error);
    if (d.ok()) {
      EXPECT_EQ(d->lines.size(), c.lines);
      EXPECT_EQ(message::format_addr(d->dest), "2:345/67.1");
    }
  }
}

}  // namespace
}  // namespace tovel::bases::outbound
