// The one interface behind which the six kinds of area sit. Each kind provides a factory
// that opens one object per open area from the area's definition; the dispatch (Scan,
// ReadMsg, add_msg, update_msg, kill_msg, Rewind, Renumber, clean-up) owns those objects
// and calls only these operations, so several areas of one kind can be open at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bases/journal.h"
#include "config/areas.h"
#include "core/area_kind.h"
#include "core/bytes.h"
#include "core/os/file.h"
#include "core/os/status.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {

namespace pkt {
struct PktHeader;
}

// How add may write a message.
struct AddOptions {
  // The area may keep the message in memory until flush(): the caller sees to it that
  // flush() comes before the source of the message lets it go.
  bool may_queue = false;
  // Packet areas: the header of the packet the message goes into (a script's -p option),
  // in place of the one made from the message and the area.
  const pkt::PktHeader* packet_header = nullptr;
};

// What an operation on an area came to: one result from the file layer of every kind up
// to the dispatch, which alone decides what a failure means for the run (see read_msg).
enum class AreaStatus {
  kOk,
  kEnd,       // read_next: no more messages in the area
  kNotFound,  // no such message or file
  kBusy,      // another process holds the file (a lock, a sharing mode, a frame being written)
  kCorrupt,   // the file is not what its format says
  kFailed,    // anything else: a failed system call, a full base, a refused change
  kDeferred,  // update: not written now but left for a later run, which reads it again
};

struct [[nodiscard]] AreaResult {
  AreaStatus status = AreaStatus::kOk;
  std::string file;    // the file concerned, when there is one
  std::string reason;  // what is wrong, as text ("bad header signature at offset 1100")
  // The kind's own error number, for the log lines that print one ("errno 24"): the Squish
  // and JAM codes; 0 for kinds without codes.
  int code = 0;

  bool ok() const { return status == AreaStatus::kOk; }
  bool end() const { return status == AreaStatus::kEnd; }

  static AreaResult Ok() { return {}; }
  static AreaResult End(int code = 0) { return {AreaStatus::kEnd, {}, {}, code}; }
  static AreaResult NotFound(std::string f = {}, std::string why = {}) {
    return {AreaStatus::kNotFound, std::move(f), std::move(why)};
  }
  static AreaResult Busy(std::string f, std::string why = {}) {
    return {AreaStatus::kBusy, std::move(f), std::move(why)};
  }
  static AreaResult Corrupt(std::string f, std::string why) {
    return {AreaStatus::kCorrupt, std::move(f), std::move(why)};
  }
  static AreaResult Failed(std::string f = {}, std::string why = {}) {
    return {AreaStatus::kFailed, std::move(f), std::move(why)};
  }
  static AreaResult Deferred(std::string f, std::string why) {
    return {AreaStatus::kDeferred, std::move(f), std::move(why)};
  }

  // The outcome of a file-system call on `f`: not found, busy (held by another process),
  // corrupt (the name is no regular file: a FIFO, a device, a refused link), failed (any
  // other error, "changed by another process" included), each with the system's text.
  static AreaResult from(const os::Result& r, std::string f);
  // A record that did not decode from `f`: corrupt, with the decoder's text.
  template <typename T>
  static AreaResult from(const Decoded<T>& d, std::string f) {
    return d.ok() ? Ok() : Corrupt(std::move(f), d.error);
  }

  // The same result with the kind's error number.
  AreaResult&& with_code(int c) && {
    code = c;
    return std::move(*this);
  }

  // "corrupt: `FILE': REASON", for log lines.
  std::string text() const;
};

// "ok", "end of area", "not found", "in use by another process", "corrupt", "failed",
// "left for a later run".
const char* status_text(AreaStatus status);

// Where a scan stands: kept by the dispatch for the timestamps and last-read fix-ups.
struct ScanMarks {
  std::uint32_t maxts = 0;  // newest timestamp seen, in the kind's own count
  long last_read = 0;       // number of the message in memory
  long previous_read = 0;   // that of the message read before it in this pass
  // A message of this timestamp was left for a later run (0: none): the timestamp stored
  // for the area stays below it, so that the next scan reads it again.
  std::uint32_t keep_below = 0;

  // What the area's stored timestamp becomes: maxts, kept below keep_below.
  std::uint32_t to_store() const {
    return keep_below != 0 && maxts >= keep_below ? keep_below - 1 : maxts;
  }
  // Leaves the message of timestamp `ts` for a later run.
  void keep_for_next_run(std::uint32_t ts) {
    if (ts != 0 && (keep_below == 0 || ts < keep_below)) keep_below = ts;
  }
};

// What a destination writing its queue file by file hands each file's effect to: `journal`
// writes it down before the file is written (false: the file must not be written); `failed`
// is told the messages of a file that was not written, its effect journaled or not.
class EffectSink {
 public:
  virtual ~EffectSink() = default;
  virtual bool journal(EffectRecord e) = 0;
  virtual void failed(const std::vector<MsgRef>& messages, bool journaled) = 0;
};

