// The records of one duplicate base in memory: a ring in file order (oldest first) with a
// hash index beside it, so that the test for a fingerprint costs the same whether the base
// keeps a hundred records or a hundred thousand.
//
// Until the base is full a new record is appended; once it holds its most records, the new
// one takes the place of the oldest. The index maps each record to its place in the ring:
// open addressing with linear probing over a power-of-two table kept at most half full,
// entries removed by backward shifting (no tombstones, so probes stay short however long the
// run). The hash is keyed with a seed chosen per run: the fingerprints come from messages
// other systems write, and a CRC is easy to collide on purpose, so without the key a
// crafted stream could put every record on one probe chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/dupes_record.h"

namespace tovel::support {

// The keyed hash of a record the index uses (also for the records waiting beside a base,
// see support/dupes.h): the same record gives the same hash under the same seed.
std::uint32_t dupe_record_hash(const DupeRecord& rec, std::uint64_t seed);

class DupeRing {
 public:
  // The records read from a file, oldest first (duplicates among them are kept).
  DupeRing(std::vector<DupeRecord> records, std::uint64_t seed);

  bool contains(const DupeRecord& rec) const;
  // Adds a record: appended while fewer than `max_records` are held, else in the place of
  // the oldest (a ring that holds more than that, the limit lowered since it was made,
  // first keeps only its newest `max_records`).
  void add(const DupeRecord& rec, std::size_t max_records);
  // Drops the oldest records beyond the newest `max_records`; true when any went.
  bool keep_newest(std::size_t max_records);

  std::size_t size() const { return ring_.size(); }
  // The records oldest first, as the file holds them.
  std::vector<DupeRecord> in_order() const;

 private:
  struct Slot {
    std::uint32_t pos;   // place in ring_, or kEmpty
    std::uint32_t hash;  // low bits of the record's hash, for the probe and the shift
  };
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  std::uint32_t hash_of(const DupeRecord& rec) const { return dupe_record_hash(rec, seed_); }
  void insert_slot(std::uint32_t pos, std::uint32_t hash);
  void erase_slot(std::uint32_t pos);
  void rebuild(std::size_t min_records);

  std::vector<DupeRecord> ring_;
  std::size_t oldest_ = 0;  // place of the oldest record once the ring has turned
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::uint64_t seed_;
};

}  // namespace tovel::support
