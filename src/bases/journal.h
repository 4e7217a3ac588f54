// The toss journal: what the toss of a packet is about to do to other files, written down
// before it does it, so that a run killed in the middle (SIGKILL, a power cut) leaves
// enough behind for the next run to put every message of that packet in its destination
// exactly once.
//
// Each run that tosses keeps its own journal in the home directory, "tovel-XXXXXXXX.jnl"
// (created exclusively), and holds a lock on it (byte 0, an open-file-description write
// lock) while it lives, so that a journal nobody holds is one a run left behind when it
// died. It is a run of records, each framed and checksummed, so a record cut short by a
// kill is told from a whole one and ends the journal there:
//
//   OFFSET SIZE FIELD
//        0    4 length of the payload (n), little-endian
//        4    1 tag: 1 begin, 2 effect, 3 commit, 4 end
//        5    n payload
//      5+n    4 CRC-32 of the tag and the payload
//
// The packets whose mail moved out are committed in groups (up to 128 packets, or 32 MB of
// them), so that each base is written and synced once for all the packets of a group. The
// records of one group, in order:
//   begin   one per packet of the group: its path and identity as it was read; a packet's
//           place among the begin records of its group is how the other records name it;
//   effect  one before each change made elsewhere for the group: a message file created, a
//           packet appended to, a Squish or JAM base written with what was queued. It names
//           the messages it carries (their packet's place and their offsets in it) and, in
//           the kind's own layout, what the change writes and what it replaces, so that it
//           can be checked and taken back. Begin records of later packets may stand between
//           the effects of earlier ones;
//   commit  once every effect is done: per packet, the offsets of the messages that leave
//           it; the duplicate-base records of exactly those messages; and which effects
//           failed (and left nothing). From here on the group is done, whatever happens next;
//   end     a packet (named) has been rewritten or deleted; this may come after records of
//           later groups.
// A packet whose toss made no change elsewhere writes no records. The file is removed at
// the end of a run whose duplicate bases were written; a journal left behind is read at
// the start of the next run of the home (see recovery).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/os/file.h"
#include "core/os/identity.h"

namespace tovel::bases {

// The names of journals in the home directory.
inline constexpr const char* kJournalPattern = "tovel-*.jnl";

enum class JournalTag : std::uint8_t { kBegin = 1, kEffect = 2, kCommit = 3, kEnd = 4 };

// What an effect record changes; the payload's layout belongs to the kind.
enum class EffectKind : std::uint8_t {
  kFidoFile = 1,        // a new *.msg file
  kPacketAppend = 2,    // messages appended to a packet of a PKT area
  kSquishFlush = 3,     // queued messages written to a Squish base
  kJamFlush = 4,        // queued messages written to a JAM base
  kOutboundAppend = 5,  // bytes appended to an intermediate file of a BINK area
};
inline constexpr std::size_t kEffectKindCount = 5;

// A range of bytes of a packet: one packed message, [start, next).
struct MsgRange {
  std::uint64_t start = 0;
  std::uint64_t next = 0;
  std::uint32_t sum = 0;  // region_crc of its bytes as read
};

// A duplicate-base record to be added with the mail it belongs to: the echo tag (lower
// case) and the record's bytes.
struct JournalDupe {
  std::string tag;
  std::array<std::uint8_t, 48> record{};
};

struct BeginRecord {
  std::string packet;
  os::FileIdentity identity;
};

// A message of a group: its packet's place in the group and its offset in that packet.
struct MsgRef {
  std::uint32_t packet = 0;
  std::uint64_t start = 0;
  bool operator==(const MsgRef&) const = default;
  auto operator<=>(const MsgRef&) const = default;
};

struct EffectRecord {
  EffectKind kind = EffectKind::kFidoFile;
  std::vector<MsgRef> messages;       // the messages it carries
  std::vector<std::uint8_t> payload;  // the kind's layout
};

struct CommitRecord {
  // Per packet of the group (in the order of their begin records): the messages that leave
  // it, in file order.
  std::vector<std::vector<MsgRange>> leaving;
  std::vector<JournalDupe> dupes;
  // The effects of the toss (by their place among its effect records) whose write failed
  // and was taken back at once: they left nothing.
  std::vector<std::uint32_t> failed;
};

std::vector<std::uint8_t> encode_begin(const BeginRecord& b);
std::vector<std::uint8_t> encode_effect(const EffectRecord& e);
std::vector<std::uint8_t> encode_commit(const CommitRecord& c);
// The end record names its packet: packets are rewritten after later tosses have begun, so
// it ends the latest committed toss of that packet.
std::vector<std::uint8_t> encode_end(const std::string& packet);
Decoded<BeginRecord> decode_begin(ByteSpan payload);
Decoded<EffectRecord> decode_effect(ByteSpan payload);
Decoded<CommitRecord> decode_commit(ByteSpan payload);

// Texts inside payloads: a 32-bit length, then the bytes. The longest a record may hold
// is kMaxJournalText; anything longer is damage, not an allocation.
inline constexpr std::uint32_t kMaxJournalText = 64 * 1024;
inline void journal_put_text(ByteWriter& w, std::string_view s) {
  w.u32(static_cast<std::uint32_t>(s.size()));
  w.bytes(byte_span(s));
}
inline bool journal_get_text(ByteReader& r, std::string& out) {
  std::uint32_t n = 0;
  ByteSpan v;
  if (!r.u32(n) || n > kMaxJournalText || !r.view(n, v)) return false;
  out.assign(reinterpret_cast<const char*>(v.data()), v.size());
  return true;
}

// One record framed as the journal holds it.
std::vector<std::uint8_t> frame_record(JournalTag tag, ByteSpan payload);

// The toss of one group of packets as the journal tells it.
struct JournalEntry {
  std::vector<BeginRecord> packets;
  std::vector<EffectRecord> effects;
  std::optional<CommitRecord> commit;
  std::vector<bool> ended;  // per packet
};

struct JournalContent {
  std::vector<JournalEntry> entries;
  // Bytes after the last whole record (a record cut short by a kill): left out; or, when they
  // are all zero, space taken for records never written.
  std::size_t torn_bytes = 0;
  std::size_t reserved_bytes = 0;
  // A whole record that does not belong where it stands or does not decode (named).
  std::string damage;
};

// Reads a journal's bytes: every entry up to the first record cut short or damaged.
JournalContent decode_journal(ByteSpan bytes);

// The journal of a run: created in `dir` on the first record, under a name made of a
// serial of the run, and locked.
class Journal {
 public:
  Journal(std::string dir, std::function<std::uint32_t()> serial)
      : dir_(std::move(dir)), serial_(std::move(serial)) {}
  // The file's path once it is made (empty before).
  const std::string& path() const { return path_; }
  bool is_open() const { return file_.is_open(); }

