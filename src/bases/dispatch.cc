#include "bases/dispatch.h"

#include <algorithm>
#include <utility>

#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/macros.h"
#include "message/parse.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::bases {
namespace {

void clear_message(message::Current& m) {
  // The lines of the text stay at hand for the next message read.
  message::LineList spare = std::move(m.MsgText.empty() ? m.spare_text : m.MsgText);
  m = message::Current{};
  m.spare_text = std::move(spare);
}

// What macro expansion asks of the area being scanned, packet addresses included: the
// current area of the run it was made for.
class CurrentAreaContext final : public message::MacroContext {
 public:
  explicit CurrentAreaContext(RunState& r) : run_(&r), state_(&r.get<BasesState>()) {}

  std::optional<AreaKind> current_area_kind() const override {
    const Area* a = state_->current.get();
    return a ? std::optional<AreaKind>(a->kind()) : std::nullopt;
  }
  std::string current_area_system() const override {
    const Area* a = state_->current.get();
    return a ? config::area_system(*run_, a->tag()) : std::string();
  }
  bool packet_open() const override { return packet().has_value(); }
  std::optional<message::FtnAddress> packet_from() const override {
    auto p = packet();
    return p ? std::optional<message::FtnAddress>(p->from) : std::nullopt;
  }
  std::optional<message::FtnAddress> packet_to() const override {
    auto p = packet();
    return p ? std::optional<message::FtnAddress>(p->to) : std::nullopt;
  }
  std::optional<std::string> packet_file() const override {
    auto p = packet();
    return p ? std::optional<std::string>(std::move(p->file)) : std::nullopt;
  }

 private:
  std::optional<Area::PacketAddresses> packet() const {
    const Area* a = state_->current.get();
    return a ? a->packet_addresses() : std::nullopt;
  }

