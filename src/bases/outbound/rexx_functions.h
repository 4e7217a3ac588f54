// The REXX functions of the outbound builder and its busy flags. The function table at the
// top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_do_bink_outbound(RexxCall& call);
void rx_do_brake_outbound(RexxCall& call);
void rx_ignore_bsy(RexxCall& call);
void rx_is_busy(RexxCall& call);

namespace bases::outbound {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"DoBinkOutbound", &rx_do_bink_outbound},
    {"DoBrakeOutbound", &rx_do_brake_outbound},
    {"IgnoreBsy", &rx_ignore_bsy},
    {"isBusy", &rx_is_busy},
};
}  // namespace bases::outbound

}  // namespace tovel
