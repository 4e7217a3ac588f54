#include "outbound/unpack.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/config_test_util.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/os/dir.h"
#include "core/os/env.h"
#include "core/os/fs.h"
#include "core/os/signals.h"
#include "outbound/archivers.h"
#include "outbound/packer.h"

namespace tovel::outbound {
namespace {

namespace fs = std::filesystem;
using os::testing::TestDir;

TEST(ArcmailName, OnlyTheFirstTwoLettersOfTheExtensionCount) {
  struct Case {
    const char* name;
    bool want;
  };
  const Case cases[] = {
      {"0012ABCD.MO0", true},      {"0012abcd.th3", true},  {"0012ABCD.MON", true},
      {"0012abcd.mo;", true},      {"0012ABCD.PKT", false}, {"012ABCD.MO0", false},
      {"0012ABCG.MO0", false},     {"0012ABCD.MO", false},  {"0012ABCD.MO00", false},
      {"0012ABCD.MO0.pkt", false}, {"0012ABCDMO0", false},  {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_arcmail_name(c.name), c.want) << c.name;
}

TEST(CompleteCommand, OnePassFirstOfEachKey) {
  Command c{{"/bin/arc", "-o%d", "%a", "%f", "%a", "100%", "%x"}};
  // A value holding a placeholder is not filled in again.
  auto argv = complete_command(c, {{'f', "*.pkt"}, {'a', "/in/%f %d.mo0"}, {'d', "/w"}});
  EXPECT_EQ(argv, (std::vector<std::string>{"/bin/arc", "-o/w", "/in/%f %d.mo0", "*.pkt", "%a",
                                            "100%", "%x"}));
  EXPECT_TRUE(has_placeholder(c, 'd'));
  EXPECT_FALSE(has_placeholder(Command{{"/bin/%d", "%a"}}, 'd'));  // the program is no argument
}

class Unpacking : public config::testing::ConfigFixture {
 protected:
  void SetUp() override {
    ConfigFixture::SetUp();
    run().log.debug = 5;
    ASSERT_TRUE(std::filesystem::create_directory(dir_ / "in"));
    // The test's own archiver: the lines after an archive's first are the shell commands
    // it runs, where it is run, with the archive as $2 and the target directory as $4.
    std::string arc = dir_.write("fakearc", "#!/bin/sh\ntail -n +2 \"$2\" | sh -s \"$@\"\n");
    std::filesystem::permissions(arc, std::filesystem::perms(0755));
    define(arc + " x %a %f %d");
  }

  // The archiver list: one FAKE archiver with this Extract command, after a ZIP one.
  void define(const std::string& extract) {
    std::string text =
        "Archiver ZIP\nExtension zip\nIdent -22,504b0506\nAdd sh %a %f\n"
        "Extract sh %a %f\nEnd Archiver\n"
        "Archiver FAKE\nExtension fak\nIdent 0,46414b45\nAdd sh %a %f\n"
        "Extract " +
        extract + "\nEnd Archiver\n";
    archiver_state(run()).archivers = parse_archiver_file(run(), "arc.cfg", text);
  }

  // An archive of the fake archiver whose unpacking runs `script`.
  std::string archive(const std::string& name, const std::string& script) {
    return dir_.write("in/" + name, "FAKE\n" + script + "\n");
  }

  Unpacked unpack(const std::string& path) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Unpacked u = unpack_archive(run(), path, dir_ / "in");
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return u;
  }

  // The names in the inbound, hidden ones too.
  std::vector<std::string> inbound() const {
    auto listed = os::list_dir(dir_ / "in", "*", os::EntryFilter::kAll);
    std::vector<std::string> names;
    for (const auto& e : listed.value_or(std::vector<os::DirEntry>{})) names.push_back(e.name);
    return names;
  }
  void unpack_all() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    try {
      unpack_dir(run(), dir_ / "in", dir_ / "in", "P,");
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      ::testing::internal::GetCapturedStderr();
      throw;
    }
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
  }
  bool private_dirs_left() const {
    return system(("ls -A '" + dir_ / "in" + "' | grep -q '^\\.'").c_str()) == 0;
  }
};

// Only regular *.pkt files at the top of the private directory come out; links, other
// files, directories and what they hold go with it.
TEST_F(Unpacking, OnlyPacketsComeOut) {
  std::string a =
      archive("0012abcd.mo0",
              "cd \"$4\" && echo p1 > 0000AAAA.PKT && echo p2 > b.pkt && echo t > read.me"
              " && mkdir sub && echo s > sub/c.pkt && ln -s " +
                  dir_ / "secret" +
                  " d.pkt"
                  " && mkdir e.pkt && mkfifo f.pkt");
  dir_.write("secret", "keep");
  EXPECT_EQ(unpack(a), Unpacked::kDone);
  EXPECT_EQ(inbound(), (std::vector<std::string>{"0000AAAA.PKT", "b.pkt"}));
  EXPECT_FALSE(private_dirs_left());
  EXPECT_EQ(TestDir::read(dir_ / "in/0000AAAA.PKT"), "p1\n");
  EXPECT_EQ(TestDir::read(dir_ / "secret"), "keep");
  EXPECT_NE(log().find("Unpacking archive: " + a + " into workdir: " + dir_ / "in - ok\n"),
            std::string::npos);
}

// The private directory a killed run left (its archive is still in the inbound) goes at the
// next Unpack into that directory; one a live run may still be using stays.
TEST_F(Unpacking, LeftoversOfAKilledRunGo) {
  std::string stale, recent;
  ASSERT_TRUE(os::make_private_dir(dir_ / "in", ".unpack-", stale).ok());
  ASSERT_TRUE(os::make_private_dir(dir_ / "in", ".unpack-", recent).ok());
  dir_.write(stale.substr(dir_.path().size()) + "/0000aaaa.pkt", "half");
  ASSERT_EQ(system(("touch -d '3 hours ago' '" + stale + "'").c_str()), 0);
  archive("00000001.mo0", "cd \"$4\" && echo 1 > 1.pkt");
  unpack_all();
  EXPECT_EQ(inbound(), (std::vector<std::string>{"1.pkt"}));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_NE(
      log().find("Unpack: removed 1 directories `.unpack-*' a run that ended too soon left in"),
      std::string::npos)
      << log();
}

// A packet of the archive whose name an untossed packet has is saved under a fresh name:
// both stay.
TEST_F(Unpacking, TakenNamesGetFreshOnes) {
  dir_.write("in/0000aaaa.pkt", "untossed");
  std::string a = archive("0012abcd.tu0", "cd \"$4\" && echo new > 0000aaaa.pkt");
  EXPECT_EQ(unpack(a), Unpacked::kDone);
  auto names = inbound();
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(TestDir::read(dir_ / "in/0000aaaa.pkt"), "untossed");
  std::string other = names[0] == "0000aaaa.pkt" ? names[1] : names[0];
  EXPECT_EQ(other.size(), 12u);
  EXPECT_EQ(other.substr(8), ".pkt");
  EXPECT_EQ(TestDir::read(dir_ / "in" + "/" + other), "new\n");
}

// The archive stays, with nothing taken out, unless its archiver ended with 0 and a packet
// came out; each case counts as mail left for a later run.
TEST_F(Unpacking, ArchiveStaysUnlessPacketsCameOut) {
  struct Case {
    const char* script;
    Unpacked want;
    const char* logged;
  };
  const Case cases[] = {
      {"cd \"$4\" && echo p > a.pkt; exit 1", Unpacked::kFailed, " - error: packer reported 1\n"},
      {"kill -KILL $PPID", Unpacked::kFailed, " - error: packer reported -1\n"},
      {"cd \"$4\" && echo t > read.me", Unpacked::kFailed,
       " - error: no packets in the archive, archive kept\n"},
  };
  long left = 0;
  for (const auto& c : cases) {
    std::string a = archive("0012abcd.we0", c.script);
    EXPECT_EQ(unpack(a), c.want) << c.script;
    EXPECT_EQ(inbound(), (std::vector<std::string>{"0012abcd.we0"})) << c.script;
    EXPECT_NE(log().find(c.logged), std::string::npos) << c.script;
    EXPECT_EQ(run().troubles.mail_left, ++left);
  }
  dir_.write("in/0012abcd.we0", "PK? not a known archive");
  EXPECT_EQ(unpack(dir_ / "in/0012abcd.we0"), Unpacked::kNotArchive);
  EXPECT_FALSE(private_dirs_left());
  EXPECT_NE(
      log().find("fetch_arcer: couldn't detect archive type for `" + dir_ / "in/0012abcd.we0'"),
      std::string::npos);
}

TEST_F(Unpacking, AnArchiverOverItsTimeIsKilled) {
  config::settings(run()).archiver_time_limit = 1;
  std::string a = archive("0012abcd.th0", "cd \"$4\" && echo p > a.pkt && sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(unpack(a), Unpacked::kFailed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(inbound(), (std::vector<std::string>{"0012abcd.th0"}));
  EXPECT_NE(log().find("did not end within 1 seconds (ARCHIVERTIMELIMIT), killed"),
            std::string::npos);
}

// Without %d the archiver runs in the private directory; ours stays where it was.
TEST_F(Unpacking, WithoutTheDirectoryWordItRunsThere) {
  define(dir_ / "fakearc x %a %f");
  std::string before = os::current_dir();
  std::string a = archive("0012abcd.fr0", "pwd > a.pkt");
  EXPECT_EQ(unpack(a), Unpacked::kDone);
  EXPECT_EQ(TestDir::read(dir_ / "in/a.pkt").rfind(dir_ / "in/.unpack-", 0), 0u);
  EXPECT_EQ(os::current_dir(), before);
}

// Read-only, empty, linked and other-named files are left alone; the rest are unpacked.
TEST_F(Unpacking, DirectoryTakesArcmailOnly) {
  std::string ro = archive("0012abcd.sa0", "cd \"$4\" && echo 1 > ro.pkt");
  std::filesystem::permissions(ro, std::filesystem::perms(0444));
  dir_.write("in/0012abcd.sa1", "");
  archive("0012abcd.pkt", "cd \"$4\" && echo 2 > other.pkt");
  archive("0012abcd.sa2", "cd \"$4\" && echo 3 > good.pkt");
  std::filesystem::create_symlink(dir_ / "in/0012abcd.sa2", dir_ / "in/0012abcd.sa3");
  unpack_all();
  EXPECT_EQ(inbound(), (std::vector<std::string>{"0012abcd.pkt", "0012abcd.sa0", "0012abcd.sa1",
                                                 "0012abcd.sa3", "good.pkt"}));
}

// The archives of a directory are unpacked side by side: the first two each wait for the
// other's mark, which one at a time could not give them before the time limit. Every
// packet comes out; an archive whose archiver fails stays while the others are done.
TEST_F(Unpacking, ArchivesOfADirectoryRunSideBySide) {
  config::settings(run()).archiver_time_limit = 20;
  const bool side_by_side = archivers_at_once() >= 2;
  auto meet = [&](const char* mine, const char* other) {
    if (!side_by_side) return std::string();
    return "touch '" + dir_ / mine + "'; while [ ! -e '" + dir_ / other +
           "' ]; do sleep 0.02; done; ";
  };
  archive("00000001.mo0", meet("mark1", "mark2") + "cd \"$4\" && echo 1 > 1.pkt");
  archive("00000002.mo0", meet("mark2", "mark1") + "cd \"$4\" && echo 2 > 2.pkt");
  archive("00000003.mo0", "cd \"$4\" && echo 3 > 3.pkt; exit 2");
  archive("00000004.mo0", "cd \"$4\" && echo 4 > 4.pkt && echo 5 > 5.pkt");
  archive("00000005.mo0", "sleep 0.2; cd \"$4\" && echo 6 > 6.pkt");
  unpack_all();
  EXPECT_EQ(inbound(), (std::vector<std::string>{"00000003.mo0", "1.pkt", "2.pkt", "4.pkt", "5.pkt",
                                                 "6.pkt"}));
  EXPECT_EQ(TestDir::read(dir_ / "in/5.pkt"), "5\n");
  EXPECT_EQ(run().troubles.mail_left, 1);
  const std::string l = log();
  EXPECT_NE(l.find("00000003.mo0 into workdir: " + dir_ / "in - error: packer reported 2\n"),
            std::string::npos)
      << l;
  EXPECT_NE(l.find("00000002.mo0 into workdir: " + dir_ / "in - ok\n"), std::string::npos);
}

// A signal asking the run to end while archives are being unpacked kills every archiver,
// removes their directories, keeps their archives and ends the run.
TEST_F(Unpacking, AnInterruptEndsThemAllAndKeepsTheArchives) {
  os::testing::NotedSignals noted;
  ASSERT_TRUE(os::set_env("TOVEL_TEST_PID", fs::read_symlink("/proc/self").filename().string()));
  archive("00000001.mo0",
          "cd \"$4\" && echo 1 > 1.pkt && sleep 0.3 && kill -TERM $TOVEL_TEST_PID; sleep 30");
  archive("00000002.mo0", "cd \"$4\" && echo 2 > 2.pkt; sleep 30");
  archive("00000003.mo0", "cd \"$4\" && echo 3 > 3.pkt; sleep 30");
  auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(unpack_all(), FatalError);
  os::clear_interrupted();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(inbound(), (std::vector<std::string>{"00000001.mo0", "00000002.mo0", "00000003.mo0"}));
  EXPECT_NE(log().find("killed, the run was interrupted"), std::string::npos);
  EXPECT_NE(log().find("interrupted by signal"), std::string::npos);
}

}  // namespace
}  // namespace tovel::outbound
