// Message texts as other systems send them: the split into pieces and the join back, the
// walk over logical lines, the parse of the current message with its Via handling, and
// the AREA line an echo area leaves out and gives back.
#include "bases/echo_text.h"
#include "fuzz_util.h"
#include "message/msg.h"
#include "message/parse.h"

namespace {

using namespace tovel::message;

// The logical lines cover the list in order and give the text back.
void check_logical_lines(const LineList& lines, std::string_view raw) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size();) {
    FUZZ_CHECK(line_starts_at(lines, i));
    std::size_t e = line_end(lines, i);
    FUZZ_CHECK(e > i && e <= lines.size());
    joined += logical_line(lines, i);
    i = e;
  }
  FUZZ_CHECK(joined == raw);
}

// Parses `raw` as a netmail (or echomail) message arriving for the main address. The text
// may only grow by the own Via line, and a second parse of the result adds nothing.
void check_parse(std::string_view raw, const LineList& lines, bool pkt_echo_area, bool touch) {
  tovel::run().touch_echomail = touch;
  Current& m = current(tovel::run());
  m = Current{};
  m.CurMsgNum = 1;
  m.CurMsg.orig = FtnAddress{0, 5020, 2, 0, {}};
  m.CurMsg.dest = FtnAddress{0, 5020, 1, 0, {}};
  m.MsgText = lines;
  parse_msg(tovel::run(), m, "", pkt_echo_area);
  tovel::fuzz::check_pieces(m.MsgText);
  // Each Via copy is a whole line: it ends with "\r" (or "\r\n" as stored).
  for (const TextLine& via : m.ViaList) {
    FUZZ_CHECK(via.ends_with('\r') || via.ends_with("\r\n"));
  }
  std::string after = join_text(m.MsgText);
  FUZZ_CHECK(after.starts_with(raw));
  if (!(m.CurMsg.int_flags & kIntChanged)) FUZZ_CHECK(after == raw);

  LineList first = m.MsgText;
  m.CurMsg.int_flags = 0;
  parse_msg(tovel::run(), m, "", pkt_echo_area);
  FUZZ_CHECK(m.MsgText == first);
}

// The text as an echo area tagged FUZZ stores it and reads it back: whole pieces both ways;
// read, it opens with an AREA line (a second reading changes nothing), and a message that
// came with the area's own AREA line reads as it came.
void check_echo_storage(std::string_view raw, const LineList& lines) {
  LineList stored = tovel::bases::without_own_area_line(lines, "FUZZ");
  tovel::fuzz::check_pieces(stored);
  LineList read = stored;
  tovel::bases::give_area_line(read, "FUZZ");
  tovel::fuzz::check_pieces(read);
  FUZZ_CHECK(!read.empty() && is_area_line(read[0]) && area_tag(read).has_value());
  LineList again = read;
  tovel::bases::give_area_line(again, "FUZZ");
  FUZZ_CHECK(again == read);
  if (!lines.empty() && lines[0] == "AREA:FUZZ\r") FUZZ_CHECK(join_text(read) == raw);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tovel::fuzz::fixed_time_zone();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovel::fuzz::fresh_run("");
  std::string_view raw = tovel::fuzz::as_text(data, size);
  LineList lines = split_text(raw);
  FUZZ_CHECK(join_text(lines) == raw);
  tovel::fuzz::check_pieces(lines);
  check_logical_lines(lines, raw);
  check_parse(raw, lines, false, true);
  check_parse(raw, lines, true, false);
  check_echo_storage(raw, lines);
  return 0;
}
