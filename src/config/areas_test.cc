// Area and echo-area lines as the configuration reader hands them over: the definitions
// they make, the errors that end the run, the look-ups by tag and tslist.
#include "config/areas.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/config_test_util.h"
#include "core/run.h"
#include "message/area_facts.h"

namespace tovel::config {
namespace {

using os::testing::TestDir;
using testing::ConfigFixture;

// The DATA blocks the lines may name, standing before them: SYS (SYSTEM), PW
// (PASSWORDADDRESS) and LEN (PKTLENGTH).
constexpr const char* kBlocks =
    "DATA SYSTEM SYS\n2:5000/1@fidonet fidonet 2\n#END#\n"
    "DATA PASSWORDADDRESS PW\nsecret 2:5000/2\n#END#\n"
    "DATA PKTLENGTH LEN\n2m 2:*/*\n#END#\n";
// Three blocks of three lines each. It must follow kBlocks, or the line numbers in the expected
// error messages shift.
constexpr int kBlockLines = 9;

// "FIDO" for FIDOAREA, and so on.
std::string keyword_kind(std::size_t kind) {
  // Cuts the four letters of AREA from the end of the keyword, so the expected strings can name
  // the kind alone.
  std::string_view keyword = kAreaKinds[kind].keyword;
  return std::string(keyword.substr(0, keyword.size() - 4));
}

const char* echo_type_name(EchoType t) {
  switch (t) {
    case EchoType::kJam:
      return "jam";
    case EchoType::kSquish:
      return "squish";
    case EchoType::kMsg:
      return "msg";
    case EchoType::kPass:
      return "pass";
  }
  return "?";
}

class AreaLines : public ConfigFixture {
 protected:
  // Area lines are refused when their directory does not exist, so the directories the good cases
  // name are made here. The error cases rely on `nowhere` and `nodir` staying absent.
  void SetUp() override {
    ConfigFixture::SetUp();
    for (const char* d : {"mail", "mail/net", "out", "in", "sq", "jam", "logs"}) {
      std::filesystem::create_directories(dir_ / d);
    }
  }
  // Reads the area lines after the DATA blocks they may name, from a clean configuration.
  testing::Outcome read_areas(const std::string& text, int debug = 5) {
    // Empties what an earlier case defined; without this its areas would show up in the next
    // case's description.
    free_config();
    return read(kBlocks + text, debug);
  }
  // The prefix of line n of the area lines.
  std::string line(int n) const { return at(n + kBlockLines); }

  // Every definition, one line each, with the home directory written as "~/".
  std::string described() const {
    // Areas come out in the index order of by_kind and, within a kind, in definition order; echo
    // areas follow in their stored order, newest first. The TS part is written even when tslist is
    // empty, so an expected text ending in a bare "TS" proves that no timestamp entry was made.
    std::string out;
    const AreaLists& lists = areas(run());
    for (std::size_t k = 0; k < kAreaKindCount; ++k) {
      for (const AreaDef& d : lists.by_kind[k]) out += describe(keyword_kind(k), d);
    }
    for (const EchoArea& e : lists.echo_areas) {
      out += "ECHO " + e.tag + " " + echo_type_name(e.type);
      for (const auto& link : e.links) out += " " + message::format_addr(link);
      out += e.bad ? " bad\n" : "\n";
    }
    out += "TS";
    for (const TsEntry& t : tslist(run())) out += " " + t.tag;
    return out;
  }

