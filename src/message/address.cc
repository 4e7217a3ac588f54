// Parsing, formatting and matching of FidoNet addresses.
#include "message/address.h"

#include <cstdio>

#include "core/log.h"
#include "core/run_state.h"
#include "message/lookups.h"
#include "message/state.h"

namespace tovel::message {
namespace {

// Longest piece read from each part of an address text; longer pieces are cut first.
constexpr std::size_t kZoneNetMax = 7;
constexpr std::size_t kNodeTextMax = 11;  // node and point together
constexpr std::size_t kNodePointMax = 7;

struct AddrPieces {
  std::string_view zone, net, node, point, domain;
};

// Splits off what lies before the first `delim`; without one, everything goes into the
// returned piece and `rest` becomes empty.
std::string_view cut_at(std::string_view& rest, char delim) {
  std::size_t pos = rest.find(delim);
  std::string_view piece = rest.substr(0, pos);
  rest = pos == std::string_view::npos ? std::string_view() : rest.substr(pos + 1);
  return piece;
}

AddrPieces split_addr(std::string_view text) {
  text = text.substr(0, text.find('\0'));  // the text of a C string ends at its NUL
  AddrPieces p;
  p.zone = cut_at(text, ':').substr(0, kZoneNetMax);
  p.net = cut_at(text, '/').substr(0, kZoneNetMax);
  std::string_view node_text = cut_at(text, '@').substr(0, kNodeTextMax);
  p.domain = text.substr(0, kDomainMax);
  p.node = cut_at(node_text, '.').substr(0, kNodePointMax);
  p.point = node_text.substr(0, kNodePointMax);
  if (p.point.empty()) p.point = "0";
  return p;
}

// A piece of digits and '-' only, read as a decimal number with an optional leading '-'
// (reading stops at the first other '-') and stored modulo 65536. Pieces are at most
// 7 characters, so the value cannot overflow.
std::optional<std::uint16_t> read_number(std::string_view piece) {
  if (piece.empty()) return std::nullopt;
  for (char c : piece) {
    if ((c < '0' || c > '9') && c != '-') return std::nullopt;
  }
  bool negative = piece.front() == '-';
  long value = 0;
  for (std::size_t i = negative ? 1 : 0; i < piece.size() && piece[i] != '-'; ++i) {
    value = value * 10 + (piece[i] - '0');
  }
  if (negative) value = -value;
  return static_cast<std::uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu);
}

std::optional<std::uint16_t> read_pattern_number(std::string_view piece) {
  if (piece == "*") return kAddrAny;
  if (piece == "#") return kAddrIndependent;
  return read_number(piece);
}

template <typename ReadFn>
std::optional<FtnAddress> parse_with(std::string_view text, ReadFn read) {
  AddrPieces p = split_addr(text);
  auto zone = read(p.zone);
  auto net = read(p.net);
  auto node = read(p.node);
  auto point = read(p.point);
  if (!zone || !net || !node || !point) return std::nullopt;
  return FtnAddress{*zone, *net, *node, *point, std::string(p.domain)};
}

void append_field(std::string& out, std::uint16_t v) {
  if (v == kAddrAny) {
    out += '*';
  } else {
    out += std::to_string(v);
  }
}

bool same_zone_net(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net;
}

// Node standing directly under its region: a version 9 nodelist lists it without a hub and
// with its net as the region of its entry.
bool region_level(NodelistLookups& nl, const FtnAddress& addr) {
  for (std::size_t b = 0; b < nl.v9_block_count(); ++b) {
    auto l = nl.is_v9_listed(b, addr);
    if (l && l->hub == 0 && l->region == addr.net) return true;
  }
  return false;
}

// Node standing directly under its zone: as region_level, and its zone is its net too.
bool zone_level(NodelistLookups& nl, const FtnAddress& addr) {
  for (std::size_t b = 0; b < nl.v9_block_count(); ++b) {
    auto l = nl.is_v9_listed(b, addr);
    if (l && l->hub == 0 && l->zone == addr.net && l->region == addr.net) return true;
  }
  return false;
}

std::uint16_t own_or(std::uint16_t pattern_value, std::uint16_t own) {
  return is_wild(pattern_value) ? own : pattern_value;
}

bool hub_segment_test(RunState& r, const FtnAddress& addr, const FtnAddress& pattern) {
  FtnAddress hub{own_or(pattern.zone, addr.zone),
                 own_or(pattern.net, addr.net),
                 own_or(pattern.node, addr.node),
                 0,
                 {}};
  logf(5, "comp_aadrs: check if node %s is in hub segment of %s\n", format_addr(addr).c_str(),
       format_addr(hub).c_str());
  bool ok = in_hub_segment(nodelist_lookups(r), addr, hub);
  log_msg(5, ok ? "comp_aadrs: addrs match ok\n" : "comp_aadrs: addrs don`t match\n");
  return ok;
}

AkaMatch main_address_match(RunState& r, bool found) {
  return {main_address(r), found};
}

// The score of `line` for `target`: aka_score at the line's first zone equal to the
// target's zone, 0 when the line does not serve that zone.
int line_score(const SystemLine& line, const FtnAddress& target) {
  for (std::uint16_t zone : line.zones) {
    if (zone == 0) break;
    logf(5, "match_aka: next system zone: %d, compare to address zone: %d\n", zone, target.zone);
    if (zone == target.zone) return aka_score(target, line.address);
  }
  return 0;
}

}  // namespace

