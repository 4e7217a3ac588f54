// The JAM kind behind the area interface: one object per open base.
#pragma once

namespace tovel {
struct RunState;
}

namespace tovel::bases::jam {

// Fills the JAM factory of the area access.
void install(RunState& r);

}  // namespace tovel::bases::jam
