// Routing of netmail: which system a message is handed to next (its route_to), chosen by
// the rules of a DATA ROUTING block and the nodelists.
//
// A ROUTING line is "[flavours] destination targets...". The first target (rules in line
// order, targets in word order) that matches the message's dest chooses its line; the
// line's destination, with "*" taken from dest and a "#" node replaced by dest's hub in the
// nodelists, becomes route_to, and the line's flavour words are set ("!WORD": cleared).
// No line matching: route_to is dest itself. Target forms beyond plain patterns:
//   zone:region/#[.point]  nodes (points) whose nodelist region is `region`
//   zone:net/node.#        the hub segment of zone:net/node ("*" taken from dest)
// A node no active nodelist lists is in no region and no hub segment, and hub routing
// then keeps its node number.
//
// A route_to may keep wildcard values (a destination "#" in zone, net or point, or an
// ADDRESS pattern given to RouteTo): message::is_wildcard tells, and whatever files mail
// by its route_to refuses such a value.
#pragma once

#include <string_view>

#include "message/address.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::nodelist {

// Routes `header` in place by the ROUTING block `tag` of run `r` (compared without regard
// to case): sets route_to and the flavour changes of the chosen rule, then marks a routing
// loop (kIntZaLoop, set or cleared by the Via lines of the run's current message and the
// SYSTEM block of its current area; kIntChanged when that mark changed). An unknown tag is
// fatal.
//
// For the operations that write mail (copy, move, create, bounce, change): call it with the
// header being written when the route option given is not an address.
void set_route(RunState& r, std::string_view tag, message::MsgHeader& header);

// Sets route_to to `to` and marks a routing loop as set_route does; always sets
// kIntChanged. The flavour is not touched.
void route_to(RunState& r, message::MsgHeader& header, const message::FtnAddress& to);

}  // namespace tovel::nodelist
