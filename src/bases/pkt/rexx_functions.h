// The REXX functions of packet areas: packets read, killed, copied and moved whole, and
// their headers. The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_kill_pkt(RexxCall& call);
void rx_read_pkt(RexxCall& call);
void rx_copy_pkt(RexxCall& call);
void rx_move_pkt(RexxCall& call);
void rx_get_pkt_hdr(RexxCall& call);
void rx_set_pkt_hdr(RexxCall& call);

namespace bases::pkt {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"KillPkt", &rx_kill_pkt}, {"ReadPkt", &rx_read_pkt},      {"CopyPkt", &rx_copy_pkt},
    {"MovePkt", &rx_move_pkt}, {"GetPktHdr", &rx_get_pkt_hdr}, {"SetPktHdr", &rx_set_pkt_hdr},
};
}  // namespace bases::pkt

}  // namespace tovel
