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

// Writes the begin record of the toss once, then `e`; the effect is kept for a take-back.
bool write_effect(RunState& r, PacketToss& t, EffectRecord e) {
  if (r.get<BasesState>().journal_disabled) return true;
  Journal& j = journal(r);
  if (!t.begun) {
    auto begin = encode_begin({t.file, t.identity.value_or(os::FileIdentity{})});
    if (os::Result w = j.append(JournalTag::kBegin, begin, t.commit_room); !w.ok()) {
      if (journal_refused(r, w)) return true;
      log_journal_failure(j, "writing", w);
      return false;
    }
    t.begun = true;
  }
  auto payload = encode_effect(e);
  if (os::Result w = j.append(JournalTag::kEffect, payload, t.commit_room); !w.ok()) {
    log_journal_failure(j, "writing", w);
    return false;
  }
  r.get<BasesState>().unsynced = true;
  t.effects.push_back(std::move(e));
  return true;
}

PacketToss::Dest* dest_of(PacketToss& t, const Area* area) {
  for (auto& d : t.dests) {
    if (d.area == area) return &d;
  }
  return nullptr;
}

std::vector<std::uint64_t> starts_of(const PacketToss& t, const std::vector<std::size_t>& msgs) {
  std::vector<std::uint64_t> out;
  out.reserve(msgs.size());
  for (std::size_t i : msgs) out.push_back(t.msgs[i].start);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Every queued destination is written, its effect journaled first (synced with the others
// at the end of the group).
void write_destinations(RunState& r, BasesState& s) {
  for (auto& d : s.destinations) (void)flush_for_toss(r, *d);
}

// The packets whose rewrite waits for the end of the group: at most so many, or so many
// bytes of rewritten packets, before the group ends by itself.
constexpr std::size_t kGroupPackets = 64;
constexpr std::size_t kGroupBytes = std::size_t{32} << 20;

// The packet changed since it was read: every change made elsewhere for it is taken back
// (what cannot be, because another program changed that file too, stays and is logged),
// and its messages stay where they are. Destinations give up their locks first: a take-back
// opens the files anew.
void take_back_toss(RunState& r, BasesState& s, PacketToss& t) {
  for (auto& d : s.destinations) (void)d->release();
  std::size_t kept = 0;
  for (std::size_t i = t.effects.size(); i-- > 0;) {
    const bool failed =
        std::find(t.failed_effects.begin(), t.failed_effects.end(), i) != t.failed_effects.end();
    if (!failed && undo_effect(r, t.effects[i]) != Undo::kBack) {
      kept += t.effects[i].messages.size();
    }
  }
  logf(0, "toss of `%s': what was written for its %zu messages is taken back%s\n", t.file.c_str(),
       t.msgs.size(), kept != 0 ? " (some could not be: see above)" : "");
}

}  // namespace

bool flush_for_toss(RunState& r, Area& d) {
  BasesState& s = r.get<BasesState>();
  if (!s.toss) {
    AreaResult w = d.flush();
    if (!w.ok()) note_trouble(r, Trouble::kWriteFailed);
    return w.ok();
  }
  PacketToss& t = *s.toss;
  std::optional<EffectRecord> e = d.queued_effect();
  if (!e) return true;
  PacketToss::Dest* mine = dest_of(t, &d);
  if (mine != nullptr) e->messages = starts_of(t, mine->msgs);
  const std::size_t before = t.effects.size();
  bool ok = write_effect(r, t, *e);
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
    // The messages it was to hold stay in the packet.
    note_trouble(r, Trouble::kWriteFailed);
    if (mine != nullptr) {
      for (std::size_t i : mine->msgs) t.msgs[i].failed = true;
    }
  }
  return ok;
}

void effects_failed_since(BasesState& s, std::size_t count) {
  if (!s.toss) return;
  for (std::size_t i = count; i < s.toss->effects.size(); ++i) {
    s.toss->failed_effects.push_back(static_cast<std::uint32_t>(i));
  }
}

std::size_t effect_count(const BasesState& s) {
  return s.toss ? s.toss->effects.size() : 0;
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
  // Per message: its range, and a duplicate-base record with a tag of fair length; a longer
  // commit is still written when there is room.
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
  PacketToss::Dest* d = dest_of(t, area);
  if (d == nullptr) {
    t.dests.push_back({area, {}});
    d = &t.dests.back();
  }
  d->msgs.push_back(t.msgs.size() - 1);
}

void drop_toss(BasesState& s) {
  s.toss.reset();
}

bool record_effect(RunState& r, EffectKind kind, std::vector<std::uint8_t> payload) {
  BasesState& s = r.get<BasesState>();
  if (!s.toss) return true;
  EffectRecord e;
  e.kind = kind;
  e.payload = std::move(payload);
  if (message::current(r).CurMsgNum != 0 && !s.toss->msgs.empty()) {
    e.messages.push_back(s.toss->msgs.back().start);
  }
  return write_effect(r, *s.toss, std::move(e));
}

