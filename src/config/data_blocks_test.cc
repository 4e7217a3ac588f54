// The directory of tags and the blocks as the configuration and scripts build them: DATA
// framing through the real reader, tags and their types, definition from stems, the lists
// of tags, SYSTEM blocks for match_aka, and passwords kept out of the log.
#include "config/data_blocks.h"

#include <gtest/gtest.h>

#include <map>

#include "config/config_test_util.h"
#include "message/lookups.h"

namespace tovel::config {
namespace {

using testing::ConfigFixture;
using testing::Outcome;

// Tests build blocks through read(), which runs configuration text, or through define(), which
// takes its lines from vars_ as a script's stem would. Both fill the same run, so one test can mix
// them.
class DataBlocks : public ConfigFixture {
 protected:
  // define_block with the stem variables of `vars`.
  void define(std::string_view type, const std::string& tag, const std::string& stem) {
    // Index 0 is asked for the count and 1 onwards for the lines, so the base L leads to the keys
    // L.0, L.1 and L.2. A missing key yields nullopt, which stands for a variable that cannot be
    // fetched.
    define_block(run(), type, tag, stem, "REXX (DEFDATABLOCK),",
                 [this](std::string_view base, std::size_t i) -> std::optional<std::string> {
                   auto it = vars_.find(std::string(base) + "." + std::to_string(i));
                   if (it == vars_.end()) return std::nullopt;
                   return it->second;
                 });
  }
  // What a fatal error said, or "" when there was none.
  template <typename Fn>
  static std::string fatal_text(Fn fn) {
    auto out = capture([&] { fn(); });
    return out.fatal ? out.err : "";
  }

