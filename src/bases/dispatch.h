// Area access: the area being scanned and the message in memory, the write-back rule, the
// areas kept open for adding, and the operations the message operations use on any area by
// tag. Everything lives in the dispatch's part of the run state.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bases/area.h"
#include "bases/timestamps.h"
#include "bases/toss.h"
#include "config/areas.h"
#include "config/plug_ins.h"
#include "message/macros.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {

struct BasesState {
  static constexpr const char* kStateName = "area access";

  // One factory per kind, filled by the wiring.
  std::array<AreaFactory, kAreaKindCount> factories{};
  // The area being scanned: at most one at a time.
  std::unique_ptr<Area> current;
  // Areas opened for adding, in opening order; closed (and saved) at clean-up, in that order.
  std::vector<std::unique_ptr<Area>> destinations;
  // Where each is in that list, by kind and tag, for the look-up of every add: a hint that
  // the look-up checks against the list (which may change under it) before it trusts it.
  std::array<std::unordered_map<std::string, std::size_t, config::TagHash, config::TagEqual>,
             kAreaKindCount>
      destination_by_tag;
  // Scan's timestamp file, while in use.
  std::optional<TimestampFile> tsfile;
  // Path of the file the last successful add wrote.
  std::string last_written;
  // What macro expansion asks of the current area of this run (the message seam points at
  // it); made by install.
  std::unique_ptr<message::MacroContext> macro_context;

  // The toss of the packet loaded in the current area, while there is one.
  std::optional<PacketToss> toss;
  std::uint64_t last_key = 0;  // keys of the messages read out of packets in this run
  std::unique_ptr<Journal> journal;
  bool journal_unfinished = false;  // a committed toss whose packet was not rewritten
  bool journal_disabled = false;    // it could not be made for want of permission
  // The packets saved whose rewrite waits for the end of their group (bases/toss.h).
  TossGroup group;
  bool unsynced = false;  // written elsewhere for a toss since the group last ended
  // The destinations a toss's flush wrote to since the group last ended: the ones synced.
  std::vector<const Area*> to_sync;
  // Takes back each kind of effect (filled by the kinds that write them).
  std::array<Undoer, kEffectKindCount> undoers{};
  // The duplicate bases' side of a commit (filled by the wiring): the pending records of
  // messages as journal payload, and settling them once their packet is saved.
  std::vector<JournalDupe> (*pending_dupes)(RunState& r,
                                            std::span<const std::uint64_t> keys) = nullptr;
  void (*settle_dupes)(RunState& r, std::span<const std::uint64_t> landed,
                       std::span<const std::uint64_t> dropped) = nullptr;
};

// Makes the state, the macro context over the current area and the clean-up hook. Each
// kind's own install fills its factory.
void install(RunState& r);
// The factory of a kind's areas; `create` makes a new, empty base, for the kinds whose
// areas are bases of files (the configuration calls it when an area line names a base that
// is not there yet).
void set_factory(RunState& r, AreaKind kind, AreaFactory factory,
                 config::BaseCreator create = nullptr);
// The name of the first seam the wiring left empty, or null.
const char* missing_seam(const RunState& r);

// The area being scanned, or null.
Area* current_area(RunState& r);

// Opens an object for the defined area `tag` of any kind (search order of the
// definitions); null when no area has that tag. The object works in the run `r`.
std::unique_ptr<Area> open_area(RunState& r, std::string_view tag);
std::unique_ptr<Area> open_area(RunState& r, AreaKind kind, std::string_view tag);

// Makes the area `tag` the one scanned: the current one is written back and closed first.
// The count of messages to read (0 for a base another process holds: mail left, counted in
// the run), or nullopt (logged) when it cannot be selected.
std::optional<long> select_area(RunState& r, std::unique_ptr<Area> area, std::uint32_t since);

// Writes the message in memory back when it was changed (always for PKT and BINK areas).
void write_back(RunState& r);
// Reads the next message of the current area into the current message: true when one was
// read, false at the end. A Fido message file or a packet that cannot be read is left out
// (a bad packet set aside whole, the others counted as mail left) and the next one is read;
// a Squish or JAM base that cannot be read ends the run (fatal: the log names the area, the
// file and what is wrong).
bool read_msg(RunState& r, const std::string& prefix);

// update_msg, kill_msg and add_msg count a failure once among the troubles of the run `r`:
// as a failed write, unless the kind counted it as what it knew better (a packet left as
// it was). A write-back left for a later run (MSGSETTLE) is no failure.

// Writes the message in memory back through its kind; false (logged) on failure.
[[nodiscard]] bool update_msg(RunState& r);
// Deletes the message `m` in memory (read from the current area); false on failure.
[[nodiscard]] bool kill_msg(RunState& r, const message::Current& m);
// Adds a message to the area `tag` of kind `kind`: the number (or 1), 0 on failure.
// `packet_header`: for packet areas, the header of the packet to write into (-p).
[[nodiscard]] long add_msg(RunState& r, AreaKind kind, const std::string& tag,
                           const message::MsgHeader& header, const message::LineList& lines,
                           const pkt::PktHeader* packet_header = nullptr);
// Closes the current area: timestamps recorded and written, the area object closed, the
// message `m` in memory dropped. A timestamp file or an area that cannot be saved counts
// as a failed write.
void reset_globals(RunState& r);
// Closes the destination area with this kind and tag, if open (before it is packed).
void close_destination(RunState& r, AreaKind kind, std::string_view tag);

// Path of the file the last successful add wrote; empty after a failed one.
const std::string& last_written(RunState& r);

// Scan's timestamp file: opened (and its records put into tslist) for the scan, written back
// and closed by reset_globals. Not in use when it could not be opened.
// False when another process holds the file (logged): the scan must not go ahead, or every
// message would look new.
[[nodiscard]] bool open_timestamp_file(RunState& r, const std::string& path);
bool timestamp_file_in_use(const BasesState& s);

}  // namespace tovel::bases
