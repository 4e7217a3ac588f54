#include "bases/pkt/pkt_header.h"

#include <cstring>
#include <ctime>

#include "config/areas.h"
#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/rexx_call.h"
#include "message/dates.h"
#include "message/macros.h"

namespace tovel::bases::pkt {

using message::FtnAddress;

// --- Packet header -----------------------------------------------------------------------

Decoded<PktHeader> PktHeader::decode(ByteSpan bytes) {
  auto h = decode_record<PktHeader>(bytes, "packet header");
  if (h.ok() && h->pkt_type != kType) {
    return Decoded<PktHeader>::failure("no type 2 packet (type " + std::to_string(h->pkt_type) +
                                       ")");
  }
  return h;
}

std::array<std::uint8_t, PktHeader::kSize> PktHeader::encode() const {
  return encode_record(*this);
}

const char* format_name(PktFormat f) {
  switch (f) {
    case PktFormat::kType2Plus:
      return "2+";
    case PktFormat::kType22:
      return "2.2";
    case PktFormat::kType2:
      break;
  }
  return "2";
}

// The capability word is believed only with its byte-swapped copy: a plain type-2 header
// has filler there, a type-2.2 header the domains. Bit 0 is what says type 2+ (a word and
// copy both 0 match, and say nothing).
PktFormat PktHeader::format() const {
  const auto swapped = static_cast<std::uint16_t>((cap_swapped >> 8) | (cap_swapped << 8));
  if ((cap_word & 1) != 0 && cap_word == swapped) return PktFormat::kType2Plus;
  if (baud == PktHeader22::kSubVersion) return PktFormat::kType22;
  return PktFormat::kType2;
}

PktHeader22 PktHeader::as_type22() const {
  auto bytes = encode();
  return *decode_record<PktHeader22>(bytes, "packet header");
}

// The zone fields of type 2+ may be 0 in packets of older programs, which fill only the
// type-2 copies.
FtnAddress PktHeader::origin() const {
  FtnAddress a;
  a.node = orig_node;
  switch (format()) {
    case PktFormat::kType2Plus:
      a.zone = orig_zone != 0 ? orig_zone : qorig_zone;
      a.net = (orig_point != 0 && orig_net == kPointNet) ? aux_net : orig_net;
      a.point = orig_point;
      break;
    case PktFormat::kType22: {
      PktHeader22 t = as_type22();
      a.zone = t.orig_zone;
      a.net = t.orig_net;
      a.point = t.orig_point;
      a.domain = t.orig_domain;
      break;
    }
    case PktFormat::kType2:
      a.zone = qorig_zone;
      a.net = orig_net;
      break;
  }
  return a;
}

FtnAddress PktHeader::destination() const {
  FtnAddress a;
  a.net = dest_net;
  a.node = dest_node;
  switch (format()) {
    case PktFormat::kType2Plus:
      a.zone = dest_zone != 0 ? dest_zone : qdest_zone;
      a.point = dest_point;
      break;
    case PktFormat::kType22: {
      PktHeader22 t = as_type22();
      a.zone = t.dest_zone;
      a.point = t.dest_point;
      a.domain = t.dest_domain;
      break;
    }
    case PktFormat::kType2:
      a.zone = qdest_zone;
      break;
  }
  return a;
}

void PktHeader::set_origin(const FtnAddress& a) {
  orig_zone = qorig_zone = a.zone;
  orig_node = a.node;
  orig_point = a.point;
  if (a.point != 0) {
    orig_net = kPointNet;
    aux_net = a.net;
  } else {
    orig_net = a.net;
    aux_net = 0;
  }
}

void PktHeader::set_destination(const FtnAddress& a) {
  dest_zone = qdest_zone = a.zone;
  dest_net = a.net;
  dest_node = a.node;
  dest_point = a.point;
}

void PktHeader::force_type2plus() {
  baud = 0;
  pkt_type = kType;
  cap_word = 1;
  cap_swapped = 256;
}

namespace {

// The local date and time `t` into the date fields.
void set_date(PktHeader& h, std::int64_t t) {
  std::optional<std::tm> tm = os::local_time(t);
  if (!tm) return;
  h.year = static_cast<std::uint16_t>(tm->tm_year + 1900);
  h.month = static_cast<std::uint16_t>(tm->tm_mon);
  h.day = static_cast<std::uint16_t>(tm->tm_mday);
  h.hour = static_cast<std::uint16_t>(tm->tm_hour);
  h.minute = static_cast<std::uint16_t>(tm->tm_min);
  h.second = static_cast<std::uint16_t>(tm->tm_sec);
}

}  // namespace

PktHeader PktHeader::as_type2plus(std::int64_t file_time) const {
  const PktFormat f = format();
  PktHeader p;
  p.set_origin(origin());
  p.set_destination(destination());
  if (f == PktFormat::kType22) {
    set_date(p, file_time);
  } else {
    p.year = year;
    p.month = month;
    p.day = day;
    p.hour = hour;
    p.minute = minute;
    p.second = second;
  }
  // Bytes 24, 25 and 54 to 57 mean the same in type 2+ and 2.2; FTS-0001 has only 24
  // and 25.
  p.product_low = product_low;
  p.rev_major = rev_major;
  p.password = password;
  if (f == PktFormat::kType2Plus) {
    p.product_high = product_high;
    p.rev_minor = rev_minor;
  }
  if (f != PktFormat::kType2) p.product_data = product_data;
  p.force_type2plus();
  return p;
}

// --- Packed message ----------------------------------------------------------------------

Decoded<PackedMsgHeader> PackedMsgHeader::decode(ByteSpan bytes) {
  auto h = decode_record<PackedMsgHeader>(bytes, "message header");
  if (h.ok() && h->msg_type != kType) {
    return Decoded<PackedMsgHeader>::failure("message type " + std::to_string(h->msg_type) +
                                             ", not 2");
  }
  return h;
}

std::array<std::uint8_t, PackedMsgHeader::kSize> PackedMsgHeader::encode() const {
  return encode_record(*this);
}

namespace {

// The text from `pos` up to its NUL; false when no NUL follows. Moves pos past the NUL.
bool read_to_nul(ByteSpan bytes, std::size_t& pos, std::string& out) {
  if (pos >= bytes.size()) return false;
  const void* nul = std::memchr(bytes.data() + pos, 0, bytes.size() - pos);
  if (nul == nullptr) return false;
  auto end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes.data());
  out.assign(reinterpret_cast<const char*>(bytes.data() + pos), end - pos);
  pos = end + 1;
  return true;
}

std::string_view up_to_nul(std::string_view s, std::size_t max) {
  s = s.substr(0, max);
  return s.substr(0, s.find('\0'));
}

}  // namespace