  std::map<std::string, std::string> vars_;
};

constexpr const char* kConfig =
    "DATA ADDRESS links\n"
    "2:345/*\n"
    "2:*/*.*\n"
    "#END#\n"
    "DATA NAME Boss\n"
    "\"Max Power\"\n"
    "#END#\n"
    "DATA MACRO m1\n"
    "anything\n"
    "#END#\n"
    "DATA ADDRESS m1\n"
    "1:1/1\n"
    "#END#\n";

TEST_F(DataBlocks, ConfigurationBlocksKeepTheirOrderAndTags) {
  ASSERT_FALSE(read(kConfig).fatal);
  const auto* links = find_block<DataType::kAddress>(run(), "Links");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->tag, "LINKS");  // ADDRESS tags are upper-cased, NAME tags kept
  ASSERT_EQ(links->lines.size(), 2u);
  EXPECT_EQ(message::format_addr(links->lines[1]), "2:*/*.*");
  // MACRO has no reader: its tag stays free for the ADDRESS block after it.
  EXPECT_EQ(block_list(run(), -1), (std::vector<std::string>{"M1", "Boss", "LINKS"}));
  // Lists run from the newest block to the oldest, and a filter by type keeps that order; -1 in
  // the check above stands for no filter.
  EXPECT_EQ(block_list(run(), static_cast<int>(DataType::kAddress)),
            (std::vector<std::string>{"M1", "LINKS"}));
  EXPECT_TRUE(block_list(run(), static_cast<int>(DataType::kAddressAttr)).empty());
  EXPECT_EQ(block_type(run(), "boss"), static_cast<int>(DataType::kName));
  EXPECT_EQ(block_type(run(), "nosuch"), -1);
  EXPECT_EQ(find_block<DataType::kName>(run(), "LINKS"), nullptr);
  EXPECT_NE(log().find("config error: DATA MACRO not yet implemented, ignored"), std::string::npos);
  EXPECT_NE(log().find("Tag defined: `LINKS' (ADDRESS)"), std::string::npos);
}

TEST_F(DataBlocks, ConfigurationErrorsNameTheLine) {
  struct Case {
    const char* text;
    std::string err;
  };
  // Tags are compared without case and across types, so x and X clash. A duplicate tag or an
  // unknown type is reported at the DATA line, while a bad value is reported at its own line.
  const Case cases[] = {
      {"DATA NAME x\nfoo\n#END#\nDATA ADDRESS X\n1:1/1\n#END#\n",
       "\a" + at(4) + " DATA ADDRESS X, tag already defined: `X'\n"},
      {"DATA ADDRESS a\n2:345/*\n2:345\n#END#\n", "\a" + at(3) + " incorrect address : `2:345'\n"},
      {"DATA ATTRIBUTE a\nprivate !sent\nPRIV\n#END#\n",
       "\a" + at(3) + " incorrect attribute : `PRIV'\n"},
      {"DATA FOO a\nxyz\n#END#\n", "\a" + at(1) + " unknown data type: `FOO'\n"},
      {"DATA FOO a\n#END#\n", "\a" + at(1) + " unknown data type: `FOO'\n"},
  };
  for (const Case& c : cases) {
    // A new store frees the tags of the case before. The second case uses a for an ADDRESS block;
    // if that were still defined, the ATTRIBUTE block a of the third case would fail as a
    // duplicate tag.
    run().states.make<DataStore>();
    Outcome out = read(c.text);
    EXPECT_TRUE(out.fatal) << c.text;
    EXPECT_EQ(out.err, c.err) << c.text;
  }
}

TEST_F(DataBlocks, StemsDefineResetAndExtendBlocks) {
  ASSERT_FALSE(read(kConfig).fatal);
  // The same tag with another type: the old entry is released and the tag moves on.
  vars_ = {{"BOSS.0", "1"}, {"BOSS.1", " 2:5020/1 "}};
  // A stem may give a tag another type where a second DATA block may not: this logs a reset and
  // goes on. The blanks around the address are dropped, and the type word may be in lower case.
  define("address", "Boss", "BOSS");
  EXPECT_EQ(block_type(run(), "BOSS"), static_cast<int>(DataType::kAddress));
  EXPECT_EQ(block_list(run(), -1), (std::vector<std::string>{"BOSS", "M1", "LINKS"}));
  EXPECT_NE(log().find("REXX (DEFDATABLOCK), tag Boss has already been defined, reset"),
            std::string::npos);
  EXPECT_EQ(message::format_addr(find_block<DataType::kAddress>(run(), "BOSS")->lines[0]), "2:5020/1");

  // The same tag and type: earlier lines stay, the new ones follow.
  vars_ = {{"L.0", "2"}, {"L.1", "3:*/*"}, {"L.2", "4:*/*"}};
  define("ADDRESS", "links", "L");
  EXPECT_EQ(find_block<DataType::kAddress>(run(), "LINKS")->lines.size(), 4u);

  // A stem element that cannot be fetched ends the definition and keeps what was read.
  vars_ = {{"N.0", "3"}, {"N.1", "Alice"}};
  // N.0 promises three lines but N.2 is missing, so one line remains and the run goes on.
  define("NAME", "N", "N");
  EXPECT_EQ(find_block<DataType::kName>(run(), "N")->lines.size(), 1u);
  vars_.clear();
  define("NAME", "EMPTY", "EMPTY");
  // Without a count variable not even an empty block is made, so the tag stays unknown.
  EXPECT_EQ(block_type(run(), "EMPTY"), -1);
  EXPECT_NE(log().find("define_block error: can't fetch `EMPTY.0'"), std::string::npos);
}

TEST_F(DataBlocks, StemErrorsAreFatal) {
  vars_ = {
      {"S.0", "1"}, {"S.1", "x"}, {"LONGER_THAN_NINETEEN.0", "1"}, {"LONGER_THAN_NINETEEN.1", "x"}};
  // ADDRESSATTR has a type number, yet a stem of that type is refused in the same words as the
  // unknown FOO.
  EXPECT_EQ(fatal_text([&] { define("ADDRESSATTR", "S", "S"); }),
            "\aREXX (DEFDATABLOCK), unknown data type: `ADDRESSATTR'\n");
  EXPECT_EQ(fatal_text([&] { define("FOO", "S", "S"); }),
            "\aREXX (DEFDATABLOCK), unknown data type: `FOO'\n");
  EXPECT_EQ(fatal_text([&] { define("ADDRESS", "S", "S"); }),
            "\aREXX (DEFDATABLOCK), incorrect address : `x'\n");
  // The name has 20 characters, one more than is accepted; it is refused rather than cut.
  EXPECT_EQ(fatal_text([&] { define("NAME", "LONGER_THAN_NINETEEN", "LONGER_THAN_NINETEEN"); }),
            "\aREXX (DEFDATABLOCK), incorrect data block name : `LONGER_THAN_NINETEEN'");
  define_tag(run(), static_cast<int>(DataType::kName), "T", "P,");
  define_tag(run(), static_cast<int>(DataType::kName), "t", "P,");  // same type: nothing to do
  // define_tag is stricter than define_block: a tag held by another type is fatal here, not reset.
  EXPECT_EQ(fatal_text([] { define_tag(run(), static_cast<int>(DataType::kPath), "t", "P,"); }),
            "\aP, duplicate block name `t'\n");
}

TEST_F(DataBlocks, StemPrefixFindsBlocksByTheirCountVariables) {
  const std::vector<std::string> names = {
      "CFG.ADDRESS.LINKS.1", "CFG.ADDRESS.LINKS.0", "cfg.name.Boss.0",   "CFG.NAME.A.B.0", "CFG.0",
      "CFGX.NAME.Y.0",       "CFG.NAME.Z.10",       "OTHER.ADDRESS.Q.0", "CFG.DATE.0"};
  // Four of the nine names qualify. A name must start with the prefix, in either case, end in .0
  // and have a type in between: LINKS.1 and Z.10 fail on the ending, CFG.0 has no type, and CFGX
  // and OTHER miss the prefix.
  auto blocks = collect_stem_blocks("CFG.", names);
  ASSERT_EQ(blocks.size(), 4u);
  auto same = [](const StemBlock& b, const char* type, const char* tag, const char* stem) {
    return b.type_name == type && b.tag == tag && b.stem == stem;
  };
  EXPECT_TRUE(same(blocks[0], "ADDRESS", "LINKS", "CFG.ADDRESS.LINKS"));
  EXPECT_TRUE(same(blocks[1], "name", "Boss", "cfg.name.Boss"));
  // The type ends at the first dot after the prefix and the tag takes the rest, so a tag may hold
  // dots. With nothing between the type and .0 the tag is empty, as for DATE.
  EXPECT_TRUE(same(blocks[2], "NAME", "A.B", "CFG.NAME.A.B"));
  EXPECT_TRUE(same(blocks[3], "DATE", "", "CFG.DATE"));

  vars_ = {{"CFG.ADDRESS.LINKS.0", "2"},
           {"CFG.ADDRESS.LINKS.1", "2:345/*"},
           {"CFG.ADDRESS.LINKS.2", "2:*/*.*"}};
  // The stem comes back without its .0, the form define_block needs to ask for .0, .1 and .2
  // itself.
  define(blocks[0].type_name, blocks[0].tag, blocks[0].stem);
  ASSERT_NE(find_block<DataType::kAddress>(run(), "LINKS"), nullptr);
  EXPECT_EQ(find_block<DataType::kAddress>(run(), "LINKS")->lines.size(), 2u);
}

TEST_F(DataBlocks, SystemBlocksServeMatchAka) {
  ASSERT_FALSE(read("MAINADDRESS 2:5020/100@fidonet\n"
                    "DATA SYSTEM mysys\n"
                    "2:5020/1 fidonet 2\n"
                    "21:1/101.5 fsxnet 21 3\n"
                    "#END#\n")
                   .fatal);
  // Zone 21 is listed on the second line of the block, so that line's address is chosen over
  // 2:5020/1 and over the main address.
  message::AkaMatch m = message::match_aka(run(), "MYSYS", {21, 2, 3, 0, ""});
  EXPECT_TRUE(m.found);
  EXPECT_EQ(message::format_addr(m.address), "21:1/101.5");
  EXPECT_EQ(m.address.domain, "fsxnet");
  EXPECT_FALSE(message::match_aka(run(), "OTHER", {2, 1, 1, 0, ""}).found);
}

TEST_F(DataBlocks, PasswordsNeverReachTheLog) {
  Outcome out = read(
      "DATA PASSWORDADDRESS pa\nsekrit1 2:5020/1\n#END#\n"
      "DATA PASSWORDNAME pn\nsekrit2 Max Power\n#END#\n");
  ASSERT_FALSE(out.fatal);
  vars_ = {{"P.0", "1"}, {"P.1", "sekrit3 2:5020/2"}};
  define("PASSWORDADDRESS", "P", "P");
  vars_ = {{"Q.0", "1"}, {"Q.1", "sekrit4"}};
  std::string err = fatal_text([&] { define("PASSWORDNAME", "Q", "Q"); });
  EXPECT_EQ(err, "\aREXX (DEFDATABLOCK), syntax:`********'");
  // A misspelt type is logged before it is refused: masked all the same.
  out = read("DATA PASSWORDADRESS x\nsekrit5 2:5020/1\n#END#\n");
  EXPECT_TRUE(out.fatal);
  // A line with its words swapped: the error and the log show neither word's password.
  out = read("DATA PASSWORDADDRESS sw\n2:5020/1 sekrit6\n#END#\n");
  EXPECT_TRUE(out.fatal);
  // The word read as the address holds the password here, so quoting it as other address errors do
  // would reveal it.
  EXPECT_EQ(out.err.find("sekrit6"), std::string::npos) << out.err;
  EXPECT_NE(out.err.find("incorrect address : `********'"), std::string::npos) << out.err;
  std::string text = log();
  for (const char* secret : {"sekrit1", "sekrit2", "sekrit3", "sekrit4", "sekrit5", "sekrit6"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  // The mask has eight stars for a seven-character password, so it does not show the length; the
  // address after it stays readable.
  EXPECT_NE(text.find("got data in datablock: `******** 2:5020/1'"), std::string::npos);
  EXPECT_NE(text.find("stem var: `P.1', value: `******** 2:5020/2'"), std::string::npos);
  // Masking touches the log text, not the record: the block keeps the real password.
  EXPECT_EQ(find_block<DataType::kPasswordAddress>(run(), "P")->lines[0].password, "sekrit3");
}

}  // namespace
}  // namespace tovel::config
