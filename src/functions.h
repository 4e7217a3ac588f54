// The REXX function table of this build: every name a script can call, in registration
// order, each with the exported entry that serves it.
#pragma once

#include "core/rexx_entry.h"
#include "core/run_state.h"

namespace tovel {

// The 78 rows in registration order.
RexxTable function_table();

// Puts the table in the run state, where registration and clean-up find it.
void install_functions(RunState& r);

}  // namespace tovel