  RunState* run_;
  const BasesState* state_;
};

void log_result(const char* what, const Area& area, const AreaResult& r) {
  if (r.ok()) return;
  logf(0, "%s: %s area `%s': %s\n", what, kind_name(area.kind()), area.tag().c_str(),
       r.text().c_str());
}

// The troubles the run has counted so far, of every kind together.
long troubles_so_far(const RunState& rs) {
  const TroubleCounts& t = rs.troubles;
  return t.write_failed + t.mail_left + t.set_aside;
}

// An operation on an area that failed counts once among the troubles of the run: as its
// kind counted it already, where it knew more (a packet left as it was, a file set aside),
// else here as a failed write. `before`: troubles_so_far() as the operation began.
void count_failure(RunState& rs, long before) {
  if (troubles_so_far(rs) == before) note_trouble(rs, Trouble::kWriteFailed);
}

// What a message that cannot be read means is decided here, for every kind, from the
// kind's row: a base read as a whole never passes a message over, or the damage (and every
// message after it) would be taken for the end of the area.
bool read_failure_ends_run(AreaKind kind) {
  return kind_traits(kind).read_failure_ends_run;
}

// The read error of a base: the run ends, the log naming the area, the file and the fault.
[[noreturn]] void read_failed(const std::string& prefix, const Area& area, const AreaResult& r) {
  logf(0, "read_msg error: %s area read failed with errno: %d\n", kind_name(area.kind()), r.code);
  con_out("read_msg error: %s area read failed with errno: %d\n%s\n", kind_name(area.kind()),
          r.code, r.reason.c_str());
  fatalf("%s error reading %s area `%s': %s\n", prefix.c_str(), kind_name(area.kind()),
         area.tag().c_str(), r.text().c_str());
}

// A Fido message file or a packet that cannot be read is left out and the scan goes on: a
// message file stays where it is, a packet that is not one is set aside whole, one that
// another process holds (or took away) stays for it. What stays is mail left for a later
// run (one taken away is nobody's trouble); setting aside counts for itself.
void skip_unreadable(RunState& rs, const std::string& prefix, Area& area, const AreaResult& r) {
  if (area.kind() == AreaKind::kFido) {
    logf(0, "%s error reading fido msg file : `%s'\n", prefix.c_str(), r.file.c_str());
    if (r.status != AreaStatus::kNotFound) note_trouble(rs, Trouble::kMailLeft);
    return;
  }
  if (r.status == AreaStatus::kNotFound) return;
  logf(3, "%s error reading file `%s'\n", prefix.c_str(), r.file.c_str());
  if (r.status == AreaStatus::kCorrupt) {
    area.set_aside(r.file);
  } else {
    note_trouble(rs, Trouble::kMailLeft);
  }
}

// The result of a destination's release (a flush, then the lock let go): logged; a failure,
// which only queued mail can cause, leaves the messages it held in their packet.
void note_queue_result(BasesState& s, const char* what, const Area& area, const AreaResult& r) {
  log_result(what, area, r);
  if (r.ok()) return;
  // The messages of the packets it was to hold stay in them.
  destination_failed(s, &area);
}

// Closes an area object, logging (and counting) what could not be saved.
void close_area(RunState& rs, std::unique_ptr<Area>& area) {
  if (!area) return;
  const long before = troubles_so_far(rs);
  AreaResult r = area->close();
  log_result("close", *area, r);
  if (!r.ok()) count_failure(rs, before);
  area.reset();
}

// At the end of a run (or a re-read of the configuration): the message in memory is
// written back and every area closed before the definitions go.
void release_areas(RunState& r) {
  BasesState& s = r.get<BasesState>();
  if (s.current) {
    write_back(r);
    reset_globals(r);
  }
  end_group(r);  // nothing written for a toss is left unsynced
  s.to_sync.clear();
  for (auto& area : s.destinations) close_area(r, area);
  s.destinations.clear();
  for (auto& by_tag : s.destination_by_tag) by_tag.clear();
}

// Destinations (of one kind, or all) give up their held locks: before another area is
// scanned, or before the current area changes a base that may be one of them under another
// handle.
void release_destinations(BasesState& s, std::optional<AreaKind> kind = std::nullopt) {
  for (auto& d : s.destinations) {
    if (!kind || d->kind() == *kind) note_queue_result(s, "release", *d, d->release());
  }
}

// Before the current area changes a message: the destinations of its kind, which may hold
// one of its files under another handle. A packet area changes its files only when it saves
// a packet, after the destinations are flushed for its toss group: the packets they hold
// for the group stay held.
void release_destinations_for(BasesState& s, const Area& current) {
  if (!current.saves_later()) release_destinations(s, current.kind());
}

Area* destination(RunState& r, AreaKind kind, std::string_view tag) {
  BasesState& s = r.get<BasesState>();
  if (s.current && s.current->kind() == kind && iequals(s.current->tag(), tag)) {
    return s.current.get();
  }
  // The index is only a hint, checked at each use: the list is the truth.
  auto is_it = [&](std::size_t i) {
    const auto& d = s.destinations;
    return i < d.size() && d[i] && d[i]->kind() == kind && iequals(d[i]->tag(), tag);
  };
  auto& by_tag = s.destination_by_tag[index_of(kind)];
  if (auto found = by_tag.find(tag); found != by_tag.end() && is_it(found->second)) {
    return s.destinations[found->second].get();
  }
  for (std::size_t i = 0; i < s.destinations.size(); ++i) {
    if (!is_it(i)) continue;
    by_tag.insert_or_assign(std::string(tag), i);
    return s.destinations[i].get();
  }
  auto opened = open_area(r, kind, tag);
  if (!opened) return nullptr;
  s.destinations.push_back(std::move(opened));
  by_tag.insert_or_assign(std::string(tag), s.destinations.size() - 1);
  return s.destinations.back().get();
}

}  // namespace

void install(RunState& r) {
  BasesState& s = r.states.make<BasesState>();
  s.macro_context = std::make_unique<CurrentAreaContext>(r);
  r.get<message::MessageState>().macro = s.macro_context.get();
  r.hooks.on_release(ReleaseStage::kCurrentArea, &release_areas);
}

void set_factory(RunState& r, AreaKind kind, AreaFactory factory, config::BaseCreator create) {
  r.get<BasesState>().factories[index_of(kind)] = factory;
  config::set_base_creator(r, kind, create);
}

