// FidoNet addresses: the FtnAddress record, its strict and pattern parsers, its text form,
// equality, the pattern match comp_aadrs and the choice of the own address (AKA) that the
// system uses towards another system, match_aka.
//
// Addresses arrive in kludges, origin lines, Via lines and packet headers written by other
// systems: the parsers read a bounded copy of each piece and never fail other than by
// returning nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovel {
struct RunState;
}

namespace tovel::message {

class NodelistLookups;

// Pattern wildcards of the numeric fields. A real address never carries them, except
// that a strict parse of "-1" or "-2" gives these values (numbers are stored modulo 65536).
inline constexpr std::uint16_t kAddrAny = 65535;          // written "*": any value matches
inline constexpr std::uint16_t kAddrIndependent = 65534;  // written "#": see comp_aadrs
inline constexpr std::uint16_t ADDR_ANY = kAddrAny;
inline constexpr std::uint16_t ADDR_INDEPENDENT = kAddrIndependent;

inline constexpr std::size_t kDomainMax = 63;

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;  // 0: the node itself
  std::string domain;       // at most kDomainMax characters; empty when unknown

  // Every field, the domain included; addr_equal is the system's address equality.
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
};

// True for kAddrAny and kAddrIndependent.
constexpr bool is_wild(std::uint16_t v) {
  return v == kAddrAny || v == kAddrIndependent;
}

// True when any number of `a` is a wildcard: the address is a pattern (or was read from a
// text giving -1 or -2), not a system. Routing may leave such a value in route_to; whatever
// turns an address into a file or directory name refuses it.
constexpr bool is_wildcard(const FtnAddress& a) {
  return is_wild(a.zone) || is_wild(a.net) || is_wild(a.node) || is_wild(a.point);
}

// Strict parse of "zone:net/node[.point][@domain]"; zone, net and node are mandatory.
// The text ends at its first NUL byte.
std::optional<FtnAddress> parse_addr(std::string_view text);

// Pattern parse: as parse_addr, but each numeric piece may also be exactly "*" (kAddrAny)
// or "#" (kAddrIndependent). An omitted point is 0.
std::optional<FtnAddress> parse_addr_pattern(std::string_view text);

// "zone:net/node" plus ".point" when the point is not 0; kAddrAny is written "*". The
// domain is never part of this form.
std::string format_addr(const FtnAddress& a);

// Zone, net, node and point equal; the domain is not compared.
bool addr_equal(const FtnAddress& a, const FtnAddress& b);

// Does the real address `addr` match `pattern`? "#" in the net, node or point asks the
// nodelists (see lookups.h); logs the hub-segment test at level 5.
bool comp_aadrs(RunState& r, const FtnAddress& addr, const FtnAddress& pattern);

// True when addr and hub share zone and net and some VERSION9 block, else some NODELIST
// block, lists addr with hub's node as its hub.
bool in_hub_segment(NodelistLookups& nl, const FtnAddress& addr, const FtnAddress& hub);

// Closeness of an own address to a target of the same zone: 1 other net, 2 same net but
// other node, 3 same node but other point, 4 same point.
int aka_score(const FtnAddress& target, const FtnAddress& own);

struct AkaMatch {
  FtnAddress address;  // the own address to use, with the SYSTEM line's domain word
  bool found = false;  // the SYSTEM block exists (even if no line served the zone)
};

// The own address to use towards `target`, chosen from the SYSTEM block named `system`;
// falls back to MainAddress. Never fails.
AkaMatch match_aka(RunState& r, std::string_view system, const FtnAddress& target);

}  // namespace tovel::message
