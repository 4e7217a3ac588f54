// Opening, scanning, reading, the index and the last-read file of a Squish base.
#include "bases/squish/sq_msgbase.h"

#include <cinttypes>
#include <cstdio>

#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/path.h"

namespace tovel::bases::squish {

std::string sq_error_text(int code) {
  switch (code) {
    case kSqOk:
      return "no errors";
    case kSqNoMemory:
      return "general memory allocation failure";
    case kSqBadBase:
      return "sqd: invalid _sqbase header";
    case kSqdOpen:
      return "sqd: open error";
    case kSqdSeek:
      return "sqd: seek error";
    case kSqdRead:
      return "sqd: read error";
    case kSqdWrite:
      return "sqd: write error";
    case kSqdBadId:
      return "sqd: invalid SQHDR id read";
    case kSqdBadType:
      return "sqd: invalid frame type read";
    case kSqdCount:
      return "sqd: wrong number of messages read";
    case kSqiOpen:
      return "sqi: open error";
    case kSqiSeek:
      return "sqi: seek error";
    case kSqiRead:
      return "sqi: read error";
    case kSqiWrite:
      return "sqi: write error";
    case kSqiBadOffset:
      return "sqi: invalid offset value read";
    case kSqiBadUid:
      return "sqi: invalid umsgid value read";
    case kSqiCount:
      return "sqi: wrong number of messages read";
    case kXmsgRead:
      return "sqd: message header cut short";
    case kCtrlRead:
      return "sqd: control information cut short";
    case kTextRead:
      return "sqd: message text cut short";
    case kFrameBusy:
      return "sqd: frame being written by another process";
    case kSqLocked:
      return "squish base locked by another process";
    case kSqEnd:
      return "end of area";
    default: {
      char buf[48];
      std::snprintf(buf, sizeof buf, "unknown error code: %d", code);
      return buf;
    }
  }
}

AreaResult sq_failure(AreaStatus status, int code, std::string file) {
  return AreaResult{status, std::move(file), sq_error_text(code), code};
}

SquishBase::~SquishBase() {
  if (queue_.count != 0) (void)flush();  // a failure is logged by flush
}

AreaResult SquishBase::open() {
  // Files opened anew drop a lock this object kept: nothing queued may wait on it.
  if (AreaResult r = flush(); !r.ok()) return r;
  held_ = false;
  const os::OpenMode mode{os::Access::kReadWrite, os::Disposition::kOpenExisting};
  os::OpenResult d = os::open_file(sqd_path(), mode);
  if (!d.ok()) {
    logf(0, "open_sqbases: error opening *.sqd file `%s': %s\n", sqd_path().c_str(),
         d.result.text().c_str());
    return AreaResult::from(d.result, sqd_path()).with_code(kSqdOpen);
  }
  os::OpenResult i = os::open_file(sqi_path(), mode);
  if (!i.ok()) {
    logf(0, "open_sqbases: error opening *.sqi file `%s': %s\n", sqi_path().c_str(),
         i.result.text().c_str());
    return AreaResult::from(i.result, sqi_path()).with_code(kSqiOpen);
  }
  sqd_ = std::move(d.file);
  sqi_ = std::move(i.file);
  return AreaResult::Ok();
}

AreaResult SquishBase::lock_sqd(const char* who, int wait_ms) {
  if (AreaResult r = flush(); !r.ok()) return r;
  held_ = false;  // the lock add kept is this writer's now (taking it again is no conflict)
  os::Result r = sqd_.try_lock_range(0, 1, true);
  if (r.busy() && wait_ms > 0) {
    logf(3, "%s: sqd file `%s' locked by another process, trying again for up to %d ms\n", who,
         sqd_path().c_str(), wait_ms);
    const std::int64_t start = os::steady_ms();
    r = sqd_.lock_range_within(0, 1, true, wait_ms);
    if (r.ok()) {
      logf(2, "%s: sqd file `%s' locked after %lld ms\n", who, sqd_path().c_str(),
           static_cast<long long>(os::steady_ms() - start));
    }
  }
  if (!r.ok()) {
    logf(0, "%s: error locking sqd file `%s'%s\n", who, sqd_path().c_str(),
         r.status == os::Status::kBusy ? ": locked by another process" : "");
    return sqd_failure(r.busy() ? AreaStatus::kBusy : AreaStatus::kFailed, kSqLocked);
  }
  logf(3, "sqd file locked OK\n");
  return AreaResult::Ok();
}

void SquishBase::unlock_sqd() {
  (void)sqd_.unlock_range(0, 1);  // a failed unlock ends with the close at the latest
}

AreaResult SquishBase::sqd_size(std::uint64_t* size) {
  if (held_) {
    *size = held_sqd_;
    return AreaResult::Ok();
  }
  auto got = sqd_.size();
  if (!got) return sqd_failure(AreaStatus::kFailed, kSqdSeek);
  *size = *got;
  return AreaResult::Ok();
}

AreaResult SquishBase::read_sqbase(SqBase* out) {
  std::array<std::uint8_t, SqBase::kSize> buf{};
  auto got = sqd_.pread(buf.data(), buf.size(), 0);
  if (!got) {
    logf(3, "read_sqbase: error reading _sqbase header of `%s'\n", sqd_path().c_str());
    return sqd_failure(AreaStatus::kFailed, kSqdRead);
  }
  if (*got >= 2 && load_le16(buf.data()) != SqBase::kSize) {
    logf(3, "read_sqbase error: _sqbase corrupted (%u read) in `%s'\n", load_le16(buf.data()),
         sqd_path().c_str());
    return sqd_failure(AreaStatus::kCorrupt, kSqBadBase);
  }
  if (*got != buf.size()) {
    logf(3, "read_sqbase: error reading _sqbase header, asked:%zu, read:%zu\n", buf.size(), *got);
    return sqd_failure(AreaStatus::kCorrupt, kSqdRead);
  }
  auto b = SqBase::decode(buf);
  if (!b.ok() || b->end_frame < SqBase::kSize) {
    logf(3, "read_sqbase error: end of frames %u before the frames in `%s'\n",
         b.ok() ? b->end_frame : 0, sqd_path().c_str());
    return sqd_failure(AreaStatus::kCorrupt, kSqBadBase);
  }
  *out = *b;
  return AreaResult::Ok();
}

AreaResult SquishBase::write_sqbase(const SqBase& b) {
  auto bytes = b.encode();
  if (!sqd_.pwrite(bytes.data(), bytes.size(), 0).ok()) {
    logf(2, "update_sqbase: error writing _sqbase\n");
    return sqd_failure(AreaStatus::kFailed, kSqdWrite);
  }
  return AreaResult::Ok();
}

AreaResult SquishBase::read_frame(std::uint32_t ofs, std::uint16_t type, SqHdr* out,
                                  std::uint16_t* found_type) {
  std::uint64_t size = 0;
  if (AreaResult r = sqd_size(&size); !r.ok()) return r;
  if (ofs < SqBase::kSize || std::uint64_t{ofs} + SqHdr::kSize > size) {
    logf(2, "goto_frame: frame offset %08X outside *.sqd `%s' (%" PRIu64 " bytes)\n", ofs,
         sqd_path().c_str(), size);
    return sqd_failure(AreaStatus::kCorrupt, kSqdSeek);
  }
  std::array<std::uint8_t, SqHdr::kSize> buf{};
  auto got = sqd_.pread(buf.data(), buf.size(), ofs);
  if (!got || *got != buf.size()) {
    logf(2, "read_SQHDR: error reading sqhdr, asked:%zu, read:%zu, offset:%08X\n", buf.size(),
         got ? *got : 0, ofs);
    return sqd_failure(got ? AreaStatus::kCorrupt : AreaStatus::kFailed, kSqdRead);
  }
  SqHdr h = *SqHdr::decode(buf);
  if (found_type != nullptr) *found_type = h.frame_type;
  if (h.id != kFrameId) {
    logf(2, "validate_SQHDR error: invalid ID:%08X in SQHDR at offset %08X\n", h.id, ofs);
    return sqd_failure(AreaStatus::kCorrupt, kSqdBadId);
  }
  if (h.frame_type != type) {
    if (h.frame_type == kFrameBeingWritten) {
      logf(2, "msg is locked at offset %08X\n", ofs);
      return sqd_failure(AreaStatus::kBusy, kFrameBusy);
    }
    logf(2,
         "validate_SQHDR error: invalid frame type in SQHDR, expected: %d, got %d at offset %08X\n",
         type, h.frame_type, ofs);
    return sqd_failure(AreaStatus::kCorrupt, kSqdBadType);
  }
  std::uint64_t room = size - ofs - SqHdr::kSize;
  bool sane = h.frame_length <= room;
  if (type == kFrameMessage) {
    sane = sane && h.msg_length <= h.frame_length && h.msg_length >= XMsg::kSize &&
           h.clen <= h.msg_length - XMsg::kSize && h.msg_length - XMsg::kSize <= kMaxBody;
  }
  if (!sane) {
    logf(2, "validate_SQHDR error: frame lengths %u/%u/%u do not fit at offset %08X of `%s'\n",
         h.frame_length, h.msg_length, h.clen, ofs, sqd_path().c_str());
    return sqd_failure(AreaStatus::kCorrupt, kSqdRead);
  }
  *out = h;
  return AreaResult::Ok();
}

AreaResult SquishBase::write_frame(std::uint32_t ofs, const SqHdr& h) {
  auto bytes = h.encode();
  if (!sqd_.pwrite(bytes.data(), bytes.size(), ofs).ok()) {
    logf(2, "write_SQHDR: error writing sqhdr, asked:%zu, offset:%08X\n", bytes.size(), ofs);
    return sqd_failure(AreaStatus::kFailed, kSqdWrite);
  }
  return AreaResult::Ok();
}

SquishBase::Record SquishBase::check_record(const SqIdx& r, SqHdr* h, XMsg* x, AreaResult* why) {
  std::uint16_t type = kFrameMessage;
  if (AreaResult f = read_frame(r.ofs, kFrameMessage, h, &type); !f.ok()) {
    if (f.code == kSqdBadType && type == kFrameFree) return Record::kStale;
    *why = std::move(f);
    return Record::kError;
  }
  std::array<std::uint8_t, XMsg::kSize> buf{};
  auto got = sqd_.pread(buf.data(), buf.size(), std::uint64_t{r.ofs} + SqHdr::kSize);
  if (!got || *got != buf.size()) {
    *why = sqd_failure(got ? AreaStatus::kCorrupt : AreaStatus::kFailed, kXmsgRead);
    return Record::kError;
  }
  *x = *XMsg::decode(buf);
  if ((x->attr & kAttrUid) != 0 && x->umsgid != r.umsgid) return Record::kStale;
  return Record::kLive;
}

AreaResult SquishBase::read_records(std::uint64_t from, std::vector<SqIdx>* out) {
  auto size = sqi_.size();
  if (!size) return sqi_failure(AreaStatus::kFailed, kSqiSeek);
  if (*size > kMaxPackBytes) {
    logf(2, "fill_idx_list: *.sqi `%s' too large\n", sqi_path().c_str());
    return sqi_failure(AreaStatus::kCorrupt, kSqiRead);
  }
  if (*size <= from) return AreaResult::Ok();
  std::string bytes(*size - from, '\0');
  auto got = sqi_.pread(bytes.data(), bytes.size(), from);
  if (!got || *got != bytes.size() || bytes.size() % SqIdx::kSize != 0) {
    logf(2, "fill_idx_list: error reading sqi file `%s'\n", sqi_path().c_str());
    return sqi_failure(got ? AreaStatus::kCorrupt : AreaStatus::kFailed, kSqiRead);
  }
  ByteSpan span = byte_span(bytes);
  for (std::size_t at = 0; at < span.size(); at += SqIdx::kSize) {
    SqIdx r = *SqIdx::decode(span.subspan(at));
    if (r == SqIdx{}) {
      // An empty slot, as another writer leaves one when it puts its record past the end of
      // the index (after an add of ours cut short between the base header and the index):
      // no message, nothing to refuse the base for.
      logf(2, "fill_idx_list: empty record %zu of `%s' skipped\n", (from + at) / SqIdx::kSize,
           sqi_path().c_str());
      continue;
    }
    if (r.ofs == 0 || r.ofs == kDeleted) {
      logf(2, "fill_idx_list: invalid offset %08X in record %zu of `%s'\n", r.ofs,
           (from + at) / SqIdx::kSize, sqi_path().c_str());
      return sqi_failure(AreaStatus::kCorrupt, kSqiBadOffset);
    }
    if (r.umsgid == kDeleted) {
      logf(2, "fill_idx_list: invalid umsgid in record %zu of `%s'\n", (from + at) / SqIdx::kSize,
           sqi_path().c_str());
      return sqi_failure(AreaStatus::kCorrupt, kSqiBadUid);
    }
    out->push_back(r);
  }
  return AreaResult::Ok();
}

AreaResult SquishBase::append_record(const SqIdx& r) {
  std::uint64_t at = held_sqi_;
  if (!held_) {
    auto size = sqi_.size();
    if (!size) return sqi_failure(AreaStatus::kFailed, kSqiSeek);
    at = *size - *size % SqIdx::kSize;
  }
  auto bytes = r.encode();
  if (!sqi_.pwrite(bytes.data(), bytes.size(), at).ok()) {
    logf(3, "write_SQIDX: error writing *.sqi, asked:%zu, offset:%08" PRIX64 "\n", bytes.size(),
         at);
    return sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  return AreaResult::Ok();
}

// Written over the old records from the start, then cut: a write cut short leaves at worst
// old records after the new ones, never a shortened index.
AreaResult SquishBase::write_records(const std::vector<SqIdx>& records) {
  std::string bytes;
  bytes.reserve(records.size() * SqIdx::kSize);
  for (const SqIdx& r : records) {
    auto b = r.encode();
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  if (!bytes.empty() && !sqi_.pwrite(bytes.data(), bytes.size(), 0).ok()) {
    logf(0, "save_idx: error writing *.sqi file `%s'\n", sqi_path().c_str());
    return sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  if (!sqi_.truncate(bytes.size()).ok()) {
    logf(0, "save_idx: error truncating *.sqi file\n");
    return sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  if (!sqi_.sync().ok()) {
    logf(0, "save_idx: error syncing *.sqi file `%s'\n", sqi_path().c_str());
    return sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  return AreaResult::Ok();
}

AreaResult SquishBase::select(std::uint32_t* count) {
  *count = 0;
  idx_.clear();
  pos_ = 0;
  seen_.clear();
  selected_ = true;
  std::uint64_t size = 0;
  if (AreaResult r = sqd_size(&size); !r.ok()) return r;
  if (size == 0) {
    header_ = SqBase::empty();
  } else if (AreaResult r = read_sqbase(&header_); !r.ok()) {
    return r;
  }
  auto sqi_size = sqi_.size();
  if (!sqi_size) return sqi_failure(AreaStatus::kFailed, kSqiSeek);
  std::uint64_t whole = *sqi_size - *sqi_size % SqIdx::kSize;
  if (whole > 0) {
    os::Result r = sqi_.try_lock_range(0, whole, true);
    if (r.status == os::Status::kBusy) {
      logf(0, "squish base `%s' locked by another process\n", base_.c_str());
      (void)close();
      return sqi_failure(AreaStatus::kBusy, kSqLocked);
    }
    if (!r.ok()) {
      logf(0, "error locking sqi file\n");
      return sqi_failure(AreaStatus::kFailed, kSqLocked);
    }
    sqi_locked_ = true;
    sqi_locked_len_ = whole;
  }
  if (AreaResult r = read_records(0, &idx_); !r.ok()) return r;
  selected_records_ = idx_.size();
  if (idx_.size() != header_.num_msg) {
    logf(1, "select_squish_area: msg number, expected %u got %zu in `%s'; the index is used\n",
         header_.num_msg, idx_.size(), sqi_path().c_str());
  }
  *count = static_cast<std::uint32_t>(idx_.size());
  return AreaResult::Ok();
}

AreaResult SquishBase::rewind() {
  pos_ = 0;
  seen_.clear();
  if (!is_open()) return AreaResult::Ok();
  std::uint64_t size = 0;
  if (AreaResult r = sqd_size(&size); !r.ok()) return r;
  return size == 0 ? AreaResult::Ok() : read_sqbase(&header_);
}

AreaResult SquishBase::read_next(std::optional<std::uint32_t> since, std::uint32_t* maxts,
                                 SqMessage* out) {
  while (true) {
    if (!is_open() || pos_ >= idx_.size()) return AreaResult::End(kSqEnd);
    const SqIdx rec = idx_[pos_++];
    if (!rec.valid()) continue;  // killed in this scan
    SqHdr h;
    AreaResult broken;
    Record state = check_record(rec, &h, &out->xmsg, &broken);
    if (state == Record::kError) return broken;
    if (state == Record::kStale || !seen_.insert(rec.ofs).second) {
      // Left behind by a write cut short: its frame was freed or holds another message.
      logf(1, "read_sq: index record %zu of `%s' does not lead to its message, skipped\n", pos_,
           sqi_path().c_str());
      index_dirty_ = true;  // the index is written back without it when the scan ends
      continue;
    }
    std::string body(h.msg_length, '\0');
    auto got = sqd_.pread(body.data(), body.size(), rec.ofs + SqHdr::kSize);
    if (!got) return sqd_failure(AreaStatus::kFailed, kXmsgRead);
    if (*got < XMsg::kSize) return sqd_failure(AreaStatus::kCorrupt, kXmsgRead);
    if (*got < XMsg::kSize + h.clen) return sqd_failure(AreaStatus::kCorrupt, kCtrlRead);
    if (*got < body.size()) return sqd_failure(AreaStatus::kCorrupt, kTextRead);
    if (since) {
      auto ts = static_cast<std::uint32_t>(message::sqdate_to_unix(out->xmsg.date_arrived));
      if (ts == 0) {
        logf(6, "arrived time was zero, try written\n");
        ts = static_cast<std::uint32_t>(message::sqdate_to_unix(out->xmsg.date_written));
      }
      logf(6, "read_sq: cur msg ts=%u, area ts=%u\n", ts, *since);
      if (ts <= *since) {
        logf(6, "read_sq: cur msg ts <= area ts, skip message\n");
        continue;
      }
      logf(6, "read_sq: cur msg ts > area ts, newer message, read it\n");
      if (ts > *maxts) {
        logf(6, "set CurMsg.maxts to %u\n", ts);
        *maxts = ts;
      }
    }
    std::string_view ctrl = std::string_view(body).substr(XMsg::kSize, h.clen);
    std::string_view text = std::string_view(body).substr(XMsg::kSize + h.clen);
    out->ctrl = std::string(ctrl.substr(0, ctrl.find('\0')));
    out->text = std::string(text.substr(0, text.find('\0')));
    out->frame = rec.ofs;
    out->position = static_cast<long>(pos_);
    return AreaResult::Ok();
  }
}

std::uint32_t SquishBase::previous_uid(std::size_t position) const {
  for (std::size_t i = position; i-- > 0;) {
    if (idx_[i].valid()) return idx_[i].umsgid;
  }
  return 0;
}

AreaResult SquishBase::save_index() {
  if (!selected_ || !index_dirty_ || !is_open()) return AreaResult::Ok();
  if (AreaResult r = lock_sqd("save_idx"); !r.ok()) {
    logf(0, "save_idx: index of `%s' not written back; killed messages stay listed\n",
         base_.c_str());
    return r;
  }
  std::vector<SqIdx> appended;
  AreaResult result = read_records(selected_records_ * SqIdx::kSize, &appended);
  if (result.ok()) {
    std::vector<SqIdx> records;
    std::unordered_set<std::uint32_t> frames;
    for (const auto* list : {&idx_, &appended}) {
      for (const SqIdx& r : *list) {
        if (!r.valid() || !frames.insert(r.ofs).second) continue;
        SqHdr h;
        XMsg x;
        AreaResult broken;
        // Records left behind by a write cut short earlier go now.
        if (check_record(r, &h, &x, &broken) == Record::kStale) continue;
        records.push_back(r);
      }
    }
    result = write_records(records);
    if (result.ok()) {
      idx_ = std::move(records);
      selected_records_ = idx_.size();
      index_dirty_ = false;
    }
  }
  unlock_sqd();
  return result;
}

AreaResult SquishBase::close() {
  AreaResult result = flush();
  held_ = false;  // closing the files lets go of the lock
  if (AreaResult r = save_index(); result.ok()) result = std::move(r);
  if (sqi_locked_) (void)sqi_.unlock_range(0, sqi_locked_len_);
  sqi_locked_ = false;
  selected_ = false;
  idx_.clear();
  if (sqd_.is_open() && !sqd_.close().ok() && result.ok()) {
    result = sqd_failure(AreaStatus::kFailed, kSqdWrite);
  }
  if (sqi_.is_open() && !sqi_.close().ok() && result.ok()) {
    result = sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  return result;
}

AreaResult SquishBase::fix_lastread(std::uint32_t gone, std::uint32_t previous) {
  std::string dir = os::dir_name(base_);
  auto name = os::find_file_nocase(dir, os::base_name(base_) + ".sql");
  if (!name) return AreaResult::Ok();
  std::string path = os::join(dir, *name);
  auto bytes = os::read_whole_file(path, 1u << 20);
  if (!bytes) {
    logf(0, "kill_squish_msg: error reading last-read file `%s'\n", path.c_str());
    return AreaResult::Failed(path, "cannot be read");
  }
  bool changed = false;
  for (std::size_t at = 0; at + 4 <= bytes->size(); at += 4) {
    auto* p = reinterpret_cast<std::uint8_t*>(bytes->data() + at);
    if (load_le32(p) == gone) {
      store_le32(p, previous);
      changed = true;
    }
  }
  if (!changed) return AreaResult::Ok();
  if (os::Result r = os::replace_file(path, *bytes); !r.ok()) {
    logf(0, "kill_squish_msg: error rewriting last-read file `%s'\n", path.c_str());
    return AreaResult::from(r, path);
  }
  return AreaResult::Ok();
}

}  // namespace tovel::bases::squish
