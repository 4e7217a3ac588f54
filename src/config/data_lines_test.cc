// Every DATA type with a line reader: what a line stores, or the exact error that ends the
// run. "{dir}" in a line or an expectation stands for a scratch directory (ending with '/')
// that is also FLAGDIR and holds nodelist.123, readme.txt and the directory sub/.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "config/data_blocks.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

using message::format_addr;

// The show overloads write each stored record as text, mostly with | between fields and commas
// between list items, so that the tables below can compare strings. format_addr leaves the domain
// out, so it is added here. A new record type needs its own overload, or stored() does not
// compile; even std::monostate has one.
std::string show(const FtnAddress& a) {
  return format_addr(a) + (a.domain.empty() ? "" : "@" + a.domain);
}
std::string show(const std::string& s) {
  return s;
}
std::string show(std::monostate) {
  return "";
}
std::string show(const MatchText& t) {
  return t.text + (t.expr ? " [re]" : "");
}
std::string show(const AddressNameLine& l) {
  return show(l.pattern) + "|" + l.name + (l.expr ? " [re]" : "");
}
std::string show(const PackerLine& l) {
  return show(l.pattern) + "|" + l.packer + "|" + std::to_string(l.max_size) + "|" + l.attributes;
}
std::string show(const FileItem& i) {
  return i.name + (i.expr ? " [re in " + i.dir + "]" : "");
}
std::string show(const KludgeItem& i) {
  std::string text = i.text;
  if (!text.empty() && text[0] == '\x01') text.replace(0, 1, "^A");
  return text + (i.wanted ? "+" : "-") + (i.expr ? " [re]" : "");
}
// The overloads for strings and FtnAddress must stand above this template. Their types belong to
// other namespaces, so argument-dependent look-up at instantiation would not find overloads
// declared further down in this one.
template <typename T>
std::string join_all(const std::vector<T>& items) {
  std::string out;
  for (const T& i : items) out += (out.empty() ? "" : ",") + show(i);
  return out;
}
std::string show(const AttributeLine& l) {
  return join_all(l);
}
std::string show(const message::WeekdayList& w) {
  std::string out;
  for (int i = 0; i < w.count; ++i) out += (i ? "," : "") + std::to_string(w.days[i]);
  return out;
}
// A piece that matches anything shows as *. Months are stored from 0 and years from 1900, so
// 25.12.2024 shows as 25.11.124.
std::string show(const DateLine& l) {
  auto piece = [](const std::optional<int>& v) { return v ? std::to_string(*v) : "*"; };
  return piece(l.date.day) + "." + piece(l.date.month) + "." + piece(l.date.year) + "|" +
         show(l.weekdays);
}
std::string show(const FileAgeLine& l) {
  return std::to_string(l.age) + "|" + join_all(l.files);
}
std::string show(const FilesLine& l) {
  return join_all(l);
}
std::string show(const KludgeLine& l) {
  return join_all(l);
}
std::string show(const LengthLine& l) {
  return std::to_string(l.length) + "|" + show(l.pattern);
}
std::string show(const AgeLine& l) {
  return std::to_string(l.age) + "|" + show(l.pattern);
}
std::string show(const NodelistLine& l) {
  return l.index_ext + "|" + std::to_string(l.default_zone) + "|" +
         std::to_string(l.default_region) + "|" + l.path + "|" + l.templates;
}
std::string show(const PasswordAddressLine& l) {
  return l.password + "|" + show(l.address);
}
std::string show(const PasswordNameLine& l) {
  return l.password + "|" + l.name;
}
std::string show(const ReaddressLine& l) {
  return show(l.pattern) + "|" + show(l.second);
}
std::string show(const RoutingLine& l) {
  std::string flavours;
  for (auto f : l.flavours) flavours += (flavours.empty() ? "" : ",") + std::to_string(f);
  return flavours + "|" + show(l.dest) + "|" + join_all(l.targets);
}
std::string show(const message::SystemLine& l) {
  std::string zones;
  // The first 0 marks the unused rest of the zones; a full list has no such mark and the loop ends
  // at its last element.
  for (auto z : l.zones) {
    if (z == 0) break;
    zones += (zones.empty() ? "" : ",") + std::to_string(z);
  }
  return show(l.address) + "|" + l.domain + "|" + zones;
}

template <DataType T>
std::string last_line(std::string_view tag) {
  const BlockOf<T>* block = find_block<T>(run(), tag);
  return block == nullptr || block->lines.empty() ? "<none>" : show(block->lines.back());
}

