#include "bases/jam/jam_convert.h"

#include <cctype>

#include "bases/echo_text.h"
#include "core/log.h"
#include "message/address.h"
#include "core/ascii.h"
#include "message/dates.h"
#include "message/parse.h"
#include "message/text.h"
#include "message/vocab.h"

namespace tovel::bases::jam {
namespace {

struct BitPair {
  std::uint32_t jam;
  std::uint16_t other;
};

constexpr BitPair kAttrMap[] = {
    {kJamMsgLocal, message::kAttrLocal},         {kJamMsgInTransit, message::kAttrInTransit},
    {kJamMsgPrivate, message::kAttrPrivate},     {kJamMsgRead, message::kAttrReceived},
    {kJamMsgSent, message::kAttrSent},           {kJamMsgKillSent, message::kAttrKillSent},
    {kJamMsgHold, message::kAttrHold},           {kJamMsgCrash, message::kAttrCrash},
    {kJamMsgFileRequest, message::kAttrRequest}, {kJamMsgFileAttach, message::kAttrFile},
    {kJamMsgReceiptReq, message::kAttrRrq},      {kJamMsgOrphan, message::kAttrOrphan},
};

constexpr BitPair kFlagsMap[] = {
    {kJamMsgDirect, message::kFlagDir},     {kJamMsgImmediate, message::kFlagImm},
    {kJamMsgConfirmReq, message::kFlagCfm}, {kJamMsgGate, message::kFlagZon},
    {kJamMsgKillFile, message::kFlagKfs},   {kJamMsgTruncFile, message::kFlagTfs},
    {kJamMsgFpu, message::kFlagFpu},        {kJamMsgLocked, message::kFlagLok},
};

// The address subfield read: a full address, else "net/node" (zone and point 0).
std::optional<message::FtnAddress> read_address(std::string_view text) {
  if (auto a = message::parse_addr(text)) return a;
  message::FtnAddress a;
  unsigned long net = 0, node = 0;
  std::size_t i = 0;
  auto number = [&](unsigned long& out) {
    std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - start < 6) {
      out = out * 10 + static_cast<unsigned long>(text[i] - '0');
      ++i;
    }
    return i > start;
  };
  if (!number(net) || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  if (!number(node)) return std::nullopt;
  a.net = static_cast<std::uint16_t>(net);
  a.node = static_cast<std::uint16_t>(node);
  return a;
}

std::string address_text(const message::FtnAddress& a) {
  std::string s = message::format_addr(a);
  if (!a.domain.empty()) s += "@" + a.domain;
  return s;
}

// Text without trailing CRs and LFs.
std::string_view chomp(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The value after a kludge name: one ':' and one blank skipped when present.
std::string_view value_after(std::string_view line, std::size_t name_len) {
  std::string_view v = line.substr(std::min(name_len, line.size()));
  if (!v.empty() && v.front() == ':') v.remove_prefix(1);
  if (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return v;
}

}  // namespace

std::uint16_t jam_to_fts_attr(std::uint32_t attribute) {
  std::uint16_t attr = 0;
  for (const auto& p : kAttrMap) {
    if (attribute & p.jam) attr |= p.other;
  }
  return attr;
}

std::uint32_t fts_to_jam_attr(std::uint16_t attr) {
  std::uint32_t out = 0;
  for (const auto& p : kAttrMap) {
    if (attr & p.other) out |= p.jam;
  }
  return out;
}

std::uint32_t mapped_jam_bits() {
  std::uint32_t bits = 0;
  for (const auto& p : kAttrMap) bits |= p.jam;
  for (const auto& p : kFlagsMap) bits |= p.jam;
  return bits;
}

void jam_to_msg(const JamMsgHeader& hdr, const std::vector<JamSubfield>& subfields,
                std::string_view text, int utc_hours, message::MsgHeader& h,
                message::LineList& lines, std::string_view echo_tag) {
  const bool net = (hdr.attribute & kJamMsgTypeNet) != 0;
  std::string kludges;  // ^A-led kludges, each ended by "\r"
  std::string trailer;  // SEEN-BY, PATH and Via lines after the text
  std::string orig_text, dest_text;
  auto kludge = [&kludges](std::string_view k) {
    kludges += '\x01';
    kludges += k;
    kludges += '\r';
  };
  for (const JamSubfield& sf : subfields) {
    // The data ends at a NUL some writers store after it.
    std::string_view data = sf.data;
    data = data.substr(0, data.find('\0'));
    switch (sf.lo_id) {
      case kSfOAddress:
      case kSfDAddress: {
        const bool is_orig = sf.lo_id == kSfOAddress;
        auto a = read_address(data);
        if (!a) break;
        (is_orig ? h.orig : h.dest) = *a;
        message::FtnAddress node = *a;
        node.point = 0;
        node.domain.clear();
        (is_orig ? orig_text : dest_text) = message::format_addr(node);
        if (net && a->point != 0) {
          kludge((is_orig ? "FMPT " : "TOPT ") + std::to_string(a->point));
        }
        break;
      }
      case kSfSenderName:
        h.from_name = message::cut_field(data, message::kNameMax);
        break;
      case kSfReceiverName:
        h.to_name = message::cut_field(data, message::kNameMax);
        break;
      case kSfSubject:
      case kSfEnclosedFile:
        h.subject = message::cut_field(data, message::kSubjectMax);
        break;
      case kSfMsgId:
        kludge("MSGID: " + std::string(data));
        break;
      case kSfReplyId:
        kludge("REPLY: " + std::string(data));
        break;
      case kSfPid:
        kludge("PID: " + std::string(data));
        break;
      case kSfTzutcInfo:
        kludge("TZUTC: " + std::string(data));
        break;
      case kSfTrace:
        trailer += "\x01Via ";
        trailer += data;
        trailer += '\r';
        break;
      case kSfFtsKludge:
        if (istarts_with(data, "Via ")) {
          trailer += '\x01';
          trailer += data;
          trailer += '\r';
        } else {
          kludge(data);
        }
        break;
      case kSfSeenBy2d:
        trailer += "SEEN-BY: ";
        trailer += data;
        trailer += '\r';
        break;
      case kSfPath2d:
        trailer += "\x01PATH: ";
        trailer += data;
        trailer += '\r';
        break;
      case kSfFlags: {
        std::uint32_t bits = message::read_flags_value(data);
        for (const auto& p : kFlagsMap) {
          if (hdr.attribute & p.jam) bits |= p.other;
        }
        std::string words = message::flags_text(message::flags_kludge_words(), bits);
        // Words this system has no bit for are kept as they were stored.
        std::size_t i = 0;
        while (i < data.size()) {
          while (i < data.size() && (data[i] == ' ' || data[i] == '\t')) ++i;
          std::size_t start = i;
          while (i < data.size() && data[i] != ' ' && data[i] != '\t') ++i;
          std::string_view w = data.substr(start, i - start);
          if (!w.empty() && message::flags_kludge_bit(w) < 0) {
            if (!words.empty()) words += ' ';
            words += w;
          }
        }
        if (!words.empty()) kludge("FLAGS " + words);
        break;
      }
      default:
        break;
    }
  }
  // Attribute bits of FLAGS words with no FLAGS subfield stored.
  bool have_flags = false;
  for (const JamSubfield& sf : subfields) have_flags |= sf.lo_id == kSfFlags;
  if (!have_flags) {
    std::uint32_t bits = 0;
    for (const auto& p : kFlagsMap) {
      if (hdr.attribute & p.jam) bits |= p.other;
    }
    if (bits != 0) kludge("FLAGS " + message::flags_text(message::flags_kludge_words(), bits));
  }
  if (net && !orig_text.empty() && !dest_text.empty()) {
    kludges = "\x01INTL " + dest_text + " " + orig_text + "\r" + kludges;
  }

  h.msg_time = static_cast<std::int64_t>(hdr.date_written) -
               std::int64_t{utc_hours} * 3600;
  h.date = message::format_fts_date(h.msg_time);
  h.attr = jam_to_fts_attr(hdr.attribute);

  lines = message::split_text(kludges);
  // Tossers store no OADDRESS for echomail (smapi, hpt): the origin line names the sender.
  bool have_orig = false;
  for (const JamSubfield& sf : subfields) have_orig |= sf.lo_id == kSfOAddress;
  if (!have_orig) {
    message::LineList body = message::split_text(text);
    std::string origin;
    for (std::size_t i = 0; i < body.size(); i = message::line_end(body, i)) {
      if (message::is_origin_line(body[i])) origin = message::logical_line(body, i);
    }
    if (auto a = origin.empty() ? std::nullopt : message::origin_address(origin)) h.orig = *a;
  }
  if (!text.empty()) {
    if (!lines.empty()) message::end_last_line(lines);
    message::LineList body = message::split_text(text);
    lines.insert(lines.end(), body.begin(), body.end());
  }
  if (!trailer.empty()) message::append_lines(lines, trailer);
  give_area_line(lines, echo_tag);
}

JamEncoded text_to_jam(const message::MsgHeader& h, const message::LineList& lines,
                       std::string_view echo_tag) {
  JamEncoded enc;
  const PieceRange area = own_area_line(lines, echo_tag);
  std::size_t total = 0;
  for (const auto& piece : lines) total += piece.size();
  enc.text.reserve(total);
  // The usual echomail header (addresses, names, subject, MSGID, PID, SEEN-BY, PATH and a
  // few more) fits without growing.
  enc.subfields.reserve(512);
  // Names, addresses and subjects keep the FidoNet limits of the current message (35, 35
  // and 71 characters), so that what is written here reads back unchanged into any
  // message format; JAM subfields could hold more.
  // An address that is not known (all zero) is not written.
  auto known = [](const message::FtnAddress& a) { return a.zone || a.net || a.node || a.point; };
  if (known(h.orig)) append_subfield(enc.subfields, kSfOAddress, address_text(h.orig));
  if (known(h.dest)) append_subfield(enc.subfields, kSfDAddress, address_text(h.dest));
  std::string from = message::cut_field(h.from_name, message::kNameMax);
  std::string to = message::cut_field(h.to_name, message::kNameMax);
  append_subfield(enc.subfields, kSfSenderName, from);
  append_subfield(enc.subfields, kSfReceiverName, to);
  enc.to_crc = jam_crc(to);
  append_subfield(enc.subfields, kSfSubject, message::cut_field(h.subject, message::kSubjectMax));

  for (std::size_t i = 0; i < lines.size();) {
    if (!area.empty() && i == area.begin) {
      i = area.end;
      continue;
    }
    std::size_t end = message::line_starts_at(lines, i) ? message::line_end(lines, i) : i + 1;
    if (!message::line_starts_at(lines, i) || !message::is_kludge_line(lines[i])) {
      for (std::size_t j = i; j < end; ++j) enc.text += lines[j];
      i = end;
      continue;
    }
    // A kludge line of any length, its pieces joined.
    std::string whole = message::logical_line(lines, i);
    i = end;
    std::string_view line = chomp(whole);
    if (line.starts_with("SEEN-BY")) {
      append_subfield(enc.subfields, kSfSeenBy2d, value_after(line, 7));
      continue;
    }
    line.remove_prefix(1);  // the ^A
    const message::KludgeDef* k = message::kludge_name(whole);
    std::uint16_t id = kSfFtsKludge;
    if (k != nullptr) {
      switch (k->id) {
        case message::KludgeId::kFlags:
          id = kSfFlags;
          break;
        case message::KludgeId::kMsgid:
          id = kSfMsgId;
          break;
        case message::KludgeId::kPath:
          id = kSfPath2d;
          break;
        case message::KludgeId::kPid:
          id = kSfPid;
          break;
        case message::KludgeId::kReply:
          id = kSfReplyId;
          break;
        case message::KludgeId::kSeenBy:
          id = kSfSeenBy2d;
          break;
        case message::KludgeId::kFmpt:
        case message::KludgeId::kIntl:
        case message::KludgeId::kTopt:
          continue;  // the addresses carry them
        default:
          break;
      }
    }
    if (id == kSfFtsKludge) {
      append_subfield(enc.subfields, id, line);
      continue;
    }
    std::string_view value = value_after(line, k->name.size());
    if (id == kSfFlags) {
      std::string rest;
      std::size_t p = 0;
      while (p < value.size()) {
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t')) ++p;
        std::size_t start = p;
        while (p < value.size() && value[p] != ' ' && value[p] != '\t') ++p;
        std::string_view w = value.substr(start, p - start);
        if (w.empty()) continue;
        bool mapped = false;
        std::int64_t bit = message::flags_kludge_bit(w);
        for (const auto& m : kFlagsMap) {
          if (bit >= 0 && static_cast<std::uint16_t>(bit) == m.other) {
            enc.flag_bits |= m.jam;
            mapped = true;
          }
        }
        if (mapped) continue;
        if (!rest.empty()) rest += ' ';
        rest += w;
      }
      append_subfield(enc.subfields, id, rest);
      continue;
    }
    // MSGID and REPLY are stored as written; only their checksums are of the lower case.
    if (id == kSfMsgId) enc.msgid_crc = jam_crc(value);
    if (id == kSfReplyId) enc.reply_crc = jam_crc(value);
    append_subfield(enc.subfields, id, value);
  }
  return enc;
}

void msg_to_jam_header(const message::MsgHeader& h, const JamEncoded& enc, bool echo,
                       std::int64_t now, int utc_hours, JamMsgHeader& hdr) {
  const std::int64_t offset = std::int64_t{utc_hours} * 3600;
  std::int64_t written = h.msg_time;
  if (written == 0) written = message::parse_msg_date(h.date);
  if (written == 0) written = now;
  hdr.date_written = static_cast<std::uint32_t>(written + offset);
  hdr.date_processed = static_cast<std::uint32_t>(now + offset);
  hdr.attribute &= ~(mapped_jam_bits() | kJamMsgTypeEcho | kJamMsgTypeNet | kJamMsgDeleted);
  hdr.attribute |= fts_to_jam_attr(h.attr) | enc.flag_bits;
  hdr.attribute |= echo ? kJamMsgTypeEcho : kJamMsgTypeNet;
  hdr.subfield_len = static_cast<std::uint32_t>(enc.subfields.size());
  hdr.txt_len = static_cast<std::uint32_t>(enc.text.size());
  hdr.msgid_crc = enc.msgid_crc;
  hdr.reply_crc = enc.reply_crc;
}

}  // namespace tovel::bases::jam
