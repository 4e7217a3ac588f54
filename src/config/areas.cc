// The area lists: storing definitions, the look-ups by tag in the fixed kind order, tslist,
// the area facts the message parse reads, and what the defaults and free_config reset.
#include "config/areas.h"

#include <algorithm>

#include "config/state.h"
#include "config/text_helpers.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/state.h"

namespace tovel::config {
namespace {

std::vector<AreaDef>& list_of(RunState& r, AreaKind kind) {
  return areas(r).by_kind[static_cast<std::size_t>(kind)];
}

TsEntry* find_ts(RunState& r, std::string_view tag) {
  for (TsEntry& e : areas(r).tslist) {
    if (iequals(e.tag, tag)) return &e;
  }
  return nullptr;
}

void release_area_lists(RunState& r) {
  AreaLists& lists = areas(r);
  for (auto& list : lists.by_kind) list.clear();
  lists.by_tag.clear();
  lists.echo_areas.clear();
  lists.tslist.clear();
  lists.new_bases.clear();
}

void clear_bad_area_mark(RunState& r) {
  areas(r).bad_area_defined = false;
}

}  // namespace

// --- What the message parse asks about areas ----------------------------------------------

std::optional<AreaKind> ListedAreaFacts::area_kind(std::string_view tag) const {
  return config::area_kind(*run_, tag);
}
bool ListedAreaFacts::is_echo_area(AreaKind kind, std::string_view tag) const {
  return config::is_echo_area(*run_, kind, tag);
}
std::string ListedAreaFacts::area_system(std::string_view tag) const {
  return config::area_system(*run_, tag);
}

AreaLists& areas(RunState& r) {
  return state(r).areas;
}

void store_area(RunState& r, AreaKind kind, AreaDef def) {
  std::vector<AreaDef>& list = list_of(r, kind);
  std::string tag = def.tag;
  auto [entry, added] = areas(r).by_tag.try_emplace(tag);
  if (added) entry->second.fill(-1);
  int& pos = entry->second[static_cast<std::size_t>(kind)];
  if (pos >= 0) {
    list[static_cast<std::size_t>(pos)] = std::move(def);
  } else {
    pos = static_cast<int>(list.size());
    list.push_back(std::move(def));
  }
  if (kind_traits(kind).timestamped && find_ts(r, tag) == nullptr) add_tslist(r, tag);
}

const AreaDef* find_area(RunState& r, AreaKind kind, std::string_view tag) {
  const AreaLists& lists = areas(r);
  auto entry = lists.by_tag.find(tag);
  if (entry == lists.by_tag.end()) return nullptr;
  int pos = entry->second[static_cast<std::size_t>(kind)];
  return pos < 0 ? nullptr : &lists.by_kind[static_cast<std::size_t>(kind)][pos];
}

const AreaDef* find_area(RunState& r, std::string_view tag) {
  auto kind = area_kind(r, tag);
  return kind ? find_area(r, *kind, tag) : nullptr;
}

std::optional<AreaKind> area_kind(RunState& r, std::string_view tag) {
  const AreaLists& lists = areas(r);
  auto entry = lists.by_tag.find(tag);
  if (entry == lists.by_tag.end()) return std::nullopt;
  for (AreaKind kind : kSearchOrder) {
    if (entry->second[static_cast<std::size_t>(kind)] >= 0) return kind;
  }
  return std::nullopt;
}

std::optional<std::string> area_path(RunState& r, std::string_view tag) {
  const AreaDef* d = find_area(r, tag);
  if (d == nullptr) return std::nullopt;
  return d->path;
}

std::string area_system(RunState& r, std::string_view tag) {
  const AreaDef* d = find_area(r, tag);
  return d == nullptr ? std::string() : d->system;
}

bool is_echo_area(RunState& r, AreaKind kind, std::string_view tag) {
  if (!kind_traits(kind).echo_capable) return false;
  const AreaDef* d = find_area(r, kind, tag);
  return d != nullptr && d->echomail;
}

const EchoArea* find_echo_area(RunState& r, std::string_view tag) {
  for (const EchoArea& e : areas(r).echo_areas) {
    if (iequals(e.tag, tag)) return &e;
  }
  return nullptr;
}

std::vector<std::string> area_tag_list(RunState& r) {
  std::vector<std::string> tags;
  for (AreaKind kind : kSearchOrder) {
    if (!kind_traits(kind).in_area_list) continue;
    for (const AreaDef& d : list_of(r, kind)) tags.push_back(d.tag);
  }
  std::reverse(tags.begin(), tags.end());
  return tags;
}

void add_tslist(RunState& r, std::string_view tag) {
  areas(r).tslist.push_back(TsEntry{std::string(tag), 0});
}

bool has_ts_entry(RunState& r, std::string_view tag) {
  return find_ts(r, tag) != nullptr;
}

void set_tlist(RunState& r, std::string_view tag, std::uint32_t ts) {
  TsEntry* e = find_ts(r, tag);
  if (e == nullptr) {
    logf(4, "set_ts: area `%s' not found in tslist\n", std::string(tag).c_str());
    return;
  }
  e->ts = ts;
}

std::uint32_t get_ts(RunState& r, std::string_view tag) {
  const TsEntry* e = find_ts(r, tag);
  if (e == nullptr) {
    logf(4, "get_ts: no entry found for area %s\n", std::string(tag).c_str());
    return 0;
  }
  logf(4, "get_ts: %s -> %u\n", std::string(tag).c_str(), e->ts);
  return e->ts;
}

const std::vector<TsEntry>& tslist(RunState& r) {
  return areas(r).tslist;
}

void install_area_lists(RunState& r) {
  ConfigState& s = state(r);
  s.facts.attach(r);
  r.get<message::MessageState>().facts = &s.facts;
  r.hooks.on_release(ReleaseStage::kConfigLists, &release_area_lists);
  r.hooks.on_defaults(&clear_bad_area_mark);
}

}  // namespace tovel::config
