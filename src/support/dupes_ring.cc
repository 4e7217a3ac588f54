#include "support/dupes_ring.h"

#include <cstring>

namespace tovel::support {
namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace

std::uint32_t dupe_record_hash(const DupeRecord& rec, std::uint64_t seed) {
  std::uint64_t h = mix(seed ^ ((std::uint64_t{rec.header_crc} << 32) | rec.msgid_crc));
  for (std::size_t i = 0; i < rec.msgid.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, rec.msgid.data() + i, sizeof word);
    if (word == 0) break;  // the text ended: the rest of the field is NUL too
    h = mix(h ^ word);
  }
  return static_cast<std::uint32_t>(h);
}

DupeRing::DupeRing(std::vector<DupeRecord> records, std::uint64_t seed)
    : ring_(std::move(records)), seed_(seed) {
  rebuild(ring_.size());
}

bool DupeRing::contains(const DupeRecord& rec) const {
  std::uint32_t hash = hash_of(rec);
  for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.pos == kEmpty) return false;
    if (s.hash == hash && ring_[s.pos] == rec) return true;
  }
}

void DupeRing::add(const DupeRecord& rec, std::size_t max_records) {
  (void)keep_newest(max_records);
  // A ring that has turned stays its size: appending there would break the order.
  if (ring_.size() < max_records && oldest_ == 0) {
    if ((ring_.size() + 1) * 2 > slots_.size()) rebuild(ring_.size() + 1);
    ring_.push_back(rec);
    insert_slot(static_cast<std::uint32_t>(ring_.size() - 1), hash_of(rec));
    return;
  }
  if (ring_.empty()) return;  // no room at all (a limit of 0 is refused by the reader)
  auto pos = static_cast<std::uint32_t>(oldest_);
  erase_slot(pos);
  ring_[pos] = rec;
  insert_slot(pos, hash_of(rec));
  oldest_ = (oldest_ + 1) % ring_.size();
}

bool DupeRing::keep_newest(std::size_t max_records) {
  if (ring_.size() <= max_records || max_records == 0) return false;
  std::vector<DupeRecord> all = in_order();
  ring_.assign(all.end() - static_cast<std::ptrdiff_t>(max_records), all.end());
  oldest_ = 0;
  rebuild(ring_.size());
  return true;
}

std::vector<DupeRecord> DupeRing::in_order() const {
  std::vector<DupeRecord> out;
  out.reserve(ring_.size());
  out.insert(out.end(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_), ring_.end());
  out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(oldest_));
  return out;
}

void DupeRing::insert_slot(std::uint32_t pos, std::uint32_t hash) {
  std::size_t i = hash & mask_;
  while (slots_[i].pos != kEmpty) i = (i + 1) & mask_;
  slots_[i] = {pos, hash};
}

// Removes the entry of the record at `pos` (which is in the index) and moves later entries
// of the probe run back, so that every entry stays reachable from its home slot.
void DupeRing::erase_slot(std::uint32_t pos) {
  std::size_t i = hash_of(ring_[pos]) & mask_;
  while (slots_[i].pos != pos) i = (i + 1) & mask_;
  for (std::size_t j = (i + 1) & mask_; slots_[j].pos != kEmpty; j = (j + 1) & mask_) {
    std::size_t home = slots_[j].hash & mask_;
    // The entry at j may move to the hole at i unless its home lies cyclically in (i, j].
    bool home_between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
    if (home_between) continue;
    slots_[i] = slots_[j];
    i = j;
  }
  slots_[i].pos = kEmpty;
}

void DupeRing::rebuild(std::size_t min_records) {
  std::size_t size = 16;
  while (size < min_records * 2) size *= 2;
  slots_.assign(size, Slot{kEmpty, 0});
  mask_ = size - 1;
  for (std::size_t p = 0; p < ring_.size(); ++p) {
    insert_slot(static_cast<std::uint32_t>(p), hash_of(ring_[p]));
  }
}

}  // namespace tovel::support
