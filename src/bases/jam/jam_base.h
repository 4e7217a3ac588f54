// One JAM base on disk: its three data files open, the header information block, reading a
// message by its index position, and the writers (add, update, delete, pack) that hold the
// base's lock, byte 0 of the .jhr, while they work. The lock is never taken with the
// system's waiting form: a base another process is writing is reported busy, at once, or
// for an add after the bounded wait it is given (the caller's LOCKWAIT); other programs
// hold this lock for milliseconds.
//
// A base is outside input: every offset and length read from it is checked against the
// file sizes before anything is read or allocated, and what is wrong is logged with the
// file's name. Every operation returns an AreaResult naming the file, with what is wrong
// as its reason and the JAM error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bases/area.h"
#include "bases/jam/jam_convert.h"
#include "bases/jam/jam_hdr_info.h"
#include "bases/jam/jam_records.h"
#include "bases/journal.h"
#include "core/os/file.h"

namespace tovel::bases::jam {

// Error codes of a JAM base, the numbers JAM log lines print ("errno 19").
enum JamError : int {
  kJamSeek = 7,           // an offset outside its file
  kJamRead = 9,           // a read failed, or a length runs past the end of its file
  kJamWrite = 10,         // a write failed
  kJamLocked = 15,        // the base's lock could not be taken
  kJamEnd = 18,           // the end of the area
  kJamBadSignature = 19,  // a message header without the JAM signature
  kJamBadRevision = 20,   // a message header of another revision
};

// The largest text or subfield block read from a base; a longer one is an error.
inline constexpr std::uint32_t kMaxJamPart = 16u << 20;

// A message as stored.
struct JamStored {
  JamIndex index;
  JamMsgHeader header;
  std::vector<JamSubfield> subfields;
  std::string text;
};

class JamBase {
 public:
  // `base`: the path without extension. Files are looked for without regard to case;
  // missing ones get lower-case extensions.
  explicit JamBase(std::string base);
  ~JamBase();  // writes what is still queued
  JamBase(const JamBase&) = delete;
  JamBase& operator=(const JamBase&) = delete;

  const std::string& base() const { return base_; }
  bool is_open() const { return jhr_.is_open(); }
  // Opens the .jhr, .jdt and .jdx for reading and writing (no sharing restrictions).
  AreaResult open();
  // Writes what is queued (a failure is logged) and closes the files.
  void close();

  // The header information block; Corrupt (logged) without a JAM signature. BaseMsgNum 0
  // is given as 1.
  AreaResult read_info(JamHdrInfo* info);
  // Number of index records in the .jdx now.
  AreaResult index_count(std::uint32_t* count);
  // Index record at position `pos` (0-based); NotFound past the end.
  AreaResult read_index(std::uint32_t pos, JamIndex* rec);
  // The fixed header the index record points at.
  AreaResult read_header(const JamIndex& rec, JamMsgHeader* hdr);
  // The subfields and text of a header read with read_header.
  AreaResult read_body(JamStored* msg);

