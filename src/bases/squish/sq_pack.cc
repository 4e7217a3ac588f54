// Packing a Squish base: the messages of the index, in its order, copied into new files
// that replace the old ones. Free frames and slack go; umsgids, hashes, uid and every
// carried header field stay.
//
// The new .sqd and .sqi are written beside the old ones under hidden names, synced and
// renamed over them, .sqd first. The old .sqd keeps a second (hidden) name until the .sqi
// is in place too, so a failure of that last rename puts the old .sqd back: the base is
// either the old one or the packed one, never a mix.
#include <cinttypes>

#include "bases/squish/sq_msgbase.h"
#include "core/log.h"
#include "core/os/dir.h"

namespace tovel::bases::squish {
namespace {

void append_bytes(std::string& out, const auto& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

AreaResult SquishBase::pack(const std::string& tag) {
  if (AreaResult r = open(); !r.ok()) return r;
  std::uint32_t count = 0;
  if (AreaResult r = select(&count); !r.ok()) {
    (void)close();
    return r;
  }
  if (AreaResult r = lock_sqd("sqpack"); !r.ok()) {
    (void)close();
    return r;
  }
  std::uint64_t old_size = 0;
  AreaResult result = sqd_size(&old_size);
  if (result.ok() && old_size > kMaxPackBytes) {
    logf(0, "sqpack: `%s' too large to pack\n", sqd_path().c_str());
    result = AreaResult{AreaStatus::kFailed, sqd_path(), "too large to pack", kSqNoMemory};
  }
  SqBase nb = header_;
  nb.num_msg = nb.high_msg = 0;
  nb.begin_frame = nb.last_frame = nb.free_frame = nb.last_free_frame = 0;
  std::string frames;
  std::vector<SqIdx> records;
  std::unordered_set<std::uint32_t> frames_seen;
  std::size_t prev_at = 0;
  for (std::size_t i = 0; result.ok() && i < idx_.size(); ++i) {
    const SqIdx& r = idx_[i];
    SqHdr h;
    XMsg x;
    Record state = check_record(r, &h, &x, &result);
    if (state == Record::kError) break;
    // Records left behind by a write cut short lead nowhere: nothing to keep.
    if (state == Record::kStale || !frames_seen.insert(r.ofs).second) continue;
    std::string body(h.msg_length, '\0');
    auto got = sqd_.pread(body.data(), body.size(), std::uint64_t{r.ofs} + SqHdr::kSize);
    if (!got || *got != body.size()) {
      result = sqd_failure(got ? AreaStatus::kCorrupt : AreaStatus::kFailed, kCtrlRead);
      break;
    }
    auto at = static_cast<std::uint32_t>(SqBase::kSize + frames.size());
    if (nb.last_frame != 0) {
      store_le32(reinterpret_cast<std::uint8_t*>(frames.data() + prev_at + 4), at);
    }
    SqHdr out{kFrameId, 0, nb.last_frame, h.msg_length, h.msg_length, h.clen, kFrameMessage, 0};
    prev_at = frames.size();
    append_bytes(frames, out.encode());
    frames += body;
    if (nb.begin_frame == 0) nb.begin_frame = at;
    nb.last_frame = at;
    records.push_back({at, r.umsgid, r.hash});
  }
  if (result.ok() && frames.size() + SqBase::kSize > 0xFFFFFFFFu) {
    result = AreaResult{AreaStatus::kFailed, sqd_path(), "packed base too large", kSqdWrite};
  }
  nb.num_msg = nb.high_msg = static_cast<std::uint32_t>(records.size());
  nb.end_frame = static_cast<std::uint32_t>(SqBase::kSize + frames.size());

  os::AtomicWriter sqd_out;
  os::AtomicWriter sqi_out;
  std::string backup;
  if (result.ok()) {
    std::string index;
    for (const SqIdx& r : records) append_bytes(index, r.encode());
    std::string head;
    append_bytes(head, nb.encode());
    if (!sqd_out.open(sqd_path()).ok() || !sqd_out.write(head).ok() ||
        !sqd_out.write(frames).ok()) {
      result = sqd_failure(AreaStatus::kFailed, kSqdWrite);
    } else if (!sqi_out.open(sqi_path()).ok() || !sqi_out.write(index).ok()) {
      result = sqi_failure(AreaStatus::kFailed, kSqiWrite);
    }
  }
  if (result.ok()) {
    // A hidden second name for the old .sqd, named as the temporary files are.
    os::AtomicWriter name;
    bool named = name.open(sqd_path()).ok();
    backup = name.temp_path();
    name.abandon();
    if (!named || !os::link_file(sqd_path(), backup).ok()) {
      result = sqd_failure(AreaStatus::kFailed, kSqdWrite);
      backup.clear();
    }
  }
  if (result.ok() && !sqd_out.commit().ok()) {
    logf(0, "sqpack: error replacing `%s'\n", sqd_path().c_str());
    result = sqd_failure(AreaStatus::kFailed, kSqdWrite);
  } else if (result.ok() && !sqi_out.commit().ok()) {
    logf(0, "sqpack: error replacing `%s'; the old base is put back\n", sqi_path().c_str());
    if (!os::rename_replace(backup, sqd_path()).ok()) {
      logf(0, "sqpack: could not put `%s' back: the old base is `%s'\n", sqd_path().c_str(),
           backup.c_str());
      backup.clear();
    }
    result = sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  if (!backup.empty()) (void)os::remove_file(backup);
  if (result.ok()) {
    logf(1, "Squish area: %s.  Original size= %" PRIu64 ". Packed size= %u.\n", tag.c_str(),
         old_size, nb.end_frame);
  }
  unlock_sqd();
  (void)close();
  return result;
}

}  // namespace tovel::bases::squish
