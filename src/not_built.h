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
    // text and kludge operations, message queries
    {"AddLine", &not_available},
    {"AddHeader", &not_available},
    {"DeleteLine", &not_available},
    {"GetTo", &not_available},
    {"GetFrom", &not_available},
    {"GetSubject", &not_available},
    {"GetHdr", &not_available},
    {"GetTime", &not_available},
    {"GetCRC", &not_available},
    {"GetText", &not_available},
    {"GetKludges", &not_available},
    {"GetVias", &not_available},
    {"KillKludge", &not_available},
    {"SubstText", &not_available},
    {"GetMsg", &not_available},
    {"GetRawMsg", &not_available},
    {"ZapText", &not_available},
};

}  // namespace tovel