template <std::size_t... I>
std::string stored(DataType type, std::string_view tag, std::index_sequence<I...>) {
  std::string out = "<none>";
  ((type == static_cast<DataType>(I) ? (out = last_line<static_cast<DataType>(I)>(tag), 0) : 0),
   ...);
  return out;
}

// The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty string is found at each position and the loop would
// not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// Table cases go through read(), which starts from a fresh run state, hands the line to
// add_data_line and shows what was stored or the fatal message. The scratch directory lives for
// the whole test, so its files and the log outlast these resets.
class DataLines : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    run().log.file = dir_ / "t.log";
    run().log.debug = 5;
    dir_.write("nodelist.123", "");
    dir_.write("readme.txt", "");
    std::filesystem::create_directory(dir_ / "sub");
  }
  void TearDown() override { reset_run_state(); }

  // The archiver look-up of every read (none: no archiver is defined).
  ArchiverLookup archivers_ = nullptr;

  // Reads one line into a fresh block "T"; the stored record, or "ERR:" and the message.
  std::string read(const char* type, const char* line) {
    // A new state frees the tag T, which the case before may have taken for another type. The
    // settings go with the old state, so the log, directory and archiver look-up are set again
    // below.
    reset_run_state();
    run().log.file = dir_ / "t.log";
    run().log.debug = 5;
    settings(run()).flag_dir = dir_.path();
    set_archiver_lookup(run(), archivers_);
    int number = type_by_name(type);
    try {
      // {dir} is expanded here and folded back in the result or the message, so expectations do
      // not depend on where the scratch directory lies.
      add_data_line(run(), type, "T", replace_all(line, "{dir}", dir_.path()), "P,");
    } catch (const FatalError& e) {
      return replace_all("ERR:" + std::string(e.what()), dir_.path(), "{dir}");
    }
    return replace_all(
        stored(static_cast<DataType>(number), "T", std::make_index_sequence<kDataTypeCount>{}),
        dir_.path(), "{dir}");
  }

  os::testing::TestDir dir_;
};

struct Case {
  const char* type;
  const char* line;
  const char* expected;
};

