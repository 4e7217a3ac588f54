// The REXX function of the runtime core: Log. The function table at the top lists this row.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_log(RexxCall& call);

inline constexpr RexxFunction kCoreRexxFunctions[] = {
    {"Log", &rx_log},
};

}  // namespace tovel
