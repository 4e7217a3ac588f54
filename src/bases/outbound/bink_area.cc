// The BINK kind behind the area interface (read: the outbound's files; as a destination:
// mail added goes to the intermediate files), its installation, and the outbound functions
// of scripts: DoBinkOutbound, DoBrakeOutbound, IgnoreBsy, isBusy.
#include <memory>
#include <utility>

#include "bases/area.h"
#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/flow_file.h"
#include "bases/outbound/itx.h"
#include "bases/outbound/outbound.h"
#include "bases/outbound/outbound_files.h"
#include "bases/outbound/rexx_functions.h"
#include "bases/pkt/pkt_file.h"
#include "bases/toss.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/state.h"
#include "message/vocab.h"
#include "support/globals.h"

namespace tovel::bases::outbound {
namespace {

// A BINK area read as an area: every packed message of the outbound packets and one
// message per flow-file entry, each file taken under its busy flag when its first entry is
// read and rewritten, from what stays, when its last one has been left. A changed message
// is sent again through write_oip; one that cannot be sent stays as it was.
// As a destination of mail moved out of a packet being tossed, it holds the intermediate
// packets it appends to until the toss group ends.
class BinkArea final : public QueuingArea {
 public:
  BinkArea(RunState& r, AreaKind kind, const config::AreaDef& def)
      : QueuingArea(r, kind, def, EffectKind::kOutboundAppend, &itx_append_payload, {}, "writeOIP"),
        run_(r),
        def_(def),
        layout_(layout_of(def)) {}

  AreaResult select(std::uint32_t, long* count) override {
    (void)close();
    s = pkt::PacketFileState{};
    index_ = 0;
    s.files = select_bink(run_, def_);
    *count = 0;
    for (const std::string& f : s.files) {
      // What the reader will pass over, busy now, is not counted.
      if (run_.ignore_bsy || !busy_flag_exists(outbound_busy_flag(layout_, f))) {
        *count += entries_in(f);
      }
    }
    logf(5, "select_bink: %ld messages in %zu files\n", *count, s.files.size());
    return AreaResult::Ok();
  }

  std::optional<PacketAddresses> packet_addresses() const override {
    if (!s.loaded) return std::nullopt;
    return PacketAddresses{s.orig, s.dest, s.file};
  }
  bool message_made_by_kind() const override { return s.loaded && s.flow_file; }
  void complete_read(message::MsgHeader& h) const override {
    if (s.loaded) h.flavour = flavour_;
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    drop_aside_flag();
    while (index_ < s.files.size()) {
      if (!s.loaded) {
        AreaResult r = take_file(prefix);
        if (r.end()) continue;  // passed over: the next file
        if (!r.ok()) return r;
      }
      AreaResult r = next_entry(m, prefix);
      if (r.end()) continue;
      return r;
    }
    logf(3, "%s end of bink area found\n", prefix.c_str());
    return AreaResult::End();
  }

  void set_aside(const std::string& file) override {
    (void)pkt::rename_bad(run_, file);
    drop_aside_flag();
  }

  AreaResult update(message::Current& m) override {
    if (!s.loaded || m.CurMsgNum == 0) return AreaResult::NotFound(path(), "no message in memory");
    in_memory_ = false;
    AreaResult result;
    bool keep = true;
    if (m.CurMsg.int_flags & message::kIntChanged) {
      std::string written;
      result = write_oip(run_, tag(), m.CurMsg, m.MsgText, &written);
      // An entry stands for its flow line: sent again only once that line is written.
      if (result.ok() && s.flow_file && (m.CurMsg.attr & message::kAttrFile) && written.empty()) {
        result = AreaResult::Failed(s.file, "no flow line written for the entry");
      }
      keep = !result.ok();
      if (keep) logf(0, "update_msg error: failed to write mail to bink area\n");
    }
    if (keep) keep_entry();
    AreaResult saved = finish_if_last("update_msg");
    return result.ok() ? saved : result;
  }

  AreaResult kill(const message::Current& m) override {
    if (!s.loaded || m.CurMsgNum == 0) return AreaResult::NotFound(path(), "no message in memory");
    in_memory_ = false;
    return finish_if_last("kill_msg");
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& options) override {
    AreaResult r = write_oip(run_, tag(), header, lines, written, queue_for(options));
    if (r.ok()) *number = 1;
    return r;
  }
  AreaResult pack() override { return AreaResult::Ok(); }

  AreaResult close() override {
    AreaResult r = release();
    if (s.loaded) {
      logf(4, "reset_globals: unread block left, saving file: `%s'\n", s.file.c_str());
      if (in_memory_) keep_entry();  // neither written back nor killed: it stays
      AreaResult saved = save();
      if (r.ok()) r = saved;
      s.unload();
      release_flag("reset_globals");
    }
    drop_aside_flag();
    return r;
  }

