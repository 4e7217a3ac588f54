// The nodelist line reader over every line-end convention, long lines and the DOS
// end-of-file byte, and what the first two fields of a line say.
#include "nodelist/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/os/test_dir.h"

namespace tovel::nodelist {
namespace {

struct Read {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> offsets;
  std::uint32_t crc = 0xFFFFFFFFu;
};

Read read_all(const std::string& bytes, std::uint64_t from = 0) {
  os::testing::TestDir dir;
  os::OpenResult f = os::open_file(dir.write("n.001", bytes), os::OpenMode{});
  EXPECT_TRUE(f.ok());
  Read out;
  LineReader reader(f.file, from, &out.crc);
  std::string_view line;
  std::uint64_t at = 0;
  while (reader.next(line, at)) {
    out.lines.emplace_back(line);
    out.offsets.push_back(at);
  }
  EXPECT_FALSE(reader.failed());
  out.crc = ~out.crc;
  return out;
}

TEST(NodelistLines, EveryLineEndAndTheDosEndOfFile) {
  using V = std::vector<std::string>;
  using O = std::vector<std::uint64_t>;
  struct Case {
    std::string bytes;
    V lines;
    O offsets;
  };
  const Case cases[] = {
      {"a,1\r\nb,2\r\n", V{"a,1", "b,2"}, O{0, 5}},
      {"a,1\nb,2\n", V{"a,1", "b,2"}, O{0, 4}},
      {"a,1\rb,2\r", V{"a,1", "b,2"}, O{0, 4}},
      {"a,1\r\n\r\nb,2", V{"a,1", "", "b,2"}, O{0, 5, 7}},  // last line without an end
      {"a,1\r\n\x1A", V{"a,1"}, O{0}},
      {"a,1\r\nb,2\x1Ajunk\r\nc,3\r\n", V{"a,1", "b,2"}, O{0, 5}},
      {"", V{}, O{}},
      {"\x1A", V{}, O{}},
  };
  for (const Case& c : cases) {
    Read r = read_all(c.bytes);
    EXPECT_EQ(r.lines, c.lines) << testing::PrintToString(c.bytes);
    EXPECT_EQ(r.offsets, c.offsets) << testing::PrintToString(c.bytes);
    // Every byte counts for the checksum, also those after the end-of-file byte.
    EXPECT_EQ(r.crc, crc32(c.bytes)) << testing::PrintToString(c.bytes);
  }
}

TEST(NodelistLines, LongLinesAreReadToTheirEndAcrossReads) {
  // A line far longer than one read, a CR LF split across two reads, and a line after.
  std::string tail(200000, 'x');
  tail.replace(70000, 7, "\r\nHub,1");  // a line end in the middle of the long text
  std::string first = ",1,Long" + std::string(65536 - 8, 'y');
  std::string bytes = first + "\r\n" + "Host,2,After\r\n" + ",3" + tail + "\n";
  Read r = read_all(bytes);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0], first);
  EXPECT_EQ(r.lines[1], "Host,2,After");
  EXPECT_EQ(r.offsets[1], first.size() + 2);
  // Longer than what is kept: its start, and the rest never taken for a line.
  EXPECT_EQ(r.lines[2], (",3" + tail).substr(0, LineReader::kMaxKept));
  EXPECT_EQ(r.offsets[2], first.size() + 2 + 14);
  EXPECT_EQ(r.lines[3].size(), LineReader::kMaxKept);
  EXPECT_EQ(r.lines[3].substr(0, 6), "Hub,1x");
  EXPECT_EQ(r.offsets[3], first.size() + 2 + 14 + 2 + 70002);
  EXPECT_EQ(r.crc, crc32(bytes));

  // One line of many megabytes, with a CR LF at a read boundary after it and a DOS end.
  std::string huge(5u << 20, 'z');
  std::string with_end = "Host,9,H" + huge + "\r\n,1,Node\r\n\x1A";
  Read h = read_all(with_end);
  ASSERT_EQ(h.lines.size(), 2u);
  EXPECT_EQ(h.lines[0].size(), LineReader::kMaxKept);
  EXPECT_EQ(h.lines[1], ",1,Node");
  EXPECT_EQ(h.offsets[1], 8 + huge.size() + 2);
  EXPECT_EQ(h.crc, crc32(with_end));

  // Read from an offset: the first line there is whole.
  Read from = read_all(bytes, first.size() + 2);
  ASSERT_FALSE(from.lines.empty());
  EXPECT_EQ(from.lines[0], "Host,2,After");
  EXPECT_EQ(from.offsets[0], first.size() + 2);
  // Past the end: nothing.
  EXPECT_TRUE(read_all(bytes, bytes.size() + 10).lines.empty());
}

TEST(NodelistLines, KeywordAndNumberField) {
  struct Case {
    std::string line;
    LineClass cls;
    Kind kind;
    bool numeric;
    std::int32_t number;
  };
  const Case cases[] = {
      {",67,Sys,Town,Op,-Unpublished-,300", LineClass::kLine, Kind::kNode, true, 67},
      {"Zone,2,Europe", LineClass::kLine, Kind::kZone, true, 2},
      {"Region,24,R", LineClass::kLine, Kind::kRegion, true, 24},
      {"Host,5020,Moscow", LineClass::kLine, Kind::kHost, true, 5020},
      {"HOST,5020,Moscow", LineClass::kLine, Kind::kHost, true, 5020},
      {"Hub,100,H", LineClass::kLine, Kind::kHub, true, 100},
      {"Hold,103,H", LineClass::kLine, Kind::kHold, true, 103},
      {"Pvt,102,P", LineClass::kLine, Kind::kPvt, true, 102},
      {"Point,1,P", LineClass::kLine, Kind::kPoint, true, 1},
      {"Down,104,D", LineClass::kLine, Kind::kDown, true, 104},
      {"Boss,2:5020/1,x", LineClass::kLine, Kind::kOther, false, 0},
      {"Hx,1,x", LineClass::kLine, Kind::kOther, true, 1},
      {",1234567,x", LineClass::kLine, Kind::kNode, true, 12345},  // cut to 5
      {",-1,x", LineClass::kLine, Kind::kNode, true, -1},
      {",,x", LineClass::kLine, Kind::kNode, false, 0},
      {",12a,x", LineClass::kLine, Kind::kNode, false, 0},
      {"Boss,2:5020/1", LineClass::kSyntax, Kind::kOther, false, 0},
      {";S comment, with, commas", LineClass::kSkip, Kind::kOther, false, 0},
      {"x", LineClass::kSkip, Kind::kOther, false, 0},
      {"", LineClass::kSkip, Kind::kOther, false, 0},
  };
  for (const Case& c : cases) {
    ParsedLine p;
    ASSERT_EQ(parse_line(c.line, p), c.cls) << c.line;
    if (c.cls != LineClass::kLine) continue;
    EXPECT_EQ(p.kind, c.kind) << c.line;
    EXPECT_EQ(p.numeric, c.numeric) << c.line;
    EXPECT_EQ(p.number, c.number) << c.line;
  }
}

}  // namespace
}  // namespace tovel::nodelist
