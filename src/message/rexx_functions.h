// The REXX function of the message model: macro expansion for scripts. The function table
// at the top lists this row.
#pragma once

#include "core/rexx_call.h"

namespace tovel {

void rx_expand_macro(RexxCall& call);

namespace message {
inline constexpr RexxFunction kRexxFunctions[] = {
    {"ExpandMacro", &rx_expand_macro},
};
}  // namespace message

}  // namespace tovel
