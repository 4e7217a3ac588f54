// One open Squish base: "<base>.sqd" (header and frames), "<base>.sqi" (index) and the
// last-read file "<base>.sql". Scanning, reading, adding, updating, deleting and packing.
//
// Bases come from other programs and other systems: every frame header and index record is
// checked before use (frame inside the file, lengths that add up), and a failure is an error
// code, never a read past a buffer or an allocation of what a length field claims.
//
// Other programs (tossers, readers, editors built on the common message-base library) share
// the files. They take an exclusive lock on byte 0 of the .sqd while they change a base, for
// milliseconds; so does every write here, never with the system's waiting form: a lock held
// elsewhere is error 24, at once, or for an add after the bounded wait it is given (the
// caller's LOCKWAIT). While a base is scanned its .sqi is locked over the records it held
// at selection.
//
// Every operation returns an AreaResult: the status, the file concerned, and the Squish
// error code with its text as the reason (code 25, the end of the area, is status kEnd).
//
// The index is the authority on which messages exist. Every write puts the new state into
// the frames first and switches the index last, so a write cut short at any step leaves a
// base that reads as before or as after it:
//   - add: the frame is written whole, linked, the header updated, then the index record
//     appended; queued adds write all their frames in one go, then the link from the old
//     last frame, the header, and all their index records in one write;
//   - update: the changed message goes into another frame (a free one or the end of the
//     file), the index record is switched to it, and only then is the old frame freed;
//   - kill: the frame is unlinked and freed; the index record goes when the scan ends
//     (save_index), and until then a record whose frame is free is skipped by readers;
//   - pack: new files beside the old ones, renamed over them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bases/area.h"
#include "bases/squish/sq_base.h"
#include "bases/squish/sq_frame.h"
#include "core/os/file.h"

namespace tovel::bases::squish {

// Error codes, the numbers Squish log lines print; sq_error_text gives the text of each.
enum SqError : int {
  kSqOk = 0,
  kSqNoMemory = 1,
  kSqBadBase = 2,
  kSqdOpen = 3,
  kSqdSeek = 4,
  kSqdRead = 5,
  kSqdWrite = 6,
  kSqdBadId = 7,
  kSqdBadType = 8,
  kSqdCount = 9,
  kSqiOpen = 10,
  kSqiSeek = 11,
  kSqiRead = 12,
  kSqiWrite = 13,
  kSqiBadOffset = 14,
  kSqiBadUid = 15,
  kSqiCount = 16,
  kXmsgRead = 17,
  kCtrlRead = 18,
  kTextRead = 19,
  kFrameBusy = 23,
  kSqLocked = 24,
  kSqEnd = 25,
};
// The text of a code, without a line end ("sqd: invalid SQHDR id read").
std::string sq_error_text(int code);
// A failure of a Squish base: the status, the file, the code and its text.
AreaResult sq_failure(AreaStatus status, int code, std::string file);

// The largest message body read (a frame claiming more is an error, not an allocation).
inline constexpr std::uint32_t kMaxBody = 16u << 20;
// The largest .sqd and .sqi packed in memory.
inline constexpr std::uint64_t kMaxPackBytes = std::uint64_t{1} << 31;

// A message as read.
struct SqMessage {
  XMsg xmsg;
  std::string ctrl;  // without its NUL
  std::string text;  // up to its first NUL
  std::uint32_t frame = 0;
  long position = 0;  // 1-based position in the index
};

class SquishBase {
 public:
  explicit SquishBase(std::string base) : base_(std::move(base)) {}
  ~SquishBase();  // writes what is still queued
  SquishBase(const SquishBase&) = delete;
  SquishBase& operator=(const SquishBase&) = delete;

  const std::string& base() const { return base_; }
  std::string sqd_path() const { return base_ + ".sqd"; }
  std::string sqi_path() const { return base_ + ".sqi"; }
  bool is_open() const { return sqd_.is_open() && sqi_.is_open(); }

