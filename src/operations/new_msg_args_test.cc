// The option reader: a table of option texts and the fields they set, every error message,
// and the attribute words.
#include "operations/new_msg_args.h"

#include <gtest/gtest.h>

#include <map>

#include "config/data_blocks.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/os/clock.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/vocab.h"

namespace tovel::operations {
namespace {

using message::FtnAddress;
using message::parse_addr;

// Gives each test a fresh run state, its own directory for home and log, one or more data blocks
// of the kinds the options look up, and a stem reader backed by a map instead of a REXX script.
class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // run() is shared by the whole process, so it is reset here and again in TearDown to keep
    // blocks and settings from leaking between tests.
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    // High enough for the level 4 route message that a later test looks for in the log.
    run().log.debug = 5;
    // The tests also ask for these blocks in lower case, as in "-t boss", so the lookup has to
    // ignore case.
    config::add_data_line(run(), "NAME", "BOSS", "Big Boss", "cfg,");
    config::add_data_line(run(), "ADDRESS", "HUB", "2:5020/100", "cfg,");
    config::add_data_line(run(), "ADDRESSNAME", "ANN", "3:33/3.3 \"Ann Point\"", "cfg,");
    config::add_data_line(run(), "SYSTEM", "MAIN", "2:5020/9999 fidonet 2", "cfg,");
    config::add_data_line(run(), "SUBJECT", "GREET", "Hello from the block", "cfg,");
    config::add_data_line(run(), "ATTRIBUTE", "OUT", "CRASH !PRIVATE IMM", "cfg,");
    // The key is the stem name with its dot followed by the index: "BODY." and 1 give "BODY.1".
    // The map is searched at each call, so a test may change stems_ between two reads. The lambda
    // holds this, so sources_ must not outlive the fixture.
    sources_.fetch = [this](std::string_view stem, std::size_t i) -> std::optional<std::string> {
      auto it = stems_.find(std::string(stem) + std::to_string(i));
      if (it == stems_.end()) return std::nullopt;
      return it->second;
    };
  }
  void TearDown() override { reset_run_state(); }

  // The recipient has a nonzero point, so that a kept point (.3) and one reset to 0 can be told
  // apart. PRIVATE is set at the start so that the attribute tests can see it cleared.
  NewMsgArgs base() const {
    NewMsgArgs a;
    a.orig = *parse_addr("1:1/1");
    a.from_name = "Sysop";
    a.dest = *parse_addr("2:451/12.3");
    a.to_name = "Bob";
    a.subject = "Base";
    a.attr = message::kAttrPrivate;
    return a;
  }
  // Starts from a new base() at every call, so nothing carries over from one read to the next
  // except the run state, the log and the stems.
  NewMsgArgs read(std::vector<std::string> options) {
    NewMsgArgs a = base();
    get_new_msgarg(run(), options, "REXX (CREATEMAIL),", a, sources_);
    return a;
  }
  // The fatal message of reading the options, empty when none.
  std::string fatal_text(std::vector<std::string> options) {
    ::testing::internal::CaptureStderr();
    try {
      read(std::move(options));
    } catch (const FatalError&) {
      std::string err = ::testing::internal::GetCapturedStderr();
      // The message proper follows the first bell character on stderr, and whatever precedes it is
      // dropped. Without a bell the "?" matches no expected message, so the comparison fails
      // visibly.
      std::size_t bell = err.find('\a');
      return bell == std::string::npos ? "?" : err.substr(bell + 1);
    }
    ::testing::internal::GetCapturedStderr();
    // The capture must be closed on this path too, before the next call starts another one.
    return "";
  }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }

  os::testing::TestDir dir_;
  OptionSources sources_;
  std::map<std::string, std::string> stems_;
};

