// Settling the tosses a killed run left unfinished, before anything else is tossed, and
// the link between the packet commit and the duplicate bases.
#pragma once

namespace tovel {

struct RunState;

// Reads the toss journal the last run left behind, if any: a toss that reached its commit
// is finished (its duplicate-base records added, its packet rewritten without the messages
// that left it, while it is still the file that was read); one that did not is taken back
// (what it wrote elsewhere removed; what another program has built on since stays, and its
// messages leave the packet). The duplicate bases are written, then the journal goes. A
// toss that cannot be settled (a base held by another process for long, a failed write)
// ends the run with the journal kept, so that nothing is tossed twice.
void recover_tosses(RunState& r);

// Installs the duplicate bases' side of the packet commit and the end of the journal at
// release (wiring row).
void install_toss_commit(RunState& r);

}  // namespace tovel
