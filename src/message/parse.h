// The parse of the current message: from the header fields a reader filled and the line
// list, it derives the addressing kludges, the fixed zones and points, the Via scan with
// its loop count, the own Via line, the origin-line address and the flag words.
//
// Everything read here comes from other systems. Nothing fails: an unreadable kludge is
// ignored with a log line, a missing zone falls back to MainAddress, and an unreadable
// origin address leaves the header's address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/area_facts.h"
#include "message/msg.h"

namespace tovel::message {

// Completes m.CurMsg from its reader-filled fields (addresses possibly without zone and
// point, names, subject, date, attr, msg_time, int_flags) and m.MsgText; rebuilds
// m.ViaList. `system` is the Data System name of the area (may be empty); `pkt_echo_area`
// says the message comes from a packet area that carries echomail. May append the own Via
// line to MsgText (and then sets Changed).
void parse_msg(RunState& r, Current& m, std::string_view system, bool pkt_echo_area);
// The same, with the facts of `area` taken from the installed area facts.
void parse_msg(RunState& r, Current& m, const AreaRef& area);

// The values of the addressing kludges as found in the text.
struct KludgeValues {
  std::string intl, fmpt, topt, msgid, reply;
};

struct FixedAddresses {
  FtnAddress orig, dest;
  std::string intl;         // the INTL value, emptied when it is not valid
  std::uint32_t flags = 0;  // kIntIntl, kIntInterzone
};

// Points from FMPT and TOPT; zones from INTL, else from MSGID or REPLY when they name the
// same system, else `main_zone`.
FixedAddresses parse_kludges(const KludgeValues& values, const FtnAddress& orig,
                             const FtnAddress& dest, std::uint16_t main_zone);

struct ViaScan {
  std::uint32_t flags = 0;  // kIntSeen, kIntLoop, kIntLoop2, kIntLastvia
  std::int32_t loop_count = 0;
  std::optional<std::int64_t> last_via_time;  // when the last Via is own and stamped
};

// Reads the Via lines in order: an own Via is `Seen`; a foreign one right after an own one
// is a return of the message (the first gives Loop, the second and third Loop2).
ViaScan scan_vias(const LineList& vias, const FtnAddress& aka);

// The first word of a Via line (after ^A, "Via" and the blank) that reads as an address;
// words are separated by blanks and commas.
std::optional<FtnAddress> via_address(std::string_view via_line);

// "\x01Via <aka[@domain]> <stamp> tovel 1.46\r"
std::string make_via_line(RunState& r, const FtnAddress& aka);
// Appends the own Via line as the last line of `lines`.
void append_via_line(RunState& r, LineList& lines, const FtnAddress& aka);

// The kludges of a new message: for netmail INTL (points 0), FMPT and TOPT when there are
// points; MSGID with a serial greater than every one given out before in run `r`; PID; and
// FLAGS when the header has FLAGS bits.
LineList new_mail_kludges(RunState& r, const MsgHeader& h, bool echomail);

// True when the Via lines show the message leaving this system (the own address chosen
// towards route_to) and later passing route_to: sending it there again would loop.
bool check_zaloop(RunState& r, const LineList& vias, const FtnAddress& route_to,
                  std::string_view system);

// The address in the last "(...)" of an origin line, read from its first digit.
std::optional<FtnAddress> origin_address(std::string_view origin_line);

}  // namespace tovel::message
