// The SQUISH kind behind the area interface: one object per open Squish base.
#include "bases/squish/sq_area.h"

#include "bases/area.h"
#include "bases/busy_base.h"
#include "bases/dispatch.h"
#include "bases/squish/sq_create.h"
#include "bases/squish/sq_msgbase.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"

namespace tovel::bases::squish {
namespace {

// The Squish error text on the console, as after every Squish failure.
void show_error(const AreaResult& r) {
  con_out("%s\n", sq_error_text(r.code).c_str());
}

class SquishArea final : public Area {
 public:
  SquishArea(RunState& r, AreaKind kind, const config::AreaDef& def)
      : Area(kind, def), run_(r), bases_(r.get<BasesState>()), base_(def.path) {}

  AreaResult select(std::uint32_t since, long* count) override {
    *count = 0;
    use_since_ = timestamp_file_in_use(bases_);
    since_ = since;
    std::uint32_t n = 0;
    AreaResult r = base_.open();
    if (r.ok()) r = base_.select(&n);
    if (r.status == AreaStatus::kBusy) return r;  // logged: the base scans as empty
    if (!r.ok()) {
      logf(0, "sqselect error: sqinit failed with errno: %d\n", r.code);
      show_error(r);
      (void)base_.close();
      return r;
    }
    logf(4, "select_squish: maxts for area `%s' is %u\n", tag().c_str(), since);
    *count = static_cast<long>(n);
    return AreaResult::Ok();
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    cur_.reset();
    SqMessage msg;
    std::optional<std::uint32_t> since;
    if (use_since_) since = since_;
    AreaResult r = base_.read_next(since, &marks.maxts, &msg);
    if (r.end()) logf(3, "%s end of squish area found\n", prefix.c_str());
    if (!r.ok()) return r;
    xmsg_to_msg(msg.xmsg, m.CurMsg);
    m.MsgText = sq_message_lines(msg.ctrl, msg.text, msg.xmsg, echo_tag());
    m.CurMsgNum = msg.position;
    marks.last_read = msg.position;
    cur_ = std::move(msg);
    return AreaResult::Ok();
  }

  AreaResult update(message::Current& m) override {
    if (!cur_ || cur_->position != m.CurMsgNum) {
      logf(2, "squish_update error: no active msg, cur_off = 0L\n");
      return AreaResult::NotFound(base_.sqd_path(), "no message in memory");
    }
    XMsg x = cur_->xmsg;
    msg_to_xmsg(m.CurMsg, os::now(), x);
    AreaResult r = base_.update(*cur_, x, text_to_sqbase(m.MsgText, echo_tag()));
    if (!r.ok()) logf(0, "update_msg: failed to update squish message\n");
    return r;
  }

  AreaResult kill(const message::Current& m) override {
    if (!cur_ || cur_->position != m.CurMsgNum) {
      return AreaResult::NotFound(base_.sqd_path(), "no message in memory");
    }
    AreaResult r = base_.kill(*cur_);
    cur_.reset();
    if (!r.ok()) show_error(r);
    return r;
  }

  void rewind() override {
    cur_.reset();
    if (AreaResult r = base_.rewind(); !r.ok()) show_error(r);
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& options) override {
    *number = 0;
    if (busy_.busy()) return busy_.refuse();
    // A base opened for adding stays open until the area is closed; one whose selection
    // found it held by another process is opened again for each add.
    if (!base_.is_open()) {
      if (AreaResult r = base_.open(); !r.ok()) return r;
    }
    XMsg x;
    msg_to_xmsg(header, os::now(), x);
    // The lock stays held until the next scan or the end of the run: a toss adds to the
    // same bases again and again, and queues what it moves out of a packet until the
    // packet is saved.
    std::uint32_t n = 0;
    const int wait = BusyBase::lock_wait_ms(run_);
    AreaResult r = base_.add(
        x, text_to_sqbase(lines, echo_tag()), &n,
        options.may_queue ? SquishBase::AddMode::kQueue : SquishBase::AddMode::kKeepLocked, wait);
    busy_.note(*this, r, wait);
    if (!r.ok()) {
      logf(0, "add_msg error: failed to add mail to squish area, errno %d\n", r.code);
      return r;
    }
    *number = static_cast<long>(n);
    *written = path();
    return AreaResult::Ok();
  }

  AreaResult flush() override { return queue_result(base_.flush()); }
  std::optional<EffectRecord> queued_effect() const override {
    auto payload = base_.queued_effect();
    if (!payload) return std::nullopt;
    return EffectRecord{EffectKind::kSquishFlush, {}, std::move(*payload)};
  }
  void discard_queue() override { base_.discard_queue(); }
  AreaResult sync() override { return base_.sync(); }
  void sync_files(std::vector<os::File*>& out) override { base_.sync_files(out); }
  AreaResult synced(std::span<const os::Result> results) override { return base_.synced(results); }
  void start_sync() override { base_.start_sync(); }
  AreaResult release() override { return queue_result(base_.release()); }

  AreaResult pack() override {
    AreaResult r = base_.pack(tag());
    if (!r.ok()) {
      logf(0, "sqpack: pack failed for squish area `%s', errno %d\n", tag().c_str(), r.code);
    }
    return r;
  }

  AreaResult close() override {
    cur_.reset();
    busy_.report(*this);
    return base_.close();
  }

 private:
  static AreaResult queue_result(AreaResult r) {
    if (!r.ok()) show_error(r);
    return r;
  }

  RunState& run_;            // the run the area is open in
  const BasesState& bases_;  // its area access
  SquishBase base_;
  BusyBase busy_;
  std::optional<SqMessage> cur_;  // the message in memory
  bool use_since_ = false;
  std::uint32_t since_ = 0;
};

std::unique_ptr<Area> open_squish(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<SquishArea>(r, kind, def);
}

}  // namespace

// A Squish flush of a toss that was not committed, taken back.
std::optional<Undo> undo_flush(RunState&, const EffectRecord& e, bool check_only) {
  bool stays = false;
  AreaResult r = SquishBase::take_back(e.payload, check_only, &stays);
  return undo_outcome(r, stays);
}

void install(RunState& r) {
  set_factory(r, AreaKind::kSquish, &open_squish, &create_new_sqbases);
  set_undoer(r, EffectKind::kSquishFlush, &undo_flush);
}

}  // namespace tovel::bases::squish
