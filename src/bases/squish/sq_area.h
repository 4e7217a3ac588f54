// The SQUISH area kind: Squish message bases behind the area interface.
#pragma once

namespace tovel {
struct RunState;
}

namespace tovel::bases::squish {

// Fills the SQUISH factory of the area access.
void install(RunState& r);

}  // namespace tovel::bases::squish