  // How add writes a message: at once (the lock let go after it); at once, keeping the
  // lock for the next adds, which then trust the header block and file sizes they left (no
  // other writer can have changed them); or queued in memory with the lock kept, written
  // with the others queued by flush(). Every other operation flushes the queue first.
  enum class AddMode { kNow, kKeepLocked, kQueue };
  // Appends a message: `hdr` completed with its number, offsets and lengths. The number to
  // *number (a queued message has its number at once). A lock held by another process is
  // tried again for up to lock_wait_ms milliseconds, then Busy (code 15). A queued text is
  // moved into the queue (pass `enc` with std::move to spare its copy).
  AreaResult add(JamMsgHeader hdr, JamEncoded enc, std::uint32_t* number,
                 AddMode mode = AddMode::kNow, int lock_wait_ms = 0);
  // Writes the queued messages: all texts, then all headers, then the index records that
  // make them visible, then the header block, each in one write, so a crash leaves the
  // base as before or with whole messages. The lock stays held. A failure takes back
  // everything of the queue (logged): the base is as it was before the first of them.
  AreaResult flush();
  // Messages queued and not written yet.
  std::uint32_t queued() const { return queue_.count; }
  // What flush() would write, as the toss journal keeps it (see jam_journal.cc); nullopt
  // when nothing is queued.
  std::optional<std::vector<std::uint8_t>> queued_effect() const;
  // Drops what is queued without writing it, and the lock add kept.
  void discard_queue();
  // Forces the three files to the disk; start_sync only starts writing them. In two steps
  // (Area::sync_files): the open ones of the three, then the results of their syncs.
  AreaResult sync();
  void sync_files(std::vector<os::File*>& out);
  AreaResult synced(std::span<const os::Result> results);
  void start_sync() {
    for (os::File* f : {&jhr_, &jdt_, &jdx_}) f->start_writeback();
  }
  // Takes back a flush the journal recorded in `payload` (a run killed before its toss was
  // committed): the base as it was before it while nothing else has changed it since.
  // *stays: the messages are there whole and another program has changed the base since,
  // so they are left there. With `check_only` nothing changes: *stays is false only when the
  // files are shorter than what the flush wrote (it never reached the disk).
  static AreaResult take_back(ByteSpan payload, bool check_only, bool* stays);
  // Writes what is queued and drops a lock kept by add.
  AreaResult release();
  // Writes the message read as `was` (position `pos`) anew with `hdr` and `enc`; *now gets
  // its new index record. New text and subfields are appended and the old header marked
  // deleted only once the index points at the new one; a header whose subfields did not
  // change is rewritten in place.
  AreaResult update(std::uint32_t pos, const JamStored& was, JamMsgHeader hdr,
                    const JamEncoded& enc, JamIndex* now);
  // Deletes the message at `pos` read as `was`; last-read records on its number move to
  // `previous`.
  AreaResult remove(std::uint32_t pos, const JamStored& was, std::uint32_t previous);
  // Packs the base: deleted messages dropped, numbers from 1, last-read records and reply
  // links moved to the new numbers. The base must not be open in this object.
  AreaResult pack(const std::string& tag);

  std::string jhr_path() const { return paths_[0]; }
  std::string jdt_path() const { return paths_[1]; }
  std::string jdx_path() const { return paths_[2]; }
  // The last-read file: found without regard to case, else "<base>.jlr".
  std::string jlr_path() const;

 private:
  // The base's lock; another process's lock is tried again for up to wait_ms milliseconds.
  AreaResult lock(int wait_ms = 0);
  void release_lock();
  void unlock();
  void take_back(const os::Result& r);
  AreaResult reread(std::uint32_t pos, const JamStored& was, JamMsgHeader* on_disk,
                    JamHdrInfo* info);
  // Logged failures naming the file; `code` as the JAM log lines print it.
  AreaResult corrupt(const std::string& file, const std::string& what, int code = kJamRead);
  AreaResult failed(const std::string& file, const char* what, const os::Result& r,
                    int code = kJamRead);
  AreaResult write_info(const JamHdrInfo& info);
  AreaResult sizes(std::uint64_t* jhr, std::uint64_t* jdt, std::uint64_t* jdx);
  void fix_lastread(std::uint32_t number, std::uint32_t previous);

  std::string base_;
  std::string paths_[3];  // .jhr, .jdt, .jdx
  os::File jhr_, jdt_, jdx_;
  // While add keeps the lock: the header block and file sizes as it left them.
  bool held_ = false;
  JamHdrInfo held_info_;
  std::uint64_t held_jhr_ = 0, held_jdt_ = 0, held_jdx_ = 0;
  // Messages added in kQueue mode: their bytes and where they go (the file ends when the
  // first of them was queued). The held sizes above already count them. The dispatch
  // queues only mail taken from the packet in memory, so a queue never outgrows it.
  struct Queue {
    std::uint64_t jhr_at = 0, jdt_at = 0, jdx_at = 0;
    JamHdrInfo old_info;  // the header block then
    std::vector<std::uint8_t> head, index;
    // The texts, written in one call: a long one moved in as the message's encoding made it
    // (no copy), short ones gathered into pieces of their own (no room wasted per message).
    std::vector<std::string> texts;
    bool last_gathers = false;  // the last piece takes short texts
    std::uint64_t text_size = 0;
    // The journal's checksums of the three, kept as they grow.
    RegionSum text_sum, head_sum, index_sum;
    std::uint32_t count = 0;
  } queue_;
};

// Old message numbers of a pack and their new ones.
class NumberMap {
 public:
  // `kept`: the old numbers kept, ascending; the i-th becomes i + 1.
  explicit NumberMap(std::vector<std::uint32_t> kept) : kept_(std::move(kept)) {}
  // A kept message's new number; 0 for any other.
  std::uint32_t exact(std::uint32_t old) const;
  // The new number of the message, or of the nearest lower kept one; 0 when none.
  std::uint32_t at_or_below(std::uint32_t old) const;

 private:
  std::vector<std::uint32_t> kept_;
};

}  // namespace tovel::bases::jam
