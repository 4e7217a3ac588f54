// The PKT kind behind the area interface, and the packet functions of scripts: ReadPkt,
// KillPkt, CopyPkt, MovePkt, GetPktHdr, SetPktHdr.
#include <algorithm>
#include <memory>

#include "bases/append_queue.h"
#include "bases/area.h"
#include "bases/dispatch.h"
#include "bases/pkt/pkt_file.h"
#include "bases/pkt/rexx_functions.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/state.h"

namespace tovel::bases::pkt {
namespace {

// As a destination of mail moved out of a packet being tossed, it holds the packets it
// appends to until the toss group ends.
class PktArea final : public QueuingArea {
 public:
  PktArea(RunState& r, AreaKind kind, const config::AreaDef& def)
      : QueuingArea(r, kind, def, EffectKind::kPacketAppend, &append_effect,
                    std::vector<std::uint8_t>(kPacketEndSize, 0), "write_pkt_msg"),
        run_(r),
        box_(def.file_box) {}

  PacketFileState s;
  // A header set by SetPktHdr before the file was loaded: applied when it is.
  std::optional<PktHeader> pending_header;
  std::string pending_file;

  AreaResult select(std::uint32_t, long* count) override {
    drop_toss(bases());
    s = PacketFileState{};
    pending_header.reset();
    s.files = select_pkt(run_.get<PktState>(), path(), box_);
    // The messages ReadMsg will hand out: each packet is read once more for it, which the
    // reader then finds in the page cache.
    *count = count_pkt_messages(s.files);
    logf(5, "select_pkt: %ld messages in %zu packets\n", *count, s.files.size());
    return AreaResult::Ok();
  }

  std::optional<PacketAddresses> packet_addresses() const override {
    if (s.index < 0 || !s.header_read) return std::nullopt;
    return PacketAddresses{s.orig, s.dest, s.file};
  }

  AreaResult read_next(message::Current& m, const std::string& prefix) override {
    if (s.index == -1) s.index = 0;
    if (static_cast<std::size_t>(s.index) >= s.files.size()) {
      logf(3, "%s end of pkt area found\n", prefix.c_str());
      return AreaResult::End();
    }
    if (!s.loaded) {
      if (AreaResult r = load_next(prefix); !r.ok()) return r;
    }
    message::LineList lines = std::move(m.spare_text);
    AreaResult r = read_pkt_msg(s, lines);
    if (!r.ok()) {
      m.spare_text = std::move(lines);
      // A loaded packet was checked whole and has a message left, so nothing should land
      // here.
      logf(3, "%s error reading pkt msg, read next *.pkt\n", prefix.c_str());
      if (r.end()) r = AreaResult::Corrupt(s.file, "no messages");
      drop_toss(bases());
      s.unload();
      s.moved_on = true;
      ++s.index;
      return r;
    }
    if (s.next == s.end) {
      s.moved_on = true;
      ++s.index;
    }
    packed_to_msg(s.msg, m.CurMsg, s.msg_time);
    m.spare_text = std::move(m.MsgText);
    m.MsgText = std::move(lines);
    logf(4, "read_msg (pkt): next pkt msg read OK\n");
    m.CurMsgNum = ++s.count;
    m.packet_key = toss_message(
        bases(), s.start, s.next,
        region_crc(ByteSpan(s.data.data() + s.start, s.next - s.start)));
    return AreaResult::Ok();
  }

  // A packet that is not one goes aside whole, never to be read again.
  void set_aside(const std::string& file) override { (void)rename_bad(run_, file); }

