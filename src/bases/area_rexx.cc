// The REXX functions of area access: Scan, ReadMsg, Rewind and Renumber.

#include "bases/dispatch.h"
#include "bases/rexx_functions.h"
#include "config/areas.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/msg.h"

namespace tovel::bases {
namespace {

Area& need_selected_area(const RexxCall& call) {
  Area* area = current_area(call.state());
  if (area == nullptr) fatal(call.prefix() + " no area selected\n");
  return *area;
}

// Renumbers or packs one area, never the one being scanned. A pack or close that fails
// counts as a failed write; a base another process holds is only packed by a later run.
void pack_area(const RexxCall& call, AreaKind kind, const std::string& tag) {
  RunState& r = call.state();
  BasesState& s = r.get<BasesState>();
  Area* current = s.current.get();
  if (current != nullptr && iequals(current->tag(), tag)) {
    logf(1, "%s Can't pack open area `%s'\n", call.prefix().c_str(), tag.c_str());
    return;
  }
  close_destination(r, kind, tag);
  auto area = open_area(r, kind, tag);
  if (!area) return;
  AreaResult packed = area->pack();
  if (!packed.ok()) {
    logf(0, "%s error: pack failed for %s area `%s': %s\n", call.prefix().c_str(), kind_name(kind),
         tag.c_str(), packed.text().c_str());
    if (packed.status != AreaStatus::kBusy) note_trouble(r, Trouble::kWriteFailed);
  }
  AreaResult c = area->close();
  if (!c.ok()) {
    logf(0, "%s error: closing %s area `%s': %s\n", call.prefix().c_str(), kind_name(kind),
         tag.c_str(), c.text().c_str());
    note_trouble(r, Trouble::kWriteFailed);
  }
}

}  // namespace
}  // namespace tovel::bases

namespace tovel {

void rx_scan(RexxCall& call) {
  using namespace bases;
  call.need_max_args(2);
  RunState& r = call.state();
  BasesState& s = r.get<BasesState>();
  write_back(r);
  reset_globals(r);
  if (call.argc() == 0 || !call.has(0)) {
    call.set_result(0L);
    return;
  }
  std::string tag = call.arg(0, config::kAreaTagMax);
  auto area = open_area(r, tag);
  if (!area) fatal(call.prefix() + " area not defined: `" + tag + "'\n");
  if (call.has(1)) {
    std::string name = call.whole_arg(1, os::kMaxPathLength);
    const auto& dir = config::settings(r).timestamp_path;
    // Relative names are taken from the timestamp directory, else the home directory.
    std::string path = os::join(dir ? *dir : r.home, name);
    if (!name.empty() && !open_timestamp_file(r, path)) {
      logf(0, "%s timestamp file `%s' in use by another process, area `%s' not scanned\n",
           call.prefix().c_str(), path.c_str(), tag.c_str());
      note_trouble(r, Trouble::kMailLeft);
      call.set_result(0L);
      return;
    }
  }
  std::uint32_t since = timestamp_file_in_use(s) ? config::get_ts(r, tag) : 0;
  auto count = select_area(r, std::move(area), since);
  if (!count) fatal(call.prefix() + " error initializing area : " + tag + "\n");
  logf(0, "Scanning %s", to_upper(tag).c_str());
  con_out("\nScanning %s\r", printable(to_upper(tag)).c_str());
  call.set_result(*count);
}

void rx_read_msg(RexxCall& call) {
  call.need_args(0);
  RunState& r = call.state();
  if (bases::current_area(r) == nullptr) fatal(call.prefix() + " no area selected\n");
  call.set_result_bool(bases::read_msg(r, call.prefix()));
}

void rx_rewind(RexxCall& call) {
  call.need_args(0);
  RunState& r = call.state();
  bases::Area& area = bases::need_selected_area(call);
  bases::write_back(r);
  area.rewind();
  message::current(r).CurMsgNum = 0;
}

void rx_renumber(RexxCall& call) {
  using namespace bases;
  RunState& r = call.state();
  call.need_max_args(1);
  if (call.has(0)) {
    std::string tag = call.arg(0, config::kAreaTagMax, kArgTrim | kArgExpand);
    auto kind = config::area_kind(r, tag);
    if (!kind) fatal(call.prefix() + " unknown area `" + to_upper(tag) + "'\n");
    pack_area(call, *kind, tag);
    return;
  }
  for (const AreaKindTraits& t : kAreaKinds) {
    if (!t.stored_base) continue;
    for (const auto& def : config::areas(r).by_kind[index_of(t.kind)]) {
      pack_area(call, t.kind, def.tag);
    }
  }
}

}  // namespace tovel