std::optional<FtnAddress> parse_addr(std::string_view text) {
  return parse_with(text, read_number);
}

std::optional<FtnAddress> parse_addr_pattern(std::string_view text) {
  return parse_with(text, read_pattern_number);
}

std::string format_addr(const FtnAddress& a) {
  std::string out;
  append_field(out, a.zone);
  out += ':';
  append_field(out, a.net);
  out += '/';
  append_field(out, a.node);
  if (a.point != 0) {
    out += '.';
    append_field(out, a.point);
  }
  return out;
}

bool addr_equal(const FtnAddress& a, const FtnAddress& b) {
  return a.zone == b.zone && a.net == b.net && a.node == b.node && a.point == b.point;
}

bool in_hub_segment(NodelistLookups& nl, const FtnAddress& addr, const FtnAddress& hub) {
  if (!same_zone_net(addr, hub)) return false;
  for (std::size_t b = 0; b < nl.v9_block_count(); ++b) {
    auto l = nl.is_v9_listed(b, addr);
    if (l && l->hub == hub.node) return true;
  }
  for (std::size_t b = 0; b < nl.nodelist_block_count(); ++b) {
    auto l = nl.is_listed(b, addr);
    if (l && l->hub == hub.node) return true;
  }
  return false;
}

bool comp_aadrs(RunState& r, const FtnAddress& addr, const FtnAddress& pattern) {
  if (pattern.zone != addr.zone && !is_wild(pattern.zone)) return false;
  if (pattern.net == kAddrIndependent) return zone_level(nodelist_lookups(r), addr);
  if (pattern.net != addr.net && !is_wild(pattern.net)) return false;
  if (pattern.node == kAddrIndependent) return region_level(nodelist_lookups(r), addr);
  if (pattern.point == kAddrIndependent) return hub_segment_test(r, addr, pattern);
  if (pattern.node != addr.node && !is_wild(pattern.node)) return false;
  return pattern.point == addr.point || pattern.point == kAddrAny;
}

int aka_score(const FtnAddress& target, const FtnAddress& own) {
  if (target.net != own.net) return 1;
  if (target.node != own.node) return 2;
  return target.point == own.point ? 4 : 3;
}

AkaMatch match_aka(RunState& r, std::string_view system, const FtnAddress& target) {
  if (system.empty()) {
    log_msg(4, "Data System not defined for this area, using MainAddress\n");
    return main_address_match(r, false);
  }
  std::string name(system);
  const std::vector<SystemLine>* lines = system_blocks(r).find_system_block(system);
  if (lines == nullptr) {
    logf(5, "match_aka: data system `%s' not found, using MainAddress\n", name.c_str());
    return main_address_match(r, false);
  }
  logf(5, "match_aka: data system `%s' found ok\n", name.c_str());
  const SystemLine* best = nullptr;
  int best_score = 0;
  int count = 0;
  for (const SystemLine& line : *lines) {
    logf(5, "match_aka: seeking match for line %d (address: `%s', domain:`%s')\n", ++count,
         format_addr(line.address).c_str(), line.domain.c_str());
    int score = line_score(line, target);
    if (score > best_score) {
      best = &line;
      best_score = score;
      logf(5, "match_aka: zones match ok (zone:%d, domain:`%s')\n", target.zone,
           line.domain.c_str());
    }
  }
  if (best == nullptr) {
    logf(5, "match_aka: no matching found for zone %d, using MainAddress\n", target.zone);
    return main_address_match(r, true);
  }
  AkaMatch m{best->address, true};
  m.address.domain = best->domain.substr(0, kDomainMax);
  return m;
}

}  // namespace tovel::message
