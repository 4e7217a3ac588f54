#include "recovery.h"

#include <algorithm>

#include "bases/dispatch.h"
#include "bases/journal.h"
#include "bases/pkt/pkt_file.h"
#include "bases/toss.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "support/dupes.h"

namespace tovel {
namespace {

std::vector<support::PendingDupe> to_pending(const std::vector<bases::JournalDupe>& in) {
  std::vector<support::PendingDupe> out;
  out.reserve(in.size());
  for (const auto& d : in) out.push_back({d.tag, d.record});
  return out;
}

std::vector<bases::JournalDupe> pending_for(RunState& r, std::span<const std::uint64_t> keys) {
  std::vector<bases::JournalDupe> out;
  for (auto& d : support::pending_dupes(r, keys)) out.push_back({std::move(d.tag), d.record});
  return out;
}

// At release, once the areas are closed (every packet saved): the duplicate bases are
// written, and when they all were, the journal has nothing left to keep.
void finish_journal(RunState& r) {
  if (!r.get<bases::BasesState>().journal) return;
  if (support::flush_dupe_bases(r)) {
    bases::remove_journal(r);
  } else {
    log_msg(0,
            "toss journal kept: duplicate bases could not be written; the next run adds "
            "their records\n");
    bases::journal(r).close();
  }
}

// The packet of a toss, rewritten without the messages of `leaving` while it is still the
// file the toss read.
void finish_packet(RunState& rs, const bases::BeginRecord& b,
                   const std::vector<bases::MsgRange>& leaving) {
  if (leaving.empty()) return;
  bases::AreaResult r = bases::pkt::subtract_pkt(rs, b.packet, leaving);
  if (!r.ok())
    fatalf("toss journal: packet `%s' could not be rewritten: %s\n", b.packet.c_str(),
           r.text().c_str());
}

bool failed_effect(const bases::JournalEntry& e, std::size_t i) {
  return e.commit &&
         std::find(e.commit->failed.begin(), e.commit->failed.end(), i) != e.commit->failed.end();
}

// The packets of a group named in log lines: the first, and how many more.
std::string packets_of(const bases::JournalEntry& e) {
  std::string out = "`" + (e.packets.empty() ? std::string() : e.packets[0].packet) + "'";
  if (e.packets.size() > 1) out += " and " + std::to_string(e.packets.size() - 1) + " more packets";
  return out;
}

// A group that did not reach its commit: its effects taken back, the last first. False when
// one could not be settled.
bool take_back(RunState& r, const bases::JournalEntry& e) {
  std::vector<bases::MsgRef> staying;
  bool settled = true;
  for (auto it = e.effects.rbegin(); it != e.effects.rend(); ++it) {
    if (failed_effect(e, static_cast<std::size_t>(e.effects.rend() - it - 1))) continue;
    auto u = bases::undo_effect(r, *it);
    if (!u) {
      settled = false;
    } else if (*u == bases::Undo::kStays) {
      staying.insert(staying.end(), it->messages.begin(), it->messages.end());
    }
  }
  if (!settled) return false;
  if (staying.empty()) {
    logf(1, "toss journal: the toss of %s was cut short: taken back, its messages stay in them\n",
         packets_of(e).c_str());
    return true;
  }
  // Messages that stay where another program has built on them leave their packets.
  std::sort(staying.begin(), staying.end());
  staying.erase(std::unique(staying.begin(), staying.end()), staying.end());
  logf(0,
       "toss journal: the toss of %s was cut short; %zu of its messages stay where they "
       "were written and leave their packets\n",
       packets_of(e).c_str(), staying.size());
  for (std::size_t p = 0; p < e.packets.size(); ++p) {
    std::vector<bases::MsgRange> leaving;
    for (const bases::MsgRef& m : staying) {
      if (m.packet == p) leaving.push_back({m.start, 0});
    }
    finish_packet(r, e.packets[p], leaving);
  }
  return true;
}

// A committed group whose writes did not all reach the disk (a power cut before the group's
// sync: the files are shorter than what was written) is taken back as if never committed.
bool reached_disk(RunState& r, const bases::JournalEntry& e, bool* settled) {
  for (std::size_t i = 0; i < e.effects.size(); ++i) {
    if (failed_effect(e, i)) continue;
    auto u = bases::undo_effect(r, e.effects[i], true);
    if (!u) {
      *settled = false;
      return true;
    }
    if (*u == bases::Undo::kBack) {
      logf(0,
           "toss journal: the toss of %s was committed, but what it wrote did not all "
           "reach the disk: taken back\n",
           packets_of(e).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

void install_toss_commit(RunState& r) {
  bases::BasesState& s = r.get<bases::BasesState>();
  s.pending_dupes = &pending_for;
  s.settle_dupes = &support::settle_dupes;
  r.hooks.on_release(ReleaseStage::kCurrentArea, &finish_journal);
}

void recover_tosses(RunState& r) {
  std::string error;
  auto left = bases::left_journals(r.home, &error);
  if (!error.empty()) fatalf("toss journal %s\n", error.c_str());
  for (bases::LeftJournal& j : left) {
    const bases::JournalContent& c = j.content;
    if (c.torn_bytes != 0) {
      logf(1, "toss journal `%s': the last record was cut short (%zu bytes), left out\n",
           j.path.c_str(), c.torn_bytes);
    }
    if (!c.damage.empty()) {
      logf(0, "toss journal `%s': %s; what follows it is left out\n", j.path.c_str(),
           c.damage.c_str());
    }
    logf(1, "toss journal `%s': settling what a run that ended too soon left (%zu groups of packets)\n",
         j.path.c_str(), c.entries.size());
    bool settled = true;
    for (const bases::JournalEntry& e : c.entries) {
      if (!e.commit || !reached_disk(r, e, &settled)) {
        settled = take_back(r, e) && settled;
        continue;
      }
      support::apply_dupes(r, to_pending(e.commit->dupes));
      for (std::size_t p = 0; p < e.packets.size(); ++p) {
        if (!e.ended[p]) finish_packet(r, e.packets[p], e.commit->leaving[p]);
      }
    }
    if (!settled) {
      fatalf(
          "toss journal `%s': a cut-short toss could not be settled (see above); it is "
          "kept, and nothing is tossed until it is\n",
          j.path.c_str());
    }
    if (!support::flush_dupe_bases(r)) {
      fatalf("toss journal `%s' kept: duplicate bases could not be written\n", j.path.c_str());
    }
    if (os::Result gone = os::remove_file(j.path); !gone.ok()) {
      fatalf("toss journal `%s' settled but not removed: %s\n", j.path.c_str(),
             gone.text().c_str());
    }
  }
}

}  // namespace tovel
