// The toss of packets as commits of groups. While a packet is loaded, the dispatch keeps
// what became of each of its messages (left in the packet, or leaving it: moved, killed,
// written into another packet) and which destinations it was written to or queued for.
// When the packet is saved it joins the group of packets whose rewrite waits; the group
// ends after 256 packets or 40 MB of them, when the packet area is closed and before MovePkt:
//   1. each destination that queued mail from the packets of the group is written once,
//      its effect journaled first; a destination that fails keeps nothing (its queue is
//      taken back), and its messages in each packet of the group stay there;
//   2. the commit record (per packet the messages leaving it, their duplicate-base
//      records) is journaled, and the pending duplicate records are settled;
//   3. the destinations written and the journal are synced;
//   4. each packet is rewritten holding exactly the messages that stay (those left in it,
//      and those whose destination failed), or deleted when none stays; an end record each.
//      A packet another process changed meanwhile loses just the messages that left it.
// A kill at any point leaves the journal (bases/journal.h) to the next run, which finishes
// or takes back the group (recovery). A packet whose messages went nowhere does not wait
// for the group: its file is simply rewritten or deleted at its save.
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

// What became of the messages of a packet at the end of its group, for its rewrite.
struct PacketFate {
  // Per message read (in order): true when it stays in the packet.
  std::vector<bool> stays;
  // The messages that leave it, in file order (what its rewrite takes out).
  std::vector<MsgRange> leaving;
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
  bool begun = false;  // its begin record is written: it is one of the group's commit
  // The journal space kept free for its part of the commit and its end record.
  std::uint64_t commit_room = 0;
  // Once saved: rewrites the file as the fate says (true when it was rewritten, deleted or
  // left as it should be).
  std::function<bool(const PacketToss&, const PacketFate&)> rewrite;
  std::size_t bytes = 0;  // what the rewrite keeps in memory

  PacketFate fate() const;
};

// The packets saved and waiting for the end of their group, and the journal records of the
// group so far.
struct TossGroup {
  std::vector<PacketToss> packets;
  std::size_t bytes = 0;
  // The effects themselves, to take them back if the commit cannot be written, and those
  // whose write failed (they left nothing), by their place among them.
  std::vector<EffectRecord> effects;
  std::vector<std::uint32_t> failed_effects;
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

// The message in memory of the packet being tossed, as effect records name it; nullopt when
// no toss is under way or no message of it is in memory.
std::optional<MsgRef> message_in_toss(RunState& r);

// Writes down, before it is made, a change made elsewhere for the message in memory (an
// immediate write: a message file, a packet appended to). Ok when there is no toss under
// way; a failure means the change must not be made (logged).
[[nodiscard]] bool record_effect(RunState& r, EffectKind kind, std::vector<std::uint8_t> payload);

// Writes what the destination `d` queued, journaled first while a group is under way (the
// messages it was to hold stay in their packets when it fails, counted as a failed write).
// At the end of the group, and for a destination closed before it (for packing): it then
// holds the fate of none of the group's messages any more.
bool flush_for_toss(RunState& r, Area& d);

// What `area` queued for the group is lost (a write failed): its messages in each packet
// of the group stay there.
void destination_failed(BasesState& s, const Area* area);
// The messages `messages` (as effect records name them) lost what they were written to: they
// stay in their packets.
void messages_failed(BasesState& s, const std::vector<MsgRef>& messages);
// The effects recorded since the group had `count` of them belong to a write that failed
// (and was taken back by its kind): they left nothing.
void effects_failed_since(BasesState& s, std::size_t count);
// How many effects the group under way has recorded.
std::size_t effect_count(const BasesState& s);

// The loaded packet is saved: `rewrite` is called with what became of its messages, at
// once when none of them went anywhere (its result returned), else when its group ends
// (nullopt now). `bytes`: what the rewrite keeps in memory meanwhile. The toss of the packet
// is over.
std::optional<bool> save_toss(RunState& r,
                              std::function<bool(const PacketToss&, const PacketFate&)> rewrite,
                              std::size_t bytes);
// Ends the group (steps 1 to 4 above): done when the packet area is closed, before MovePkt,
// at the end of a run and when a group grows large. A packet that could not be rewritten
// stays committed: the journal keeps it for the next run, which finishes the rewrite.
void end_group(RunState& r);

// The journal of the run (opened on first use) and what ends it.
Journal& journal(RunState& r);
// At the end of a run whose duplicate bases were all written: the journal goes, unless a
// committed toss could not rewrite its packet.
void remove_journal(RunState& r);

}  // namespace tovel::bases
