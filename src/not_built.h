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
    // header operations
    {"GetAttribute", &not_available},
    {"SetAttribute", &not_available},
    {"SetFlavor", &not_available},
    {"AddIntl", &not_available},
    {"ChangeFrom", &not_available},
    {"ChangeTo", &not_available},
    {"SetMessageTime", &not_available},
    // outbound builder, archivers, arcmail
    {"DoBinkOutbound", &not_available},
    {"DoBrakeOutbound", &not_available},
    {"IgnoreBsy", &not_available},
    {"isBusy", &not_available},
    {"Unpack", &not_available},
    {"PackPkt", &not_available},
    // files and paths
    {"WriteString", &not_available},
    {"KillFile", &not_available},
    {"Createfile", &not_available},
    {"CheckPath", &not_available},
};

}  // namespace tovel