  // Opens both files for reading and writing (what is queued written first). A failure
  // (logged, code 3 or 10) has the status of the system call.
  AreaResult open();
  // Loads the header and the index for a scan and locks the index. The number of messages
  // to *count. A broken base gives its failure; an index locked by another process is
  // logged and Busy (both files closed: the base scans as empty).
  AreaResult select(std::uint32_t* count);
  // The next message of the scan into *out; End at the end. `since` (with a timestamp
  // file) skips messages that arrived at or before it and raises *maxts.
  AreaResult read_next(std::optional<std::uint32_t> since, std::uint32_t* maxts, SqMessage* out);
  // Back to the first message; the index as loaded (records of killed messages skipped).
  AreaResult rewind();

  // How add writes a message: at once (the lock let go after it); at once, keeping the
  // lock for the next adds, which then trust the base header and file sizes they left (no
  // other writer can change them while the lock is held); or queued in memory with the lock
  // kept, written with the others queued by flush(). Every other operation writes the queue
  // first and takes the lock over. A base with a maximum number of messages is written at
  // once whatever the mode (each add may delete its first message).
  enum class AddMode { kNow, kKeepLocked, kQueue };
  // Adds a message; its number (the base's high_msg) to *number. A queued message has its
  // number at once. A lock held by another process is tried again for up to lock_wait_ms
  // milliseconds, then Busy (code 24).
  AreaResult add(XMsg xmsg, const SqBody& body, std::uint32_t* number, AddMode mode = AddMode::kNow,
                 int lock_wait_ms = 0);
  // Writes the queued messages: their frames appended to the .sqd in one write (each
  // linked to the one before, the first to the old last frame), then the old last frame's
  // link to the first, then the base header, then their index records in one write, so a
  // crash leaves the base as before or with whole messages. The lock stays held. A failure
  // takes back everything of the queue (logged): the base is as it was before the first of
  // them.
  AreaResult flush();
  // Messages queued and not written yet.
  std::uint32_t queued() const { return queue_.count; }
  // What flush() would write, as the toss journal keeps it (see sq_journal.cc); nullopt
  // when nothing is queued.
  std::optional<std::vector<std::uint8_t>> queued_effect() const;
  // Drops what is queued without writing it, and the lock add kept.
  void discard_queue();
  // Forces both files to the disk; start_sync only starts writing them. In two steps
  // (Area::sync_files): the open ones of the two, then the results of their syncs.
  AreaResult sync();
  void sync_files(std::vector<os::File*>& out);
  AreaResult synced(std::span<const os::Result> results);
  void start_sync() {
    sqd_.start_writeback();
    sqi_.start_writeback();
  }
  // Takes back a flush the journal recorded in `payload` (a run killed before its toss was
  // committed): the base as it was before it while nothing else has changed it since.
  // *stays: the messages are there whole and another program has changed the base since,
  // so they are left there. With `check_only` nothing changes: *stays is false only when the
  // files are shorter than what the flush wrote (it never reached the disk).
  static AreaResult take_back(ByteSpan payload, bool check_only, bool* stays);
  // Writes what is queued and lets go of a lock kept by add.
  AreaResult release();
  // Writes the message read last (`msg`) back with a new header and body.
  AreaResult update(SqMessage& msg, const XMsg& xmsg, const SqBody& body);
  // Deletes the message read last.
  AreaResult kill(const SqMessage& msg);
  // At the end of a scan: the index written back when this run changed it.
  AreaResult save_index();
  // Packs the base: frames in index order from offset 256, no free frames, no slack. The
  // log line of a packed base names it by the area tag `tag`.
  AreaResult pack(const std::string& tag);
  // Saves what is unfinished and closes both files.
  AreaResult close();

  // Last-read fix-up: entries of "<base>.sql" equal to `gone` become `previous`.
  AreaResult fix_lastread(std::uint32_t gone, std::uint32_t previous);

  // The index as loaded (for tests).
  const std::vector<SqIdx>& index() const { return idx_; }

