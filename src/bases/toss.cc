#include "bases/toss.h"

#include <algorithm>
#include <cerrno>

#include "bases/dispatch.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/identity.h"
#include "core/os/path.h"
#include "core/run.h"
#include "core/run_state.h"
#include "message/msg.h"

namespace tovel::bases {
namespace {

std::size_t undoer_index(EffectKind kind) {
  return static_cast<std::size_t>(kind) - 1;
}

void log_journal_failure(const Journal& j, const char* what, const os::Result& r) {
  logf(0, "toss journal `%s': %s failed: %s\n", j.path().c_str(), what, r.text().c_str());
}

// A journal that cannot be made for want of permission (a home directory the run may not
// write): the toss goes on without one, said once. Any other failure (a full disk) stops
// the write the record was for.
bool journal_refused(RunState& r, const os::Result& w) {
  if (w.error != EACCES && w.error != EROFS && w.error != EPERM) return false;
  BasesState& s = r.get<BasesState>();
  if (!s.journal_disabled) {
    logf(0,
         "toss journal: cannot be made in `%s' (%s): mail is tossed without it, and a run "
         "killed in the middle of a toss may toss some of it twice\n",
         r.home.c_str(), w.text().c_str());
  }
  s.journal_disabled = true;
  return true;
}

// The toss loaded and the packets of the group, in the order of their begin records.
template <typename F>
void each_packet(BasesState& s, F f) {
  for (PacketToss& t : s.group.packets) f(t);
  if (s.toss) f(*s.toss);
}

// The journal space kept for the commit of the group and the end records of its packets.
std::uint64_t commit_room(BasesState& s) {
  std::uint64_t room = 0;
  each_packet(s, [&](const PacketToss& t) { room += t.commit_room; });
  return room;
}

// Writes the begin record of every packet of the group not begun yet, in order (so that a
// packet's place in the group is its place among them), then `e`; the effect is kept for a
// take-back.
bool write_effect(RunState& r, EffectRecord e) {
  BasesState& s = r.get<BasesState>();
  if (s.journal_disabled) return true;
  Journal& j = journal(r);
  const std::uint64_t room = commit_room(s);
  bool ok = true;
  each_packet(s, [&](PacketToss& t) {
    if (!ok || t.begun) return;
    auto begin = encode_begin({t.file, t.identity.value_or(os::FileIdentity{})});
    if (os::Result w = j.append(JournalTag::kBegin, begin, room); !w.ok()) {
      if (journal_refused(r, w)) return;
      log_journal_failure(j, "writing", w);
      ok = false;
      return;
    }
    t.begun = true;
  });
  if (!ok) return false;
  if (s.journal_disabled) return true;
  auto payload = encode_effect(e);
  if (os::Result w = j.append(JournalTag::kEffect, payload, room); !w.ok()) {
    log_journal_failure(j, "writing", w);
    return false;
  }
  s.unsynced = true;
  s.group.effects.push_back(std::move(e));
  return true;
}

// The messages of the group whose mail `area` holds or queues, each packet's once.
std::vector<MsgRef> refs_of(BasesState& s, const Area* area) {
  std::vector<MsgRef> out;
  std::uint32_t packet = 0;
  each_packet(s, [&](const PacketToss& t) {
    const std::size_t first = out.size();
    for (const auto& d : t.dests) {
      if (d.area != area) continue;
      for (std::size_t i : d.msgs) out.push_back({packet, t.msgs[i].start});
    }
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    out.erase(std::unique(out.begin() + static_cast<std::ptrdiff_t>(first), out.end()), out.end());
    ++packet;
  });
  return out;
}

}  // namespace

void destination_failed(BasesState& s, const Area* area) {
  each_packet(s, [&](PacketToss& t) {
    for (const auto& d : t.dests) {
      if (d.area != area) continue;
      for (std::size_t i : d.msgs) t.msgs[i].failed = true;
    }
  });
}

namespace {

// `area` holds the fate of none of the group's messages any more (written, or failed and
// marked so): it is forgotten, so that an area opened later at the same address is not
// taken for it.
void forget(BasesState& s, const Area* area) {
  each_packet(s, [&](PacketToss& t) {
    std::erase_if(t.dests, [&](const PacketToss::Dest& d) { return d.area == area; });
  });
}

// The packets whose rewrite waits for the end of the group: at most so many, or so many
// bytes of packets (about what the group's destinations queue of them), before the group
// ends by itself.
constexpr std::size_t kGroupPackets = 256;
constexpr std::size_t kGroupBytes = std::size_t{40} << 20;

// The commit of the group could not be written: every change made elsewhere for it is taken
// back (what cannot be, because another program changed that file too, stays and is
// logged), and its messages stay where they are. Destinations give up their locks first: a
// take-back opens the files anew.
void take_back_group(RunState& r, BasesState& s) {
  for (auto& d : s.destinations) {
    if (d) (void)d->release();
  }
  const TossGroup& g = s.group;
  std::size_t kept = 0;
  for (std::size_t i = g.effects.size(); i-- > 0;) {
    const bool failed =
        std::find(g.failed_effects.begin(), g.failed_effects.end(), i) != g.failed_effects.end();
    if (!failed && undo_effect(r, g.effects[i]) != Undo::kBack) {
      kept += g.effects[i].messages.size();
    }
  }
  std::size_t messages = 0;
  for (const PacketToss& t : g.packets) messages += t.msgs.size();
  logf(0, "toss of %zu packets: what was written for their %zu messages is taken back%s\n",
       g.packets.size(), messages, kept != 0 ? " (some could not be: see above)" : "");
}

// Settles the pending duplicate records of the packets' messages: those that left join
// their bases (unless written into another packet), the others are dropped; with
// `all_stay`, every one is dropped.
void settle(RunState& r, const std::vector<PacketToss>& packets, bool all_stay) {
  BasesState& s = r.get<BasesState>();
  if (!s.settle_dupes) return;
  std::vector<std::uint64_t> landed, dropped;
  for (const PacketToss& t : packets) {
    for (const TossedMsg& m : t.msgs) {
      (all_stay || m.stays() || m.rerouted ? dropped : landed).push_back(m.key);
    }
  }
  s.settle_dupes(r, landed, dropped);
}

std::vector<std::uint64_t> landed_keys(const PacketToss& t) {
  std::vector<std::uint64_t> out;
  for (const TossedMsg& m : t.msgs) {
    if (!m.stays() && !m.rerouted) out.push_back(m.key);
  }
  return out;
}

}  // namespace

namespace {

// The effects of a destination that writes file by file, journaled one by one; the messages
// of a file that fails stay in their packets.
struct FileEffects final : EffectSink {
  explicit FileEffects(RunState& r) : r(r), s(r.get<BasesState>()) {}
  bool journal(EffectRecord e) override {
    before = s.group.effects.size();
    if (!write_effect(r, std::move(e))) return false;
    written = true;
    return true;
  }
  void failed(const std::vector<MsgRef>& messages, bool journaled) override {
    if (journaled) effects_failed_since(s, before);
    messages_failed(s, messages);
    ++failures;
  }
  RunState& r;
  BasesState& s;
  std::size_t before = 0;
  bool written = false;
  int failures = 0;
};

}  // namespace

void messages_failed(BasesState& s, const std::vector<MsgRef>& messages) {
  std::uint32_t packet = 0;
  each_packet(s, [&](PacketToss& t) {
    for (const MsgRef& m : messages) {
      if (m.packet != packet) continue;
      auto it =
          std::lower_bound(t.msgs.begin(), t.msgs.end(), m.start,
                           [](const TossedMsg& x, std::uint64_t start) { return x.start < start; });
      if (it != t.msgs.end() && it->start == m.start) it->failed = true;
    }
    ++packet;
  });
}

PacketFate PacketToss::fate() const {
  PacketFate f;
  f.stays.resize(msgs.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    f.stays[i] = msgs[i].stays();
    if (!f.stays[i]) f.leaving.push_back({msgs[i].start, msgs[i].next, msgs[i].sum});
  }
  return f;
}

bool flush_for_toss(RunState& r, Area& d) {
  BasesState& s = r.get<BasesState>();
  if (!s.toss && s.group.packets.empty()) {
    AreaResult w = d.flush();
    if (!w.ok()) note_trouble(r, Trouble::kWriteFailed);
    return w.ok();
  }
  FileEffects files(r);
  if (d.flush_files(files)) {
    // Each file on its own: what failed leaves exactly its messages in their packets.
    if (files.written && std::find(s.to_sync.begin(), s.to_sync.end(), &d) == s.to_sync.end()) {
      s.to_sync.push_back(&d);
    }
    if (files.failures != 0) note_trouble(r, Trouble::kWriteFailed);
    forget(s, &d);
    return files.failures == 0;
  }
  std::optional<EffectRecord> e = d.queued_effect();
  if (!e) {
    forget(s, &d);
    return true;
  }
  e->messages = refs_of(s, &d);
  const std::size_t before = s.group.effects.size();
  bool ok = write_effect(r, *e);
  if (!ok) {
    d.discard_queue();
  } else if (AreaResult w = d.flush(); !w.ok()) {
    logf(0, "flush: %s area `%s': %s\n", kind_name(d.kind()), d.tag().c_str(), w.text().c_str());
    effects_failed_since(s, before);
    ok = false;
  }
  if (ok && std::find(s.to_sync.begin(), s.to_sync.end(), &d) == s.to_sync.end()) {
    s.to_sync.push_back(&d);
  }
  if (!ok) {
    // The messages it was to hold stay in their packets.
    note_trouble(r, Trouble::kWriteFailed);
    destination_failed(s, &d);
  }
  forget(s, &d);
  return ok;
}

void effects_failed_since(BasesState& s, std::size_t count) {
  for (std::size_t i = count; i < s.group.effects.size(); ++i) {
    s.group.failed_effects.push_back(static_cast<std::uint32_t>(i));
  }
}

std::size_t effect_count(const BasesState& s) {
  return s.group.effects.size();
}

void set_undoer(RunState& r, EffectKind kind, Undoer undo) {
  r.get<BasesState>().undoers[undoer_index(kind)] = undo;
}

std::optional<Undo> undo_outcome(const AreaResult& r, bool stays) {
  if (!r.ok()) {
    logf(0, "take_back: %s\n", r.text().c_str());
    return std::nullopt;
  }
  return stays ? Undo::kStays : Undo::kBack;
}

std::optional<Undo> undo_effect(RunState& r, const EffectRecord& e, bool check_only) {
  Undoer u = r.get<BasesState>().undoers[undoer_index(e.kind)];
  return u ? u(r, e, check_only) : Undo::kBack;
}

void begin_toss(BasesState& s, const std::string& file,
                const std::optional<os::FileIdentity>& identity, std::size_t messages) {
  s.toss = PacketToss{};
  s.toss->file = file;
  s.toss->identity = identity;
  // Its begin and end records and, per message, its range and a duplicate-base record with
  // a tag of fair length; a longer commit is still written when there is room.
  s.toss->commit_room = 2 * (64 + file.size()) + messages * (16 + 4 + 80 + 48);
}

std::uint64_t toss_message(BasesState& s, std::uint64_t start, std::uint64_t next,
                           std::uint32_t sum) {
  if (!s.toss) return 0;
  TossedMsg m;
  m.start = start;
  m.next = next;
  m.sum = sum;
  m.key = ++s.last_key;
  s.toss->msgs.push_back(m);
  return m.key;
}

void toss_leaves(BasesState& s, bool rerouted) {
  if (s.toss && !s.toss->msgs.empty()) {
    s.toss->msgs.back().leaves = true;
    s.toss->msgs.back().rerouted = rerouted;
  }
}

void note_destination(BasesState& s, const Area* area, bool message_in_memory) {
  if (!s.toss || !message_in_memory || s.toss->msgs.empty()) return;
  PacketToss& t = *s.toss;
  PacketToss::Dest* d = nullptr;
  for (auto& x : t.dests) {
    if (x.area == area) d = &x;
  }
  if (d == nullptr) {
    t.dests.push_back({area, {}});
    d = &t.dests.back();
  }
  d->msgs.push_back(t.msgs.size() - 1);
}

void drop_toss(BasesState& s) {
  s.toss.reset();
}

std::optional<MsgRef> message_in_toss(RunState& r) {
  const BasesState& s = r.get<BasesState>();
  if (!s.toss || s.toss->msgs.empty() || message::current(r).CurMsgNum == 0) return std::nullopt;
  return MsgRef{static_cast<std::uint32_t>(s.group.packets.size()), s.toss->msgs.back().start};
}

bool record_effect(RunState& r, EffectKind kind, std::vector<std::uint8_t> payload) {
  BasesState& s = r.get<BasesState>();
  if (!s.toss) return true;
  EffectRecord e;
  e.kind = kind;
  e.payload = std::move(payload);
  if (auto m = message_in_toss(r)) e.messages.push_back(*m);
  return write_effect(r, std::move(e));
}

std::optional<bool> save_toss(RunState& r,
                              std::function<bool(const PacketToss&, const PacketFate&)> rewrite,
                              std::size_t bytes) {
  BasesState& s = r.get<BasesState>();
  PacketToss t = s.toss ? std::move(*s.toss) : PacketToss{};
  s.toss.reset();
  if (!t.begun && t.dests.empty()) {
    // Nothing was written elsewhere (messages killed at most): a plain rewrite.
    settle(r, {t}, false);
    return rewrite(t, t.fate());
  }
  t.rewrite = std::move(rewrite);
  t.bytes = bytes;
  s.group.bytes += bytes;
  s.group.packets.push_back(std::move(t));
  if (s.group.packets.size() >= kGroupPackets || s.group.bytes >= kGroupBytes) end_group(r);
  return std::nullopt;
}

void end_group(RunState& r) {
  BasesState& s = r.get<BasesState>();
  // 1. Every queued destination is written once for the whole group (at the end of a run
  // some may be closed already).
  for (auto& d : s.destinations) {
    if (d) (void)flush_for_toss(r, *d);
  }
  if (s.group.packets.empty() && !s.unsynced) return;
  std::vector<PacketToss> packets = std::move(s.group.packets);
  s.group.packets.clear();
  s.group.bytes = 0;

  // 2. The commit: what leaves each packet, and the duplicate records of what landed.
  bool committed = false, rewrite = true;
  // The packets begun are the first ones (begin records are written in order); those
  // after them wrote nothing elsewhere and are rewritten without the journal.
  const std::size_t begun = static_cast<std::size_t>(
      std::count_if(packets.begin(), packets.end(), [](const PacketToss& t) { return t.begun; }));
  if (begun != 0) {
    CommitRecord c;
    std::vector<std::uint64_t> landed;
    std::uint64_t ends = 0;
    for (std::size_t i = 0; i < begun; ++i) {
      const PacketToss& t = packets[i];
      c.leaving.push_back(t.fate().leaving);
      auto keys = landed_keys(t);
      landed.insert(landed.end(), keys.begin(), keys.end());
      ends += 64 + t.file.size();
    }
    if (s.pending_dupes) c.dupes = s.pending_dupes(r, landed);
    c.failed = s.group.failed_effects;
    Journal& j = journal(r);
    if (os::Result w = j.append(JournalTag::kCommit, encode_commit(c), ends); !w.ok()) {
      // Not committed (a commit larger than the room kept for it, on a full disk): what was
      // written for the group is taken back now, before anything else is written on top of
      // it, the packets stay as they were, and an empty commit closes the group (the room
      // kept holds that much).
      log_journal_failure(j, "writing the commit", w);
      take_back_group(r, s);
      note_trouble(r, Trouble::kWriteFailed);
      rewrite = false;
      CommitRecord none;
      none.leaving.resize(begun);
      none.failed = s.group.failed_effects;
      committed = j.append(JournalTag::kCommit, encode_commit(none)).ok();
      if (!committed) s.journal_unfinished = true;
    } else {
      committed = true;
    }
  }
  settle(r, packets, !rewrite);
  s.group.effects.clear();
  s.group.failed_effects.clear();

  // 3. What was written reaches the disk before any packet is rewritten: every file is
  // started first, so that their syncs share the file system's commits.
  s.unsynced = false;
  for (auto& d : s.destinations) {
    if (d && std::find(s.to_sync.begin(), s.to_sync.end(), d.get()) != s.to_sync.end()) {
      d->start_sync();
    }
  }
  if (s.journal) s.journal->start_sync();
  // Then all of them are waited for at once (os::sync_files), each area told how its files
  // fared.
  std::vector<Area*> syncing;
  std::vector<os::File*> files;
  std::vector<std::size_t> first;  // where each area's files start in `files`
  for (auto& d : s.destinations) {
    if (!d || std::find(s.to_sync.begin(), s.to_sync.end(), d.get()) == s.to_sync.end()) continue;
    syncing.push_back(d.get());
    first.push_back(files.size());
    d->sync_files(files);
  }
  first.push_back(files.size());
  os::File* journal_file = s.journal ? s.journal->sync_file() : nullptr;
  if (journal_file != nullptr) files.push_back(journal_file);
  const std::vector<os::Result> synced = os::sync_files(files);
  for (std::size_t i = 0; i < syncing.size(); ++i) {
    Area& d = *syncing[i];
    std::span<const os::Result> own(synced.data() + first[i], first[i + 1] - first[i]);
    if (AreaResult y = d.synced(own); !y.ok()) {
      logf(0, "sync: %s area `%s' written but not synced: %s\n", kind_name(d.kind()),
           d.tag().c_str(), y.text().c_str());
    }
  }
  s.to_sync.clear();
  if (journal_file != nullptr && !synced.back().ok()) {
    log_journal_failure(*s.journal, "syncing", synced.back());
  }

  // 4. The packets rewritten, each ended.
  for (const PacketToss& t : packets) {
    bool saved = true;
    if (rewrite) {
      saved = t.rewrite(t, t.fate());
    } else {
      logf(0, "toss of `%s': left as it is\n", t.file.c_str());
    }
    if (!t.begun || !committed || !s.journal || !s.journal->is_open()) continue;
    if (saved) {
      (void)s.journal->append(JournalTag::kEnd, encode_end(t.file));
    } else {
      s.journal_unfinished = true;
    }
  }
}

Journal& journal(RunState& r) {
  BasesState& s = r.get<BasesState>();
  if (!s.journal) {
    s.journal = std::make_unique<Journal>(r.home, [&r] { return unique_serial(r); });
  }
  return *s.journal;
}

void remove_journal(RunState& r) {
  BasesState& s = r.get<BasesState>();
  if (s.journal_unfinished) {
    logf(0,
         "toss journal `%s' kept: a packet could not be rewritten after its toss; the next "
         "run finishes it\n",
         journal(r).path().c_str());
    journal(r).close();
    return;
  }
  Journal& j = journal(r);
  if (os::Result gone = j.remove(); !gone.ok()) log_journal_failure(j, "removing", gone);
  s.journal.reset();
}

}  // namespace tovel::bases
