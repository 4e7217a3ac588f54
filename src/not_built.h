// REXX functions whose subsystems are not built yet. Each stays registered and, when a
// script calls it, ends the run through the fatal path naming the function. A subsystem
// that lands moves its names from here into the rows of its own folder.
#pragma once

#include "core/fatal.h"
#include "core/rexx_call.h"

namespace tovel {

inline void not_available(RexxCall& call) {
  fatal(call.prefix() + " function not available yet in this version\n");
}

inline constexpr RexxFunction kNotBuiltRexxFunctions[] = {
    // arcmail
    {"PackPkt", &not_available},
};

}  // namespace tovel