  AreaResult update(message::Current& m) override {
    if (!s.loaded || m.CurMsgNum == 0) return AreaResult::NotFound(path(), "no message in memory");
    AreaResult result;
    if (m.CurMsg.int_flags & message::kIntChanged) {
      PacketFileState c;
      // The packet it goes into is type 2+, whatever the form of the one it came in.
      c.header = s.header.as_type2plus(s.file_time);
      c.header.set_destination(m.CurMsg.route_to);
      c.dest = c.header.destination();
      c.orig = c.header.origin();
      c.msg = msg_to_packed(m.CurMsg);
      c.msg.header.cost = s.msg.header.cost;
      const std::size_t effects = effect_count(bases());
      result = write_pkt_msg(run_, tag(), c, m.MsgText, m.CurMsg.flavour, nullptr);
      if (!result.ok()) effects_failed_since(bases(), effects);
      if (result.ok()) {
        toss_leaves(bases(), true);
      } else {
        // Never lost between two packets: the message stays in its own one as it was.
        logf(0, "update_msg: failed to update mail in pkt area\n");
      }
    }
    AreaResult saved = finish_if_last("update_msg");
    return result.ok() ? saved : result;
  }

  AreaResult kill(const message::Current& m) override {
    if (!s.loaded || m.CurMsgNum == 0) return AreaResult::NotFound(path(), "no message in memory");
    toss_leaves(bases());
    return finish_if_last("kill_msg");
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions& options) override {
    PacketFileState c;
    message::FtnAddress own =
        message::match_aka(run_, config::area_system(run_, tag()), header.route_to).address;
    if (options.packet_header) {
      c.header = *options.packet_header;
      c.header.force_type2plus();
    } else {
      c.header = make_pkt_header(run_, header, own, tag());
    }
    c.dest = c.header.destination();
    c.orig = c.header.origin();
    c.msg = msg_to_packed(header);
    // Mail moved out of a packet being tossed waits for the end of the toss group.
    if (AreaResult r =
            write_pkt_msg(run_, tag(), c, lines, header.flavour, written, queue_for(options));
        !r.ok()) {
      return r;
    }
    *number = 1;
    return AreaResult::Ok();
  }

  AreaResult pack() override { return AreaResult::Ok(); }

  bool saves_later() const override { return true; }

  AreaResult close() override {
    AreaResult r = release();
    if (s.loaded) {
      logf(4, "reset_globals: unread block left, saving file: `%s'\n", s.file.c_str());
      AreaResult saved = save("reset_globals");
      if (r.ok()) r = saved;
      s.unload();
    }
    end_group(run_);
    return r;
  }

  // The packet in memory is written back as one commit with what was moved out of it
  // (bases/toss.h): the destinations written, then the file rewritten holding exactly the
  // messages that stay, or removed when none does; when mail left it for other files, at
  // the end of its group. A packet another process changed meanwhile loses just the
  // messages that left it.
  AreaResult save(const char*) {
    // The packet as read, kept for its rewrite.
    auto read = std::make_shared<PacketFileState>();
    read->header = s.header;
    read->flow_file = s.flow_file;
    read->loaded = s.loaded;
    read->next = s.next;
    read->end = s.end;
    read->identity = s.identity;
    read->data = std::move(s.data);
    RunState* r = &run_;
    auto rewrite = [r, read, file = s.file](const PacketToss& t, const PacketFate& f) {
      auto changed = [&] {
        logf(0, "update_pkt: `%s' changed by another process while it was tossed\n",
             file.c_str());
        note_trouble(*r, Trouble::kMailLeft);  // what it holds now is for a later scan
        return subtract_pkt(*r, file, f.leaving).ok();
      };
      read->kept.clear();
      if (keeps_bytes(*read, f)) {
        if (!reload(*read, file)) return changed();
        read->kept = kept_image(read->data, t, f.stays, t.msgs.size());
      }
      PacketRewrite plan = plan_update_pkt(file, *read);
      if (plan.identity &&
          os::check_unchanged(plan.path, *plan.identity).status == os::Status::kChanged) {
        return changed();
      }
      return apply_update_pkt(*r, plan).ok();
    };
    const std::size_t bytes = read->data.size();
    std::optional<bool> saved = save_toss(run_, rewrite, bytes);
    // While its group goes on, a packet read to its end keeps none of its bytes: most of
    // the time all its mail leaves it, and the rewrite reads back what it needs.
    if (!saved && read->next == read->end) std::vector<std::uint8_t>().swap(read->data);
    return !saved || *saved ? AreaResult::Ok() : AreaResult::Failed(s.file, "not rewritten");
  }

