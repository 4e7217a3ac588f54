// The FIDO kind behind the area interface: one object per open *.msg directory.
#include "bases/area.h"
#include "bases/dispatch.h"
#include "bases/echo_text.h"
#include "bases/fido/fido_area.h"
#include "bases/timestamps.h"
#include "config/settings.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/dates.h"
#include "message/msg.h"

namespace tovel::bases::fido {
namespace {

class FidoArea final : public Area {
 public:
  FidoArea(RunState& r, AreaKind kind, const config::AreaDef& def) : Area(kind, def), run_(r) {}

  AreaResult select(std::uint32_t since, long* count) override {
    // Temporary files of rewrites whose run died are of no use to anybody.
    if (auto removed = os::remove_stale_temps(path()); removed && *removed > 0) {
      logf(1, "Fido area %s: %zu stale temporary file(s) removed\n", tag().c_str(), *removed);
    }
    entries_ = list_fido_files(path(), since, message::utc_offset(run_));
    position_ = 0;
    *count = static_cast<long>(entries_.size());
    return AreaResult::Ok();
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    if (position_ >= entries_.size()) {
      logf(3, "%s end of fido area found\n", prefix.c_str());
      return AreaResult::End();
    }
    const FidoEntry& entry = entries_[position_++];
    std::string file = os::join(path(), entry.name);
    logf(4, "read_msg (fido): about to read fido msg file: `%s'\n", file.c_str());
    FidoMessage msg;
    if (AreaResult r = read_fido_msg(file, config::settings(run_).max_msg_size, &msg); !r.ok()) {
      return r;
    }
    m.CurMsgNum = static_cast<long>(position_);
    logf(4, "read_msg (fido): fido msg %ld read ok\n", m.CurMsgNum);
    header_ = msg.header;
    identity_ = msg.identity;
    header_to_msg(header_, m.CurMsg);
    m.MsgText = std::move(msg.lines);
    give_area_line(m.MsgText, echo_tag());
    marks.last_read = entry.number;
    if (entry.ts > marks.maxts) marks.maxts = entry.ts;
    return AreaResult::Ok();
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& /*options*/) override {
    FidoHeader h;
    msg_to_header(header, h);
    if (!temps_checked_) {
      // A message file a killed run was writing is of no use to anybody.
      if (auto removed = os::remove_stale_temps(path()); removed && *removed > 0) {
        logf(1, "Fido area %s: %zu stale temporary file(s) removed\n", tag().c_str(), *removed);
      }
      temps_checked_ = true;
    }
    // Written at once; a toss under way writes down first what it is about to write.
    auto journaled = [this](const std::string& file, const std::string& bytes) {
      return record_effect(run_, EffectKind::kFidoFile, fido_effect(file, bytes));
    };
    if (echomail()) {
      return create_fido_msg(run_.get<FidoState>(), tag(), path(), h,
                             without_own_area_line(lines, echo_tag()), number, written, journaled);
    }
    return create_fido_msg(run_.get<FidoState>(), tag(), path(), h, lines, number, written,
                           journaled);
  }

  std::string message_file(const message::Current& m) const override {
    const FidoEntry* entry = entry_of(m);
    return entry == nullptr ? std::string() : os::join(path(), entry->name);
  }

  AreaResult update(message::Current& m) override {
    const FidoEntry* entry = entry_of(m);
    if (entry == nullptr) return no_message();
    std::string file = os::join(path(), entry->name);
    if (AreaResult r = leave_if_settling(file, *entry); !r.ok()) return r;
    msg_to_header(m.CurMsg, header_);
    AreaResult r = echomail()
                       ? update_fido_file(file, header_,
                                          without_own_area_line(m.MsgText, echo_tag()), &identity_)
                       : update_fido_file(file, header_, m.MsgText, &identity_);
    // Another process wrote to it since it was read: the next scan must read its version
    // (mail left, where any other failure is a failed write, counted by the dispatch).
    auto now = os::file_identity(file);
    if (!r.ok() && now && now != identity_) {
      keep_for_next_run(*entry, *now);
      note_trouble(run_, Trouble::kMailLeft);
    }
    return r;
  }

  AreaResult kill(const message::Current& m) override {
    const FidoEntry* entry = entry_of(m);
    if (entry == nullptr) return no_message();
    return kill_fido_file(path(), entry->name, marks.last_read, marks.previous_read, identity_);
  }

  void rewind() override { position_ = 0; }

  AreaResult pack() override {
    renumber_fido_area(tag(), path());
    return AreaResult::Ok();
  }

  AreaResult close() override {
    entries_.clear();
    position_ = 0;
    return AreaResult::Ok();
  }

 private:
  AreaResult no_message() const { return AreaResult::NotFound(path(), "no message in memory"); }

  // A message file written to within MSGSETTLE seconds may be one its writer (which takes
  // no lock) has not finished: a rewrite would put in place only what was read, and the
  // rest would go to the file replaced. It is left as it is, and read again by the next
  // scan, which writes it back then; what was changed in it now is not written.
  AreaResult leave_if_settling(const std::string& file, const FidoEntry& entry) {
    auto st = os::file_stat(file);
    if (!st) return AreaResult::Ok();  // the rewrite reports what became of it
    auto age = still_settling(st->mtime, config::settings(run_).msg_settle);
    if (!age) return AreaResult::Ok();
    logf(2,
         "update_msg: `%s' was written %llds ago (MSGSETTLE %d): not written back, "
         "left for the next run\n",
         file.c_str(), static_cast<long long>(*age), config::settings(run_).msg_settle);
    keep_for_next_run(entry, os::file_identity(file));
    return AreaResult::Deferred(file, "written to within MSGSETTLE seconds");
  }

  // The next scan reads the message again: the area's stored timestamp stays below the
  // message's time as listed, and as it is now.
  void keep_for_next_run(const FidoEntry& entry, const std::optional<os::FileIdentity>& now) {
    marks.keep_for_next_run(entry.ts);
    if (now) marks.keep_for_next_run(local_seconds(run_, now->mtime_ns / 1000000000));
  }

  // The directory entry of the message in memory, or null.
  const FidoEntry* entry_of(const message::Current& m) const {
    if (m.CurMsgNum <= 0 || static_cast<std::size_t>(m.CurMsgNum) > entries_.size()) {
      return nullptr;
    }
    return &entries_[static_cast<std::size_t>(m.CurMsgNum) - 1];
  }

  RunState& run_;  // the run the area is open in: its settings and message numbers
  bool temps_checked_ = false;  // stale temporaries looked for before the first add
  std::vector<FidoEntry> entries_;
  std::size_t position_ = 0;
  FidoHeader header_;
  std::optional<os::FileIdentity> identity_;  // of the message in memory, as read
};

std::unique_ptr<Area> open_fido(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<FidoArea>(r, kind, def);
}

}  // namespace

// A message file of a toss that was not committed, taken back.
std::optional<Undo> undo_file(RunState&, const EffectRecord& e, bool check_only) {
  // A message file is always taken for there: one missing may have been read and removed
  // by a netmail reader, one changed marked read.
  if (check_only) return Undo::kStays;
  return undo_outcome(take_back_fido_file(e.payload), false);
}

void install(RunState& r) {
  r.states.make<FidoState>();
  set_factory(r, AreaKind::kFido, &open_fido);
  set_undoer(r, EffectKind::kFidoFile, &undo_file);
  r.hooks.on_release(ReleaseStage::kCaches, [](RunState& rs) { rs.get<FidoState>() = {}; });
}

}  // namespace tovel::bases::fido
