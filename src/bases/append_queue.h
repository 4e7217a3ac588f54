// Appends to files held for the toss group under way: the packets a PKT area writes and the
// intermediate packets of a BINK area, which take one message per add and would otherwise
// be opened, locked, written, synced and closed for each one. A file is opened and locked at
// its first add of the group and keeps its place (where the new bytes go); every add of the
// group only adds bytes in memory; at the end of the group each file is written once, its
// append journaled first (an effect record naming exactly the messages it carries), synced
// with the group's other files, and closed. A file whose journal record or write fails is
// cut back to what it held and its messages alone stay in their packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bases/area.h"
#include "bases/journal.h"
#include "core/bytes.h"
#include "core/os/file.h"

namespace tovel::bases {

class AppendQueue {
 public:
  // The payload of the kind's effect record for `out` written at `at` into the file `path`,
  // `size` bytes long before.
  using Payload = std::vector<std::uint8_t> (*)(const std::string& path, std::uint64_t at,
                                                std::uint64_t size,
                                                const std::vector<std::uint8_t>& out);

  // `tail`: what ends the file after the queued bytes, and stands at its end already when it
  // is not empty (a packet's terminator, which the bytes are written over).
  AppendQueue(EffectKind kind, Payload payload, std::vector<std::uint8_t> tail = {});
  AppendQueue(const AppendQueue&) = delete;
  AppendQueue& operator=(const AppendQueue&) = delete;
  ~AppendQueue();

  // At most so many files are held at once; an add beyond them is written at once.
  static constexpr std::size_t kMaxFiles = 64;

  // Whether `path` is held, and whether another file can be.
  bool holds(const std::string& path) const;
  bool full() const { return files_.size() >= kMaxFiles; }
  bool empty() const { return files_.empty(); }
  std::vector<std::string> paths() const;

  // Holds the file `path`, opened and locked as `f`, `size` bytes long (0: made for it, its
  // queued bytes begin with `first`).
  void hold(const std::string& path, os::File f, std::uint64_t size, ByteSpan first);
  // Queues `bytes` for the held file `path`, carrying the message `ref` (none: no message of
  // a packet in memory).
  void add(const std::string& path, ByteSpan bytes, std::optional<MsgRef> ref);

  // Writes each file, its effect through `sink` first (null: not journaled). The files written
  // stay open for the sync. Failures are logged (`what` names the writer in the log). True
  // when every file was written.
  bool flush(EffectSink* sink, const char* what);
  // Starts the files written on their way to the disk, then waits for them and closes them.
  void start_sync();
  AreaResult sync();
  // The same in two steps (Area::sync_files): the files written, then the results of their
  // syncs, after which they are closed.
  void sync_files(std::vector<os::File*>& out);
  AreaResult synced(std::span<const os::Result> results);
  // Lets every file go, written or not (what was not written is cut back).
  void discard();

 private:
  struct Held {
    std::string path;
    os::File file;
    std::uint64_t size = 0;           // its length when taken
    std::vector<std::uint8_t> bytes;  // what goes at its end
    std::vector<MsgRef> messages;
    bool written = false;
  };
  Held* find(const std::string& path);
  std::uint64_t at(const Held& h) const;
  // Back to its length when taken (a file made for the queue is removed).
  void cut_back(Held& h, const char* what);

  EffectKind kind_;
  Payload payload_;
  std::vector<std::uint8_t> tail_;
  std::vector<Held> files_;
};

// An area whose adds of mail moved out of a packet being tossed wait in an AppendQueue for
// the end of the toss group (the packet and outbound kinds): its files are written with the
// group's other destinations, file by file, synced with them, and let go at a release.
class QueuingArea : public Area {
 public:
  QueuingArea(RunState& r, AreaKind kind, const config::AreaDef& def, EffectKind effect,
              AppendQueue::Payload payload, std::vector<std::uint8_t> tail, const char* writer);

  bool flush_files(EffectSink& sink) override;
  // Outside a toss group: written and synced without the journal.
  AreaResult flush() override;
  void start_sync() override;
  AreaResult sync() override;
  void sync_files(std::vector<os::File*>& out) override;
  AreaResult synced(std::span<const os::Result> results) override;
  // The files held are written (journaled while a toss group is under way), synced and let
  // go: another open of them may take them now.
  AreaResult release() override;
  std::vector<std::string> held_files() const override;

 protected:
  // The queue an add with `options` writes to: null when the message may not wait (no
  // packet being tossed, or the area is the one scanned); the files held are released then.
  AppendQueue* queue_for(const AddOptions& options);

 private:
  RunState& queue_run_;
  AppendQueue queue_;
  const char* writer_;  // names the writer in log lines
};


}  // namespace tovel::bases