  // Whether the rewrite of the packet read needs its bytes: a message stays, or the part
  // not read yet does.
  static bool keeps_bytes(const PacketFileState& read, const PacketFate& f) {
    if (read.loaded && read.next < read.end) return true;
    return std::find(f.stays.begin(), f.stays.end(), true) != f.stays.end();
  }

  // The bytes of the packet read, back from its file when they were let go; false when the
  // file is not the one read any more (or cannot be read).
  static bool reload(PacketFileState& read, const std::string& file) {
    if (!read.data.empty()) return true;
    auto bytes = os::read_whole_file(file, static_cast<std::size_t>(kMaxPacketSize));
    if (!bytes || bytes->size() < read.end) return false;
    if (read.identity && !os::check_unchanged(file, *read.identity).ok()) return false;
    read.data.assign(bytes->begin(), bytes->end());
    return true;
  }

  // The image of the first `count` messages of the packet read `data` that stay.
  static std::vector<std::uint8_t> kept_image(const std::vector<std::uint8_t>& data,
                                              const PacketToss& t, const std::vector<bool>& stays,
                                              std::size_t count) {
    std::vector<std::uint8_t> kept;
    for (std::size_t i = 0; i < count && i < t.msgs.size(); ++i) {
      if (i < stays.size() && !stays[i]) continue;
      kept.insert(kept.end(), data.begin() + static_cast<std::ptrdiff_t>(t.msgs[i].start),
                  data.begin() + static_cast<std::ptrdiff_t>(t.msgs[i].next));
    }
    return kept;
  }

  BasesState& bases() const { return run_.get<BasesState>(); }

 private:
  // Loads the packet at the index, or the first after it that holds a message: a packet
  // without messages is removed as an emptied one is (only while it is still the file that
  // was read). End when none is left; a failure is the dispatch's to deal with, and the
  // next call takes the next file.
  AreaResult load_next(const std::string& prefix) {
    while (static_cast<std::size_t>(s.index) < s.files.size()) {
      std::string file = s.files[static_cast<std::size_t>(s.index)];
      AreaResult r = read_pkt(file, s, config::settings(run_).pkt_settle);
      s.moved_on = !r.ok() || s.next == s.end;
      if (!r.ok()) {
        ++s.index;
        return r;
      }
      if (s.next == s.end) {
        logf(3, "%s no messages in `%s', removed\n", prefix.c_str(), file.c_str());
        pending_header.reset();
        (void)update_pkt(run_, file, s);
        s.unload();
        ++s.index;
        continue;
      }
      begin_toss(bases(), file, s.identity, s.msg_count);
      if (pending_header && pending_file == file) {
        s.header = *pending_header;
        s.dest = s.header.destination();
        s.orig = s.header.origin();
      }
      pending_header.reset();
      logf(4, "read_msg (pkt): pkt read in memory OK\n");
      return AreaResult::Ok();
    }
    logf(3, "%s end of pkt area found\n", prefix.c_str());
    return AreaResult::End();
  }

  // After the file's last message: the file is rewritten from what was kept.
  // The message itself is dealt with whatever becomes of the file: a save that fails is
  // logged, and leaves every message that did not land in the packet (a script told of a
  // failure here would file the message a second time).
  AreaResult finish_if_last(const char* fn) {
    if (s.next != s.end) return AreaResult::Ok();
    logf(4, "%s: eof, saving file: `%s'\n", fn, s.file.c_str());
    (void)save(fn);
    s.unload();
    return AreaResult::Ok();
  }

