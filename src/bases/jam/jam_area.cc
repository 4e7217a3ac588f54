#include "bases/jam/jam_area.h"

#include "bases/area.h"
#include "bases/busy_base.h"
#include "bases/dispatch.h"
#include "bases/jam/jam_base.h"
#include "bases/jam/jam_convert.h"
#include "bases/jam/jam_create.h"
#include "config/areas.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "message/dates.h"
#include "message/msg.h"

namespace tovel::bases::jam {
namespace {

class JamArea final : public Area {
 public:
  JamArea(RunState& r, AreaKind kind, const config::AreaDef& def)
      : Area(kind, def), r_(r), base_(def.path) {}

  AreaResult select(std::uint32_t since, long* count) override {
    *count = 0;
    if (AreaResult r = base_.open(); !r.ok()) return r;
    JamHdrInfo info;
    if (AreaResult r = base_.read_info(&info); !r.ok()) return r;
    base_msg_num_ = info.base_msg_num;
    if (AreaResult r = base_.index_count(&records_); !r.ok()) return r;
    // The messages in force are counted from the index: the count in the header block is
    // not to be trusted in every base another program wrote.
    long live = 0;
    for (std::uint32_t pos = 0; pos < records_; ++pos) {
      JamIndex rec;
      if (AreaResult r = base_.read_index(pos, &rec); !r.ok()) {
        if (r.status == AreaStatus::kNotFound) break;
        return r;
      }
      if (!rec.deleted()) ++live;
    }
    if (static_cast<std::uint32_t>(live) != info.active_msgs) {
      logf(2, "JAM base `%s': ActiveMsgs says %u, the index holds %ld\n", path().c_str(),
           info.active_msgs, live);
    }
    since_ = since;
    rewind();
    *count = live;
    return AreaResult::Ok();
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    while (pos_ < records_) {
      const std::uint32_t pos = pos_++;
      JamStored msg;
      AreaResult r = base_.read_index(pos, &msg.index);
      if (r.status == AreaStatus::kNotFound) break;
      if (!r.ok()) return r;
      if (msg.index.deleted()) continue;
      if (r = base_.read_header(msg.index, &msg.header); !r.ok()) return r;
      if (msg.header.attribute & kJamMsgDeleted) {
        log_msg(4, "jam read: del attr set, but index != 0xffff\n");
        continue;
      }
      ++ordinal_;
      std::uint32_t ts = msg.header.date_processed;
      if (ts == 0) ts = msg.header.date_received;
      if (ts == 0) ts = msg.header.date_written;
      if (since_ != 0 && ts <= since_) continue;
      if (r = base_.read_body(&msg); !r.ok()) return r;
      // Only a message read counts for the timestamp: one that could not be read must
      // still be new to the scan after the base is mended.
      if (ts > marks.maxts) marks.maxts = ts;
      jam_to_msg(msg.header, msg.subfields, msg.text, message::utc_offset(r_), m.CurMsg, m.MsgText,
                 echo_tag());
      m.CurMsgNum = ordinal_;
      marks.last_read = static_cast<long>(base_msg_num_ + pos);
      in_memory_ = std::move(msg);
      in_memory_pos_ = pos;
      return AreaResult::Ok();
    }
    logf(3, "%s end of JAM area found\n", prefix.c_str());
    return AreaResult::End(kJamEnd);
  }

  AreaResult update(message::Current& m) override {
    if (!in_memory_ || m.CurMsgNum == 0) return no_message();
    JamEncoded enc = text_to_jam(m.CurMsg, m.MsgText, echo_tag());
    JamMsgHeader hdr = in_memory_->header;
    msg_to_jam_header(m.CurMsg, enc, echomail(), os::now(), message::utc_offset(r_), hdr);
    JamIndex now;
    AreaResult r = base_.update(in_memory_pos_, *in_memory_, hdr, enc, &now);
    if (!r.ok()) {
      log_msg(0, "update_msg: failed to update JAM message\n");
      return r;
    }
    // What is on disk now, for a second write-back of the same message.
    in_memory_->index = now;
    if (AreaResult again = base_.read_header(now, &in_memory_->header); !again.ok()) return again;
    if (AreaResult again = base_.read_body(&*in_memory_); !again.ok()) return again;
    return AreaResult::Ok();
  }