  std::string describe(const std::string& kind, const AreaDef& d) const {
    std::string path = d.path;
    // The directory's path ends with '/', so cutting it off leaves a relative path: the home
    // directory itself becomes "~/" and its mail/net/ becomes "~/mail/net/". Paths outside it stay
    // as they are.
    if (path.starts_with(dir_.path())) path = "~/" + path.substr(dir_.path().size());
    std::string out = kind + " " + d.tag + " " + path;
    // Options are written only when set, so a field filled by mistake makes the comparison fail
    // just as a missing one does.
    if (!d.system.empty()) out += " sys=" + d.system;
    if (d.echomail) out += " echomail";
    if (!d.password_block.empty()) out += " pw=" + d.password_block;
    if (d.no_main_zone) out += " nomainzone";
    if (d.multi_domain) out += " multidomain";
    if (d.brake_outbound) out += " brake";
    if (!d.pkt_length_block.empty()) out += " len=" + d.pkt_length_block;
    if (d.file_box == FileBox::kBBox) out += " b-box";
    if (d.file_box == FileBox::kTBox) out += " t-box";
    return out + "\n";
  }
};

TEST_F(AreaLines, DefinitionsWithTheirLocationsAndOptions) {
  // A second directory outside the home directory, for checking that absolute paths are taken as
  // written and not joined to the home directory.
  TestDir other;
  struct Case {
    std::string cfg;
    std::string want;
  };
  // Each case compares the complete state after its lines, so order and leftovers count as well as
  // values. In the redefinition case, the third line finds A at position 0 and overwrites it
  // there; B stays at position 1, and the timestamp list still reads A B because A already had its
  // entry. Case E4 shows that ECHOMAILS is accepted as the echomail option and the words behind it
  // are passed over.
  const Case cases[] = {
      {"FIDOAREA mail/net netmail\n", "FIDO NETMAIL ~/mail/net/\nTS NETMAIL"},
      {"FIDOAREA " + other.path() + " abs\n", "FIDO ABS " + other.path() + "\nTS ABS"},
      {"FIDOAREA . home\nFIDOAREA ./mail/ m\n", "FIDO HOME ~/\nFIDO M ~/mail/\nTS HOME M"},
      {"FIDOAREA mail abcdefghijklmnopqrstuvwxyz\n",
       "FIDO ABCDEFGHIJKLMNOPQRSTUVWXYZ ~/mail/\nTS ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      // the word after the tag: a SYSTEM block, or "echomail" standing alone
      {"FIDOAREA mail e1 EchoMail\nFIDOAREA mail e2 sys\nFIDOAREA mail e3 SYS echomail\n"
       "FIDOAREA mail e4 sys ECHOMAILS ignored words\n",
       "FIDO E1 ~/mail/ echomail\nFIDO E2 ~/mail/ sys=sys\nFIDO E3 ~/mail/ sys=SYS echomail\n"
       "FIDO E4 ~/mail/ sys=sys echomail\nTS E1 E2 E3 E4"},
      // a tag defined again keeps its place and takes the later values
      {"FIDOAREA mail A\nFIDOAREA out B\nFIDOAREA mail/net a SYS\n",
       "FIDO A ~/mail/net/ sys=SYS\nFIDO B ~/out/\nTS A B"},
      {"BINKAREA out OUT pw SYS NoMainZone multidomain BRAKEOUTBOUND\nBINKAREA out/ O2\n",
       "BINK OUT ~/out/ sys=SYS pw=pw nomainzone multidomain brake\nBINK O2 ~/out/\nTS"},
      {"PKTAREA in IN echomail LEN t-box PW SYS\nPKTAREA in I2 B-BOX\n",
       "PKT IN ~/in/ sys=SYS echomail pw=PW len=LEN t-box\nPKT I2 ~/in/ b-box\nTS"},
      {"TEXTAREA logs/report.txt rep\nTEXTAREA report.txt r2\nTEXTAREA " + other.path() +
           "x.txt r3\n",
       "TEXT REP ~/logs/report.txt\nTEXT R2 ~/report.txt\nTEXT R3 " + other.path() + "x.txt\nTS"},
      // a FIDO, a SQUISH and a JAM area of one tag share a timestamp
      {"FIDOAREA mail same\nSQUISHAREA sq/same same\nJAMAREA jam/same Same\n",
       "FIDO SAME ~/mail/\nSQUISH SAME ~/sq/same\nJAM SAME ~/jam/same\nTS SAME"},
  };
  for (const Case& c : cases) {
    auto out = read_areas(c.cfg);
    ASSERT_FALSE(out.fatal) << c.cfg << out.err;
    EXPECT_EQ(described(), c.want) << c.cfg;
  }
  // The log keeps the lines of the earlier cases, so it can be searched after the loop. The
  // closing quote in each pattern matters: it shows the path with a slash where the line had one
  // (out/) and without where it had none (in).
  EXPECT_NE(log().find("def_bink_area: try areapath: `" + dir_ / "out/'"), std::string::npos);
  EXPECT_NE(log().find("def_pkt_area: try areapath: `" + dir_ / "in'"), std::string::npos);
}

// One echo line yields up to two records: the echo area with its links, and the message area it
// stores its mail in. The expected strings show both, so a wrong link order or a missing area is
// caught.
TEST_F(AreaLines, EchoAreasRecordLinksAndDefineTheirAreas) {
  struct Case {
    const char* cfg;
    const char* want;
  };
  // In the first case the area's tag is upper-cased to TAG.ECHO while the echo area keeps
  // Tag.Echo, and the links 2:5000/1 2:5000/2 come back reversed. For m1, -x is unknown and
  // skipped, -F settles on msg, and the later -$ changes nothing. The pass-through cases define no
  // message area, even for p2 which names a path, so their TS part is empty.
  const Case cases[] = {
      {"ECHOAREA Tag.Echo sq/tag -$ 2:5000/1 2:5000/2\n",
       "SQUISH TAG.ECHO ~/sq/tag echomail\nECHO Tag.Echo squish 2:5000/2 2:5000/1\nTS TAG.ECHO"},
      {"ECHOAREA j1 jam/j1 -j 1:2/3\nECHOAREA j2 jam/j2 -J 1:2/4.5@fidonet\n",
       "JAM J1 ~/jam/j1 echomail\nJAM J2 ~/jam/j2 echomail\n"
       "ECHO j2 jam 1:2/4.5\nECHO j1 jam 1:2/3\nTS J1 J2"},
      // no flag is msg; the first known flag decides; -0 anywhere makes a pass-through area
      {"ECHOAREA m1 mail 1:2/3 -x -F -$\nECHOAREA m2 . 1:2/3\n",
       "FIDO M1 ~/mail/ echomail\nFIDO M2 ~/ echomail\nECHO m2 msg 1:2/3\nECHO m1 msg 1:2/3\n"
       "TS M1 M2"},
      {"ECHOAREA p1 -0 1:2/3 -$\nECHOAREA p2 mail -0 -$ 1:2/3 1:2/4\n",
       "ECHO p2 pass 1:2/4 1:2/3\nECHO p1 pass 1:2/3\nTS"},
      {"ECHOAREA e mail 1:2/3\nBADAREA bad mail/net 2:5000/1\n",
       "FIDO E ~/mail/ echomail\nFIDO BAD ~/mail/net/ echomail\n"
       "ECHO bad msg 2:5000/1 bad\nECHO e msg 1:2/3\nTS E BAD"},
  };
  for (const Case& c : cases) {
    auto out = read_areas(c.cfg);
    ASSERT_FALSE(out.fatal) << c.cfg << out.err;
    EXPECT_EQ(described(), c.want) << c.cfg;
  }
  EXPECT_NE(log().find("unknown flag -x, ignored"), std::string::npos);
  // Naming a base that does not exist creates its files, for echo lines as for the plain area
  // lines.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sq/tag.sqd"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "jam/j2.jlr"));

  // The defaults clear the bad-area mark, so a new read may define echo areas again.
  auto out = read_areas("ECHOAREA again mail 1:2/3\n");
  // The last case of the table read a BADAREA line. Were its mark still set, this ECHOAREA would
  // be refused with "bad area already defined", as the error cases below show.
  EXPECT_FALSE(out.fatal) << out.err;
}

TEST_F(AreaLines, ErrorsEndTheRun) {
  std::filesystem::create_directories(dir_ / "half");
  dir_.write("half/a.SQD", "");
  dir_.write("half/b.jhr", std::string(1024, '\0'));
  dir_.write("half/b.jdx", "");
  struct Case {
    std::string cfg;
    std::string err;  // standard error after the first line's prefix, or whole when no prefix
  };
  const std::string p1 = "\a" + line(1), p2 = "\a" + line(2);
  const Case cases[] = {
      {"FIDOAREA mail\n", p1 + " incorrect area tag : `mail'\n"},
      {"FIDOAREA nowhere T\n", p1 + " path not found: `nowhere'\n"},
      {"FIDOAREA mail T NOSYS\n", p1 + " data system block undefined : `NOSYS'\n"},
      {"FIDOAREA mail T echomail SYS\n", p1 + " data system block undefined : `echomail'\n"},
      {"SQUISHAREA sq/x T SYS junk\n", p1 + " unknown argument : `junk'\n"},
      {"BINKAREA out O NoMainZone nomainzone\n",
       p1 + " data not found or syntax error: `nomainzone'\n"},
      {"BINKAREA out O SYS SYS\n", p1 + " data not found or syntax error: `SYS'\n"},
      {"BINKAREA out O echomail\n", p1 + " data not found or syntax error: `echomail'\n"},
      {"PKTAREA in I b-box t-box\n", p1 + " data not found or syntax error: `t-box'\n"},
      {"PKTAREA in I echomail ECHOMAIL\n", p1 + " data not found or syntax error: `ECHOMAIL'\n"},
      {"PKTAREA nowhere I\n", p1 + " path not found: `nowhere'\n"},
      {"TEXTAREA logs/ T\n", p1 + " incorrect filename `logs/'\n"},
      {"TEXTAREA nodir/x.txt T\n", p1 + " path not found: `nodir/'\n"},
      {"SQUISHAREA half/a A\n", p1 + " squish area file not found:`" + dir_ / "half/a.sqi'\n"},
      {"JAMAREA half/b B\n", p1 + " JAM area file not found:`" + dir_ / "half/b.jdt'\n"},
      // The directory of a new base must be there: named with the line, nothing made.
      {"JAMAREA nodir/b B\n", p1 + " path not found: `" + dir_ / "nodir/'\n"},
      {"SQUISHAREA " + dir_ / "nodir/deeper/s" + " S\n",
       p1 + " path not found: `" + dir_ / "nodir/deeper/'\n"},
      {"ECHOAREA e nodir/e -j 1:2/3\n", p1 + " path not found: `" + dir_ / "nodir/'\n"},
      {"ECHOAREA t mail\n", p1 + " error defining echoarea\n"},
      {"ECHOAREA t\n", p1 + " error defining echoarea\n"},
      {"ECHOAREA t -$ 1:2/3\n", p1 + " error defining echoarea\n"},
      {"ECHOAREA t mail 1:2\n", "incorrect addr: `1:2'\n" + p1 + " error defining echoarea\n"},
      {"BADAREA b mail 1:2/3\nECHOAREA t mail 1:2/3\n",
       "bad area already defined\n" + p2 + " error defining echoarea\n"},
      {"BADAREA b mail 1:2/3\nBADAREA c mail 1:2/3\n",
       "bad area already defined\n" + p2 + " error defining echoarea\n"},
      {"ECHOAREA t nowhere 1:2/3\n", p1 + " path not found: `nowhere'\n"},
  };
  for (const Case& c : cases) {
    auto out = read_areas(c.cfg, 0);
    EXPECT_TRUE(out.fatal) << c.cfg;
    EXPECT_EQ(out.err, c.err) << c.cfg;
  }
  // Definition errors are logged too; a refused line leaves no base behind.
  EXPECT_NE(log().find("data system block undefined : `NOSYS'"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sq/x.sqd"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sq/x.sqi"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nodir"));
}

// New bases are made only once the whole configuration, includes too, was read without
// error: a refusal on any later line leaves none of the bases named before it.
TEST_F(AreaLines, ARefusedConfigurationMakesNoNewBase) {
  dir_.write("more.cfg", "ECHOAREA E2 jam/e2 -j 1:2/3\nNOSUCH keyword\n");
  const std::string cases[] = {
      "JAMAREA jam/a A\nSQUISHAREA sq/b B\nECHOAREA E1 jam/e1 -j 1:2/3\nCHAT NO\n",
      "JAMAREA jam/a A\nSQUISHAREA sq/b B\nECHOAREA E1 jam/e1 -j 1:2/3\n$include more.cfg\n",
      "JAMAREA jam/a A\nSQUISHAREA sq/b B\nECHOAREA E1 jam/e1 -j 1:2/3\nJAMAREA nodir/c C\n",
      "JAMAREA jam/a A\nSQUISHAREA sq/b B\nECHOAREA E1 jam/e1 -j 1:2/3\nDATA ADDRESS X\n",
  };
  for (const std::string& cfg : cases) {
    auto out = read_areas(cfg, 0);
    EXPECT_TRUE(out.fatal) << cfg;
    std::vector<std::string> made;
    for (const char* d : {"jam", "sq"}) {
      for (const auto& e : std::filesystem::directory_iterator(dir_ / d)) {
        made.push_back(e.path().filename());
      }
    }
    EXPECT_EQ(made, std::vector<std::string>{}) << cfg;
  }
  // The same lines read to their end make every base, one time each even when two lines
  // name the same base.
  auto out = read_areas("JAMAREA jam/a A\nSQUISHAREA sq/b B\nJAMAREA jam/a A2\n", 0);
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "jam/a.jhr"));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "sq/b.sqd"));
  EXPECT_EQ(log().find("half made"), std::string::npos);
}

TEST_F(AreaLines, MissingBasesAreCreatedExistingOnesFoundWithoutCase) {
  // The file names differ in case from each other and from the path on the line, sq/Old, yet must
  // be recognised as one existing base.
  dir_.write("sq/Old.SQD", "keep");
  dir_.write("sq/OLD.sqi", "");
  // No .JLR is written, and the JAM line must still be accepted: the absence of that file alone
  // does not make the base incomplete.
  for (const char* ext : {".JHR", ".JDT", ".JDX"}) dir_.write(std::string("jam/old") + ext, "x");
  auto out = read_areas(
      "SQUISHAREA sq/Old OLD\nJAMAREA jam/old OLDJ\nSQUISHAREA sq/New NEW\n"
      "JAMAREA " +
      dir_ / "jam/new" + " NEWJ\n");
  ASSERT_FALSE(out.fatal) << out.err;
  // The unchanged content shows that the existing file was not created over, and the two checks
  // after it that no second file with a lower-case extension was put beside it. They need a file
  // system that tells case apart.
  EXPECT_EQ(TestDir::read(dir_ / "sq/Old.SQD"), "keep");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sq/Old.sqd"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "jam/old.jhr"));
  // A new base is not just empty files: .sqd gets 256 bytes and .jhr 1024, while the other files
  // start with none.
  EXPECT_EQ(std::filesystem::file_size(dir_ / "sq/New.sqd"), 256u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "sq/New.sqi"), 0u);
  EXPECT_EQ(std::filesystem::file_size(dir_ / "jam/new.jhr"), 1024u);
  for (const char* ext : {".jdt", ".jdx", ".jlr"}) {
    EXPECT_EQ(std::filesystem::file_size(dir_ / (std::string("jam/new") + ext)), 0u) << ext;
  }
  // The stored path is the base name without an extension and keeps the case of the line, although
  // the tag is found without regard to case.
  EXPECT_EQ(area_path(run(), "new"), dir_ / "sq/New");
}

