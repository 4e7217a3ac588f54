// parse_kludges: zones and points of a message from its INTL, FMPT, TOPT, MSGID and REPLY
// kludges (FTS-4001, FTS-0009); and the kludges a new message starts with.
#include <string>

#include "core/log.h"
#include "core/run.h"
#include "core/version.h"
#include "message/edit.h"
#include "message/parse.h"
#include "message/vocab.h"

namespace tovel::message {
namespace {

// A point number: leading blanks, then decimal digits; anything else reads as 0. A sign is
// not read, so a kludge can never make a point into a pattern wildcard.
std::uint16_t read_point(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
  unsigned long n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    n = (n * 10 + static_cast<unsigned long>(value[i] - '0')) & 0xFFFFFu;
  }
  return static_cast<std::uint16_t>(n & 0xFFFFu);
}

// The `index`-th word (from 0) of a value, words separated by blanks and tabs.
std::string_view word(std::string_view text, int index) {
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (start == i) return {};
    if (index-- == 0) return text.substr(start, i - start);
  }
}

bool same_net_node_point(const FtnAddress& a, const FtnAddress& b) {
  return a.net == b.net && a.node == b.node && a.point == b.point;
}

// The zone a MSGID or REPLY address gives when it names `who`; logs when it does not.
bool zone_from(std::string_view value, const FtnAddress& who, const char* what,
               std::uint16_t* zone) {
  if (value.empty()) return false;
  auto a = parse_addr(word(value, 0));
  if (a && same_net_node_point(*a, who)) {
    *zone = a->zone;
    return true;
  }
  logf(3, "parse_kludges: %s not valid or doesn't match, ignored\n", what);
  return false;
}

}  // namespace

FixedAddresses parse_kludges(const KludgeValues& values, const FtnAddress& orig,
                             const FtnAddress& dest, std::uint16_t main_zone) {
  FixedAddresses r{orig, dest, values.intl, 0};
  r.orig.point = read_point(values.fmpt);
  r.dest.point = read_point(values.topt);

  bool zone_gating = false;
  if (!r.intl.empty()) {
    auto to = parse_addr(word(r.intl, 0));
    auto from = parse_addr(word(r.intl, 1));
    if (to && from) {
      r.orig.zone = from->zone;
      if (r.dest.net == to->net && r.dest.node == to->node) {
        r.dest.zone = to->zone;
      } else {
        r.dest.zone = r.orig.zone;
        zone_gating = true;
      }
      r.flags |= kIntIntl;
    } else {
      r.intl.clear();
      log_msg(3, "parse_kludges: INTL not valid, ignored\n");
    }
  }
  if (r.orig.zone == 0) {
    log_msg(3, "parse_kludges: try to fetch zone from MSGID\n");
    zone_from(values.msgid, r.orig, "MSGID", &r.orig.zone);
  }
  if (r.orig.zone == 0) {
    log_msg(3, "parse_kludges: try to fetch zone from REPLYTO\n");
    zone_from(values.reply, r.dest, "REPLYTO", &r.orig.zone);
  }
  if (zone_gating) log_msg(3, "parse_kludges: zonegating detected (who cares? ;-)\n");
  if (r.orig.zone == 0) {
    log_msg(3, "parse_kludges: fetch def zone from MainAddress\n");
    r.orig.zone = main_zone;
  }
  if (r.dest.zone == 0) r.dest.zone = r.orig.zone;
  if (r.dest.zone != r.orig.zone) r.flags |= kIntInterzone;
  return r;
}

LineList new_mail_kludges(RunState& r, const MsgHeader& h, bool echomail) {
  auto without_point = [](FtnAddress a) {
    a.point = 0;
    return a;
  };
  LineList out;
  if (!echomail) {
    out.push_back("\x01INTL " + format_addr(without_point(h.dest)) + " " +
                  format_addr(without_point(h.orig)) + "\r");
    if (h.orig.point != 0)
      out.push_back(
          "\x01"
          "FMPT " +
          std::to_string(h.orig.point) + "\r");
    if (h.dest.point != 0) out.push_back("\x01TOPT " + std::to_string(h.dest.point) + "\r");
  }
  std::string origin = format_addr(h.orig);
  if (!h.orig.domain.empty()) origin += "@" + h.orig.domain;
  out.push_back(strprintf("\x01MSGID: %s %08x\r", origin.c_str(), unique_serial(r)));
  out.push_back(strprintf("\x01PID: %s %s\r", kProgramName, kVersion));
  if (h.kludge_flags != 0) set_flags_kludge(out, flags_text(flags_kludge_words(), h.kludge_flags));
  return out;
}

}  // namespace tovel::message