  // Appends one record (a failure is returned; the caller must not go ahead with the
  // change it describes). The disk space of `keep` more bytes after it is taken first, so
  // that records still to come (a toss's commit and end) can be written on a full disk;
  // when that space cannot be had, nothing is written.
  os::Result append(JournalTag tag, ByteSpan payload, std::uint64_t keep = 0);
  // Forces what was appended to the disk; start_sync only starts writing it.
  os::Result sync();
  void start_sync() { file_.start_writeback(); }
  // The file sync() forces, for a caller that syncs it with others (os::sync_files); null
  // when none is open.
  os::File* sync_file() { return file_.is_open() ? &file_ : nullptr; }
  // Closes and removes the file.
  os::Result remove();
  // Closes the file, leaving it.
  void close();

 private:
  os::Result create();

  std::string dir_;
  std::function<std::uint32_t()> serial_;
  std::string path_;
  os::File file_;
  std::uint64_t size_ = 0;       // the end of the records
  std::uint64_t allocated_ = 0;  // disk space taken up to here (see append)
};

// A journal another run left behind: the file open and locked (nobody else holds it).
struct LeftJournal {
  std::string path;
  os::File file;
  JournalContent content;
};
// The journals in `dir` whose runs are gone, read; those a live run holds are left out. A
// file that cannot be opened or read gives *error (naming it) and ends the list.
std::vector<LeftJournal> left_journals(const std::string& dir, std::string* error);

// The checksum the effect records keep of what they write: a 64-bit multiply-xor hash over
// 8-byte words in four lanes (word i goes to lane i mod 4, so the lanes run side by side),
// folded to 32 bits. It only has to tell our bytes from other bytes where we wrote them,
// and it runs over every byte a toss writes, so it is a fast hash, not a CRC.
std::uint32_t region_crc(ByteSpan bytes);
// The same, fed in pieces as they are made (while they are still in the cache): whole
// 32-byte blocks are mixed as they come, a tail of fewer is kept for the next piece.
class RegionSum {
 public:
  void add(const std::uint8_t* p, std::size_t n) {
    length_ += n;
    if (held_ != 0) {
      const std::size_t take = std::min(n, kBlock - held_);
      std::copy(p, p + take, tail_ + held_);
      held_ += take;
      p += take;
      n -= take;
      if (held_ < kBlock) return;
      mix_block(tail_);
      held_ = 0;
    }
    for (; n >= kBlock; p += kBlock, n -= kBlock) mix_block(p);
    std::copy(p, p + n, tail_);
    held_ = n;
  }
  void add(ByteSpan bytes) { add(bytes.data(), bytes.size()); }
  void add(std::string_view bytes) {
    add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  // The checksum of all the pieces added, as region_crc of them joined gives it.
  std::uint32_t finish() const {
    std::uint64_t lanes[kLanes];
    std::copy(h_, h_ + kLanes, lanes);
    std::uint8_t last[kBlock] = {};
    std::copy(tail_, tail_ + held_, last);
    for (std::size_t k = 0; k < kLanes; ++k) mix(lanes[k], load_le64(last + 8 * k));
    std::uint64_t h = length_ << 3;
    for (std::uint64_t lane : lanes) mix(h, lane);
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

 private:
  static constexpr std::size_t kLanes = 4;
  static constexpr std::size_t kBlock = 8 * kLanes;
  static std::uint64_t load_le64(const std::uint8_t* p) {
    return std::uint64_t{load_le32(p)} | std::uint64_t{load_le32(p + 4)} << 32;
  }
  static void mix(std::uint64_t& h, std::uint64_t w) {
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 31;
  }
  void mix_block(const std::uint8_t* p) {
    for (std::size_t k = 0; k < kLanes; ++k) mix(h_[k], load_le64(p + 8 * k));
  }
  std::uint64_t h_[kLanes] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
  std::uint64_t length_ = 0;
  std::uint8_t tail_[kBlock] = {};
  std::size_t held_ = 0;
};

// The same of `length` bytes of `f` at `offset`; nullopt when they cannot all be read.
std::optional<std::uint32_t> file_region_crc(os::File& f, std::uint64_t offset,
                                             std::uint64_t length);

}  // namespace tovel::bases