TossOutcome commit_toss(RunState& r) {
  BasesState& s = r.get<BasesState>();
  TossOutcome out;
  if (!s.toss) return out;
  PacketToss& t = *s.toss;
  write_destinations(r, s);
  out.stays.resize(t.msgs.size());
  for (std::size_t i = 0; i < t.msgs.size(); ++i) out.stays[i] = t.msgs[i].stays();
  auto settle = [&](const std::vector<std::uint64_t>& landed,
                    const std::vector<std::uint64_t>& dropped) {
    if (s.settle_dupes) s.settle_dupes(r, landed, dropped);
  };
  auto all_stay = [&]() {
    std::vector<std::uint64_t> keys;
    for (const TossedMsg& m : t.msgs) keys.push_back(m.key);
    std::fill(out.stays.begin(), out.stays.end(), true);
    out.leaving.clear();
    settle({}, keys);
  };

  // A packet another process changed meanwhile is not taken back: what was read of it is
  // tossed, and its rewrite takes out of what the file holds then exactly the messages that
  // left it, where they still stand as they were read (pkt::subtract_pkt).
  CommitRecord c;
  std::vector<std::uint64_t> landed, dropped;
  for (std::size_t i = 0; i < t.msgs.size(); ++i) {
    if (!out.stays[i]) out.leaving.push_back({t.msgs[i].start, t.msgs[i].next, t.msgs[i].sum});
    if (out.stays[i] || t.msgs[i].rerouted) {
      dropped.push_back(t.msgs[i].key);
    } else {
      landed.push_back(t.msgs[i].key);
    }
  }
  if (!t.begun) {
    // Nothing was written elsewhere (messages killed at most): a plain rewrite. Without a
    // journal the rewrite still waits for the sync of what was written.
    settle(landed, dropped);
    out.journaled = s.journal_disabled && !t.dests.empty();
    return out;
  }
  c.leaving = out.leaving;
  if (s.pending_dupes) c.dupes = s.pending_dupes(r, landed);
  c.failed = t.failed_effects;
  Journal& j = journal(r);
  os::Result w = j.append(JournalTag::kCommit, encode_commit(c), 64 + t.file.size());
  if (!w.ok()) {
    // Not committed (a commit larger than the room kept for it, on a full disk): what was
    // written for the packet is taken back now, before anything else is written on top of
    // it, the packet stays as it was, and an empty commit closes the toss (the room kept
    // holds that much).
    log_journal_failure(j, "writing the commit", w);
    take_back_toss(r, s, t);
    note_trouble(r, Trouble::kWriteFailed);
    out.rewrite = false;
    all_stay();
    CommitRecord none;
    none.failed = t.failed_effects;
    t.committed = j.append(JournalTag::kCommit, encode_commit(none)).ok();
    if (!t.committed) s.journal_unfinished = true;
    return out;
  }
  t.committed = true;
  settle(landed, dropped);
  out.journaled = true;
  return out;
}

void defer_save(RunState& r, std::function<bool()> apply, std::size_t bytes) {
  BasesState& s = r.get<BasesState>();
  const bool journaled = s.toss && s.toss->committed;
  std::string file = s.toss ? s.toss->file : std::string();
  s.toss.reset();
  s.deferred.push_back({std::move(apply), journaled, std::move(file)});
  s.deferred_bytes += bytes;
  if (s.deferred.size() >= kGroupPackets || s.deferred_bytes >= kGroupBytes) end_group(r);
}

void end_group(RunState& r) {
  BasesState& s = r.get<BasesState>();
  if (s.deferred.empty() && !s.unsynced) return;
  s.unsynced = false;
  for (auto& d : s.destinations) {
    if (std::find(s.to_sync.begin(), s.to_sync.end(), d.get()) == s.to_sync.end()) continue;
    if (AreaResult y = d->sync(); !y.ok()) {
      logf(0, "sync: %s area `%s' written but not synced: %s\n", kind_name(d->kind()),
           d->tag().c_str(), y.text().c_str());
    }
  }
  s.to_sync.clear();
  if (s.journal) {
    if (os::Result y = s.journal->sync(); !y.ok()) log_journal_failure(*s.journal, "syncing", y);
  }
  std::vector<BasesState::DeferredSave> group = std::move(s.deferred);
  s.deferred.clear();
  s.deferred_bytes = 0;
  for (auto& d : group) {
    const bool saved = d.apply();
    if (!d.journaled || !s.journal || !s.journal->is_open()) continue;
    if (saved) {
      (void)s.journal->append(JournalTag::kEnd, encode_end(d.file));
    } else {
      s.journal_unfinished = true;
    }
  }
}

void end_toss(RunState& r, bool saved) {
  BasesState& s = r.get<BasesState>();
  if (s.toss && s.toss->committed && s.journal && s.journal->is_open()) {
    if (saved) {
      (void)s.journal->append(JournalTag::kEnd, encode_end(s.toss->file));
    } else {
      s.journal_unfinished = true;
    }
  }
  s.toss.reset();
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
