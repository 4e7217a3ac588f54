// Bringing the control lines of a message into line with new addresses: the rewriting steps
// the operations that copy or change mail apply when the origin or destination of a
// message changes, and the address of an origin line.
#pragma once

#include <string>
#include <string_view>

#include "message/address.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::operations {

// Netmail: INTL is rewritten with the zone, net and node of `h`'s destination and origin
// (and h.intl set to its value), FMPT and TOPT are rewritten, added or removed as the
// points of `h` say (new ones go after the DOMAIN and INTL lines met, TOPT before FMPT),
// DOMAIN lines are emptied, a Via line standing last becomes the own Via line of the
// address chosen towards h.dest from `system`, and origin lines take h.orig. An INTL line
// is only rewritten, never added.
void change_netmail_kludges(RunState& r, message::MsgHeader& h, message::LineList& lines,
                            std::string_view system);

// Echomail: every MSGID line gets h.orig (with its domain) and a new serial of run `r`;
// every origin line takes h.orig.
void change_echomail_kludges(RunState& r, const message::MsgHeader& h, message::LineList& lines);

// The route option of a netmail: an address becomes h.route_to; any other text names the
// ROUTING block of run `r` that routes the message (logged at level 4). Empty: nothing
// changes.
void apply_route_option(RunState& r, const std::string& route, message::MsgHeader& h);

// The origin line with the address in its last "(...)" (read from its first digit) replaced
// by `addr`, written without domain. Unchanged when the parentheses hold no address.
std::string replace_origin(std::string_view line, const message::FtnAddress& addr);

}  // namespace tovel::operations
