// The REXX functions of the archivers: Unpack (unpack_rexx.cc) and PackPkt
// (pack_pkt_rexx.cc). The function table at the
// top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_unpack(RexxCall& call);
void rx_pack_pkt(RexxCall& call);

namespace outbound {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"Unpack", &rx_unpack},
    {"PackPkt", &rx_pack_pkt},
};
}  // namespace outbound

}  // namespace tovel