TEST_F(AreaLines, LookUpsFollowTheKindOrder) {
  // DUP is defined three times, as JAM, TEXT and PKT in that order, so a look-up by definition
  // order would give JAM and the kind order gives PKT. Only the JAM one has a SYSTEM block and the
  // echomail option, which lets the checks below tell which definition answered.
  auto out = read_areas(
      "TEXTAREA logs/t.txt ONLYTEXT\nJAMAREA jam/dup DUP SYS echomail\nTEXTAREA logs/d.txt dup\n"
      "PKTAREA in dup\nFIDOAREA mail Fido SYS\nBINKAREA out OUT SYS\nPKTAREA in PKT echomail\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(area_kind(run(), "dup"), AreaKind::kPkt);
  EXPECT_EQ(area_path(run(), "Dup"), dir_ / "in/");
  EXPECT_EQ(area_system(run(), "DUP"), "");  // the PKT area's, not the JAM area's
  // Asked with a kind, the look-up goes straight to that kind's list, so the JAM area answers even
  // though PKT comes first in the search without one.
  EXPECT_TRUE(is_echo_area(run(), AreaKind::kJam, "dup"));
  EXPECT_FALSE(is_echo_area(run(), AreaKind::kPkt, "dup"));
  EXPECT_TRUE(is_echo_area(run(), AreaKind::kPkt, "pkt"));
  // BINK is turned down by its kind before the tag is looked up; the PKT answer for dup comes from
  // the area's own flag being false.
  EXPECT_FALSE(is_echo_area(run(), AreaKind::kBink, "out"));
  EXPECT_EQ(area_system(run(), "out"), "SYS");
  EXPECT_EQ(area_kind(run(), "onlytext"), AreaKind::kText);
  EXPECT_EQ(area_system(run(), "onlytext"), "");
  EXPECT_EQ(area_kind(run(), "none"), std::nullopt);
  EXPECT_EQ(area_path(run(), "none"), std::nullopt);
  EXPECT_EQ(area_system(run(), "none"), "");

  // The message parse sees the same through the area facts.
  EXPECT_EQ(message::area_facts(run()).area_kind("fido"), AreaKind::kFido);
  EXPECT_EQ(message::area_facts(run()).area_system("FIDO"), "SYS");
  EXPECT_TRUE(message::area_facts(run()).is_echo_area(AreaKind::kJam, "DUP"));
  // DUP exists as a TEXT area too, so this false comes from the kind, not from an unknown tag.
  EXPECT_FALSE(message::area_facts(run()).is_echo_area(AreaKind::kText, "DUP"));
  EXPECT_EQ(message::area_facts(run()).area_kind("none"), std::nullopt);

  // GetAreaList: FIDO, BINK, PKT, SQUISH and JAM walked in that order, then reversed.
  EXPECT_EQ(area_tag_list(run()), (std::vector<std::string>{"DUP", "PKT", "DUP", "OUT", "FIDO"}));

  // Releasing must empty the tag index as well as the lists, or this look-up would still find FIDO
  // at its old position.
  free_config();
  EXPECT_EQ(area_kind(run(), "fido"), std::nullopt);
  EXPECT_TRUE(tslist(run()).empty());
}

// A tag that two kinds define names the area of the kind earlier in the search order,
// whichever line came first; each pair of neighbours pins the whole order.
TEST_F(AreaLines, EachKindGoesBeforeTheNextInTheSearchOrder) {
  const std::map<AreaKind, std::string> lines = {
      {AreaKind::kFido, "FIDOAREA mail DUP\n"},  {AreaKind::kBink, "BINKAREA out DUP\n"},
      {AreaKind::kPkt, "PKTAREA in DUP\n"},      {AreaKind::kSquish, "SQUISHAREA sq/dup DUP\n"},
      {AreaKind::kJam, "JAMAREA jam/dup DUP\n"}, {AreaKind::kText, "TEXTAREA logs/dup.txt DUP\n"},
  };
  // Written out here instead of taken from kSearchOrder, so that a change to the table makes the
  // test fail.
  const AreaKind order[] = {AreaKind::kFido,   AreaKind::kBink, AreaKind::kPkt,
                            AreaKind::kSquish, AreaKind::kJam,  AreaKind::kText};
  // Six kinds give five pairs of neighbours, and the condition i + 1 keeps the last access inside
  // the array.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
    // The kind that should lose is written first, so a look-up that took the earliest definition
    // would return order[i + 1] and fail.
    auto out = read_areas(lines.at(order[i + 1]) + lines.at(order[i]));
    ASSERT_FALSE(out.fatal) << out.err;
    EXPECT_EQ(area_kind(run(), "dup"), order[i]) << kind_name(order[i]);
  }
}

