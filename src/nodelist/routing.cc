// Routing by DATA ROUTING blocks, and the REXX functions SetRouting, RouteTo and GetRouting.
#include "nodelist/routing.h"

#include <cstddef>
#include <optional>
#include <string>

#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "message/macros.h"
#include "message/parse.h"
#include "message/vocab.h"
#include "nodelist/lookup.h"
#include "nodelist/rexx_functions.h"

namespace tovel::nodelist {
namespace {

using config::DataType;
using config::RoutingLine;
using message::ADDR_ANY;
using message::ADDR_INDEPENDENT;
using message::format_addr;
using message::is_wild;

using RoutingBlock = config::BlockOf<DataType::kRouting>;

std::string show(const FtnAddress& a) {
  return format_addr(a);
}

// Target "zone:region/#[.point]": the node's region in the nodelists.
bool region_matches(message::NodelistLookups& nl, const FtnAddress& target,
                    const FtnAddress& dest) {
  log_msg(4, "setrouting: region match requested\n");
  auto listing = lookup_node(nl, dest);
  if (!listing) {
    logf(4, "region for %s not found\n", show(dest).c_str());
    return false;
  }
  logf(4, "region for %s is %hu\n", show(dest).c_str(), listing->region);
  // In this target form the net field holds a region number: 2:24/# takes 2:2448/101 because that
  // node is listed in region 24. The zone is not compared here; target_matches has done that
  // before the call.
  bool ok = listing->region == target.net;
  log_msg(4, ok ? "region matches ok\n" : "region doesn't match\n");
  return ok;
}

// Target "zone:net/node.#": dest lies in the hub segment of zone:net/node.
bool hub_segment_matches(message::NodelistLookups& nl, const FtnAddress& target,
                         const FtnAddress& dest) {
  auto own_or = [](std::uint16_t t, std::uint16_t d) { return is_wild(t) ? d : t; };
  FtnAddress hub{own_or(target.zone, dest.zone),
                 own_or(target.net, dest.net),
                 own_or(target.node, dest.node),
                 0,
                 {}};
  logf(4, "setrouting: check if node %s is in hub segment of %s\n", show(dest).c_str(),
       show(hub).c_str());
  bool ok = message::in_hub_segment(nl, dest, hub);
  log_msg(4, ok ? "setrouting: check ok\n" : "setrouting: check failed\n");
  return ok;
}

// The order of the tests matters. The region form comes before the net comparison, since its net
// field is a region and 24 would never equal net 2448. The hub form comes before the node
// comparison, since dest is usually another node than the hub, such as 101 under 100.
bool target_matches(message::NodelistLookups& nl, const FtnAddress& t, const FtnAddress& dest) {
  if (t.zone != dest.zone && !is_wild(t.zone)) return false;
  // The point must fit before the nodelists are asked: 2:50/# has point 0, so 2:5020/1.3 skips
  // this branch and then fails on net 50 against 5020.
  if (t.node == ADDR_INDEPENDENT && (t.point == ADDR_ANY || t.point == dest.point)) {
    return region_matches(nl, t, dest);
  }
  if (t.net != dest.net && !is_wild(t.net)) return false;
  // The point of dest is not compared in this form, so 2:2448/100.# takes 2:2448/101.7 as well.
  if (t.point == ADDR_INDEPENDENT) return hub_segment_matches(nl, t, dest);
  if (t.node != dest.node && !is_wild(t.node)) return false;
  return t.point == dest.point || t.point == ADDR_ANY;
}

// The outcome of the search; a null rule means that no target matched. The pointers lead into the
// block's own lines, so a Choice must not outlive the block or a change to it.
struct Choice {
  const RoutingLine* rule = nullptr;
  std::size_t rule_no = 0;  // 1-based, in block order
  const FtnAddress* target = nullptr;
};

Choice choose_rule(message::NodelistLookups& nl, const RoutingBlock& block,
                   const FtnAddress& dest) {
  for (std::size_t r = 0; r < block.lines.size(); ++r) {
    for (const FtnAddress& t : block.lines[r].targets) {
      if (target_matches(nl, t, dest)) return {&block.lines[r], r + 1, &t};
    }
  }
  return {};
}

// The rule's destination with its "*" taken from dest and a "#" node (hub routing) replaced
// by dest's hub. `listed` tells whether hub routing found dest in a nodelist.
FtnAddress route_of(message::NodelistLookups& nl, const FtnAddress& d, const FtnAddress& dest,
                    bool& listed) {
  // Stays true unless a "#" node leads to a lookup, so other rules never log dest as unlisted.
  listed = true;
  FtnAddress r;
  // Only "*" is filled in. A "#" in zone, net or point is copied as it stands: 2:#/1.* for
  // 2:2448/101.3 gives 2:65534/1.3.
  r.zone = d.zone == ADDR_ANY ? dest.zone : d.zone;
  r.net = d.net == ADDR_ANY ? dest.net : d.net;
  if (d.node == ADDR_ANY) {
    r.node = dest.node;
  } else if (d.node == ADDR_INDEPENDENT) {
    log_msg(4, "setrouting: hubrouting requested by `#'\n");
    auto listing = lookup_node(nl, dest);
    listed = listing.has_value();
    // A node listed before any hub has hub 0 and so goes to the host: 2:2448/1 is routed to
    // 2:2448/0. An unlisted 2:2448/999 keeps 999.
    r.node = listed ? listing->hub : dest.node;
    if (listed) log_msg(4, "setrouting: uplink found, do hubrouting\n");
  } else {
    r.node = d.node;
  }
  r.point = d.point == ADDR_ANY ? dest.point : d.point;
  r.domain = dest.domain;
  return r;
}

// Applies the words in the order they were written. Setting a flavour does not remove another, so
// a rule that replaces Crash by Hold needs both words: "HOLD !CRASH" turns Crash and Dir into Hold
// and Dir.
void apply_flavours(const RoutingLine& rule, std::uint16_t& flavour) {
  for (std::uint16_t change : rule.flavours) {
    if (change & config::kFlavourClear) {
      // The marker bit is taken out before the inversion, so only the flavour bits named by the
      // word are cleared.
      flavour &= static_cast<std::uint16_t>(~(change & ~config::kFlavourClear));
    } else {
      flavour |= change;
    }
  }
}

// Sets or clears the routing-loop mark for the header's route_to; true when int_flags
// changed.
bool mark_loop(RunState& r, message::MsgHeader& header) {
  // Only the loop bit can differ from this copy at the end, so the result tells whether the mark
  // flipped. The check reads header.route_to, which must therefore be stored before the call.
  std::uint32_t before = header.int_flags;
  const message::Current& m = message::current(r);
  std::string system = message::macro_context(r).current_area_system();
  if (message::check_zaloop(r, m.ViaList, header.route_to, system)) {
    header.int_flags |= message::kIntZaLoop;
  } else {
    header.int_flags &= ~message::kIntZaLoop;
  }
  return header.int_flags != before;
}

}  // namespace

void set_route(RunState& r, std::string_view tag, message::MsgHeader& header) {
  const RoutingBlock* block = config::find_block<DataType::kRouting>(r, tag);
  // Fatal before the header is touched; the code below relies on a non-null block.
  if (block == nullptr) fatalf("block not defined: `%s'\n", printable(tag).c_str());
  message::NodelistLookups& nl = message::nodelist_lookups(r);
  const FtnAddress& dest = header.dest;
  // Direct routing is the default, and it stays in force when no rule matches.
  FtnAddress route = dest;
  Choice c = choose_rule(nl, *block, dest);
  if (c.rule != nullptr) {
    bool listed = true;
    route = route_of(nl, c.rule->dest, dest, listed);
    apply_flavours(*c.rule, header.flavour);
    logf(3, "setrouting: rule %zu of `%s' (to %s, target %s) chose %s for %s%s\n", c.rule_no,
         printable(block->tag).c_str(), show(c.rule->dest).c_str(), show(*c.target).c_str(),
         show(route).c_str(), show(dest).c_str(),
         listed ? "" : ", not listed in any active nodelist: its own node kept");
    logf(2, "setrouting: message to %s routed to %s\n", show(dest).c_str(), show(route).c_str());
  } else {
    logf(2, "setrouting: no routing found, do direct routing to %s\n", show(route).c_str());
  }
  // This is only reported; the pattern is still stored as route_to below.
  if (message::is_wildcard(route)) {
    logf(1, "setrouting: route to %s keeps a wildcard: no outbound takes it\n",
         show(route).c_str());
  }
  // Moves route away, so the log lines that show it stand above this one, and mark_loop, which
  // reads the stored value, comes after.
  header.route_to = std::move(route);
  // A new route or flavour alone does not set kIntChanged; only a flip of the loop mark does.
  if (mark_loop(r, header)) header.int_flags |= message::kIntChanged;
}

void route_to(RunState& r, message::MsgHeader& header, const FtnAddress& to) {
  header.route_to = to;
  // The result is not needed, since kIntChanged is set either way.
  mark_loop(r, header);
  header.int_flags |= message::kIntChanged;
}

}  // namespace tovel::nodelist