const char* missing_seam(const RunState& r) {
  const BasesState& s = r.get<BasesState>();
  for (AreaFactory f : s.factories) {
    if (f == nullptr) return "area factories";
  }
  for (Undoer u : s.undoers) {
    if (u == nullptr) return "take-back of toss effects";
  }
  if (s.pending_dupes == nullptr || s.settle_dupes == nullptr) return "packet commit";
  return nullptr;
}

Area* current_area(RunState& r) {
  return r.get<BasesState>().current.get();
}
const std::string& last_written(RunState& r) {
  return r.get<BasesState>().last_written;
}

std::unique_ptr<Area> open_area(RunState& r, AreaKind kind, std::string_view tag) {
  const config::AreaDef* def = config::find_area(r, kind, tag);
  if (def == nullptr) return nullptr;
  return r.get<BasesState>().factories[index_of(kind)](r, kind, *def);
}

std::unique_ptr<Area> open_area(RunState& r, std::string_view tag) {
  auto kind = config::area_kind(r, tag);
  return kind ? open_area(r, *kind, tag) : nullptr;
}

std::optional<long> select_area(RunState& rs, std::unique_ptr<Area> area, std::uint32_t since) {
  BasesState& s = rs.get<BasesState>();
  // A base this run keeps locked for adding must be free for the area scanned now.
  release_destinations(s);
  s.current = std::move(area);
  s.current->marks.maxts = since;
  long count = 0;
  AreaResult r = s.current->select(since, &count);
  // A base another process holds (logged by its kind) scans as empty: its mail is left.
  if (r.status == AreaStatus::kBusy) {
    note_trouble(rs, Trouble::kMailLeft);
    return 0;
  }
  if (!r.ok()) {
    log_result("select", *s.current, r);
    return std::nullopt;
  }
  return count;
}

void write_back(RunState& r) {
  Area* area = current_area(r);
  message::Current& m = message::current(r);
  if (m.CurMsgNum == 0 || area == nullptr) return;
  if ((m.CurMsg.int_flags & message::kIntChanged) || is_packet_kind(area->kind())) {
    // A failure is logged by update_msg; the message stays as it was on disk.
    if (!update_msg(r)) return;
  }
}

bool update_msg(RunState& rs) {
  BasesState& s = rs.get<BasesState>();
  Area* area = s.current.get();
  message::Current& m = message::current(rs);
  if (area == nullptr) return false;
  release_destinations_for(s, *area);
  const long before = troubles_so_far(rs);
  AreaResult r = area->update(m);
  if (r.status == AreaStatus::kDeferred) {
    // Logged by the kind, which keeps the message for the next scan.
    m.CurMsg.int_flags &= ~message::kIntChanged;
    return true;
  }
  if (!r.ok()) {
    log_result("update_msg", *area, r);
    count_failure(rs, before);
    return false;
  }
  if (m.CurMsg.int_flags & message::kIntChanged) {
    log_summary();
    logf(1, "   %ld updated in %s\n", m.CurMsgNum, to_upper(area->tag()).c_str());
    ++rs.msgs_written;
    area->marks.maxts = local_seconds(rs, os::now());
  }
  m.CurMsg.int_flags &= ~message::kIntChanged;
  return true;
}

bool kill_msg(RunState& rs, const message::Current& m) {
  BasesState& s = rs.get<BasesState>();
  Area* area = s.current.get();
  if (area == nullptr || m.CurMsgNum == 0) return false;
  release_destinations_for(s, *area);
  const long before = troubles_so_far(rs);
  AreaResult r = area->kill(m);
  log_result("kill_msg", *area, r);
  if (!r.ok()) count_failure(rs, before);
  return r.ok();
}

