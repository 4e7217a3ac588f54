// What the toss journal keeps of a JAM flush, and taking one back after a kill.
//
// The effect payload of a flush:
//   FIELD                            SIZE
//   base path (without extension)    4 + n   (length, bytes)
//   .jdt end before, length, CRC-32  8, 8, 4  the queued texts
//   .jhr end before, length, CRC-32  8, 8, 4  the queued headers and subfields
//   .jdx end before, length, CRC-32  8, 8, 4  the queued index records
//   header block before              1024
//   header block after: its fields   24       (a flush leaves the reserved bytes as they were)
#include <algorithm>
#include <array>
#include <cerrno>

#include "bases/jam/jam_base.h"
#include "bases/journal.h"
#include "core/log.h"

namespace tovel::bases::jam {
namespace {

struct Region {
  std::uint64_t at = 0, len = 0;
  std::uint32_t crc = 0;
};

// The fields of the header block before its reserved bytes.
constexpr std::size_t kInfoFields = 24;

struct FlushRecord {
  std::string base;
  Region text, head, index;
  std::array<std::uint8_t, JamHdrInfo::kSize> info_before{}, info_after{};
  std::array<std::uint8_t, kInfoFields> after_fields{};

  template <typename IO, typename Self>
  static void fields(IO& io, Self& f) {
    for (auto* g : {&f.text, &f.head, &f.index}) {
      io.u64(g->at);
      io.u64(g->len);
      io.u32(g->crc);
    }
    io.bytes(f.info_before);
    io.bytes(f.after_fields);
  }
  // The header block after the flush: its fields over the reserved bytes of the one before.
  void complete() {
    info_after = info_before;
    std::copy(after_fields.begin(), after_fields.end(), info_after.begin());
  }
};

constexpr int kLockWaitMs = 10000;

Region region_of(std::uint64_t at, std::size_t length, const RegionSum& sum) {
  return {at, length, sum.finish()};
}

// The file holds exactly the region's bytes where it says.
bool holds(os::File& f, const Region& g) {
  auto crc = file_region_crc(f, g.at, g.len);
  return crc && *crc == g.crc;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> JamBase::queued_effect() const {
  if (queue_.count == 0) return std::nullopt;
  FlushRecord f;
  f.text = region_of(queue_.jdt_at, queue_.text_size, queue_.text_sum);
  f.head = region_of(queue_.jhr_at, queue_.head.size(), queue_.head_sum);
  f.index = region_of(queue_.jdx_at, queue_.index.size(), queue_.index_sum);
  f.info_before = queue_.old_info.encode();
  auto after = held_info_.encode();
  std::copy_n(after.begin(), kInfoFields, f.after_fields.begin());
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  journal_put_text(w, base_);
  FlushRecord::fields(w, f);
  return out;
}

void JamBase::discard_queue() {
  if (queue_.count == 0) return;
  queue_ = Queue{};
  release_lock();  // what this object trusted went with the queue
}

AreaResult JamBase::sync() {
  std::vector<os::File*> files;
  sync_files(files);
  return synced(os::sync_files(files));
}

void JamBase::sync_files(std::vector<os::File*>& out) {
  for (os::File* f : {&jhr_, &jdt_, &jdx_}) {
    if (f->is_open()) out.push_back(f);
  }
}

AreaResult JamBase::synced(std::span<const os::Result> results) {
  os::File* files[3] = {&jhr_, &jdt_, &jdx_};
  std::size_t k = 0;
  for (int i = 0; i < 3; ++i) {
    if (!files[i]->is_open()) continue;
    if (k >= results.size()) break;
    if (const os::Result& r = results[k++]; !r.ok()) {
      return failed(paths_[i], "error syncing", r, kJamWrite);
    }
  }
  return AreaResult::Ok();
}

AreaResult JamBase::take_back(ByteSpan payload, bool check_only, bool* stays) {
  *stays = false;
  FlushRecord f;
  ByteReader rd(payload);
  journal_get_text(rd, f.base);
  FlushRecord::fields(rd, f);
  f.complete();
  if (!rd.ok() || rd.remaining() != 0) return AreaResult::Corrupt({}, "damaged JAM flush record");
  JamBase b(f.base);
  if (AreaResult r = b.open(); !r.ok()) {
    return r.status == AreaStatus::kNotFound ? AreaResult::Ok() : r;
  }
  // The lengths of the three files; a header file too short for its block is simply
  // shorter than where any flush begins.
  auto lengths = [&b](std::uint64_t* lh, std::uint64_t* lt, std::uint64_t* lx) {
    auto h = b.jhr_.size(), t = b.jdt_.size(), x = b.jdx_.size();
    if (!h || !t || !x) {
      return b.failed(b.base_, "cannot get the file sizes", os::Result::from_errno(EIO));
    }
    *lh = *h;
    *lt = *t;
    *lx = *x;
    return AreaResult::Ok();
  };
  if (check_only) {
    std::uint64_t lh = 0, lt = 0, lx = 0;
    if (AreaResult r = lengths(&lh, &lt, &lx); !r.ok()) return r;
    *stays = lt >= f.text.at + f.text.len && lh >= f.head.at + f.head.len &&
             lx >= f.index.at + f.index.len;
    b.close();
    return AreaResult::Ok();
  }
  if (AreaResult locked = b.lock(kLockWaitMs); !locked.ok()) return locked;
  std::uint64_t lh = 0, lt = 0, lx = 0;
  std::array<std::uint8_t, JamHdrInfo::kSize> info{};
  AreaResult r = lengths(&lh, &lt, &lx);
  if (r.ok() && (lt < f.text.at || lh < f.head.at || lx < f.index.at)) {
    // Shorter than where the flush began: nothing of it is there.
    b.unlock();
    b.close();
    return AreaResult::Ok();
  }
  if (r.ok()) {
    auto got = b.jhr_.pread(info.data(), info.size(), 0);
    if (!got || *got != info.size()) r = b.corrupt(b.jhr_path(), "header block unreadable");
  }
  if (!r.ok()) {
    b.unlock();
    return r;
  }
  auto within = [](std::uint64_t len, const Region& g) {
    return len >= g.at && len <= g.at + g.len;
  };
  const bool untouched = within(lt, f.text) && within(lh, f.head) && within(lx, f.index) &&
                         (info == f.info_before || info == f.info_after);
  if (untouched) {
    // The index records first (they make the messages visible), the header block last.
    os::Result w = b.jdx_.truncate(f.index.at);
    if (w.ok()) w = b.jhr_.truncate(std::max<std::uint64_t>(f.head.at, JamHdrInfo::kSize));
    if (w.ok()) w = b.jdt_.truncate(f.text.at);
    if (w.ok()) w = b.jhr_.pwrite(f.info_before.data(), f.info_before.size(), 0);
    for (os::File* file : {&b.jdx_, &b.jhr_, &b.jdt_}) {
      if (w.ok()) w = file->sync();
    }
    if (!w.ok()) {
      r = b.failed(b.jhr_path(), "error taking back a cut-short toss", w, kJamWrite);
    } else if (lt > f.text.at || lh > f.head.at || lx > f.index.at) {
      logf(1, "take_back: JAM base `%s': what a cut-short toss wrote to it is taken back\n",
           f.base.c_str());
    }
  } else {
    *stays = holds(b.jdt_, f.text) && holds(b.jhr_, f.head) && holds(b.jdx_, f.index);
    logf(0,
         "take_back: JAM base `%s' was changed by another program after a cut-short toss wrote "
         "to it: %s\n",
         f.base.c_str(), *stays ? "its messages stay there" : "what it wrote there is not in use");
  }
  b.unlock();
  b.close();
  return r;
}

}  // namespace tovel::bases::jam