  RunState& run_;  // the run the area is open in: its destinations, blocks and name cache
  config::FileBox box_;
};

std::unique_ptr<Area> open_pkt(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<PktArea>(r, kind, def);
}

// The current area of the run when it is a PKT area, else null.
PktArea* current_pkt(RunState& r) {
  Area* a = current_area(r);
  if (a == nullptr || a->kind() != AreaKind::kPkt) return nullptr;
  return dynamic_cast<PktArea*>(a);
}

void clear_current_message(RunState& r) {
  message::current(r) = message::Current{};
}

// Copies the packet in memory as it stands (of the messages read before the one in memory
// those that stay, the one in memory as read, the ones not read yet) to a new packet of the
// PKT area `tag`.
bool copy_packet(RexxCall& call, PktArea& a, const std::string& tag, const PacketToss* toss,
                 const std::vector<bool>& stays) {
  const config::AreaDef* def = config::find_area(call.state(), AreaKind::kPkt, tag);
  if (def == nullptr) {
    logf(0, "%s copypkt: couldn't get areapath of `%s'\n", call.prefix().c_str(), tag.c_str());
    return false;
  }
  auto name = new_pkt_name(call.state(), def->path);
  if (!name) return false;
  std::size_t before = toss && !toss->msgs.empty() ? toss->msgs.size() - 1 : 0;
  a.s.kept = toss ? PktArea::kept_image(a.s.data, *toss, stays, before)
                  : std::vector<std::uint8_t>{};
  std::size_t next = a.s.next;
  a.s.next = a.s.start;
  AreaResult r = update_pkt(call.state(), os::join(def->path, *name), a.s, true);
  a.s.next = next;
  return r.ok();
}

bool copy_packet(RexxCall& call, PktArea& a, const std::string& tag) {
  const auto& toss = call.state().get<BasesState>().toss;
  if (!toss) return copy_packet(call, a, tag, nullptr, {});
  return copy_packet(call, a, tag, &*toss, toss->fate().stays);
}

bool has_message(RunState& r, const PktArea* a) {
  return a != nullptr && a->s.loaded && message::current(r).CurMsgNum != 0;
}

}  // namespace

// An append to a packet for a toss that was not committed, taken back.
std::optional<Undo> undo_append(RunState&, const EffectRecord& e, bool check_only) {
  bool stays = false;
  AreaResult r = take_back_append(e.payload, check_only, &stays);
  return undo_outcome(r, stays);
}

void install(RunState& r) {
  r.states.make<PktState>();
  set_factory(r, AreaKind::kPkt, &open_pkt);
  set_undoer(r, EffectKind::kPacketAppend, &undo_append);
  r.hooks.on_release(ReleaseStage::kCaches, [](RunState& rs) { rs.get<PktState>() = {}; });
}

}  // namespace tovel::bases::pkt