TEST_F(OptionsTest, OptionTextsAndTheFieldsTheySet) {
  // An empty expected field stands for the base value, so every row also checks that the option
  // left the other fields alone.
  struct Case {
    std::vector<std::string> options;
    std::string dest, to_name = "", orig = "", from_name = "", subject = "";  // empty: base()
  } const cases[] = {
      {{"-t @2:345/6 Ivan Petrov"}, "2:345/6", "Ivan Petrov"},
      {{"-t @*:*/7.*"}, "2:451/7.3"},  // only the node changes
      {{"-t @*:*/7"}, "2:451/7"},      // an omitted point is 0
      {{"-t @Ivan Petrov"}, "", "Ivan Petrov"},
      {{"-T   @  \"Ivan Petrov\"  "}, "", "Ivan Petrov"},  // case, blanks, quotes
      {{"-t @\""}, "", "\""},                              // a lone quote stays
      {{"-t @2:345/6@othernet"}, "2:345/6"},
      {{"-t boss"}, "", "Big Boss"},
      {{"-t hub"}, "2:5020/100"},  // the block's point 0 is no wildcard
      {{"-t ANN"}, "3:33/3.3", "Ann Point"},
      {{"-f main"}, "", "", "2:5020/9999"},
      {{"-f @1:2/3 Joe"}, "", "", "1:2/3", "Joe"},
      {{"-t @"}, "", ""},  // an empty value changes nothing
      {{"-s @New subject"}, "", "", "", "", "New subject"},
      {{"-s greet"}, "", "", "", "", "Hello from the block"},
      {{"-s @'quoted'"}, "", "", "", "", "quoted"},
      {{"-s @"}, "", "", "", "", "-"},           // "-": empty
      {{"-t @1:1/1 A", "-t @B"}, "1:1/1", "B"},  // later options overwrite
  };
  for (const Case& c : cases) {
    NewMsgArgs a = read(c.options);
    NewMsgArgs b = base();
    std::string what = c.options.back();
    EXPECT_EQ(message::format_addr(a.dest), c.dest.empty() ? message::format_addr(b.dest) : c.dest)
        << what;
    EXPECT_EQ(a.to_name, c.to_name.empty() ? b.to_name : c.to_name) << what;
    EXPECT_EQ(message::format_addr(a.orig), c.orig.empty() ? message::format_addr(b.orig) : c.orig)
        << what;
    EXPECT_EQ(a.from_name, c.from_name.empty() ? b.from_name : c.from_name) << what;
    // An empty subject needs its own mark, because "" already means unchanged in this table.
    EXPECT_EQ(a.subject, c.subject == "-" ? "" : c.subject.empty() ? b.subject : c.subject) << what;
  }
  // Checked apart from the table, since format_addr leaves the domain out of its text.
  EXPECT_EQ(read({"-t @2:345/6@othernet"}).dest.domain, "othernet");
}

TEST_F(OptionsTest, LongValuesAreCutWithALogLine) {
  // Each value is longer than its limit: 40 against 35 for a name, 80 against 71 for a subject and
  // 70 against 63 for an origin.
  NewMsgArgs a = read({"-t @" + std::string(40, 'n'), "-s @" + std::string(80, 's'),
                       "-o @" + std::string(70, 'o')});
  EXPECT_EQ(a.to_name, std::string(35, 'n'));
  EXPECT_EQ(a.subject, std::string(71, 's'));
  EXPECT_EQ(*a.origin, std::string(63, 'o'));
  std::string text = log();
  EXPECT_NE(text.find("recipient name longer than 35 characters, cut"), std::string::npos);
  EXPECT_NE(text.find("subject longer than 71 characters, cut"), std::string::npos);
  EXPECT_NE(text.find("origin longer than 63 characters, cut"), std::string::npos);
}

TEST_F(OptionsTest, AttributesDirectAndByBlock) {
  // The first option empties all three words, so PRIVATE is the only bit left after the second.
  NewMsgArgs a = read({"-a @clear", "-a @PRIVATE"});
  EXPECT_EQ(a.attr, message::kAttrPrivate);
  EXPECT_EQ(a.kludge_flags, 0);

  // One list reaches all three tables: crash goes to the attribute word, imm to the FLAGS bits and
  // user1 to the internal flags, while !private removes the bit that base() had set.
  a = read({"-a @crash imm user1 !private"});
  EXPECT_EQ(a.attr, message::kAttrCrash);
  EXPECT_EQ(a.kludge_flags, message::kFlagImm);
  EXPECT_EQ(a.int_flags, message::kIntUser1);

  a = read({"-a OUT"});  // CRASH !PRIVATE IMM
  EXPECT_EQ(a.attr, message::kAttrCrash);
  EXPECT_EQ(a.kludge_flags, message::kFlagImm);
  // The first option sets CRASH and IMM beside the base's PRIVATE. The inverted block then clears
  // those two and sets PRIVATE again, which leaves the attribute word as it began.
  a = read({"-a @crash imm", "-a !OUT"});  // reversed: !CRASH PRIVATE !IMM
  EXPECT_EQ(a.attr, message::kAttrPrivate);
  EXPECT_EQ(a.kludge_flags, 0);

  std::uint16_t attr = 0, flags = 0;
  // Starts with the bit set, so that a clear which took effect would show.
  std::uint32_t internal = message::kIntIntl;
  apply_attr_word("!intl", attr, flags, internal);  // ignored
  EXPECT_EQ(internal, message::kIntIntl);
}

