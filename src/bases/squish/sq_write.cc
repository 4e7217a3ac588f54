// Adding, updating and deleting messages of a Squish base, and the frame chains.
#include <algorithm>
#include <cinttypes>

#include "bases/squish/sq_msgbase.h"
#include "core/log.h"

namespace tovel::bases::squish {
namespace {

std::uint32_t body_size(const SqBody& body) {
  return static_cast<std::uint32_t>(XMsg::kSize + body.ctrl.size() + 1 + body.text.size() + 1);
}

void append_bytes(std::string& out, const auto& bytes) {
  out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A message body as a frame holds it: the XMSG, the control lines, the text.
void append_body(std::string& out, const XMsg& x, const SqBody& body) {
  append_bytes(out, x.encode());
  out += body.ctrl;
  out += '\0';
  out += body.text;
  out += '\0';
}

}  // namespace

AreaResult SquishBase::write_body(std::uint32_t ofs, const XMsg& x, const SqBody& body,
                                  const char* who) {
  std::string bytes;
  append_body(bytes, x, body);
  if (!sqd_.pwrite(bytes.data(), bytes.size(), std::uint64_t{ofs} + SqHdr::kSize).ok()) {
    logf(3, "%s: error writing message, frame at %08X\n", who, ofs);
    return sqd_failure(AreaStatus::kFailed, kSqdWrite);
  }
  return AreaResult::Ok();
}

// The first free frame that holds n bytes among the first kHoleSearch of the free chain, 0
// when none. Every update frees a frame, so a scan that changes each message makes the
// chain as long as the base; walking it whole for each write would make a scan quadratic.
// Frames further down are used again after a pack. A free chain that leads to a frame that
// is no free frame (left so by a write cut short) ends the search too: the new frame then
// goes to the end of the file, and a pack rebuilds the chains.
std::uint32_t SquishBase::find_hole(const SqBase& b, std::uint32_t n) {
  constexpr int kHoleSearch = 16;
  int steps = kHoleSearch;
  for (std::uint32_t ofs = b.free_frame; ofs != 0 && steps-- > 0;) {
    SqHdr h;
    if (!read_frame(ofs, kFrameFree, &h).ok()) {
      logf(1, "sqwrite: free chain of `%s' broken at %08X, not used\n", sqd_path().c_str(), ofs);
      return 0;
    }
    if (h.frame_length >= n) return ofs;
    ofs = h.next_frame;
  }
  return 0;
}

AreaResult SquishBase::unlink_frame(SqBase& b, const SqHdr& h, bool free_chain) {
  std::uint16_t type = free_chain ? kFrameFree : kFrameMessage;
  SqHdr n;
  if (h.prev_frame != 0) {
    if (AreaResult r = read_frame(h.prev_frame, type, &n); !r.ok()) return r;
    n.next_frame = h.next_frame;
    if (AreaResult r = write_frame(h.prev_frame, n); !r.ok()) return r;
  } else {
    (free_chain ? b.free_frame : b.begin_frame) = h.next_frame;
  }
  if (h.next_frame != 0) {
    if (AreaResult r = read_frame(h.next_frame, type, &n); !r.ok()) return r;
    n.prev_frame = h.prev_frame;
    if (AreaResult r = write_frame(h.next_frame, n); !r.ok()) return r;
  } else {
    (free_chain ? b.last_free_frame : b.last_frame) = h.prev_frame;
  }
  return AreaResult::Ok();
}

AreaResult SquishBase::append_free(SqBase& b, std::uint32_t ofs, SqHdr& h) {
  h.next_frame = 0;
  h.frame_type = kFrameFree;
  if (b.free_frame == 0 || b.last_free_frame == 0) {
    b.free_frame = ofs;
    h.prev_frame = 0;
  } else {
    SqHdr last;
    if (AreaResult r = read_frame(b.last_free_frame, kFrameFree, &last); !r.ok()) return r;
    last.next_frame = ofs;
    if (AreaResult r = write_frame(b.last_free_frame, last); !r.ok()) return r;
    h.prev_frame = b.last_free_frame;
  }
  b.last_free_frame = ofs;
  return write_frame(ofs, h);
}

AreaResult SquishBase::new_frame(SqBase& b, std::uint32_t n, const char* who, std::uint32_t* ofs,
                                 SqHdr* h) {
  std::uint32_t hole = find_hole(b, n);
  *h = SqHdr{};
  if (hole != 0) {
    logf(3, "got hole at  %08X\n", hole);
    SqHdr fh;
    if (AreaResult r = read_frame(hole, kFrameFree, &fh); !r.ok()) return r;
    if (AreaResult r = unlink_frame(b, fh, true); !r.ok()) return r;
    *ofs = hole;
    h->frame_length = fh.frame_length;
  } else {
    logf(3, "hole not found, adding msg to sqbase\n");
    // At the end of the file, whatever end_frame says: bytes past a smaller end_frame may
    // be frames of a base whose header is wrong (the leftovers of an add cut short cost
    // little), and a larger one would leave a hole of any size in the file.
    std::uint64_t size = 0;
    if (AreaResult r = sqd_size(&size); !r.ok()) return r;
    if (b.end_frame != size) {
      logf(2, "sqwrite: end of frames %08X is not the end of `%s' (%" PRIu64 " bytes)\n",
           b.end_frame, sqd_path().c_str(), size);
    }
    std::uint64_t at = std::max<std::uint64_t>(size, SqBase::kSize);
    if (at + SqHdr::kSize + n > 0xFFFFFFFFu) {
      logf(0, "%s: squish base `%s' full\n", who, sqd_path().c_str());
      return AreaResult{AreaStatus::kFailed, sqd_path(), "squish base full", kSqdWrite};
    }
    *ofs = static_cast<std::uint32_t>(at);
    b.end_frame = static_cast<std::uint32_t>(at + SqHdr::kSize + n);
    h->frame_length = n;
  }
  logf(3, "writing new msg at frame off: %08X\n", *ofs);
  return AreaResult::Ok();
}

AreaResult SquishBase::kill_frame(SqBase& b, std::uint32_t ofs) {
  SqHdr h;
  if (AreaResult r = read_frame(ofs, kFrameMessage, &h); !r.ok()) return r;
  if (AreaResult r = unlink_frame(b, h, false); !r.ok()) return r;
  return append_free(b, ofs, h);
}

AreaResult SquishBase::add(XMsg x, const SqBody& body, std::uint32_t* number, AddMode mode,
                           int lock_wait_ms) {
  *number = 0;
  if (!is_open()) return sqd_failure(AreaStatus::kFailed, kSqdOpen);
  // A message written at once comes after the queued ones.
  if (mode != AddMode::kQueue) {
    if (AreaResult r = flush(); !r.ok()) return r;
  }
  if (!held_) {
    if (AreaResult r = lock_sqd("add_squish_msg", lock_wait_ms); !r.ok()) return r;
    SqBase b;
    auto sqd = sqd_.size();
    auto sqi = sqi_.size();
    if (!sqd || !sqi) {
      unlock_sqd();
      return sqd ? sqi_failure(AreaStatus::kFailed, kSqiSeek)
                 : sqd_failure(AreaStatus::kFailed, kSqdSeek);
    }
    if (AreaResult r = read_sqbase(&b); !r.ok()) {
      unlock_sqd();
      return r;
    }
    held_ = true;
    held_base_ = b;
    held_sqd_ = *sqd;
    held_sqi_ = *sqi - *sqi % SqIdx::kSize;
  }
  SqBase b = held_base_;
  // A queue exists only for bases without a maximum: held_base_ came from the same lock.
  AreaResult r = mode == AddMode::kQueue && b.max_msg == 0 ? queue_message(b, x, body, number)
                                                           : write_message(b, x, body, number);
  // The lock stays for the next adds unless the caller lets it go, a trim took it over or
  // the add failed (what this object knew is trusted no more); a queue keeps it anyway.
  if (held_ && (queue_.count != 0 || (r.ok() && mode != AddMode::kNow))) return r;
  drop_lock();
  return r;
}

AreaResult SquishBase::queue_message(SqBase& b, XMsg& x, const SqBody& body,
                                     std::uint32_t* number) {
  const std::uint32_t n = body_size(body);
  const std::uint64_t at = std::max<std::uint64_t>(held_sqd_, SqBase::kSize);
  if (at + SqHdr::kSize + n > 0xFFFFFFFFu) {
    logf(0, "sqwrite: squish base `%s' full\n", sqd_path().c_str());
    return AreaResult{AreaStatus::kFailed, sqd_path(), "squish base full", kSqdWrite};
  }
  const auto ofs = static_cast<std::uint32_t>(at);
  if (queue_.count == 0) {
    if (b.end_frame != held_sqd_) {
      logf(2, "sqwrite: end of frames %08X is not the end of `%s' (%" PRIu64 " bytes)\n",
           b.end_frame, sqd_path().c_str(), held_sqd_);
    }
    // The frame the first of the queue links to is checked now, while the add can still
    // fail alone.
    SqHdr last;
    if (b.last_frame != 0) {
      if (AreaResult r = read_frame(b.last_frame, kFrameMessage, &last); !r.ok()) return r;
    }
    queue_.sqd_at = at;
    queue_.sqi_at = held_sqi_;
    queue_.old_base = b;
    queue_.old_last = b.last_frame;
    queue_.old_last_hdr = last;
  } else {
    // The queued frame before this one links to it.
    SqHdr prev = *SqHdr::decode(byte_span(queue_.frames).subspan(queue_.last_at));
    prev.next_frame = ofs;
    auto bytes = prev.encode();
    std::copy(bytes.begin(), bytes.end(), queue_.frames.begin() + queue_.last_at);
  }
  SqHdr h;
  h.prev_frame = b.last_frame;
  h.next_frame = 0;
  h.frame_length = n;
  h.msg_length = n;
  h.clen = static_cast<std::uint32_t>(body.ctrl.size() + 1);
  h.frame_type = kFrameMessage;
  x.umsgid = b.uid;
  x.attr |= kAttrUid;
  queue_.last_at = queue_.frames.size();
  append_bytes(queue_.frames, h.encode());
  append_body(queue_.frames, x, body);
  append_bytes(queue_.index, SqIdx{ofs, x.umsgid, squish_hash(x.to)}.encode());
  ++queue_.count;
  b.last_frame = ofs;
  if (b.begin_frame == 0) b.begin_frame = ofs;
  b.end_frame = static_cast<std::uint32_t>(at + SqHdr::kSize + n);
  ++b.uid;
  ++b.num_msg;
  ++b.high_msg;
  header_ = held_base_ = b;
  held_sqd_ = b.end_frame;
  held_sqi_ += SqIdx::kSize;
  *number = b.high_msg;
  return AreaResult::Ok();
}

AreaResult SquishBase::write_message(SqBase& b, XMsg& x, const SqBody& body,
                                     std::uint32_t* number) {
  std::uint32_t ofs = 0;
  SqHdr h;
  const std::uint32_t n = body_size(body);
  AreaResult r = new_frame(b, n, "sqwrite", &ofs, &h);
  if (r.ok()) {
    h.prev_frame = b.last_frame;
    h.next_frame = 0;
    h.msg_length = n;
    h.clen = static_cast<std::uint32_t>(body.ctrl.size() + 1);
    h.frame_type = kFrameBeingWritten;
    x.umsgid = b.uid;
    x.attr |= kAttrUid;
    r = write_frame(ofs, h);
    if (r.ok()) r = write_body(ofs, x, body, "sqwrite");
    h.frame_type = kFrameMessage;
    if (r.ok()) r = write_frame(ofs, h);
  }
  if (r.ok() && b.last_frame != 0) {
    SqHdr last;
    r = read_frame(b.last_frame, kFrameMessage, &last);
    last.next_frame = ofs;
    if (r.ok()) r = write_frame(b.last_frame, last);
  }
  if (r.ok()) {
    b.last_frame = ofs;
    if (b.begin_frame == 0) b.begin_frame = ofs;
    ++b.uid;
    ++b.num_msg;
    ++b.high_msg;
    r = write_sqbase(b);
    if (r.ok()) r = append_record({ofs, x.umsgid, squish_hash(x.to)});
  }
  if (!r.ok()) {
    held_ = false;
    return r;
  }
  header_ = held_base_ = b;
  held_sqd_ = std::max<std::uint64_t>(held_sqd_, std::uint64_t{ofs} + SqHdr::kSize + n);
  held_sqi_ += SqIdx::kSize;
  // The message just added is never the one trimmed (a base whose header counts more
  // messages than its chain holds would lose it at once). The count of messages decides,
  // not high_msg: the two are the same in a sound base, and a high_msg left too high by
  // another program would otherwise remove a message at every add.
  if (b.max_msg != 0 && b.num_msg > b.max_msg && b.num_msg > 1 && b.begin_frame != ofs) {
    held_ = false;  // the trim reads the base as it is
    *number = trim(b);
    return AreaResult::Ok();
  }
  *number = b.high_msg;
  return AreaResult::Ok();
}

AreaResult SquishBase::flush() {
  if (queue_.count == 0) return AreaResult::Ok();
  Queue q = std::move(queue_);
  queue_ = Queue{};
  AreaResult r = sqd_.pwrite(q.frames.data(), q.frames.size(), q.sqd_at).ok()
                     ? AreaResult::Ok()
                     : sqd_failure(AreaStatus::kFailed, kSqdWrite);
  if (r.ok() && q.old_last != 0) {
    SqHdr h = q.old_last_hdr;
    h.next_frame = static_cast<std::uint32_t>(q.sqd_at);
    r = write_frame(q.old_last, h);
  }
  if (r.ok()) r = write_sqbase(held_base_);
  if (r.ok() && !sqi_.pwrite(q.index.data(), q.index.size(), q.sqi_at).ok()) {
    r = sqi_failure(AreaStatus::kFailed, kSqiWrite);
  }
  if (r.ok()) {
    logf(4, "sqwrite: %u new messages written to `%s'\n", q.count, sqd_path().c_str());
    return r;
  }
  // Taken back in the reverse order, so that whatever of it is done leaves the base
  // readable: the index records first, the old last frame's link last.
  auto take_back = [&](bool done, const char* what) {
    if (!done) {
      logf(0, "sqwrite: %s of `%s' could not be taken back\n", what, base_.c_str());
    }
  };
  take_back(sqi_.truncate(q.sqi_at).ok(), "the index");
  take_back(write_sqbase(q.old_base).ok(), "the base header");
  take_back(q.old_last == 0 || write_frame(q.old_last, q.old_last_hdr).ok(), "the last frame");
  take_back(sqd_.truncate(q.sqd_at).ok(), "the frames");
  drop_lock();  // what this object trusted is gone with the queue
  logf(0, "sqwrite: %u new messages not written to `%s'\n", q.count, sqd_path().c_str());
  return r;
}

AreaResult SquishBase::release() {
  AreaResult r = flush();
  if (held_) drop_lock();
  return r;
}

void SquishBase::drop_lock() {
  held_ = false;
  unlock_sqd();
}

// Deletes the first message of the base after an add took it past its maximum: the
// number of the added message afterwards (the add stands even when the trim fails).
std::uint32_t SquishBase::trim(SqBase& b) {
  std::uint32_t first = b.begin_frame;
  logf(4, "high_msg(%u) > max_msg(%u), kill the 1st msg at %08x\n", b.high_msg, b.max_msg, first);
  SqHdr h;
  std::uint32_t uid = 0;
  if (read_frame(first, kFrameMessage, &h).ok()) {
    std::array<std::uint8_t, 4> w{};
    auto got = sqd_.pread(w.data(), 4, std::uint64_t{first} + SqHdr::kSize + 214);
    if (got && *got == 4) uid = load_le32(w.data());
  }
  if (uid == 0 || !kill_frame(b, first).ok()) return b.high_msg;
  --b.num_msg;
  --b.high_msg;
  if (!write_sqbase(b).ok()) return b.high_msg + 1;
  header_ = b;
  bool in_memory = false;
  for (SqIdx& r : idx_) {
    if (r.ofs == first && r.valid()) {
      r.ofs = r.umsgid = kDeleted;
      index_dirty_ = true;
      in_memory = true;
      break;
    }
  }
  if (!in_memory) {
    // Not part of a scan: the record goes from the index file at once.
    std::vector<SqIdx> records;
    if (read_records(0, &records).ok()) {
      std::erase_if(records, [first](const SqIdx& r) { return r.ofs == first; });
      (void)write_records(records);
    }
  }
  (void)fix_lastread(uid, 0);
  return b.high_msg;
}

AreaResult SquishBase::update(SqMessage& msg, const XMsg& x, const SqBody& body) {
  if (msg.frame == 0) {
    logf(2, "squish_update error: no active msg, cur_off = 0L\n");
    return AreaResult::NotFound(sqd_path(), "no message in memory");
  }
  if (!is_open() || msg.position <= 0 ||
      static_cast<std::size_t>(msg.position) > selected_records_) {
    return sqd_failure(AreaStatus::kFailed, kSqdOpen);
  }
  if (AreaResult r = lock_sqd("update_squish_msg"); !r.ok()) return r;
  logf(3, "sq_update: msg goes to a new frame\n");
  std::uint32_t n = body_size(body);
  SqBase b;
  SqHdr old;
  SqHdr h;
  std::uint32_t ofs = 0;
  AreaResult r = read_sqbase(&b);
  if (r.ok()) r = read_frame(msg.frame, kFrameMessage, &old);
  if (r.ok()) r = new_frame(b, n, "update_to_new_frame", &ofs, &h);
  if (r.ok()) {
    h.prev_frame = old.prev_frame;
    h.next_frame = old.next_frame;
    h.msg_length = n;
    h.clen = static_cast<std::uint32_t>(body.ctrl.size() + 1);
    h.frame_type = kFrameBeingWritten;
    r = write_frame(ofs, h);
    if (r.ok()) r = write_body(ofs, x, body, "update_to_new_frame");
    h.frame_type = kFrameMessage;
    // The header first takes the new frame's room (end of file or free chain), so that no
    // later add can write over it whatever happens next.
    if (r.ok()) r = write_frame(ofs, h);
    if (r.ok()) r = write_sqbase(b);
  }
  // The switch: from here on the index names the new frame.
  std::size_t i = static_cast<std::size_t>(msg.position) - 1;
  SqIdx rec{ofs, idx_[i].umsgid, squish_hash(x.to)};
  if (r.ok()) {
    auto bytes = rec.encode();
    if (!sqi_.pwrite(bytes.data(), bytes.size(), i * SqIdx::kSize).ok()) {
      r = sqi_failure(AreaStatus::kFailed, kSqiWrite);
    }
  }
  if (r.ok()) {
    idx_[i] = rec;
    // The old frame leaves the message chain; the new one takes its place.
    AreaResult chains;
    SqHdr nb;
    if (old.prev_frame != 0) {
      chains = read_frame(old.prev_frame, kFrameMessage, &nb);
      nb.next_frame = ofs;
      if (chains.ok()) chains = write_frame(old.prev_frame, nb);
    } else {
      b.begin_frame = ofs;
    }
    if (chains.ok() && old.next_frame != 0) {
      chains = read_frame(old.next_frame, kFrameMessage, &nb);
      nb.prev_frame = ofs;
      if (chains.ok()) chains = write_frame(old.next_frame, nb);
    } else if (chains.ok()) {
      b.last_frame = ofs;
    }
    if (chains.ok()) chains = append_free(b, msg.frame, old);
    if (chains.ok()) chains = write_sqbase(b);
    if (chains.ok()) {
      header_ = b;
    } else {
      // The message itself is in place.
      logf(1, "sq_update: chains of `%s' left for a pack to rebuild\n", sqd_path().c_str());
    }
    msg.frame = ofs;
    msg.xmsg = x;
  }
  if (!r.ok()) logf(3, "sq_update: update_to_new_frame failed (error)\n");
  unlock_sqd();
  return r;
}

AreaResult SquishBase::kill(const SqMessage& msg) {
  if (!is_open() || msg.frame == 0 || msg.position <= 0 ||
      static_cast<std::size_t>(msg.position) > idx_.size()) {
    return sqd_failure(AreaStatus::kFailed, kSqdOpen);
  }
  if (AreaResult r = lock_sqd("kill_squish_msg"); !r.ok()) return r;
  SqBase b;
  AreaResult r = read_sqbase(&b);
  if (r.ok() && (b.num_msg == 0 || b.high_msg == 0)) {
    logf(3, "trying to do delete in empty sqbase\n");
    r = AreaResult::Failed(sqd_path(), "trying to do delete in empty sqbase");
  }
  if (r.ok()) r = kill_frame(b, msg.frame);
  if (r.ok()) {
    --b.num_msg;
    --b.high_msg;
    r = write_sqbase(b);
  }
  unlock_sqd();
  if (!r.ok()) return r;
  header_ = b;
  std::size_t i = static_cast<std::size_t>(msg.position) - 1;
  std::uint32_t uid = idx_[i].umsgid;
  idx_[i].ofs = idx_[i].umsgid = kDeleted;
  index_dirty_ = true;
  (void)fix_lastread(uid, previous_uid(i));
  return AreaResult::Ok();
}

}  // namespace tovel::bases::squish