namespace tovel {

using bases::pkt::PktArea;

void rx_read_pkt(RexxCall& call) {
  call.need_max_args(0);
  RunState& r = call.state();
  auto* a = bases::pkt::current_pkt(r);
  if (a == nullptr) return call.set_result_bool(false);
  auto& s = a->s;
  if (s.index == -1) {
    s.index = 0;
  } else if (s.moved_on) {
    s.moved_on = false;
  } else {
    ++s.index;
  }
  if (static_cast<std::size_t>(s.index) >= s.files.size()) return call.set_result_bool(false);
  bases::write_back(r);
  if (s.loaded) {
    logf(4, "%s saving `%s' with its unread messages\n", call.prefix().c_str(), s.file.c_str());
    (void)a->save(call.prefix().c_str());
    s.unload();
  }
  bases::pkt::clear_current_message(r);
  a->pending_header.reset();
  auto read = bases::pkt::read_pkt_header(s.files[static_cast<std::size_t>(s.index)], s);
  call.set_result_bool(read.ok());
}

void rx_kill_pkt(RexxCall& call) {
  call.need_max_args(0);
  RunState& r = call.state();
  auto* a = bases::pkt::current_pkt(r);
  if (!bases::pkt::has_message(r, a)) return call.set_result_bool(false);
  auto& s = a->s;
  bases::pkt::clear_current_message(r);
  s.next = s.end;  // the messages after it are dropped
  bases::AreaResult saved = a->save(call.prefix().c_str());
  s.unload();
  call.set_result_bool(saved.ok());
}

void rx_copy_pkt(RexxCall& call) {
  call.need_args(1);
  std::string tag = call.arg(0, 255, kArgTrim | kArgExpand);
  RunState& r = call.state();
  auto* a = bases::pkt::current_pkt(r);
  if (!bases::pkt::has_message(r, a)) return call.set_result_bool(false);
  call.set_result_bool(bases::pkt::copy_packet(call, *a, tag));
}

void rx_move_pkt(RexxCall& call) {
  call.need_args(1);
  std::string tag = call.arg(0, 255, kArgTrim | kArgExpand);
  RunState& r = call.state();
  auto* a = bases::pkt::current_pkt(r);
  if (!bases::pkt::has_message(r, a)) return call.set_result_bool(false);
  // What was moved out of the packet is written, and on the disk, before the packet goes:
  // its save is the copy, made once its group has ended.
  auto& s = a->s;
  bool moved = false;
  auto copy = [&](const bases::PacketToss& t, const bases::PacketFate& f) {
    // A copy that fails leaves the packet, without what was moved out of it, for the next
    // run to finish.
    if (!bases::pkt::copy_packet(call, *a, tag, &t, f.stays)) return false;
    moved = true;
    os::Result removed = os::remove_file(s.file);
    if (!removed.ok() && removed.status != os::Status::kNotFound) {
      logf(0, "%s error removing `%s' after copying it: %s\n", call.prefix().c_str(),
           s.file.c_str(), removed.text().c_str());
      note_trouble(r, Trouble::kWriteFailed);
    }
    return true;
  };
  if (!bases::save_toss(r, copy, 0)) bases::end_group(r);
  // The packet is done with in this scan, moved or not.
  bases::pkt::clear_current_message(r);
  s.unload();
  if (!s.moved_on) {
    s.moved_on = true;
    ++s.index;
  }
  call.set_result_bool(moved);
}

void rx_get_pkt_hdr(RexxCall& call) {
  call.need_args(1);
  std::string stem = bases::pkt::pkt_stem_name(call.state(), call.raw(0).value_or(""));
  call.set_result(std::string());
  auto* a = bases::pkt::current_pkt(call.state());
  if (a == nullptr || a->s.index == -1 || !a->s.header_read) return;
  const auto& s = a->s;
  const bases::pkt::PktHeader& h = a->pending_header && !s.loaded ? *a->pending_header : s.header;
  auto values = bases::pkt::pkt_header_stem_values(h, s.file, s.file_time);
  if (!set_stem_var(stem, 0, std::to_string(bases::pkt::kPktStemElements))) {
    fatal(call.prefix() + " cannot set stem variable\n");
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!set_stem_var(stem, i + 1, values[i])) fatal(call.prefix() + " cannot set stem variable\n");
  }
}

void rx_set_pkt_hdr(RexxCall& call) {
  call.need_args(1);
  std::string stem = bases::pkt::pkt_stem_name(call.state(), call.raw(0).value_or(""));
  auto* a = bases::pkt::current_pkt(call.state());
  if (a == nullptr || a->s.index == -1 || !a->s.header_read) return call.set_result_bool(false);
  auto& s = a->s;
  config::StemFetch fetch = [](std::string_view st, std::size_t i) { return get_stem_var(st, i); };
  auto h = bases::pkt::read_pkt_header_stem(stem, s.header, call.prefix(), fetch);
  if (!h) return call.set_result_bool(false);
  s.header = *h;
  s.dest = h->destination();
  s.orig = h->origin();
  if (!s.loaded) {
    // Applied when the file is loaded, so that the next rewrite keeps it.
    a->pending_header = *h;
    a->pending_file = s.file;
  }
  call.set_result_bool(true);
}

}  // namespace tovel