Decoded<PackedMsg> PackedMsg::decode(ByteSpan bytes, std::size_t* used,
                                     std::string_view* text_in_bytes) {
  auto h = PackedMsgHeader::decode(bytes);
  if (!h.ok()) return Decoded<PackedMsg>::failure(h.error);
  PackedMsg m;
  m.header = std::move(*h);
  std::size_t pos = PackedMsgHeader::kSize;
  if (!read_to_nul(bytes, pos, m.to_name) || !read_to_nul(bytes, pos, m.from_name) ||
      !read_to_nul(bytes, pos, m.subject)) {
    return Decoded<PackedMsg>::failure("message cut short in its names");
  }
  if (text_in_bytes != nullptr) {
    const std::size_t start = pos;
    const void* nul =
        pos < bytes.size() ? std::memchr(bytes.data() + pos, 0, bytes.size() - pos) : nullptr;
    if (nul == nullptr) return Decoded<PackedMsg>::failure("message text without its end");
    pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes.data()) + 1;
    *text_in_bytes = {reinterpret_cast<const char*>(bytes.data() + start), pos - 1 - start};
  } else if (!read_to_nul(bytes, pos, m.text)) {
    return Decoded<PackedMsg>::failure("message text without its end");
  }
  m.to_name.resize(std::min(m.to_name.size(), message::kNameMax));
  m.from_name.resize(std::min(m.from_name.size(), message::kNameMax));
  m.subject.resize(std::min(m.subject.size(), message::kSubjectMax));
  *used = pos;
  return m;
}