 private:
  // The messages the file `f` holds now, as the reader will hand them out.
  static long entries_in(const std::string& f) {
    if (!*flow_kind(f)) return pkt::count_pkt_messages({f});
    auto bytes = os::read_whole_file(f, pkt::kMaxPacketSize, os::Sharing::kDenyNone);
    return bytes ? static_cast<long>(count_flow_entries(byte_span(*bytes))) : 0;
  }

  // Takes the file at the index under its busy flag and loads it. Ok: loaded. End: passed
  // over (busy, gone, nothing to read), the index moved on. Any other failure is the
  // dispatch's, with the index moved on: a corrupt file keeps its flag until set aside.
  AreaResult take_file(const std::string& prefix) {
    const std::string file = s.files[index_];
    const std::string flag = outbound_busy_flag(layout_, file);
    logf(3, "read_msg (bink): setting bsy: `%s'\n", flag.c_str());
    switch (take_busy_flag(run_, flag)) {
      case Take::kTaken:
        break;
      case Take::kBusy:
        logf(1, "Skipping busy ?ut/?lo: `%s'\n", file.c_str());
        note_trouble(run_, Trouble::kMailLeft);
        ++index_;
        return AreaResult::End();
      case Take::kFailed:
        note_trouble(run_, Trouble::kMailLeft);
        ++index_;
        return AreaResult::End();
    }
    flag_ = flag;
    AreaResult r = load(file);
    if (!r.ok()) {
      s.unload();
      ++index_;
      if (r.status == AreaStatus::kNotFound) {
        release_flag("read_msg (bink)");  // sent and removed meanwhile
        return AreaResult::End();
      }
      logf(3, "%s error reading file `%s'\n", prefix.c_str(), file.c_str());
      if (r.status == AreaStatus::kCorrupt) {
        aside_flag_ = std::exchange(flag_, std::string());
      } else {
        release_flag("read_msg (bink)");
      }
      return r;
    }
    handed_ = 0;
    in_memory_ = false;
    flavour_ = outbound_flavour(layout_, file);
    if (s.msg_count == 0) {
      // Nothing to read: an empty packet goes, a flow file of sent lines stays as it is.
      logf(3, "%s no messages in `%s'\n", prefix.c_str(), file.c_str());
      (void)save();
      s.unload();
      release_flag("read_msg (bink)");
      ++index_;
      return AreaResult::End();
    }
    return AreaResult::Ok();
  }

  AreaResult load(const std::string& file) {
    if (!is_flo(file)) return pkt::read_pkt(file, s, config::settings(run_).pkt_settle);
    auto dest = parse_outname(layout_, file, message::main_address(run_).zone);
    if (!dest) {
      logf(0, "read_FLO: `%s' names no system\n", file.c_str());
      return AreaResult::Failed(file, "the name gives no address");
    }
    s.dest = *dest;
    s.orig = message::match_aka(run_, def_.system, *dest).address;
    return read_flo(file, s);
  }

  // The next entry of the loaded file into `m`. End when the file had none left.
  AreaResult next_entry(message::Current& m, const std::string& prefix) {
    if (s.flow_file) {
      auto e = next_flow_entry(s);
      if (!e) {
        // Counted when it was loaded, so never here; the file is done with all the same.
        handed_ = s.msg_count;
        ++index_;
        (void)finish_if_last("read_msg (bink)");
        return AreaResult::End();
      }
      flo_to_cur(run_, s, *e, flavour_, m);
    } else {
      message::LineList lines;
      AreaResult r = pkt::read_pkt_msg(s, lines);
      if (!r.ok()) {
        logf(3, "%s error reading next msg in `%s'\n", prefix.c_str(), s.file.c_str());
        std::string file = s.file;
        s.unload();
        ++index_;
        aside_flag_ = std::exchange(flag_, std::string());
        return r.end() ? AreaResult::Corrupt(file, "no messages") : r;
      }
      pkt::packed_to_msg(s.msg, m.CurMsg, s.msg_time);
      m.MsgText = std::move(lines);
    }
    // The file is finished once its last entry is left.
    if (++handed_ >= s.msg_count) ++index_;
    in_memory_ = true;
    logf(4, "read_msg (bink): next ?lo/?ut msg read OK\n");
    m.CurMsgNum = ++s.count;
    return AreaResult::Ok();
  }

