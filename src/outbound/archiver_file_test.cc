#include <gtest/gtest.h>

#include <string>

#include "config/config_test_util.h"
#include "config/data_blocks.h"
#include "core/os/process.h"
#include "core/run.h"
#include "outbound/archivers.h"

namespace tovel::outbound {
namespace {

using config::testing::ConfigFixture;

class ArchiverFile : public ConfigFixture {
 protected:
  // Reads `text` as the archiver file; the message of the fatal error it ends in, after
  // the line prefix, or "" when it was read.
  std::string parse(const std::string& text) {
    list_.clear();
    std::string error;
    ::testing::internal::CaptureStderr();
    try {
      list_ = parse_archiver_file(run(), "arc.cfg", text);
    } catch (const FatalError& e) {
      error = e.what();
    }
    ::testing::internal::GetCapturedStderr();
    return error;
  }

  std::vector<ArchiverDef> list_;
  const std::string sh_ = os::find_program("sh").value_or("?");
};

// A section with every field; `add` and `extract` replace its commands.
std::string section(const std::string& add = "sh a %a %f",
                    const std::string& extract = "sh x %a %f") {
  return "Archiver ZIP\nExtension zip\nIdent -22,504b0506\nAdd " + add + "\nExtract " + extract +
         "\nEnd Archiver\n";
}

TEST_F(ArchiverFile, FieldsAsRead) {
  ASSERT_EQ(
      parse("; arcmail\r\n"
            "Archiver ZIP ; with a comment\r\n"
            "  Extension zipper\r\n"
            "  Ident -22,504b0506\r\n"
            "  DOS Add sh -c \"dos %a\" %f\r\n"
            "  OS2 Add sh  \"-9 x\"  %a %f\r\n"
            "  DOS OS2 Extract sh x -d%d %a %f\r\n"
            "  View sh v %a\r\n"
            "  Ratio 3.57\r\n"
            "End Archiver\r\n"
            "Archiver ARJ\rExtension arj\rIdent 0,60E\rAdd sh %a %f\rExtract sh %a %f\rEnd x\r"),
      "");
  ASSERT_EQ(list_.size(), 2u);
  const ArchiverDef& zip = list_[0];
  EXPECT_EQ(zip.name, "ZIP");
  EXPECT_EQ(zip.extension, "zip");
  EXPECT_EQ(zip.ident_offset, -22);
  EXPECT_EQ(zip.ident, std::string("\x50\x4b\x05\x06", 4));
  // The later of two lines wins; words split once, quotes grouping blanks.
  EXPECT_EQ(zip.add.words, (std::vector<std::string>{sh_, "-9 x", "%a", "%f"}));
  EXPECT_EQ(zip.extract.words, (std::vector<std::string>{sh_, "x", "-d%d", "%a", "%f"}));
  EXPECT_EQ(zip.view, "sh v %a");
  EXPECT_EQ(zip.ratio, 35);
  const ArchiverDef& arj = list_[1];
  EXPECT_EQ(arj.ident_offset, 0);
  EXPECT_EQ(arj.ident, std::string("\x60\x0e", 2));  // a last single digit is one byte
  EXPECT_EQ(arj.ratio, 0);
}

TEST_F(ArchiverFile, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::string long_line(255, 'x');
  const Case cases[] = {
      {section("sh a %a"), "arc.cfg -- line #4, %a or %f missing for `Add'\n"},
      {section("sh a %a %f", "sh x %f"), "arc.cfg -- line #5, %a or %f missing for `Extract'\n"},
      {section("tovel-no-such-arc %a %f"),
       "arc.cfg -- line #4, archiver not found in curdir or PATH: `tovel-no-such-arc'\n"},
      {section("./no/such/arc %a %f"),
       "arc.cfg -- line #4, archiver not found in curdir or PATH: `./no/such/arc'\n"},
      // Both lines' programs must be there, though the second replaces the first.
      {"Archiver Z\nDOS Add tovel-no-such-arc %a %f\nOS2 Add sh %a %f\n",
       "arc.cfg -- line #2, archiver not found in curdir or PATH: `tovel-no-such-arc'\n"},
      // The checks of End, in their order; an ident is checked last.
      {"Archiver Z\nIdent 0,1f\nEnd Archiver\n",
       "arc.cfg -- line #3, no `Extention' defined for `Z'\n"},
      {"Archiver Z\nExtension z\nEnd Archiver\n", "arc.cfg -- line #3, no `Add' defined for `Z'\n"},
      {"Archiver Z\nExtension z\nAdd sh %a %f\nEnd Archiver\n",
       "arc.cfg -- line #4, no `Extract' defined for `Z'\n"},
      {"Archiver Z\nExtension z\nAdd sh %a %f\nExtract sh %a %f\nEnd Archiver\n",
       "arc.cfg -- line #5, no `Ident' defined for `Z'\n"},
      {"End Archiver\n", "arc.cfg -- line #1, unexpected `End Archiver' found\n"},
      {"Archiver A\nArchiver B\n", "arc.cfg -- line #2, no `End Archiver' found for `A'\n"},
      {"Archiver A\nExtension a\n", "arc.cfg -- line #2, unexpected end of file\n"},
      {"Archiver A\nPack sh %a %f\n", "arc.cfg -- line #2, unknown keyword: `Pack'\n"},
      {"Extension zip\n", "arc.cfg -- line #1, `Extension' outside an Archiver section\n"},
      {section() + section(), "arc.cfg -- line #7, archiver `ZIP' defined twice\n"},
      {"Archiver A\n  Ratio  \n", "arc.cfg -- line #2, syntax error (empty argument): `Ratio'\n"},
      {"DOS OS2\n", "arc.cfg -- line #1, syntax error (empty argument): `DOS OS2'\n"},
      {"Archiver A\nIdent 22\n", "arc.cfg -- line #2, Ident syntax: `Ident 22'\n"},
      {"Archiver A\nIdent 0,50zz\n", "arc.cfg -- line #2, Ident syntax: `Ident 0,50zz'\n"},
      {"Archiver A\nIdent x,50\n", "arc.cfg -- line #2, Ident syntax: `Ident x,50'\n"},
      {"Archiver A\nIdent 0,\n", "arc.cfg -- line #2, Ident syntax: `Ident 0,'\n"},
      {"Archiver A\nIdent 9999999999,50\n",
       "arc.cfg -- line #2, Ident syntax: `Ident 9999999999,50'\n"},
      {"Archiver A\nRatio fast\n", "arc.cfg -- line #2, incorrect ratio `fast'\n"},
      {"Archiver A\nRatio -2\n", "arc.cfg -- line #2, incorrect ratio `-2'\n"},
      // A long line is refused, not read as two.
      {"; " + long_line.substr(2) + "\n",
       "arc.cfg -- line #1, line too long (more than 254 characters)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.error) << c.text;
  // A line of 254 characters is still fine, and so is an ident as long as a line allows.
  EXPECT_EQ(parse(section() + "; " + std::string(252, 'x') + "\nArchiver B\nExtension b\nIdent 0," +
                  std::string(200, 'a') + "\nAdd sh %a %f\nExtract sh %a %f\nEnd .\n"),
            "");
}

// The first definition whose ident stands at its place wins; one that does not fit in a
// small file is no match, and the next ones are still tried.
TEST_F(ArchiverFile, DetectionByIdentBytes) {
  ASSERT_EQ(parse(section() +
                  "Archiver ARJ\nExtension arj\nIdent 0,60ea\nAdd sh %a %f\nExtract sh %a %f\n"
                  "End Archiver\n"
                  "Archiver ANY\nExtension any\nIdent 1,ea\nAdd sh %a %f\nExtract sh %a %f\n"
                  "End Archiver\n"),
            "");
  archiver_state(run()).archivers = list_;
  const std::string eocd = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    std::string bytes;
    const char* want;
  };
  const Case cases[] = {
      {std::string(100, 'x') + eocd, "ZIP"},
      {std::string("\x60\xea", 2) + std::string(100, 'x') + eocd, "ZIP"},  // file order
      {std::string("\x60\xea", 2) + "short", "ARJ"},
      {"\x60\xea", "ARJ"},
      {"x\xea", "ANY"},
      {eocd.substr(1), "none"},
      {std::string(100, 'x') + eocd + "comment", "none"},
      {"", "none"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir_.write("arc" + std::to_string(++n), c.bytes);
    const ArchiverDef* found = detect_arctype(run(), path);
    EXPECT_EQ(found ? found->name : "none", c.want) << n;
  }
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(detect_arctype(run(), dir_ / "missing"), nullptr);
  ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log().find("error opening archive `" + dir_ / "missing'"), std::string::npos);
}

// COMPRESSFILE reads the file; ADDRESSPACKER lines then name its archivers, and the list
// goes with the configuration.
TEST_F(ArchiverFile, ThroughTheConfiguration) {
  dir_.write("arc.cfg", section());
  auto out = read(
      "COMPRESSFILE arc.cfg\nDATA ADDRESSPACKER P\n2:5020/* zip 1m\n#END#\n"
      "DATA ADDRESSPACKER Q\n2:*/* rar -\n#END#\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_NE(out.err.find("packer undefined : `rar'"), std::string::npos) << out.err;
  EXPECT_EQ(archiver_state(run()).archivers.size(), 1u);
  EXPECT_NE(find_archiver(run(), "Zip"), nullptr);
  EXPECT_NE(log().find("                Ident:   off=-22  50 4b 05 06 \n"), std::string::npos);

  free_config();
  EXPECT_TRUE(archiver_state(run()).archivers.empty());

  dir_.write("arc.cfg", section("sh %a"));
  out = read("COMPRESSFILE arc.cfg\n");
  EXPECT_TRUE(out.fatal);
  EXPECT_EQ(out.err, "\a" + dir_.path() + "arc.cfg -- line #4, %a or %f missing for `Add'\n");
}

}  // namespace
}  // namespace tovel::outbound