void PackedMsg::encode_to(std::vector<std::uint8_t>& out) const {
  ByteWriter w(out);
  PackedMsgHeader::fields(w, header);
  w.zstring(message::kNameMax, up_to_nul(to_name, message::kNameMax));
  w.zstring(message::kNameMax, up_to_nul(from_name, message::kNameMax));
  w.zstring(message::kSubjectMax, up_to_nul(subject, message::kSubjectMax));
  out.reserve(out.size() + text.size() + 1);
  for (char c : text) {
    if (c != '\0') out.push_back(static_cast<std::uint8_t>(c));
  }
  out.push_back(0);
}

// --- make_pkt_header ---------------------------------------------------------------------

namespace {

// The PASSWORDADDRESS block named by the area of that kind, logged under `fn`.
std::string password_tag(RunState& r, AreaKind kind, const char* fn, std::string_view area_tag) {
  const config::AreaDef* def = config::find_area(r, kind, area_tag);
  std::string tag(area_tag);
  if (def != nullptr && !def->password_block.empty()) {
    logf(4, "%s: password block `%s' found for binkarea `%s'\n", fn, def->password_block.c_str(),
         tag.c_str());
    return def->password_block;
  }
  logf(4, "%s: no password block defined for binkarea `%s'\n", fn, tag.c_str());
  return {};
}

}  // namespace

std::optional<std::string> fetch_passw(RunState& r, std::string_view block,
                                       const FtnAddress& dest) {
  using config::DataType;
  std::string name(block);
  const auto* found = config::find_block<DataType::kPasswordAddress>(r, block);
  for (const auto& b : config::blocks_of<DataType::kPasswordAddress>(r)) {
    logf(4, "fetch_passw: passaddr tag search, compare `%s' and `%s'\n", b.tag.c_str(),
         name.c_str());
    if (&b == found) break;
  }
  if (found == nullptr) {
    logf(0, "fetch_password error: can`t find password data block `%s' for current binkarea\n",
         name.c_str());
    return std::nullopt;
  }
  logf(4, "fetch_passw: PasswordAddress tag found: `%s'\n", found->tag.c_str());
  std::string want = message::format_addr(dest);
  for (const auto& line : found->lines) {
    logf(4, "addr->passw: compare `%s' and `%s'\n", want.c_str(),
         message::format_addr(line.address).c_str());
    if (message::addr_equal(line.address, dest)) {
      logf(4, "fetch_passw: password found for %s\n", want.c_str());
      return line.password.substr(0, PktHeader::kPasswordSize);
    }
  }
  return std::nullopt;
}

PktHeader make_pkt_header(RunState& r, const message::MsgHeader& h, const FtnAddress& own,
                          std::string_view area_tag) {
  PktHeader p;
  p.set_destination(h.route_to);
  p.set_origin(own);
  set_date(p, os::now());
  p.force_type2plus();
  p.product_low = kProductLow;
  p.product_high = kProductHigh;
  p.rev_major = kRevMajor;
  p.rev_minor = kRevMinor;
  std::string block = password_tag(r, AreaKind::kBink, "binkarea_to_passwtag", area_tag);
  if (block.empty()) block = password_tag(r, AreaKind::kPkt, "pktarea_to_passwtag", area_tag);
  if (!block.empty()) {
    if (auto pw = fetch_passw(r, block, p.destination())) p.password = *pw;
  }
  return p;
}

// --- The packet-header stem --------------------------------------------------------------

std::string pkt_stem_name(RunState& r, std::string_view text) {
  std::string name = trim_blanks(text.substr(0, 120));
  message::expand_macros(r, name);
  name = to_upper(name);
  if (name.empty() || name.back() != '.') name += '.';
  return name;
}

namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "%d %b %y  %X" of the header's date fields, as the C locale writes them.
std::string header_date(const PktHeader& h) {
  const char* month = h.month < 12 ? kMonths[h.month] : "???";
  return strprintf("%02u %s %02u  %02u:%02u:%02u", h.day, month, h.year % 100u, h.hour, h.minute,
                   h.second);
}

// A hexadecimal value of at most `digits` digits (0: any), after optional blanks.
std::optional<std::uint32_t> read_hex(std::string_view text, std::size_t digits) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  std::uint32_t v = 0;
  std::size_t n = 0;
  for (; i < text.size() && (digits == 0 || n < digits); ++i, ++n) {
    char c = text[i];
    unsigned d;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      break;
    }
    v = (v << 4) | d;
  }
  if (n == 0) return std::nullopt;
  return v;
}

}  // namespace

std::vector<std::string> pkt_header_stem_values(const PktHeader& header, std::string_view file_name,
                                                std::int64_t file_time) {
  const PktHeader h = header.as_type2plus(file_time);
  return {
      message::format_addr(h.origin()),
      message::format_addr(h.destination()),
      header_date(h),
      h.password,
      strprintf("%x", h.product_high),
      strprintf("%x", h.product_low),
      strprintf("%x", h.rev_minor),
      strprintf("%x", h.rev_major),
      strprintf("%x", h.product_data),
      std::string(file_name),
  };
}

std::optional<PktHeader> read_pkt_header_stem(std::string_view stem, const PktHeader& base,
                                              std::string_view prefix,
                                              const config::StemFetch& fetch) {
  std::string pre(prefix);
  // Elements 0 to 9; the file name in element 10 is not read back.
  std::optional<std::string> v[kPktStemElements];
  for (std::size_t i = 0; i < kPktStemElements; ++i) v[i] = fetch(stem, i);
  if (!v[0] || trim_blanks(*v[0]) != "10") {
    logf(0, "%s wrong number of elements in pkt hdr stem\n", pre.c_str());
    return std::nullopt;
  }
  for (std::size_t i = 1; i < kPktStemElements; ++i) {
    if (!v[i]) {
      logf(0, "%s pkt hdr stem element %zu missing\n", pre.c_str(), i);
      return std::nullopt;
    }
  }
  // A header of another form is written the type-2+ way; its date is the stem's.
  PktHeader h = base.as_type2plus(0);
  auto from = message::parse_addr(trim_blanks(*v[1]));
  auto to = message::parse_addr(trim_blanks(*v[2]));
  if (!from || !to) {
    logf(0, "%s incorrect address in pkt hdr stem: `%s'\n", pre.c_str(),
         (from ? *v[2] : *v[1]).c_str());
    return std::nullopt;
  }
  h.set_origin(*from);
  h.set_destination(*to);
  std::int64_t t = message::parse_fts_date(*v[3], message::kDateArgMax);
  if (t == 0) {
    logf(0, "%s incorrect ftsc date: `%s'\n", pre.c_str(), v[3]->c_str());
    return std::nullopt;
  }
  std::optional<std::tm> tm = os::local_time(t);
  if (!tm) {
    logf(0, "%s localtime failed for %08x\n", pre.c_str(), static_cast<unsigned>(t));
    return std::nullopt;
  }
  set_date(h, t);
  h.password = v[4]->substr(0, PktHeader::kPasswordSize);
  h.password = h.password.substr(0, h.password.find('\0'));
  std::uint8_t* bytes[] = {&h.product_high, &h.product_low, &h.rev_minor, &h.rev_major};
  for (std::size_t i = 0; i < 4; ++i) {
    if (auto x = read_hex(*v[5 + i], 2)) *bytes[i] = static_cast<std::uint8_t>(*x);
  }
  if (auto x = read_hex(*v[9], 8)) h.product_data = *x;
  return h;
}

}  // namespace tovel::bases::pkt