TEST_F(OptionsTest, LineNumbersTemplatesTextsAndTheRest) {
  // Element 0 holds the number of lines, and the lines follow from 1.
  stems_ = {{"BODY.0", "2"}, {"BODY.1", "one"}, {"BODY.2", "two"}};
  NewMsgArgs a = read({"-l3 @Inserted text"});
  EXPECT_EQ(a.text_line, 3);
  EXPECT_EQ(*a.text, message::LineList{"Inserted text\r"});

  a = read({"-l3 someblock"});  // a block value only sets the line number
  EXPECT_EQ(a.text_line, 3);
  EXPECT_FALSE(a.text.has_value());

  // "-L-1" gives line -1. The second -l stops at the text already held, so its 7 is never stored.
  // The lower-case "body." finds the upper-case keys, so the name is folded before the fetch.
  a = read({"-L-1 @body.", "-l7 @second text"});  // the first text stays
  EXPECT_EQ(*a.text, (message::LineList{"one\r", "two\r"}));
  EXPECT_EQ(a.text_line, -1);

  a = read({"-l @Thanks for your mail."});  // no such stem: the text itself
  EXPECT_EQ(*a.text, message::LineList{"Thanks for your mail.\r"});

  a = read({"-l @"});  // an empty text is one empty line
  EXPECT_EQ(*a.text, message::LineList{"\r"});

  dir_.write("hello.tpl", "Hi\n");
  config::settings(run()).template_path = dir_.path();
  a = read({"-h5 hello", "-h9 @other"});
  EXPECT_EQ(a.tpl_line, 5);
  EXPECT_EQ(*a.tpl, message::LineList{"Hi\r"});

  a = read({"-h nosuch"});
  EXPECT_FALSE(a.tpl.has_value());
  EXPECT_NE(log().find("change_text: template file not found: `nosuch'"), std::string::npos);

  // The two -e options show the later tag replacing the earlier one, while the 4 goes to
  // text_line.
  a = read({"-e @echo.test", "-o @My BBS", "-r @tovel", "-u @2:5020/1", "-e4 @net.mail"});
  EXPECT_EQ(*a.area_tag, "net.mail");
  EXPECT_EQ(a.text_line, 4);  // a number on any other option is the text line
  EXPECT_EQ(*a.origin, "My BBS");
  EXPECT_EQ(*a.tearline, "tovel");
  EXPECT_EQ(a.route, "2:5020/1");
  EXPECT_NE(log().find("try to set route `2:5020/1'"), std::string::npos);

  std::int64_t before = os::now();
  EXPECT_GE(read({"-d"}).date, before);
  // The option is read by parse_msg_date and the expected value by parse_fts_date, so both must
  // give the same time for this format.
  EXPECT_EQ(read({"-d @05 Jan 24  12:34:56"}).date, message::parse_fts_date("05 Jan 24  12:34:56"));
  EXPECT_EQ(read({"-d @someday"}).date, 0);
  EXPECT_NE(log().find("REXX (CREATEMAIL), incorrect date format `someday', ignored"),
            std::string::npos);

  // The count says 10, yet only items 1 to 9 are given, and a header is still expected.
  stems_ = {{"HDR.0", "10"},       {"HDR.1", "2:5020/9999.1"},
            {"HDR.2", "2:451/12"}, {"HDR.3", "05 Jan 24  12:34:56"},
            {"HDR.4", "pw"},       {"HDR.5", "0"},
            {"HDR.6", "fe"},       {"HDR.7", "2e"},
            {"HDR.8", "1"},        {"HDR.9", "0"}};
  a = read({"-p hdr"});
  ASSERT_TRUE(a.pkt_header.has_value());
  EXPECT_EQ(message::format_addr(a.pkt_header->origin()), "2:5020/9999.1");
  EXPECT_EQ(a.pkt_header->password, "pw");
  // Without the count element no header is read, and the record stays without one.
  stems_.erase("HDR.0");
  EXPECT_FALSE(read({"-p hdr"}).pkt_header.has_value());
}

