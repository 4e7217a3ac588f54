// The REXX functions of the area access: opening an area, reading it message by message,
// starting it over and renumbering it. The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_scan(RexxCall& call);
void rx_read_msg(RexxCall& call);
void rx_rewind(RexxCall& call);
void rx_renumber(RexxCall& call);

namespace bases {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"Scan", &rx_scan},
    {"ReadMsg", &rx_read_msg},
    {"Rewind", &rx_rewind},
    {"Renumber", &rx_renumber},
};
}  // namespace bases

}  // namespace tovel
