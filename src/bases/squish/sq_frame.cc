#include "bases/squish/sq_frame.h"

#include <algorithm>
#include <cstdio>

#include "bases/echo_text.h"

namespace tovel::bases::squish {

Decoded<SqHdr> SqHdr::decode(ByteSpan bytes) {
  return decode_record<SqHdr>(bytes, "frame header");
}
std::array<std::uint8_t, SqHdr::kSize> SqHdr::encode() const {
  return encode_record(*this);
}

Decoded<XMsg> XMsg::decode(ByteSpan bytes) {
  return decode_record<XMsg>(bytes, "message header");
}
std::array<std::uint8_t, XMsg::kSize> XMsg::encode() const {
  return encode_record(*this);
}

Decoded<SqIdx> SqIdx::decode(ByteSpan bytes) {
  return decode_record<SqIdx>(bytes, "index record");
}
std::array<std::uint8_t, SqIdx::kSize> SqIdx::encode() const {
  return encode_record(*this);
}

std::uint32_t squish_hash(std::string_view to_name) {
  std::uint32_t h = 0;
  for (char ch : to_name) {
    auto c = static_cast<std::uint8_t>(ch);
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    h = (h << 4) + c;
    if (std::uint32_t g = h & 0xF0000000u; g != 0) h |= g >> 24;
  }
  return h & 0x7FFFFFFFu;
}

namespace {

message::FtnAddress to_address(const std::array<std::uint16_t, 4>& w) {
  message::FtnAddress a;
  a.zone = w[0];
  a.net = w[1];
  a.node = w[2];
  a.point = w[3];
  return a;
}

std::array<std::uint16_t, 4> from_address(const message::FtnAddress& a) {
  return {static_cast<std::uint16_t>(a.zone), static_cast<std::uint16_t>(a.net),
          static_cast<std::uint16_t>(a.node), static_cast<std::uint16_t>(a.point)};
}

// The logical line without its trailing line ends.
std::string bare_line(const message::LineList& lines, std::size_t i) {
  std::string s = message::logical_line(lines, i);
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

bool kludge_named(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[0] == '\x01' && line.substr(1, name.size()) == name;
}

}  // namespace

void xmsg_to_msg(const XMsg& x, message::MsgHeader& msg) {
  msg.from_name = x.from;
  msg.to_name = x.to;
  msg.subject = x.subject;
  msg.orig = to_address(x.orig);
  msg.dest = to_address(x.dest);
  msg.attr = static_cast<std::uint16_t>(x.attr & 0xFFFF);
  msg.msg_time = message::sqdate_to_unix(x.date_written);
  msg.date = message::cut_field(x.ftsc_date, message::kDateMax);
}

void msg_to_xmsg(const message::MsgHeader& msg, std::int64_t arrived, XMsg& x) {
  x.attr = (x.attr & 0xFFFF0000u) | msg.attr;
  x.from = message::cut_field(msg.from_name, message::kNameMax);
  x.to = message::cut_field(msg.to_name, message::kNameMax);
  x.subject = message::cut_field(msg.subject, message::kSubjectMax);
  x.orig = from_address(msg.orig);
  x.dest = from_address(msg.dest);
  x.date_written = message::unix_to_sqate(msg.msg_time);
  x.date_arrived = message::unix_to_sqate(arrived);
  x.ftsc_date = message::cut_field(msg.date, 20);
}

message::LineList ctrl_to_lines(std::string_view ctrl) {
  message::LineList out;
  std::size_t start = 0;
  while (start < ctrl.size()) {
    std::size_t next = ctrl.find('\x01', start + 1);
    if (next == std::string_view::npos) next = ctrl.size();
    std::string line(ctrl.substr(start, next - start));
    line += '\r';
    for (std::size_t at = 0; at < line.size(); at += message::kTextLineMax) {
      out.push_back(line.substr(at, message::kTextLineMax));
    }
    start = next;
  }
  return out;
}

SqBody text_to_sqbase(const message::LineList& lines, std::string_view echo_tag) {
  SqBody body;
  std::size_t total = 0;
  for (const auto& piece : lines) total += piece.size();
  body.text.reserve(total);
  body.ctrl.reserve(std::min<std::size_t>(total, 160));  // MSGID, PID, TZUTC, CHRS and so on
  const PieceRange area = own_area_line(lines, echo_tag);
  std::size_t i = 0;
  auto past_area = [&] {
    if (!area.empty() && i == area.begin) i = area.end;
  };
  past_area();
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '\x01' &&
         !message::is_via_line(lines[i])) {
    // Kludges are mostly lines of one piece: those are taken in place.
    const std::size_t end = message::line_end(lines, i);
    std::string joined;
    if (end != i + 1) joined = bare_line(lines, i);
    std::string_view line = end == i + 1 ? std::string_view(lines[i]) : std::string_view(joined);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    i = end;
    past_area();
    if (kludge_named(line, "FMPT") || kludge_named(line, "TOPT")) continue;
    body.ctrl += line;
  }
  for (; i < lines.size(); ++i) {
    past_area();
    if (i < lines.size()) body.text += lines[i];
  }
  return body;
}

message::LineList sq_message_lines(std::string_view ctrl, std::string_view text, const XMsg& x,
                                   std::string_view echo_tag) {
  message::LineList lines = ctrl_to_lines(ctrl);
  bool topt = false;
  bool fmpt = false;
  std::size_t after_intl = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() || (l[0] != '\x01' && l.rfind("SEEN-BY", 0) != 0)) break;
    if (!message::line_starts_at(lines, i)) continue;
    if (kludge_named(l, "TOPT")) topt = true;
    if (kludge_named(l, "FMPT")) fmpt = true;
    if (kludge_named(l, "INTL")) after_intl = message::line_end(lines, i);
  }
  // Echomail names no points in kludges: its addresses are in the origin line and MSGID.
  if (!echo_tag.empty()) topt = fmpt = true;
  char buf[32];
  if (!topt && x.dest[3] != 0) {
    std::snprintf(buf, sizeof buf, "\x01TOPT %u\r", x.dest[3]);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after_intl), buf);
  }
  if (!fmpt && x.orig[3] != 0) {
    std::snprintf(buf, sizeof buf,
                  "\x01"
                  "FMPT %u\r",
                  x.orig[3]);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after_intl), buf);
  }
  message::LineList body = message::split_text(text);
  lines.insert(lines.end(), body.begin(), body.end());
  give_area_line(lines, echo_tag);
  return lines;
}

}  // namespace tovel::bases::squish