// -b: the systems as SEEN-BY names them (zones dropped, points never named), the first
// for PATH; directly or from an ADDRESS block.
TEST_F(OptionsTest, TrailSystemsDirectAndByBlock) {
  // Adding twice under one name gives a block of two lines. Its first line has a point wildcard,
  // which is allowed, while the node wildcard in ANY is fatal.
  config::add_data_line(run(), "ADDRESS", "OWN", "2:5020/9999.*", "cfg,");
  config::add_data_line(run(), "ADDRESS", "OWN", "1:5021/7", "cfg,");
  config::add_data_line(run(), "ADDRESS", "ANY", "2:5020/*", "cfg,");
  using message::NetNode;
  using Nodes = std::vector<NetNode>;
  // In the first row 2:5020/2.1 drops out as a point. In the second the point comes first, so
  // there is no path although 5020/2 is still listed.
  struct Case {
    const char* option;
    Nodes seen_by;
    std::optional<NetNode> path;
  } const cases[] = {
      {"-b @2:5020/9999 2:5020/2.1 1:5020/3@fidonet", Nodes{{5020, 9999}, {5020, 3}},
       NetNode{5020, 9999}},
      {"-b @2:5020/9999.1 2:5020/2", Nodes{{5020, 2}}, std::nullopt},  // a point: no PATH
      {"-b own", Nodes{{5020, 9999}, {5021, 7}}, NetNode{5020, 9999}},
  };
  for (const Case& c : cases) {
    NewMsgArgs a = read({c.option});
    ASSERT_TRUE(a.forwarding.has_value()) << c.option;
    EXPECT_EQ(a.forwarding->seen_by, c.seen_by) << c.option;
    EXPECT_EQ(a.forwarding->path, c.path) << c.option;
  }
  EXPECT_FALSE(read({"-b @"}).forwarding.has_value());
  // A zone is required in the option even though SEEN-BY drops it, so "5020/2" fails. The message
  // names only the failing word, not the whole value.
  EXPECT_EQ(fatal_text({"-b @2:5020/1 5020/2"}),
            "REXX (CREATEMAIL), -b: not an address : `5020/2'\n");
  EXPECT_EQ(fatal_text({"-b nosuch"}), "REXX (CREATEMAIL), block undefined : `nosuch'\n");
  EXPECT_EQ(fatal_text({"-b any"}),
            "REXX (CREATEMAIL), -b: not an address : `2:5020/*' in block `any'\n");
}

// Messages are compared whole, including the final newline, so a change to the wording of a fatalf
// call has to be made here as well.
TEST_F(OptionsTest, EveryErrorMessage) {
  // The "!nosuch" row shows that the message keeps the sign although the lookup drops it. In the
  // last row "-l @ok" is accepted first, and the error comes from the second option.
  struct Case {
    std::vector<std::string> options;
    std::string message;
  } const cases[] = {
      {{"-x @1"}, "REXX (CREATEMAIL), incorrect argument : `-x @1'\n"},
      {{"-lx @1"}, "REXX (CREATEMAIL), incorrect argument : `-lx @1'\n"},
      {{"-t3 @1"}, "REXX (CREATEMAIL), incorrect argument : `-t3 @1'\n"},  // -t takes no number
      {{""}, "REXX (CREATEMAIL), incorrect argument : `'\n"},
      {{"-t nosuch"}, "REXX (CREATEMAIL), block undefinded : `nosuch'\n"},
      {{"-f nosuch"}, "REXX (CREATEMAIL), block undefinded : `nosuch'\n"},
      {{"-s nosuch"}, "REXX (CREATEMAIL), no such <Data Subject> : `nosuch'\n"},
      {{"-a nosuch"}, "REXX (CREATEMAIL), block undefined : `nosuch'\n"},
      {{"-a !nosuch"}, "REXX (CREATEMAIL), block undefined : `!nosuch'\n"},
      {{"-a @crash bogus"}, "SetAttribute error: incorrect `bogus'\n"},
      {{"-l @ok", "-q"}, "REXX (CREATEMAIL), incorrect argument : `-q'\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fatal_text(c.options), c.message) << c.options.back();
  }
}

}  // namespace
}  // namespace tovel::operations