  // The entry in memory stays in its file as it was read, byte for byte.
  void keep_entry() {
    s.kept.insert(s.kept.end(), s.data.begin() + static_cast<std::ptrdiff_t>(s.start),
                  s.data.begin() + static_cast<std::ptrdiff_t>(s.next));
    in_memory_ = false;
  }

  // After the file's last entry: rewritten from what stays, and its flag dropped.
  AreaResult finish_if_last(const char* fn) {
    if (!s.loaded || handed_ < s.msg_count) return AreaResult::Ok();
    logf(4, "%s: eof, saving file: `%s'\n", fn, s.file.c_str());
    AreaResult r = save();
    s.unload();
    release_flag(fn);
    return r;
  }

  // The loaded file rewritten (through a temporary file renamed over it) from the entries
  // kept and those not read yet; a packet left with none is deleted.
  AreaResult save() { return pkt::apply_update_pkt(run_, pkt::plan_update_pkt(s.file, s)); }

  void release_flag(const char* fn) {
    if (flag_.empty()) return;
    logf(3, "%s: killing bsy: `%s'\n", fn, flag_.c_str());
    drop_busy_flag(run_, std::exchange(flag_, std::string()));
  }
  void drop_aside_flag() {
    if (aside_flag_.empty()) return;
    logf(3, "read_msg (bink): killing bsy: `%s'\n", aside_flag_.c_str());
    drop_busy_flag(run_, std::exchange(aside_flag_, std::string()));
  }

  RunState& run_;
  config::AreaDef def_;
  Layout layout_;
  pkt::PacketFileState s;
  std::size_t index_ = 0;      // the file read now, or the next one to take
  std::size_t handed_ = 0;     // entries of the loaded file handed out
  std::uint16_t flavour_ = 0;  // of the loaded file's name
  std::string flag_;           // the busy flag of the loaded file
  std::string aside_flag_;     // that of a file waiting to be set aside
  bool in_memory_ = false;     // an entry was read and neither written back nor killed
};

std::unique_ptr<Area> open_bink(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<BinkArea>(r, kind, def);
}

void clear_names(RunState& r) {
  r.get<OutboundState>().names.clear();
}

void make_outbound(RexxCall& call, const char* line) {
  call.need_args(1);
  std::string tag = call.arg(0, config::kAreaTagMax);
  logf(1, "%s\n", line);
  con_out("\n%s\n", line);
  dobinkout(call.state(), tag, call.prefix());
  con_out("\n");
  call.set_result(std::string());
}

}  // namespace

void install(RunState& r) {
  r.states.make<OutboundState>();
  install_busy_flags(r);
  set_factory(r, AreaKind::kBink, &open_bink);
  set_undoer(r, EffectKind::kOutboundAppend, &undo_itx_append);
  support::register_name_cache(r, &clear_names);
}

}  // namespace tovel::bases::outbound

namespace tovel {

void rx_do_bink_outbound(RexxCall& call) {
  bases::outbound::make_outbound(call, "Making Binkley Outbound");
}

void rx_do_brake_outbound(RexxCall& call) {
  bases::outbound::make_outbound(call, "Making BrakeOutbound");
}

void rx_ignore_bsy(RexxCall& call) {
  call.need_args(1);
  std::string value = call.arg(0, 3, kArgTrim | kArgExpand);
  if (iequals(value, "ON")) {
    call.state().ignore_bsy = true;
  } else if (iequals(value, "OFF")) {
    call.state().ignore_bsy = false;
  } else {
    fatalf("%s syntax: `%s' (On/Off required)\n", call.prefix().c_str(), value.c_str());
  }
  call.set_result(std::string());
}

void rx_is_busy(RexxCall& call) {
  using namespace bases::outbound;
  call.need_args(2);
  RunState& r = call.state();
  std::string tag = call.arg(0, config::kAreaTagMax, kArgTrim | kArgExpand);
  std::string text = call.arg(1, 127, kArgTrim | kArgExpand);
  auto addr = message::parse_addr(text);
  if (!addr) fatalf("%s incorrect address : `%s'\n", call.prefix().c_str(), text.c_str());
  const config::AreaDef* def = config::find_area(r, AreaKind::kBink, tag);
  if (def == nullptr) fatalf("%s binkarea undefined: `%s'\n", call.prefix().c_str(), tag.c_str());
  auto base = base_name(r, *addr, *def, Dirs::kLookOnly);
  if (!base) return call.set_result_bool(false);
  const std::string flag = busy_flag_name(layout_of(*def), *base);
  const bool busy = busy_flag_exists(flag);
  logf(4,
       busy ? "isBusy: busy flag `%s' found, system busy\n"
            : "isBusy: busy flag `%s' NOT found, system free\n",
       flag.c_str());
  call.set_result_bool(busy);
}

}  // namespace tovel