TEST_F(DataLines, AddressTypes) {
  const Case cases[] = {
      {"ADDRESS", "2:345/*", "2:345/*"},
      {"ADDRESS", "2:*/*.*", "2:*/*.*"},
      {"address", "2:5020/1.2@fidonet", "2:5020/1.2@fidonet"},
      {"ADDRESS", "2:345", "ERR:P, incorrect address : `2:345'\n"},
      {"ADDRESSNAME", "2:5020/* \"Max  Power\" jr", "2:5020/*|\"Max  Power\" jr"},
      {"ADDRESSNAME", "2:5020/* 123456789012345678901234567890123456789",
       "2:5020/*|12345678901234567890123456789012345"},
      {"ADDRESSNAME", "Max Power", "ERR:P, incorrect address : `Max'\n"},
      {"ADDRESSPACKER", "2:5020/* - 512k PRIVATE !crash k/s",
       "2:5020/*||524288|PRIVATE !crash k/s"},
      {"ADDRESSPACKER", "2:5020/* - -", "2:5020/*||0|"},
      {"ADDRESSPACKER", "2:5020/* zip -", "ERR:P, packer undefined : `zip'\n"},
      {"ADDRESSPACKER", "2:5020/* - lots", "ERR:P, syntax (length): `lots'\n"},
      {"ADDRESSPACKER", "2:5020/* - - PRIV", "ERR:P, incorrect attribute : `PRIV'\n"},
      {"ADDRESSPACKER", "2:5020 - -", "ERR:P, incorrect address : `2:5020'\n"},
      {"LENGTHADDRESS", "16K 2:5020/*", "16384|2:5020/*"},
      {"PKTLENGTH", "2m 2:*/*", "2097152|2:*/*"},
      {"PKTLENGTH", "16K", "ERR:P, incorrect address `' for tagname: `T'\n"},
      {"PKTLENGTH", "16x 2:*/*", "ERR:P, incorrect length (16x) for tagname T"},
      {"MESSAGELENGTH", "16K", "16384|*:*/*.*"},
      {"MESSAGELENGTH", "2m 2:5020/*", "2097152|2:5020/*"},
      {"MESSAGELENGTH", "2m 2:5020", "ERR:P, incorrect address `2:5020' for tagname: `T'\n"},
      {"MESSAGEAGE", "3:30", "261000|*:*/*.*"},
      {"MESSAGEAGE", "7 2:5020/*", "604800|2:5020/*"},
      {"MESSAGEAGE", "3h", "ERR:P, syntax in age : `3h' -- should be days:mins"},
      {"MESSAGEAGE", "7 2:5020", "ERR:P, incorrect address : `2:5020'\n"},
      {"PROCESSAGE", ":90 2:*/*", "5400|2:*/*"},
      {"PASSWORDADDRESS", "secret123 2:5020/1", "secret12|2:5020/1"},
      {"PASSWORDADDRESS", "pw 2:5020/*", "ERR:P, incorrect address : `********'\n"},
      {"PASSWORDADDRESS", "pw", "ERR:P, incorrect address : `********'\n"},
      {"READDRESSLIST", "2:5020/* 2:5020/1", "2:5020/*|2:5020/1"},
      {"READDRESSLIST", "2:5020/*", "ERR:P, incorrect address : `'\n"},
      {"SYSTEM", "2:5020/1@fidonet fidonet 2 1 3", "2:5020/1@fidonet|fidonet|2,1,3"},
      {"SYSTEM", "2:5020/1 fidonet", "ERR:P, no zones defined\n"},
      {"SYSTEM", "2:5020/1 fidonet 2 x", "ERR:P, incorrect zone : `x'\n"},
      {"SYSTEM", "2:5020/1 fidonet 2 70000", "ERR:P, incorrect zone : `70000'\n"},
      {"SYSTEM", "2:5020/* fidonet 2", "ERR:P, incorrect address : `2:5020/*'\n"},
      {"SYSTEM",
       "1:1/1 d 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 x",  // past 20: ignored
       "1:1/1|d|1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.type, c.line), c.expected) << c.type << " " << c.line;
  }
}

TEST_F(DataLines, RoutingRules) {
  // Flavour words are taken while they are recognised; the next word is the destination and the
  // rest are targets, at least one. HOLD DIR uses up both words as flavours and so has too few
  // arguments, whereas hub is no flavour and fails as a destination. Flavours show as numbers:
  // !CRASH is 4 + 0x1000 = 4100. The node # is stored as 65534.
  const Case cases[] = {
      {"ROUTING", "HOLD !CRASH 2:345/1 2:*/*", "16,4100|2:345/1|2:*/*"},
      {"ROUTING", "2:345/# 2:345/* 2:346/*.*", "|2:345/65534|2:345/*,2:346/*.*"},
      {"ROUTING", "crash crash crash crash crash crash crash crash crash crash hold 1:1/1 1:*/*",
       "4,4,4,4,4,4,4,4,4,4|1:1/1|1:*/*"},  // the 11th flavour word is accepted and dropped
      {"ROUTING", "2:345/1", "ERR:P, incorrect argument count\n"},
      {"ROUTING", "HOLD DIR", "ERR:P, incorrect argument count\n"},
      {"ROUTING", "HOLD hub 2:*/*", "ERR:P, incorrect <dest> : `hub'\n"},
      {"ROUTING", "2:345/1 2:*/* 2:5020", "ERR:P, incorrect <target> : `2:5020'\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.type, c.line), c.expected) << c.line;
  }
}

TEST_F(DataLines, TextAttributeAndDayTypes) {
  // Quotes are removed when they are the first and last characters of the line: the TEXTSTRING
  // line ends in a blank, so it keeps them. A NAME of 40 digits is cut to 35. A bad weekday after
  // a date is quoted alone, but DAYOFWEEK quotes its whole line.
  const Case cases[] = {
      {"NAME", "\"Max Power\"", "Max Power"},
      {"NAME", "1234567890123456789012345678901234567890", "12345678901234567890123456789012345"},
      {"SUBJECT", "'hello world'", "hello world"},
      {"TEXTSTRING", "\"Hello, world\" ", "\"Hello, world\" "},  // quotes only when around all
      {"ECHONAME", "\"R50.SYSOP.VERY.LONG.NAME\"", "R50.SYSOP.VERY.LONG.NAME"},
      {"PASSWORDNAME", "pw Max Power", "pw|Max Power"},
      {"PASSWORDNAME", "verylongpw Max", "verylong|Max"},
      {"PASSWORDNAME", "pw", "ERR:P, syntax:`********'"},
      {"ATTRIBUTE", "private !sent", "PRIVATE,!SENT"},
      {"ATTRIBUTE", "k/s dir Echomail !Lastvia", "K/S,DIR,ECHOMAIL,!LASTVIA"},
      {"ATTRIBUTE", "PRIV", "ERR:P, incorrect attribute : `PRIV'\n"},
      {"KLUDGE", "MSGID: !PATH:", "^AMSGID:+,^APATH:-"},
      {"DATE", "1.1.* sun SAT", "1.0.*|1,7"},
      {"DATE", "25.12.2024", "25.11.124|"},  // a four-digit year is read whole, not cut
      {"DATE", "0.1.*", "ERR:P, incorrect date: `0.1.*'"},
      {"DATE", "1.1.* someday", "ERR:P, incorrect day of week: `someday'"},
      {"DAYOFWEEK", "mon fri", "2,6"},
      {"DAYOFWEEK", "mon funday", "ERR:P, incorrect day of week: `mon funday'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.type, c.line), c.expected) << c.type << " " << c.line;
  }
}

TEST_F(DataLines, FileAndDirectoryTypes) {
  // A # word names a directory that is joined in front of the names after it, behind any '!'. In
  // FILEAGE an absolute name such as /abs/y is left as it is. A directory that does not exist is
  // fatal for FILES, FILEAGE and NODELIST but kept by PATH. VERSION9 takes zone and region
  // together or neither: after a lone 2, the path is read as the region and refused.
  const Case cases[] = {
      {"FILES", "# a.flg !b.flg", "{dir}a.flg,!{dir}b.flg"},
      {"FILES", "#{dir}sub a.flg", "{dir}sub/a.flg"},
      {"FILES", "a.flg /x/b.flg", "a.flg,/x/b.flg"},
      {"FILES", "#{dir}nosuch a", "ERR:P, path doesn't exist : `{dir}nosuch'\n"},
      {"FILES", "#", "ERR:P, no filename defined\n"},
      {"FILEAGE", "3:30 a.flg", "261000|a.flg"},
      {"FILEAGE", "1 # a.flg b.flg", "86400|{dir}a.flg,{dir}b.flg"},
      {"FILEAGE", "1 #{dir}sub x /abs/y", "86400|{dir}sub/x,/abs/y"},
      {"FILEAGE", "3h a.flg", "ERR:P, syntax in age : `3h' -- should be days:mins"},
      {"FILEAGE", "1 #{dir}nosuch x", "ERR:P, path doesn't exist : `{dir}nosuch'"},
      {"FILEAGE", "2 #", "ERR:P, no filename defined"},
      {"PATH", "\"{dir}sub\"", "{dir}sub/"},
      {"PATH", "{dir}nosuch", "{dir}nosuch"},  // kept, with a warning in the log
      {"NODELIST", "ndl {dir} nodelist", "ndl|0|0|{dir}|nodelist"},
      {"NODELIST", "ndl 2 {dir} nodelist.* readme.txt", "ndl|2|0|{dir}|nodelist.* readme.txt"},
      {"NODELIST", "ndl {dir}nosuch nodelist", "ERR:P, path not found : `{dir}nosuch'\n"},
      {"NODELIST", "ndl {dir} pointlst",
       "ERR:P, nodelist file(s) template not found: `pointlst'\n"},
      {"NODELIST", "ndl {dir} readme.*",
       "ERR:P, nodelist file(s) template not found: `readme.*'\n"},
      {"NODELIST", "ndl {dir}", "ERR:P, nodelist file(s) template not found: `'\n"},
      {"NODELIST", "ndl", "ERR:P, path not found : `'\n"},
      {"VERSION9", "v9 2 50 {dir} nodelist", "v9|2|50|{dir}|nodelist"},
      {"VERSION9", "v9 {dir} nodelist", "v9|65535|65535|{dir}|nodelist"},
      {"VERSION9", "v9 2 {dir} nodelist", "ERR:P, default region incorrect or missing  : `{dir}'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.type, c.line), c.expected) << c.type << " " << c.line;
  }
  // read() points each new state at the same file, so the log still holds the lines of earlier
  // cases.
  std::string log = os::testing::TestDir::read(dir_ / "t.log");
  EXPECT_NE(log.find("Warning! path doesn't exist : `" + dir_.path() + "nosuch'"),
            std::string::npos);
  EXPECT_NE(log.find("warning! DATA FILES: file `a.flg' doesn't exist"), std::string::npos);
  // A name written with '!' gets no such warning, although b.flg does not exist either.
  EXPECT_EQ(log.find("DATA FILES: file `!"), std::string::npos);
}

TEST_F(DataLines, UnknownTypesAndTypesWithoutReader) {
  EXPECT_EQ(read("FOO", "x"), "ERR:P, unknown data type: `FOO'\n");
  EXPECT_EQ(read("MACRO", "x"), "<none>");
  EXPECT_EQ(block_type(run(), "T"), -1);
  std::string log = os::testing::TestDir::read(dir_ / "t.log");
  EXPECT_NE(log.find("config error: DATA MACRO not yet implemented, ignored"), std::string::npos);
}

TEST_F(DataLines, RegularExpressionsWhileSwitchedOn) {
  // read() does not serve here, since its reset would leave expressions switched off. This returns
  // an empty string on success and leaves the block in the run for the test to look up. The next
  // call resets that state, so a block pointer must not be used past it.
  auto with_regexp = [&](const char* type, const char* line, int icase = 0) {
    reset_run_state();
    settings(run()).flag_dir = dir_.path();
    run().use_regexp = true;
    run().rx_icase = icase;
    try {
      add_data_line(run(), type, "T", replace_all(line, "{dir}", dir_.path()), "P,");
    } catch (const FatalError& e) {
      return std::string("ERR:") + e.what();
    }
    return std::string();
  };
  with_regexp("NAME", "^Max");
  const auto* name = find_block<DataType::kName>(run(), "T");
  ASSERT_TRUE(name && name->lines[0].expr);
  EXPECT_TRUE(name->lines[0].expr->search("Max Power"));
  EXPECT_FALSE(name->lines[0].expr->search("max Power"));

  with_regexp("SUBJECT", "^hello", REG_ICASE);
  EXPECT_TRUE(find_block<DataType::kSubject>(run(), "T")->lines[0].expr->search("HELLO there"));

  // Compiled from the stored text, the kludge character in front.
  with_regexp("KLUDGE", "MSGID !PATH");
  const auto* kludge = find_block<DataType::kKludge>(run(), "T");
  ASSERT_TRUE(kludge && kludge->lines[0][0].expr);
  EXPECT_TRUE(kludge->lines[0][0].expr->search("\x01MSGID:"));
  EXPECT_FALSE(kludge->lines[0][0].expr->search("MSGID:"));
  EXPECT_FALSE(kludge->lines[0][1].wanted);

  with_regexp("FILES", "#{dir}sub !^a.*[.]flg$ plain");
  const auto* files = find_block<DataType::kFiles>(run(), "T");
  // The # word is used up as the directory, which leaves two items from three words. The name
  // keeps '!' and the directory, but the expression is compiled from ^a.*[.]flg$ alone and so
  // matches bare file names such as abc.flg.
  ASSERT_TRUE(files && files->lines[0].size() == 2);
  EXPECT_EQ(files->lines[0][0].name, "!" + dir_.path() + "sub/^a.*[.]flg$");
  EXPECT_EQ(files->lines[0][0].dir, dir_.path() + "sub/");
  EXPECT_TRUE(files->lines[0][0].expr->search("abc.flg"));

  with_regexp("FILES", "plain(");  // no directory: stored as written, never compiled
  EXPECT_FALSE(find_block<DataType::kFiles>(run(), "T")->lines[0][0].expr);

  // The comparison stops after 40 characters, at the opening bracket: what follows is the
  // expression library's own error text.
  EXPECT_EQ(with_regexp("NAME", "(").substr(0, 40), "ERR:P, regular expression syntax : `(' (");
  std::string files_error = with_regexp("FILES", "# (");
  EXPECT_EQ(files_error.substr(0, 40), "ERR:P, regular expression syntax : `(' (");
  EXPECT_EQ(files_error.back(), '\n');
}

TEST_F(DataLines, PackerNamesComeFromTheArchiverLookup) {
  // Set before read(), which installs it in each new state. The match ignores case, and the packer
  // is stored as the line wrote it, zip and not ZIP.
  archivers_ = [](RunState&, std::string_view name) { return iequals(name, "ZIP"); };
  EXPECT_EQ(read("ADDRESSPACKER", "2:5020/* zip 2m LOCAL"), "2:5020/*|zip|2097152|LOCAL");
  EXPECT_EQ(read("ADDRESSPACKER", "2:5020/* arj -"), "ERR:P, packer undefined : `arj'\n");
}

}  // namespace
}  // namespace tovel::config
