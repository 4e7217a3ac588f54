// The REXX functions of the select engine. The function table at the top lists these rows.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_select_from(RexxCall& call);
void rx_select_to(RexxCall& call);
void rx_select(RexxCall& call);

namespace select {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"SelectFrom", &rx_select_from},
    {"SelectTo", &rx_select_to},
    {"Select", &rx_select},
};
}  // namespace select

}  // namespace tovel
