// The SQUISH kind behind the area interface: one object per open Squish base.
#include "bases/squish/sq_area.h"

#include "bases/area.h"
#include "bases/dispatch.h"
#include "bases/squish/sq_create.h"
#include "bases/squish/sq_msgbase.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"

namespace tovel::bases::squish {
namespace {

void show_error(int code) {
  con_out("%s", sq_error_text(code).c_str());
}

class SquishArea final : public Area {
 public:
  SquishArea(AreaKind kind, const config::AreaDef& def) : Area(kind, def), base_(def.path) {}

  AreaResult select(std::uint32_t since, long* count) override {
    *count = 0;
    scanning_ = true;
    use_since_ = timestamp_file_in_use();
    since_ = since;
    std::uint32_t n = 0;
    bool busy = false;
    if (!base_.open() || !base_.select(&n, &busy)) {
      int code = base_.error();
      logf(0, "sqselect error: sqinit failed with errno: %d\n", code);
      show_error(code);
      (void)base_.close();
      return code == kSqdOpen || code == kSqiOpen ? AreaResult::Failed(base_.base())
                                                  : AreaResult::Corrupt(base_.base());
    }
    logf(4, "select_squish: maxts for area `%s' is %u\n", tag().c_str(), since);
    *count = busy ? 0 : static_cast<long>(n);
    return AreaResult::Ok();
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    cur_.reset();
    SqMessage msg;
    std::optional<std::uint32_t> since;
    if (use_since_) since = since_;
    if (!base_.read_next(since, &marks.maxts, &msg)) {
      int code = base_.error();
      if (code == kSqEnd) {
        logf(3, "%s end of squish area found\n", prefix.c_str());
        return AreaResult::NotFound();
      }
      logf(0, "read_msg error: squish area read failed with errno: %d\n", code);
      con_out("read_msg error: squish area read failed with errno: %d\n", code);
      show_error(code);
      fatalf("%s error reading squish base `%s': %s", prefix.c_str(), base_.base().c_str(),
             sq_error_text(code).c_str());
    }
    xmsg_to_msg(msg.xmsg, m.CurMsg);
    m.MsgText = sq_message_lines(msg.ctrl, msg.text, msg.xmsg);
    m.CurMsgNum = msg.position;
    marks.last_read = msg.position;
    cur_ = std::move(msg);
    return AreaResult::Ok();
  }

  AreaResult update(message::Current& m) override {
    if (!cur_ || cur_->position != m.CurMsgNum) {
      logf(2, "squish_update error: no active msg, cur_off = 0L\n");
      return AreaResult::NotFound();
    }
    XMsg x = cur_->xmsg;
    msg_to_xmsg(m.CurMsg, os::now(), x);
    if (!base_.update(*cur_, x, text_to_sqbase(m.MsgText))) {
      logf(0, "update_msg: failed to update squish message\n");
      return base_.error() == kSqLocked ? AreaResult::Busy(base_.sqd_path())
                                        : AreaResult::Failed(base_.sqd_path());
    }
    return AreaResult::Ok();
  }

  AreaResult kill(const message::Current& m) override {
    if (!cur_ || cur_->position != m.CurMsgNum) return AreaResult::NotFound();
    bool ok = base_.kill(*cur_);
    cur_.reset();
    if (ok) return AreaResult::Ok();
    show_error(base_.error());
    return base_.error() == kSqLocked ? AreaResult::Busy(base_.sqd_path())
                                      : AreaResult::Failed(base_.sqd_path());
  }

  void rewind() override {
    cur_.reset();
    if (!base_.rewind()) show_error(base_.error());
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& options) override {
    *number = 0;
    // A base opened for adding stays open until the area is closed; one whose selection
    // found it held by another process is opened again for each add.
    if (!base_.is_open() && !base_.open()) return AreaResult::Failed(base_.base());
    XMsg x;
    msg_to_xmsg(header, os::now(), x);
    // The lock stays held until the next scan or the end of the run: a toss adds to the
    // same bases again and again, and queues what it moves out of a packet until the
    // packet is saved.
    std::uint32_t n = base_.add(
        x, text_to_sqbase(lines),
        options.may_queue ? SquishBase::AddMode::kQueue : SquishBase::AddMode::kKeepLocked);
    if (n == 0) {
      logf(0, "add_msg error: failed to add mail to squish area, errno %d\n", base_.error());
      return base_.error() == kSqLocked ? AreaResult::Busy(base_.sqd_path())
                                        : AreaResult::Failed(base_.sqd_path());
    }
    *number = static_cast<long>(n);
    *written = path();
    return AreaResult::Ok();
  }

  AreaResult flush() override { return queue_result(base_.flush()); }
  AreaResult release() override { return queue_result(base_.release()); }

  AreaResult pack() override {
    if (base_.pack()) return AreaResult::Ok();
    logf(0, "sqpack: pack failed for squish area `%s', errno %d\n", tag().c_str(), base_.error());
    return base_.error() == kSqLocked ? AreaResult::Busy(base_.sqd_path())
                                      : AreaResult::Failed(base_.sqd_path());
  }

  AreaResult close() override {
    cur_.reset();
    if (base_.close()) return AreaResult::Ok();
    return AreaResult::Failed(base_.sqi_path());
  }

 private:
  AreaResult queue_result(bool ok) {
    if (ok) return AreaResult::Ok();
    show_error(base_.error());
    return AreaResult::Failed(base_.sqd_path());
  }

  SquishBase base_;
  std::optional<SqMessage> cur_;  // the message in memory
  bool scanning_ = false;
  bool use_since_ = false;
  std::uint32_t since_ = 0;
};

std::unique_ptr<Area> open_squish(AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<SquishArea>(kind, def);
}

}  // namespace

void install(RunState& r) {
  set_factory(r, AreaKind::kSquish, &open_squish, &create_new_sqbase);
}

}  // namespace tovel::bases::squish