// The look-ups go through an index by tag: it must follow a tag defined again and the
// lists emptied and filled anew.
TEST_F(AreaLines, LookUpsFollowRedefinitionsAndRelease) {
  // After these lines the JAM list holds A at position 0, now with path jam/a2, and B at position
  // 1. In the index, B has position 0 for FIDO and 1 for JAM, and -1 for the other kinds.
  auto out = read_areas(
      "JAMAREA jam/a a\nFIDOAREA mail B\nJAMAREA jam/b b echomail\nJAMAREA jam/a2 A echomail\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(area_path(run(), "a"), dir_ / "jam/a2");
  EXPECT_TRUE(is_echo_area(run(), AreaKind::kJam, "A"));
  EXPECT_EQ(area_kind(run(), "b"), AreaKind::kFido);
  // The JAM position of B is used although the search without a kind stops at FIDO.
  EXPECT_EQ(find_area(run(), AreaKind::kJam, "B")->path, dir_ / "jam/b");
  // The index has an entry for B, but its SQUISH position is -1, which must come back as null and
  // not be used as an index.
  EXPECT_EQ(find_area(run(), AreaKind::kSquish, "b"), nullptr);
  // The trailing space makes it a different tag: case is ignored in the comparison, spaces are
  // not.
  EXPECT_EQ(find_area(run(), AreaKind::kJam, "a "), nullptr);

  // read_areas releases the first set before reading, so A must now be known as SQUISH alone. A
  // leftover JAM position for A would point into an empty list.
  out = read_areas("SQUISHAREA sq/a A\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(area_kind(run(), "a"), AreaKind::kSquish);
  EXPECT_EQ(find_area(run(), AreaKind::kJam, "a"), nullptr);
  EXPECT_EQ(area_kind(run(), "b"), std::nullopt);
}

// The walk collects A, B, C; the reversal puts C in front and also turns the two FIDO areas round.
TEST_F(AreaLines, AreaListGivesTheLastJamAreaFirst) {
  auto out = read_areas("FIDOAREA mail A\nFIDOAREA mail B\nJAMAREA jam/c C\n");
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(area_tag_list(run()), (std::vector<std::string>{"C", "B", "A"}));
}

TEST_F(AreaLines, TimestampsByTag) {
  // The debug level is 4 because set_tlist and get_ts log at level 4, and the checks at the end
  // search the log for those lines.
  auto out = read_areas("FIDOAREA mail A\nJAMAREA jam/b B\n", 4);
  ASSERT_FALSE(out.fatal) << out.err;
  set_tlist(run(), "a", 1700000000u);
  // An unknown tag must not be added; the size check below, still 2, confirms it.
  set_tlist(run(), "missing", 5);
  EXPECT_EQ(get_ts(run(), "A"), 1700000000u);
  // B has an entry that was not set, so it reads 0, the same value as for the missing tag on the
  // next line.
  EXPECT_EQ(get_ts(run(), "b"), 0u);
  EXPECT_EQ(get_ts(run(), "missing"), 0u);
  ASSERT_EQ(tslist(run()).size(), 2u);
  EXPECT_EQ(tslist(run())[0].tag, "A");
  EXPECT_EQ(tslist(run())[0].ts, 1700000000u);
  EXPECT_NE(log().find("set_ts: area `missing' not found in tslist"), std::string::npos);
  EXPECT_NE(log().find("get_ts: A -> 1700000000"), std::string::npos);
  EXPECT_NE(log().find("get_ts: no entry found for area missing"), std::string::npos);
}

// Long tags are kept whole: look-ups and timestamps never confuse two areas, also when
// their tags share the first 19 characters (as the timestamp file of an earlier version
// kept them).
TEST_F(AreaLines, LongTagsAreKeptWhole) {
  auto out = read_areas(
      "FIDOAREA mail FIDONET.LONG.AREA.NAME.ONE\n"
      "ECHOAREA R50.SYSOP.VERY.LONG.ECHO.A -0 2:5000/1\n"
      "ECHOAREA R50.SYSOP.VERY.LONG.ECHO.B -0 2:5000/2\n"
      "ECHOAREA FIDONET.SYSOPS.ANNOUNCE1 jam/a1 -j 2:5000/1\n"
      "ECHOAREA FIDONET.SYSOPS.ANNOUNCE2 jam/a2 -j 2:5000/1\n",
      4);
  ASSERT_FALSE(out.fatal) << out.err;
  EXPECT_EQ(find_area(run(), "FIDONET.LONG.AREA.NAME.ONE")->tag, "FIDONET.LONG.AREA.NAME.ONE");
  EXPECT_EQ(find_area(run(), "FIDONET.LONG.AREA.N"), nullptr);
  EXPECT_EQ(message::format_addr(find_echo_area(run(), "R50.SYSOP.VERY.LONG.ECHO.B")->links.at(0)),
            "2:5000/2");
  set_tlist(run(), "FIDONET.LONG.AREA.N", 42);
  EXPECT_EQ(get_ts(run(), "fidonet.long.area.name.one"), 0u);
  set_tlist(run(), "FIDONET.SYSOPS.ANNOUNCE2", 42);
  EXPECT_EQ(get_ts(run(), "FIDONET.SYSOPS.ANNOUNCE1"), 0u);
  EXPECT_EQ(get_ts(run(), "FIDONET.SYSOPS.ANNOUNCE2"), 42u);
  EXPECT_EQ(tslist(run()).size(), 3u);
}

}  // namespace
}  // namespace tovel::config