 private:
  AreaResult sqd_failure(AreaStatus status, int code) const {
    return sq_failure(status, code, sqd_path());
  }
  AreaResult sqi_failure(AreaStatus status, int code) const {
    return sq_failure(status, code, sqi_path());
  }
  // Byte-0 lock of the .sqd, held while the base changes. What add queued is written first
  // and a lock it kept is taken over (let go by the caller's unlock_sqd). Another process's
  // lock is tried again for up to wait_ms milliseconds.
  AreaResult lock_sqd(const char* who, int wait_ms = 0);
  void unlock_sqd();
  AreaResult read_sqbase(SqBase* out);
  AreaResult write_sqbase(const SqBase& b);
  // The .sqd's length: as add left it while it keeps the lock, else asked of the system.
  AreaResult sqd_size(std::uint64_t* size);
  // The frame header at `ofs`, checked: inside the file, known id, lengths that add up,
  // of type `type` (kFrameBeingWritten reported busy, code 23). *found_type: the type the
  // header holds, when one was read.
  AreaResult read_frame(std::uint32_t ofs, std::uint16_t type, SqHdr* out,
                        std::uint16_t* found_type = nullptr);
  AreaResult write_frame(std::uint32_t ofs, const SqHdr& h);
  // Whether the index record `r` leads to its message: kLive (header and XMSG to *h, *x),
  // kStale for a record a write cut short left behind (its frame was freed, or reused by a
  // message of another umsgid), kError (*why) for a broken base.
  enum class Record { kLive, kStale, kError };
  Record check_record(const SqIdx& r, SqHdr* h, XMsg* x, AreaResult* why);
  AreaResult write_body(std::uint32_t ofs, const XMsg& x, const SqBody& body, const char* who);
  // The index file's records from byte `from` on, each checked.
  AreaResult read_records(std::uint64_t from, std::vector<SqIdx>* out);
  AreaResult write_records(const std::vector<SqIdx>& records);
  AreaResult append_record(const SqIdx& r);

  // Frame chains.
  std::uint32_t find_hole(const SqBase& b, std::uint32_t n);
  AreaResult unlink_frame(SqBase& b, const SqHdr& h, bool free_chain);
  AreaResult append_free(SqBase& b, std::uint32_t ofs, SqHdr& h);
  // A new frame for a body of n bytes: a free frame that holds it or the end of the file;
  // out: its offset and header (chains unlinked, the message links to be set by the caller).
  AreaResult new_frame(SqBase& b, std::uint32_t n, const char* who, std::uint32_t* ofs, SqHdr* h);
  AreaResult kill_frame(SqBase& b, std::uint32_t ofs);
  std::uint32_t trim(SqBase& b);
  std::uint32_t previous_uid(std::size_t position) const;
  AreaResult queue_message(SqBase& b, XMsg& x, const SqBody& body, std::uint32_t* number);
  AreaResult write_message(SqBase& b, XMsg& x, const SqBody& body, std::uint32_t* number);
  void drop_lock();

  std::string base_;
  os::File sqd_;
  os::File sqi_;
  SqBase header_;
  bool selected_ = false;
  bool sqi_locked_ = false;
  std::uint64_t sqi_locked_len_ = 0;
  std::vector<SqIdx> idx_;
  std::size_t selected_records_ = 0;  // records of the .sqi at selection
  std::size_t pos_ = 0;
  std::unordered_set<std::uint32_t> seen_;  // frames read in this pass
  bool index_dirty_ = false;

  // While add keeps the lock: the base header and the lengths of both files as it left
  // them (counting what is queued).
  bool held_ = false;
  SqBase held_base_;
  std::uint64_t held_sqd_ = 0;
  std::uint64_t held_sqi_ = 0;
  // Messages added in kQueue mode: their frames and index records, where they go, and what
  // a failed flush puts back. The dispatch queues only mail taken from the packet in
  // memory, so a queue never outgrows it.
  struct Queue {
    std::uint64_t sqd_at = 0;  // the .sqd's end when the first was queued
    std::uint64_t sqi_at = 0;  // the .sqi's end then
    SqBase old_base;           // the base header then
    std::uint32_t old_last = 0;
    SqHdr old_last_hdr;       // the last frame on disk then, as it is there
    std::size_t last_at = 0;  // where the last queued frame's header is in `frames`
    std::string frames;
    std::string index;
    std::uint32_t count = 0;
  } queue_;
};

}  // namespace tovel::bases::squish