bool read_msg(RunState& rs, const std::string& prefix) {
  Area* area = current_area(rs);
  message::Current& m = message::current(rs);
  write_back(rs);
  if (m.CurMsgNum != 0) area->marks.previous_read = area->marks.last_read;
  clear_message(m);
  for (AreaResult r = area->read_next(m, prefix); !r.ok(); r = area->read_next(m, prefix)) {
    if (r.end()) return false;
    if (read_failure_ends_run(area->kind())) read_failed(prefix, *area, r);
    skip_unreadable(rs, prefix, *area, r);
    clear_message(m);
    check_interrupt();
  }
  con_out("Scanning %s         %ld\r", printable(to_upper(area->tag())).c_str(), m.CurMsgNum);
  if (!area->message_made_by_kind()) {
    message::AreaRef ref{area->kind(), area->tag()};
    message::parse_msg(rs, m, ref);
    // Mail read from a packet goes on to the system the packet was for.
    if (auto packet = area->packet_addresses()) m.CurMsg.route_to = packet->to;
    area->complete_read(m.CurMsg);
    if (message::check_zaloop(rs, m.ViaList, m.CurMsg.route_to,
                              config::area_system(rs, area->tag()))) {
      m.CurMsg.int_flags |= message::kIntZaLoop;
    }
  }
  m.OldMsg = m.CurMsg;
  ++rs.msgs_read;
  return true;
}

long add_msg(RunState& rs, AreaKind kind, const std::string& tag, const message::MsgHeader& header,
             const message::LineList& lines, const pkt::PktHeader* packet_header) {
  BasesState& s = rs.get<BasesState>();
  const long before = troubles_so_far(rs);
  s.last_written.clear();
  Area* area = destination(rs, kind, tag);
  long number = 0;
  std::string written;
  AddOptions options;
  // Mail taken from a packet may wait in memory until the packet is saved.
  options.may_queue = s.current && s.current->saves_later() && area != s.current.get();
  options.packet_header = packet_header;
  const std::size_t effects = effect_count(s);
  AreaResult r =
      area ? area->add(header, lines, &number, &written, options) : AreaResult::NotFound();
  // An add that fails takes back what it wrote: the effect it journaled left nothing.
  if (!r.ok() || number <= 0) effects_failed_since(s, effects);
  if (area && !r.ok()) {
    log_result("add_msg", *area, r);
  }
  if (!r.ok() || number <= 0) {
    logf(0, "add_msg error: failed to add mail to %s area\n", kind_name(kind));
    // A base another process holds wrote nothing wrong: the script is told, and mail it
    // then leaves where it was is counted as left (Move out of a packet).
    if (r.status != AreaStatus::kBusy) count_failure(rs, before);
    return 0;
  }
  s.last_written = written;
  if (s.toss && area != s.current.get()) {
    note_destination(s, area, message::current(rs).CurMsgNum != 0);
  }
  return number;
}

void reset_globals(RunState& r) {
  BasesState& s = r.get<BasesState>();
  if (s.current) {
    logf(4, "reset_gl: set_tlist: area `%s' -> %u\n", s.current->tag().c_str(),
         s.current->marks.to_store());
    config::set_tlist(r, s.current->tag(), s.current->marks.to_store());
  }
  if (s.tsfile) {
    // A failure is logged by the writer; the old file stays.
    if (!s.tsfile->write(timestamp_records(config::tslist(r)))) {
      log_msg(4, "reset_gl: timestamp file kept as it was\n");
      note_trouble(r, Trouble::kWriteFailed);
    }
    s.tsfile.reset();
  }
  close_area(r, s.current);
  clear_message(message::current(r));
}

void close_destination(RunState& rs, AreaKind kind, std::string_view tag) {
  BasesState& s = rs.get<BasesState>();
  auto& list = s.destinations;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->kind() == kind && iequals((*it)->tag(), tag)) {
      (void)flush_for_toss(rs, **it);
      // What a toss wrote to it reaches the disk before the base is packed.
      auto written = std::find(s.to_sync.begin(), s.to_sync.end(), it->get());
      if (written != s.to_sync.end()) {
        (void)(*it)->sync();
        s.to_sync.erase(written);
      }
      close_area(rs, *it);
      list.erase(it);
      return;
    }
  }
}

// --- used by Scan ----------------------------------------------------------------------

bool open_timestamp_file(RunState& rs, const std::string& path) {
  BasesState& s = rs.get<BasesState>();
  bool busy = false;
  s.tsfile = TimestampFile::open(path, &busy);
  if (!s.tsfile) return !busy;
  apply_timestamps(rs, s.tsfile->records());
  return true;
}

bool timestamp_file_in_use(const BasesState& s) {
  return s.tsfile.has_value();
}

}  // namespace tovel::bases
