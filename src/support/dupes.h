// Duplicate detection for echomail: one duplicate base per echo area, a .dup file of the
// fingerprints of the messages seen (support/dupes_record.h), held in memory for the run.
//
// Bases open on first use and stay in a list of at most DUPESMAXOPEN, in order of opening;
// opening one more writes the oldest back and drops it. Everything else reaches the disk
// when the configuration is released (end of run, ReReadConfig, the fatal path), each
// changed base written to a temporary file and renamed over its .dup file.
//
// A message read out of a packet is recorded only once it has left the packet for good:
// were it recorded when IsDupe answers, a message whose Move never landed (a busy base, a
// full disk, the run stopped) would come back in the next run as a duplicate of itself.
// Its record waits, pending under the key the packet reader gave the message, until the
// packet is saved: then the keys of the messages gone from it are settled (their records
// join their bases) and those of the messages left in it dropped. A pending record counts
// for every later question at once, so a second copy in the same run is a duplicate.
//
// Pending records are kept apart from the bases, in DupeState::pending, never in a ring:
// a full ring replaces its oldest record, and a record then dropped must not have pushed
// one out. Being apart from the open list, they outlive a base pushed out of it; settling
// opens the base again. Releasing drops them unwritten.
//
// The echo tag that names a base comes from the message, so it is never used as a path:
// dupe_file_name() makes a file name of it that cannot leave DUPEBASEPATH.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "support/dupes_ring.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {
struct Current;
struct MsgHeader;
}  // namespace tovel::message

namespace tovel::config {
struct Settings;
}

namespace tovel::support {

struct DupeBase {
  std::string tag;   // the echo tag in lower case (tags are compared without case)
  std::string path;  // its .dup file
  DupeRing records;
  bool changed = false;  // records added since the file was read
};

struct DupeRecordHash {
  std::uint64_t seed = 0;
  std::size_t operator()(const DupeRecord& rec) const { return dupe_record_hash(rec, seed); }
};

// The records waiting for their messages to leave a packet: per base (by lower-case tag)
// the set that is_dupe looks in beside the ring, and per key the records made under it.
// Each pending record is in exactly one tag's set and one key's list; a tag whose set
// empties is removed.
struct PendingDupes {
  using TagSets = std::unordered_map<std::string, std::unordered_set<DupeRecord, DupeRecordHash>>;
  struct Entry {
    TagSets::value_type* tag;  // its set in by_tag (elements of an unordered_map stay put)
    DupeRecord record;
  };
  TagSets by_tag;
  std::unordered_map<std::uint64_t, std::vector<Entry>> by_key;
};

struct DupeState {
  static constexpr const char* kStateName = "duplicate bases";
  std::vector<std::unique_ptr<DupeBase>> bases;  // in order of opening
  std::uint64_t seed = 0;                        // keys the hash index of every base
  PendingDupes pending;
  long failed_writes = 0;  // bases whose write failed since flush_dupe_bases last looked
};

// Makes the state; releasing the configuration writes every base back.
void install_dupes(RunState& r);

// The .dup file name of an echo tag: the tag in lower case with every byte outside
// [a-z0-9._-] written as "%xx" (two lower-case hex digits) and a leading '.' as "%2e",
// then ".dup". An escaped tag longer than 200 bytes is cut (never inside an escape) and
// followed by "-%08x", the CRC-32 of the whole lower-case tag. A plain tag thus keeps the
// name it always had ("fido.talk.dup"); no tag names a directory, a hidden file or a path.
std::string dupe_file_name(std::string_view tag);
// dupe_file_name joined to DUPEBASEPATH of `settings` (the current directory when not
// configured).
std::string dupe_file_path(const config::Settings& settings, std::string_view tag);

// The echo tag of a message: the "AREA:" line that opens its text after the kludge and
// SEEN-BY lines, trimmed, as GetEchoName gives it; none for netmail or an empty tag.
std::optional<std::string> echo_tag_of(const message::Current& m);

struct DupeKeys {
  std::uint32_t header_crc = 0;
  std::uint32_t msgid_crc = 0;
};
// The two checksums of a fingerprint: over dest, orig (as format_addr writes them), from,
// to, date and subject; and over the MSGID text.
DupeKeys dupe_keys(const message::MsgHeader& h);

// Is the message a duplicate in the base of `tag` of run `r`? True when the base or the
// records pending for it hold the message (nothing changes then). A new one is recorded:
// with `key` 0 in the base at once; with the non-zero key of a message read out of a
// packet (message::Current::packet_key) pending under that key, until settle_dupes. Opens
// the base on first use; a base file that cannot be opened or read ends the run.
bool is_dupe(RunState& r, std::string_view tag, std::uint32_t header_crc, std::uint32_t msgid_crc,
             std::string_view msgid, std::uint64_t key);

// A packet was saved: the records pending under the `landed` keys (messages gone from it,
// moved or killed) join their bases as if is_dupe had recorded them now (DUPESMAXMSG
// holds; a record a base has meanwhile got is not added twice), in the order of `landed`;
// those under the `dropped` keys (messages left in it) are forgotten, so the message is
// new again. A key may hold records in several bases; keys with none are ignored, and a
// key in both lists is dropped. Costs one look-up per key. Opens the bases it adds to as
// is_dupe does (a base pushed out of the open list since is read again).
void settle_dupes(RunState& r, std::span<const std::uint64_t> landed,
                  std::span<const std::uint64_t> dropped);

// A pending record as a commit journal keeps it: the lower-case tag of its base and the
// record's 48 bytes (DupeRecord::encode).
struct PendingDupe {
  std::string tag;
  std::array<std::uint8_t, DupeRecord::kSize> record;
  bool operator==(const PendingDupe&) const = default;
};
// The records pending under `keys`, in the order of the keys (those of one key in the
// order is_dupe made them). Changes nothing.
std::vector<PendingDupe> pending_dupes(RunState& r, std::span<const std::uint64_t> keys);
// Adds each record to the base of its tag unless the base already holds it (so applying
// the same records twice adds nothing the second time), opening bases as is_dupe does.
// For recovery after a crash: the records of messages that landed in a run that ended
// before it could record them.
void apply_dupes(RunState& r, const std::vector<PendingDupe>& records);

// Writes the base's records back (only when it changed). A failure is shown, logged and
// counted as a failed write of the run `r`, and leaves the file as it was; false then.
bool flush_db(RunState& r, DupeBase& base);
// The same for many bases, their files written together (all written, then all synced).
bool flush_dbs(RunState& r, std::span<DupeBase* const> bases);

// Writes every changed open base back now, keeping them open (pending records stay
// pending). False when a write failed, this one or that of a base pushed out of the open
// list since the last call: then records may not be on disk.
bool flush_dupe_bases(RunState& r);

// Writes back and drops every open base; pending records are dropped unwritten.
void release_dupe_bases(RunState& r);

}  // namespace tovel::support