  AreaResult kill(const message::Current& m) override {
    if (!in_memory_ || m.CurMsgNum == 0) return no_message();
    AreaResult r =
        base_.remove(in_memory_pos_, *in_memory_, static_cast<std::uint32_t>(marks.previous_read));
    if (r.ok()) in_memory_.reset();
    return r;
  }

  void rewind() override {
    pos_ = 0;
    ordinal_ = 0;
    in_memory_.reset();
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& options) override {
    *number = 0;
    if (busy_.busy()) return busy_.refuse();
    if (!base_.is_open()) {
      if (AreaResult r = base_.open(); !r.ok()) return r;
    }
    JamEncoded enc = text_to_jam(header, lines, echo_tag());
    JamMsgHeader hdr;
    msg_to_jam_header(header, enc, echomail(), os::now(), message::utc_offset(r_), hdr);
    std::uint32_t n = 0;
    // The lock stays held until the next scan or the end of the run: a toss adds to the
    // same bases again and again, and queues what it moves out of a packet until the
    // packet is saved.
    const int wait = BusyBase::lock_wait_ms(r_);
    AreaResult r = base_.add(
        hdr, std::move(enc), &n,
        options.may_queue ? JamBase::AddMode::kQueue : JamBase::AddMode::kKeepLocked, wait);
    busy_.note(*this, r, wait);
    if (!r.ok()) return r;
    *number = n;
    *written = path();
    return AreaResult::Ok();
  }

  AreaResult flush() override { return base_.flush(); }
  std::optional<EffectRecord> queued_effect() const override {
    auto payload = base_.queued_effect();
    if (!payload) return std::nullopt;
    return EffectRecord{EffectKind::kJamFlush, {}, std::move(*payload)};
  }
  void discard_queue() override { base_.discard_queue(); }
  AreaResult sync() override { return base_.sync(); }
  void sync_files(std::vector<os::File*>& out) override { base_.sync_files(out); }
  AreaResult synced(std::span<const os::Result> results) override { return base_.synced(results); }
  void start_sync() override { base_.start_sync(); }
  AreaResult release() override { return base_.release(); }

  AreaResult pack() override {
    base_.close();
    return base_.pack(tag());
  }

  AreaResult close() override {
    busy_.report(*this);
    AreaResult r = base_.flush();
    base_.close();
    in_memory_.reset();
    return r;
  }

 private:
  AreaResult no_message() const { return AreaResult::NotFound(path(), "no message in memory"); }

  RunState& r_;  // the run the area is open in
  JamBase base_;
  BusyBase busy_;
  std::uint32_t base_msg_num_ = 1;
  std::uint32_t records_ = 0;  // index records at selection: the end of this pass
  std::uint32_t pos_ = 0;      // next index position to read
  long ordinal_ = 0;           // messages in force examined in this pass
  std::uint32_t since_ = 0;
  std::optional<JamStored> in_memory_;  // the message in memory as read
  std::uint32_t in_memory_pos_ = 0;
};

std::unique_ptr<Area> open_jam(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<JamArea>(r, kind, def);
}

}  // namespace

// A JAM flush of a toss that was not committed, taken back.
std::optional<Undo> undo_flush(RunState&, const EffectRecord& e, bool check_only) {
  bool stays = false;
  AreaResult r = JamBase::take_back(e.payload, check_only, &stays);
  return undo_outcome(r, stays);
}

void install(RunState& r) {
  set_factory(r, AreaKind::kJam, &open_jam, &create_new_jambases);
  set_undoer(r, EffectKind::kJamFlush, &undo_flush);
}

}  // namespace tovel::bases::jam