namespace tovel {
namespace {

constexpr unsigned kArgs = kArgTrim | kArgExpand;
constexpr std::size_t kRoutingTagMax = 19;
constexpr std::size_t kRouteArgMax = 63;

// Message number 0 stands for no current message. The callers ask before they look up a block, so
// without a message even an unknown tag is only logged and not fatal.
bool have_message(const message::Current& m, const RexxCall& call) {
  if (m.CurMsgNum != 0) return true;
  logf(3, "%s no active message in memory\n", call.prefix().c_str());
  return false;
}

}  // namespace

void rx_set_routing(RexxCall& call) {
  call.need_args(1);
  std::string tag = call.arg(0, kRoutingTagMax, kArgs);
  message::Current& m = message::current(call.state());
  if (!have_message(m, call)) return;
  nodelist::set_route(call.state(), tag, m.CurMsg);
}

void rx_route_to(RexxCall& call) {
  call.need_args(1);
  std::string text = call.arg(0, kRouteArgMax, kArgs);
  RunState& r = call.state();
  message::Current& m = message::current(r);
  if (!have_message(m, call)) return;
  // An address is tried first, so a block whose tag reads as an address cannot be reached by name.
  std::optional<message::FtnAddress> to = message::parse_addr(text);
  if (!to) {
    const auto* block = config::find_block<config::DataType::kAddress>(r, text);
    // An empty block counts as unknown, which also keeps front() below from being called on an
    // empty list.
    if (block == nullptr || block->lines.empty()) {
      fatalf("%s no such <Data Address> : `%s'\n", call.prefix().c_str(), printable(text).c_str());
    }
    to = block->lines.front();
  }
  nodelist::route_to(r, m.CurMsg, *to);
}

void rx_get_routing(RexxCall& call) {
  call.need_args(0);
  const message::Current& m = message::current(call.state());
  // Returns without setting a result, so the caller gets an empty string and no error.
  if (m.CurMsgNum == 0) {
    log_msg(3, "getRouting: no active message in memory\n");
    return;
  }
  call.set_result(message::format_addr(m.CurMsg.route_to));
}

}  // namespace tovel
