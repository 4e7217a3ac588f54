// The wiring of the subsystems into a run state: one table, in installation order.
#pragma once

#include <span>

#include "core/run_state.h"

namespace tovel {

struct Subsystem {
  const char* name;
  void (*install)(RunState& r);
};

// The subsystems of this build, in the order they are installed.
std::span<const Subsystem> subsystems();

// Installs `table` in order, then checks that every seam is filled: a seam left empty is
// an internal error naming it (FatalError), never a silent default.
void wire(RunState& r, std::span<const Subsystem> table);

}  // namespace tovel
