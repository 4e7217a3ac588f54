// What the toss journal keeps of a Squish flush, and taking one back after a kill.
//
// The effect payload of a flush:
//   FIELD                     SIZE
//   base path                 4 + n   (length, bytes)
//   .sqd end before (sqd_at)  8       where the queued frames go
//   frames: length, CRC-32    8, 4
//   old last frame offset     4       0 when the base had no message
//   its header before, after  28, 28  (after: linked to the first queued frame)
//   base header before, after 256, 256
//   .sqi end before (sqi_at)  8       where the queued index records go
//   index: length, CRC-32     8, 4
#include <array>

#include "bases/journal.h"
#include "bases/squish/sq_msgbase.h"
#include "core/log.h"

namespace tovel::bases::squish {
namespace {

struct FlushRecord {
  std::string base;
  std::uint64_t sqd_at = 0, frames_len = 0;
  std::uint32_t frames_crc = 0;
  std::uint32_t old_last = 0;
  std::array<std::uint8_t, SqHdr::kSize> last_before{}, last_after{};
  std::array<std::uint8_t, SqBase::kSize> base_before{}, base_after{};
  std::uint64_t sqi_at = 0, index_len = 0;
  std::uint32_t index_crc = 0;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& f) {
    io.u64(f.sqd_at);
    io.u64(f.frames_len);
    io.u32(f.frames_crc);
    io.u32(f.old_last);
    io.bytes(f.last_before);
    io.bytes(f.last_after);
    io.bytes(f.base_before);
    io.bytes(f.base_after);
    io.u64(f.sqi_at);
    io.u64(f.index_len);
    io.u32(f.index_crc);
  }
};

// How long a take-back waits for a base another process holds.
constexpr int kLockWaitMs = 10000;

template <std::size_t N>
bool read_exact(os::File& f, std::uint64_t at, std::array<std::uint8_t, N>& out) {
  auto got = f.pread(out.data(), N, at);
  return got && *got == N;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> SquishBase::queued_effect() const {
  if (queue_.count == 0) return std::nullopt;
  FlushRecord f;
  f.sqd_at = queue_.sqd_at;
  f.frames_len = queue_.frames.size();
  f.frames_crc = region_crc(byte_span(queue_.frames));
  f.old_last = queue_.old_last;
  f.last_before = queue_.old_last_hdr.encode();
  SqHdr linked = queue_.old_last_hdr;
  linked.next_frame = static_cast<std::uint32_t>(queue_.sqd_at);
  f.last_after = linked.encode();
  f.base_before = queue_.old_base.encode();
  f.base_after = held_base_.encode();
  f.sqi_at = queue_.sqi_at;
  f.index_len = queue_.index.size();
  f.index_crc = region_crc(byte_span(queue_.index));
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  journal_put_text(w, base_);
  FlushRecord::fields(w, f);
  return out;
}

void SquishBase::discard_queue() {
  if (queue_.count == 0) return;
  queue_ = Queue{};
  header_ = SqBase{};
  drop_lock();  // what this object trusted went with the queue
}

AreaResult SquishBase::sync() {
  std::vector<os::File*> files;
  sync_files(files);
  return synced(os::sync_files(files));
}

void SquishBase::sync_files(std::vector<os::File*>& out) {
  for (os::File* f : {&sqd_, &sqi_}) {
    if (f->is_open()) out.push_back(f);
  }
}

AreaResult SquishBase::synced(std::span<const os::Result> results) {
  std::size_t k = 0;
  if (sqd_.is_open() && k < results.size() && !results[k++].ok()) {
    return sqd_failure(AreaStatus::kFailed, kSqdWrite);
  }
  if (sqi_.is_open() && k < results.size() && !results[k++].ok()) {
    return sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  return AreaResult::Ok();
}

AreaResult SquishBase::take_back(ByteSpan payload, bool check_only, bool* stays) {
  *stays = false;
  FlushRecord f;
  ByteReader rd(payload);
  journal_get_text(rd, f.base);
  FlushRecord::fields(rd, f);
  if (!rd.ok() || rd.remaining() != 0) {
    return AreaResult::Corrupt({}, "damaged Squish flush record");
  }
  SquishBase b(f.base);
  if (AreaResult r = b.open(); !r.ok()) {
    // A base that is gone holds nothing of ours.
    return r.status == AreaStatus::kNotFound ? AreaResult::Ok() : r;
  }
  if (check_only) {
    auto ld = b.sqd_.size();
    auto li = b.sqi_.size();
    if (!ld || !li) return b.sqd_failure(AreaStatus::kFailed, kSqdRead);
    *stays = *ld >= f.sqd_at + f.frames_len && *li >= f.sqi_at + f.index_len;
    (void)b.close();
    return AreaResult::Ok();
  }
  if (AreaResult locked = b.lock_sqd("take_back", kLockWaitMs); !locked.ok()) return locked;
  auto ld = b.sqd_.size();
  auto li = b.sqi_.size();
  if (!ld || !li) {
    b.unlock_sqd();
    return b.sqd_failure(AreaStatus::kFailed, kSqdRead);
  }
  if (*ld < f.sqd_at || *li < f.sqi_at) {
    // Shorter than where the flush began: nothing of it is there.
    b.unlock_sqd();
    (void)b.close();
    return AreaResult::Ok();
  }
  std::array<std::uint8_t, SqBase::kSize> header{};
  std::array<std::uint8_t, SqHdr::kSize> last{};
  if (!read_exact(b.sqd_, 0, header) ||
      (f.old_last != 0 && !read_exact(b.sqd_, f.old_last, last))) {
    b.unlock_sqd();
    return b.sqd_failure(AreaStatus::kFailed, kSqdRead);
  }
  const std::uint64_t frames_end = f.sqd_at + f.frames_len;
  const std::uint64_t index_end = f.sqi_at + f.index_len;
  const bool untouched = *ld >= f.sqd_at && *ld <= frames_end && *li >= f.sqi_at &&
                         *li <= index_end && (header == f.base_before || header == f.base_after) &&
                         (f.old_last == 0 || last == f.last_before || last == f.last_after);
  AreaResult result;
  if (untouched) {
    // Index first, the old last frame's link last: each step leaves a readable base.
    os::Result w = b.sqi_.truncate(f.sqi_at);
    if (w.ok()) w = b.sqd_.pwrite(f.base_before.data(), f.base_before.size(), 0);
    if (w.ok() && f.old_last != 0) {
      w = b.sqd_.pwrite(f.last_before.data(), f.last_before.size(), f.old_last);
    }
    if (w.ok()) w = b.sqd_.truncate(f.sqd_at);
    if (w.ok()) w = b.sqi_.sync();
    if (w.ok()) w = b.sqd_.sync();
    if (!w.ok()) {
      result = AreaResult::from(w, b.sqd_path()).with_code(kSqdWrite);
    } else if (*ld > f.sqd_at || *li > f.sqi_at) {
      logf(1, "take_back: squish base `%s': what a cut-short toss wrote to it is taken back\n",
           f.base.c_str());
    }
  } else {
    auto frames = file_region_crc(b.sqd_, f.sqd_at, f.frames_len);
    auto index = file_region_crc(b.sqi_, f.sqi_at, f.index_len);
    *stays = frames && index && *frames == f.frames_crc && *index == f.index_crc;
    logf(0,
         "take_back: squish base `%s' was changed by another program after a cut-short toss "
         "wrote to it: %s\n",
         f.base.c_str(), *stays ? "its messages stay there" : "what it wrote there is not in use");
  }
  b.unlock_sqd();
  (void)b.close();
  return result;
}

}  // namespace tovel::bases::squish