class Area {
 public:
  Area(AreaKind kind, const config::AreaDef& def)
      : kind_(kind),
        tag_(def.tag),
        path_(def.path),
        echomail_(def.echomail && kind_traits(kind).echo_capable) {}
  virtual ~Area() = default;
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  AreaKind kind() const { return kind_; }
  const std::string& tag() const { return tag_; }
  const std::string& path() const { return path_; }
  // Defined as carrying echomail (ECHOAREA, or the echomail flag of its area line).
  bool echomail() const { return echomail_; }
  // The tag an echomail area gives the AREA line of the messages it stores (bases/
  // echo_text.h); empty for the other areas.
  std::string_view echo_tag() const {
    return echomail_ ? std::string_view(tag_) : std::string_view();
  }
  // Packet kinds: the origin and destination of the packet header in memory; nullopt
  // when no packet has been taken (and for the other kinds).
  struct PacketAddresses {
    message::FtnAddress from;
    message::FtnAddress to;
    std::string file;  // the packet's path
  };
  virtual std::optional<PacketAddresses> packet_addresses() const { return std::nullopt; }

  // Opens the area for a scan of what is newer than `since` (the kind's count); the number
  // of messages to read goes to *count.
  virtual AreaResult select(std::uint32_t since, long* count) = 0;
  // Reads the next message into `m` (header fields and MsgText; the dispatch parses it).
  // End at the end of the area. A message or file that cannot be read gives its failure,
  // naming the file, with the position already past it: the dispatch decides whether the
  // scan goes on.
  virtual AreaResult read_next(message::Current& m, const std::string& prefix) = 0;
  // The message read_next put in memory was made by the kind itself (an entry of a flow
  // file): it is complete as it is, and the dispatch neither parses nor completes it.
  virtual bool message_made_by_kind() const { return false; }
  // After the parse of a message read_next gave: what the kind knows better than the
  // message's text (the flavour of the outbound file it came from).
  virtual void complete_read(message::MsgHeader& /*h*/) const {}
  // Sets aside a file read_next could not read, so that no later scan meets it again (a
  // packet that is not one). Kinds without such files leave it where it is.
  virtual void set_aside(const std::string& /*file*/) {}
  // The file that holds the message `m` (read from this area) alone, for the kinds that
  // keep one file per message; empty for the others, or when `m` is not one of its own.
  virtual std::string message_file(const message::Current& /*m*/) const { return {}; }
  // Writes the message `m` (read from this area) back.
  virtual AreaResult update(message::Current& m) = 0;
  // Deletes the message `m` (read from this area).
  virtual AreaResult kill(const message::Current& m) = 0;
  // Back to the start of the area (kinds without a position keep theirs).
  virtual void rewind() {}
  // Adds a message: its number (or 1) to *number, the path written to *written.
  virtual AreaResult add(const message::MsgHeader& header, const message::LineList& lines,
                         long* number, std::string* written, const AddOptions& options) = 0;
  // Writes the messages add kept queued; a failure is logged and none of them is written.
  virtual AreaResult flush() { return AreaResult::Ok(); }
  // What flush() would write, as the effect record the journal keeps of it (the messages
  // left for the caller to fill in); nullopt when nothing is queued.
  virtual std::optional<EffectRecord> queued_effect() const { return std::nullopt; }
  // Drops what is queued without writing it (the journal could not be written).
  virtual void discard_queue() {}
  // The kinds that queue one file per destination system (packets) write each on its own:
  // every file's effect, naming its messages, goes to `sink` before the file is written,
  // and a file that fails gives its messages back to it. False for the other kinds, which
  // queue one effect (queued_effect) and write it with flush().
  virtual bool flush_files(EffectSink& /*sink*/) { return false; }
  // The files such a kind holds for the group under way (opened and locked at their first
  // add, written at its end): nothing else may take them meanwhile.
  virtual std::vector<std::string> held_files() const { return {}; }
  // Forces what was written to the disk.
  virtual AreaResult sync() { return AreaResult::Ok(); }
  // The same in two steps, for a caller that syncs the files of many areas at once
  // (os::sync_files): the open files sync() would force, appended to `out`; then synced()
  // with their results, in that order, which ends as sync() would. A kind that lists no
  // files is synced by synced() itself.
  virtual void sync_files(std::vector<os::File*>& /*out*/) {}
  virtual AreaResult synced(std::span<const os::Result> /*results*/) { return sync(); }
  // Starts writing what was written to the disk without waiting (os::File::start_writeback):
  // done for every base of a group before the first sync waits.
  virtual void start_sync() {}
  // Writes what is queued, then gives up what an area opened for adding keeps between adds
  // (a base lock held from one add to the next); the next add takes it again. Called
  // before another area is scanned.
  virtual AreaResult release() { return flush(); }
  // True for an area whose kill and update leave the file on disk alone until the area
  // saves it (a packet, rewritten after its last message): it flushes the destinations
  // itself first, so what was moved out of it may stay queued until then.
  virtual bool saves_later() const { return false; }
  // Renumbers or packs the area (never while it is scanned).
  virtual AreaResult pack() = 0;
  // Saves what is unfinished; the object is destroyed after it.
  virtual AreaResult close() = 0;

  ScanMarks marks;

 private:
  AreaKind kind_;
  std::string tag_;
  std::string path_;
  bool echomail_;
};

// Opens an object for the area of this kind and definition. Never null. The object may
// keep `r`, the run it works in (the dispatch owns it inside that run).
using AreaFactory = std::unique_ptr<Area> (*)(RunState& r, AreaKind kind,
                                              const config::AreaDef& def);

}  // namespace tovel::bases
