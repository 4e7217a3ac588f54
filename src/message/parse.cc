// parse_msg: the walk over the text, then the addresses, the Vias, the origin line and the
// flag words of the header.
//
// The text is only read, never altered, except that the own Via line may be appended: a
// message without a final "\r" keeps its bytes unless a line is added after it.
#include "message/parse.h"

#include "core/log.h"
#include "core/run_state.h"
#include "message/state.h"

namespace tovel::message {
namespace {

struct TextFacts {
  KludgeValues values;
  std::uint16_t flags_bits = 0;
  std::uint32_t int_flags = 0;
  std::int32_t body = 0;
};

// The copy in ViaList is the whole Via line, however many pieces it spans.
void take_via(const LineList& text, std::size_t i, LineList& vias) {
  TextLine via = logical_line(text, i);
  if (!line_ends_at(text, line_end(text, i) - 1)) {
    log_msg(0, "parse_msg: warning, Via line without carriage return at its end\n");
    via += '\r';
  }
  vias.push_back(std::move(via));
}

void take_kludge(const LineList& text, std::size_t i, TextFacts& f, LineList& vias) {
  const KludgeDef* k = kludge_name(text[i]);
  if (k == nullptr) return;
  switch (k->id) {
    case KludgeId::kArea:
      if (f.body == 0) f.int_flags |= kIntRoutedecho;
      break;
    case KludgeId::kFlags:
      if (f.flags_bits == 0) f.flags_bits = read_flags_value(kludge_value(text[i], *k));
      break;
    case KludgeId::kFmpt:
      f.values.fmpt = kludge_value(text[i], *k);
      break;
    case KludgeId::kIntl:
      f.values.intl = kludge_value(text[i], *k);
      break;
    case KludgeId::kMsgid:
      f.values.msgid = kludge_value(text[i], *k);
      break;
    case KludgeId::kReply:
      f.values.reply = kludge_value(text[i], *k);
      break;
    case KludgeId::kTopt:
      f.values.topt = kludge_value(text[i], *k);
      break;
    case KludgeId::kVia:
      take_via(text, i, vias);
      break;
    default:
      break;
  }
}

// One pass over the logical lines. A continuation piece belongs to the line it continues:
// it counts as body when its line does, and is never read as a kludge of its own.
TextFacts scan_text(const LineList& text, std::uint32_t int_flags, LineList& vias) {
  TextFacts f;
  f.int_flags = int_flags;
  for (std::size_t i = 0, e = 0; i < text.size(); i = e) {
    e = line_end(text, i);
    const TextLine& first = text[i];
    if (is_kludge_line(first)) {
      take_kludge(text, i, f, vias);
    } else if (!is_tearline(first) && !is_origin_line(first)) {
      if (i == 0 && is_area_line(first)) f.int_flags |= kIntEchomail;
      f.body += static_cast<std::int32_t>(e - i);
    }
  }
  return f;
}

// The last origin line, all its pieces, without its line end; empty when there is none.
std::string last_origin_line(const LineList& text) {
  std::string found;
  for (std::size_t i = 0; i < text.size(); i = line_end(text, i)) {
    if (is_origin_line(text[i])) found = logical_line(text, i);
  }
  while (!found.empty() && (found.back() == '\r' || found.back() == '\n')) found.pop_back();
  return found;
}

void take_origin_address(const LineList& text, MsgHeader& h) {
  std::string line = last_origin_line(text);
  auto a = line.empty() ? std::nullopt : origin_address(line);
  if (!a) {
    logf(4, "parse_msg error: origin not found or incorrect:`%s'\n", line.c_str());
    return;
  }
  h.orig_before_origin = h.orig;
  h.orig = std::move(*a);
}

}  // namespace

std::optional<FtnAddress> origin_address(std::string_view line) {
  std::size_t open = line.rfind('(');
  std::size_t close = line.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::string_view inner = line.substr(open + 1, close - open - 1);
  std::size_t digit = inner.find_first_of("0123456789");
  if (digit == std::string_view::npos) return std::nullopt;
  inner.remove_prefix(digit);
  auto a = parse_addr(inner);
  if (!a) {
    logf(4, "get_echo_from: error parsing origin address:`%s'\n", std::string(inner).c_str());
  }
  return a;
}

void parse_msg(RunState& r, Current& m, std::string_view system, bool pkt_echo_area) {
  MsgHeader& h = m.CurMsg;
  m.ViaList.clear();
  TextFacts f = scan_text(m.MsgText, h.int_flags, m.ViaList);

  FixedAddresses fixed = parse_kludges(f.values, h.orig, h.dest, main_address(r).zone);
  f.int_flags |= fixed.flags;

  FtnAddress aka = match_aka(r, system, fixed.dest).address;
  logf(3, "parse_msg: aka matching for Data System %s : to=%s   aka=%s\n",
       std::string(system).c_str(), format_addr(fixed.dest).c_str(), format_addr(aka).c_str());

  ViaScan vias = scan_vias(m.ViaList, aka);
  f.int_flags |= vias.flags;
  if (vias.last_via_time) h.last_via_time = *vias.last_via_time;

  bool echomail = (f.int_flags & kIntEchomail) != 0;
  if (!(f.int_flags & kIntLastvia) && (!echomail || r.touch_echomail)) {
    append_via_line(r, m.MsgText, aka);
    f.int_flags |= kIntChanged;
  }

  h.dest = fixed.dest;
  h.orig = fixed.orig;
  h.orig.domain = aka.domain;
  if (pkt_echo_area || echomail) take_origin_address(m.MsgText, h);
  if (f.body == 0) f.int_flags |= kIntNull;

  h.kludge_flags = f.flags_bits;
  h.int_flags = f.int_flags;
  h.flavour = flavour_of(h.attr, h.kludge_flags);
  h.route_to = h.dest;
  h.aka_domain = cut_field(aka.domain, kHeaderValueMax);
  h.reply = f.values.reply;
  h.msgid = f.values.msgid;
  h.intl = fixed.intl;
  h.loop_count = vias.loop_count;
  h.body_lines = f.body;
  h.text_length = 0;
}

void parse_msg(RunState& r, Current& m, const AreaRef& area) {
  const AreaFacts& facts = area_facts(r);
  bool pkt_echo =
      area.kind && is_packet_kind(*area.kind) && facts.is_echo_area(*area.kind, area.tag);
  parse_msg(r, m, facts.area_system(area.tag), pkt_echo);
}

}  // namespace tovel::message
