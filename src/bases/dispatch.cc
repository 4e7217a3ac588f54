#include "bases/dispatch.h"

#include <optional>

#include "bases/area_defs.h"
#include "bases/timestamps.h"
#include "config/areas.h"
#include "core/fatal.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/ascii.h"
#include "message/parse.h"
#include "message/vocab.h"

namespace tovel::bases {
namespace {

struct DispatchState {
  CurrentArea area;
  std::optional<TimestampFile> tsfile;
  std::string last_written;
};
DispatchState g;

bool is_packet_kind(int kind) { return kind == message::kAreaPkt || kind == message::kAreaBink; }

void clear_message() {
  message::Current& m = message::current();
  m = message::Current{};
}

// Closing at the end of a run (or a re-read of the configuration): the message in memory
// is written back and the area closed before the definitions go.
void release_current_area() {
  if (!g.area.selected()) return;
  write_back();
  reset_globals();
}
const HookRegistration kRelease{ReleaseStage::kCurrentArea, &release_current_area};

}  // namespace

CurrentArea& current_area() { return g.area; }
const std::string& last_written() { return g.last_written; }

void write_back() {
  message::Current& m = message::current();
  if (m.CurMsgNum == 0 || !g.area.selected()) return;
  if ((m.CurMsg.int_flags & message::kIntChanged) || is_packet_kind(g.area.kind)) {
    (void)update_msg();
  }
}

bool update_msg() {
  message::Current& m = message::current();
  AreaOps& ops = ops_for(g.area.kind);
  if (!ops.update(g.area)) return false;
  if (m.CurMsg.int_flags & message::kIntChanged) {
    log_summary();
    logf(1, "   %ld updated in %s\n", m.CurMsgNum, message::to_upper(g.area.tag).c_str());
    ++run().msgs_written;
    g.area.maxts = local_seconds(os::now());
  }
  m.CurMsg.int_flags &= ~message::kIntChanged;
  return true;
}

bool kill_msg() {
  if (!g.area.selected() || message::current().CurMsgNum == 0) return false;
  return ops_for(g.area.kind).kill(g.area);
}

bool read_msg(const std::string& prefix) {
  message::Current& m = message::current();
  write_back();
  if (m.CurMsgNum != 0) g.area.previous_read = g.area.last_read;
  clear_message();
  AreaOps& ops = ops_for(g.area.kind);
  if (!ops.read_next(g.area, prefix)) return false;
  con_out("Scanning %s         %ld\r", printable(message::to_upper(g.area.tag)).c_str(),
          m.CurMsgNum);
  message::AreaRef ref{g.area.kind, g.area.tag};
  message::parse_msg(m, ref);
  if (message::check_zaloop(m.ViaList, m.CurMsg.route_to, area_system(g.area.tag))) {
    m.CurMsg.int_flags |= message::kIntZaLoop;
  }
  m.OldMsg = m.CurMsg;
  ++run().msgs_read;
  return true;
}

long add_msg(int kind, const std::string& tag, const message::MsgHeader& header,
             const message::LineList& lines) {
  g.last_written.clear();
  if (kind < message::kAreaFido || kind > message::kAreaJam) {
    fatalf("add_msg error: areatag of unknown type: `%s'\n", tag.c_str());
  }
  std::string written;
  long n = ops_for(kind).add(tag, header, lines, &written);
  if (n > 0) {
    g.last_written = written;
  } else {
    logf(0, "add_msg error: failed to add mail to %s area\n", ops_for(kind).name());
  }
  return n;
}

void reset_globals() {
  if (g.area.selected()) {
    logf(4, "reset_gl: set_tlist: area `%s' -> %u\n", g.area.tag.c_str(), g.area.maxts);
    set_tlist(g.area.tag, g.area.maxts);
  }
  if (g.tsfile) {
    std::vector<TimestampRecord> records;
    for (const auto& e : config::tslist()) records.push_back({e.tag, e.ts});
    (void)g.tsfile->write(records);
    g.tsfile.reset();
  }
  if (g.area.selected()) ops_for(g.area.kind).close(g.area);
  clear_message();
  g.area = CurrentArea{};
}

// --- used by Scan ----------------------------------------------------------------------

void open_timestamp_file(const std::string& path) {
  g.tsfile = TimestampFile::open(path);
  if (!g.tsfile) return;
  for (const auto& r : g.tsfile->records()) {
    logf(4, "read_tsfile: set_tlist: area `%s' -> %u\n", r.tag.c_str(), r.ts);
    set_tlist(r.tag, r.ts);
  }
}

bool timestamp_file_in_use() { return g.tsfile.has_value(); }

}  // namespace tovel::bases
