// The toss of one packet as one commit. While a packet is loaded, the dispatch keeps what
// became of each of its messages (left in the packet, or leaving it: moved, killed,
// written into another packet) and which destinations it was written to. When the packet
// is saved:
//   1. each destination that queued mail from it is written, its effect journaled first,
//      and synced; a destination that fails keeps nothing of it (its queue is taken back);
//   2. the packet is checked: still the file that was read?  If another process wrote to
//      it or replaced it, every change made elsewhere for it is taken back and the file
//      is left as it is now;
//   3. the commit record (the messages leaving, their duplicate-base records) is journaled
//      and synced, and the pending duplicate records of the messages leaving are settled;
//   4. the packet is rewritten holding exactly the messages that stay (those left in it,
//      and those whose destination failed), or deleted when none stays; the end record.
// A kill at any point leaves the journal (bases/journal.h) to the next run, which finishes
// or takes back the toss (recovery). Nothing of this runs for a packet whose messages went
// nowhere: its file is simply rewritten or deleted as before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bases/area.h"
#include "bases/journal.h"
#include "core/os/identity.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {

class Area;
struct BasesState;

// Whether a destination still holds nothing of what an effect record says was written to
// it (kBack: never written, or taken back now), or holds it and keeps it (kStays: another
// program has changed the file since, so taking it back would touch what that program
// wrote; the messages it carries stay there and leave their packet).
enum class Undo { kBack, kStays };
// Takes back one effect record of its kind (installed by the kinds, see set_undoer);
// nullopt (logged) when the file could not be examined or changed (busy, a failed call):
// nothing is known then. With `check_only` nothing is changed: kBack means that what the
// effect wrote is certainly not there (a file shorter than what it wrote, as a power cut
// before the data reached the disk leaves it), kStays anything else.
using Undoer = std::optional<Undo> (*)(RunState& r, const EffectRecord& e, bool check_only);
void set_undoer(RunState& r, EffectKind kind, Undoer undo);
// What an undoer answers for a take-back or check that came to `r` (a failure logged: nothing
// known) and found the effect's messages there (`stays`) or not.
std::optional<Undo> undo_outcome(const AreaResult& r, bool stays);
// Takes back (or checks) the effect with the undoer of its kind; kBack for a kind without
// one.
std::optional<Undo> undo_effect(RunState& r, const EffectRecord& e, bool check_only = false);

// What the dispatch knows of each message read out of the loaded packet.
struct TossedMsg {
  std::uint64_t start = 0;  // its bytes in the packet file: [start, next)
  std::uint64_t next = 0;
  std::uint32_t sum = 0;  // region_crc of its bytes as read
  std::uint64_t key = 0;  // the key its pending duplicate-base records wait under
  bool leaves = false;    // moved, killed or written elsewhere: not in the rewritten packet
  // Written into another packet of the area (changed and not filed): it leaves this packet
  // but not the inbound, so it is not recorded as seen.
  bool rerouted = false;
  bool failed = false;  // a destination it was written to failed: it stays

  // Whether it is in the rewritten packet.
  bool stays() const { return !leaves || failed; }
};

struct PacketToss {
  std::string file;
  std::optional<os::FileIdentity> identity;  // as read (unknown: taken as unchanged)
  std::vector<TossedMsg> msgs;               // in the order read
  // The destinations written to for it and, per destination, the messages (indices into
  // msgs) whose mail it holds or queues.
  struct Dest {
    const Area* area = nullptr;
    std::vector<std::size_t> msgs;
  };
  std::vector<Dest> dests;
  // The records of this toss written to the journal so far (begin once, the effects), and
  // the effects themselves, to take them back if the packet changed.
  bool begun = false;
  bool committed = false;                     // its commit record is written: an end record is due
  std::vector<std::uint32_t> failed_effects;  // effects whose write failed (left nothing)
  // The journal space kept free for the commit and end records of this toss.
  std::uint64_t commit_room = 0;
  std::vector<EffectRecord> effects;
};

// The packet `file` (identity as read, `messages` in it) is loaded: its toss begins.
void begin_toss(BasesState& s, const std::string& file,
                const std::optional<os::FileIdentity>& identity, std::size_t messages);
// The message [start, next) of the loaded packet is in memory: its key for pending
// duplicate-base records.
std::uint64_t toss_message(BasesState& s, std::uint64_t start, std::uint64_t next,
                           std::uint32_t sum);
// The message in memory leaves the packet (moved, killed, written into another packet:
// `rerouted`).
void toss_leaves(BasesState& s, bool rerouted = false);
// The message in memory was written to (or queued for) the destination `area`.
void note_destination(BasesState& s, const Area* area, bool message_in_memory);
// The packet in memory is let go without a save (nothing of it changes).
void drop_toss(BasesState& s);

// Writes down, before it is made, a change made elsewhere for the message in memory (an
// immediate write: a message file, a packet appended to). Ok when there is no toss under
// way; a failure means the change must not be made (logged).
[[nodiscard]] bool record_effect(RunState& r, EffectKind kind, std::vector<std::uint8_t> payload);

// Writes what the destination `d` queued, journaled first while a toss is under way (the
// messages it was to hold stay in their packet when it fails, counted as a failed write).
// For a destination written before the packet's save: closed for packing.
bool flush_for_toss(RunState& r, Area& d);

// The effects recorded since the toss had `count` of them belong to a write that failed
// (and was taken back by its kind): they left nothing.
void effects_failed_since(BasesState& s, std::size_t count);
// How many effects the toss under way has recorded (0 without one).
std::size_t effect_count(const BasesState& s);

// The outcome of commit_toss for the packet's rewrite.
struct TossOutcome {
  // The packet may be rewritten: false when it changed since it was read (every change made
  // for it was taken back) or the commit could not be recorded (left as it was).
  bool rewrite = true;
  // Per message read (in order): true when it stays in the packet.
  std::vector<bool> stays;
  // The messages that leave it, in file order (what its rewrite takes out).
  std::vector<MsgRange> leaving;
  // The toss wrote elsewhere and was committed: the packet's rewrite must wait until what
  // it wrote is synced (defer_save).
  bool journaled = false;
};
// Steps 1 to 3 above for the loaded packet.
TossOutcome commit_toss(RunState& r);
// Step 4, for a journaled toss: the packet's rewrite (`apply`, true when the file was
// rewritten or deleted) waits for the end of the group of tosses, so that the disk is
// forced once for many packets: when the group ends, every destination and the journal are
// synced, and only then are the packets rewritten or deleted. `bytes`: what the rewrite
// keeps in memory. The toss of the packet is over.
void defer_save(RunState& r, std::function<bool()> apply, std::size_t bytes);
// Ends the group: done when the packet area is closed, before MovePkt and when a group
// grows large.
void end_group(RunState& r);
// Step 4's end: the packet has been rewritten or deleted (`saved`), or could not be: its
// toss is committed, so the journal keeps it for the next run, which finishes the rewrite.
void end_toss(RunState& r, bool saved);

// The journal of the run (opened on first use) and what ends it.
Journal& journal(RunState& r);
// At the end of a run whose duplicate bases were all written: the journal goes, unless a
// committed toss could not rewrite its packet.
void remove_journal(RunState& r);

}  // namespace tovel::bases
