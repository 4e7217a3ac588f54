/*
 * Splits a flow file held in memory into lines, picks out those that name a file, and turns such
 * an entry into a message with the file attached. read_flo loads the file and counts its entries;
 * next_flow_entry then walks the same buffer from s.next, and flo_to_cur builds the message from
 * the entry it returns. Counting and walking share flow_line_at and flow_entry, so they agree on
 * what an entry is.
 */
#include "bases/outbound/flow_file.h"

#include "core/log.h"
#include "core/os/clock.h"
#include "core/run.h"
#include "core/version.h"
#include "message/dates.h"
#include "message/edit.h"
#include "message/parse.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {

using message::FtnAddress;

// For "a\r\nb", the call at 0 gives text_end 1 and next 3; the call at 3 gives 4 for both, as the
// last line has no end. While `from` lies inside the data, next is greater than `from`, so loops
// over the lines finish.
FlowLine flow_line_at(ByteSpan data, std::size_t from) {
  FlowLine l;
  l.start = from;
  std::size_t i = from;
  while (i < data.size() && data[i] != '\r' && data[i] != '\n' && data[i] != 0) ++i;
  l.text_end = i;
  if (i < data.size()) {
    // CR LF is one line end; a lone CR, LF or NUL another.
    i += (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ? 2 : 1;
  }
  l.next = i;
  return l;
}

std::optional<FlowEntry> flow_entry(std::string_view text) {
  // Empty lines and lines starting with '~' are no entries.
  if (text.empty() || text.front() == '~') return std::nullopt;
  FlowEntry e;
  if (text.front() == '^') e.kludge_flags = message::kFlagKfs;
  if (text.front() == '#') e.kludge_flags = message::kFlagTfs;
  // One prefix character is removed, and the rest is kept as the path, blanks included.
  if (e.kludge_flags != 0) text.remove_prefix(1);
  if (text.find_first_not_of(" \t") == std::string_view::npos) return std::nullopt;
  e.path = std::string(text);
  return e;
}

namespace {

// The view points into `data` and is valid only as long as that buffer is.
std::string_view text_of(ByteSpan data, const FlowLine& l) {
  return {reinterpret_cast<const char*>(data.data()) + l.start, l.text_end - l.start};
}

}  // namespace

std::size_t count_flow_entries(ByteSpan data) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < data.size();) {
    FlowLine l = flow_line_at(data, at);
    if (flow_entry(text_of(data, l))) ++n;
    at = l.next;
  }
  return n;
}

AreaResult read_flo(const std::string& path, pkt::PacketFileState& s) {
  AreaResult r = pkt::load_flow_file(path, s);
  if (!r.ok()) return r;
  // The count stops at s.end, the same limit next_flow_entry uses.
  s.msg_count = count_flow_entries(ByteSpan(s.data.data(), s.end));
  logf(1, "Opening ?LO `%s'  from %s to %s\n", path.c_str(), message::format_addr(s.orig).c_str(),
       message::format_addr(s.dest).c_str());
  return AreaResult::Ok();
}

// Skipped lines are copied to s.kept with their line ends. With "~done\n/a\n", the first six bytes
// go to kept, and the entry "/a" is returned with start 6 and next 9.
std::optional<FlowEntry> next_flow_entry(pkt::PacketFileState& s) {
  ByteSpan data(s.data.data(), s.end);
  while (s.next < s.end) {
    FlowLine l = flow_line_at(data, s.next);
    if (auto e = flow_entry(text_of(data, l))) {
      s.start = l.start;
      s.next = l.next;
      return e;
    }
    s.kept.insert(s.kept.end(), s.data.begin() + static_cast<std::ptrdiff_t>(l.start),
                  s.data.begin() + static_cast<std::ptrdiff_t>(l.next));
    s.next = l.next;
  }
  return std::nullopt;
}

namespace {

// A new message's kludges, then the own Via line.
message::LineList entry_kludges(RunState& r, const message::MsgHeader& h) {
  message::LineList out = message::new_mail_kludges(r, h, false);
  out.push_back(message::make_via_line(r, h.orig));
  return out;
}

}  // namespace

void flo_to_cur(RunState& r, const pkt::PacketFileState& s, const FlowEntry& e,
                std::uint16_t flavour, message::Current& m) {
  message::MsgHeader& h = m.CurMsg;
  // Clears what an earlier message left in the header before the fields are set.
  h = message::MsgHeader{};
  h.dest = h.route_to = s.dest;
  h.orig = s.orig;
  h.from_name = strprintf("%s %s", kProgramName, kVersion);
  h.to_name = "Sysop";
  h.subject = e.path;  // whole: a cut path would name another file
  h.msg_time = os::now();
  h.date = message::format_fts_date(h.msg_time);
  h.attr = message::kAttrPrivate | message::kAttrFile | message::kAttrLocal;
  h.kludge_flags = e.kludge_flags;
  h.int_flags = message::kIntDummyattach;
  h.flavour = flavour;
  h.aka_domain = s.orig.domain;
  // Comes after the header fields are set, because the kludges and the Via line are made from
  // them.
  m.MsgText = entry_kludges(r, h);
  m.ViaList.clear();
}

}  // namespace tovel::bases::outbound
