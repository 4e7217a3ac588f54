// The REXX functions of area access: Scan, ReadMsg, Rewind and Renumber.
#include <climits>

#include "bases/area_defs.h"
#include "bases/dispatch.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/functions.h"
#include "core/log.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/ascii.h"
#include "message/msg.h"

namespace tovel::bases {

namespace {

// Needs the path as well as the tag, since selected() looks at the tag alone.
void need_selected_area(const RexxCall& call) {
  if (!current_area().selected() || current_area().path.empty()) {
    fatal(call.prefix() + " no area selected\n");
  }
}

// Renumbers or packs one area, never the one being scanned.
void pack_area(const RexxCall& call, int kind, const std::string& tag) {
  // Tags are compared without regard to case, so `NET' still matches an open `net'. The refusal is
  // only logged, so a renumbering of all areas goes on with the next tag.
  if (current_area().selected() && message::iequals(current_area().tag, tag)) {
    logf(1, "%s Can't pack open area `%s'\n", call.prefix().c_str(), tag.c_str());
    return;
  }
  // pack() stands left of the && so that it runs for Fido too; for that kind only the log line is
  // dropped.
  if (!ops_for(kind).pack(tag) && kind != message::kAreaFido) {
    logf(0, "%s error: pack failed for %s area `%s'\n", call.prefix().c_str(),
         ops_for(kind).name(), tag.c_str());
  }
}

}  // namespace
}  // namespace tovel::bases

namespace tovel {

void rx_scan(RexxCall& call) {
  using namespace bases;
  call.need_max_args(2);
  // Must come before reset_globals(), which closes the area and drops the message that would be
  // written.
  write_back();
  reset_globals();
  // A call without a tag only closes the current area and returns 0.
  if (call.argc() == 0 || !call.has(0)) {
    call.set_result(0L);
    return;
  }
  std::string tag = call.arg(0, 19);
  int kind = area_kind(tag);
  auto path = area_path(tag);
  if (kind < 0 || !path) fatal(call.prefix() + " area not defined: `" + tag + "'\n");
  CurrentArea& area = current_area();
  area.kind = kind;
  area.tag = tag;
  area.path = *path;
  if (call.has(1)) {
    std::string name = call.whole_arg(1, os::kMaxPathLength);
    const auto& dir = config::settings().timestamp_path;
    // Relative names are taken from the timestamp directory, else the home directory.
    if (!name.empty()) open_timestamp_file(os::join(dir ? *dir : run().home, name));
  }
  // Read after the timestamp file is opened, as opening it is what loads the stored values. With
  // no file in use the limit is 0.
  std::uint32_t area_ts = timestamp_file_in_use() ? get_ts(tag) : 0;
  auto count = ops_for(kind).select(area, area_ts);
  // A count of 0 is a valid answer and passes; only nullopt ends in fatal().
  if (!count) fatal(call.prefix() + " error initializing area : " + tag + "\n");
  logf(0, "Scanning %s", message::to_upper(tag).c_str());
  con_out("\nScanning %s\r", printable(message::to_upper(tag)).c_str());
  call.set_result(*count);
}

void rx_read_msg(RexxCall& call) {
  call.need_args(0);
  if (!bases::current_area().selected()) fatal(call.prefix() + " no area selected\n");
  call.set_result_bool(bases::read_msg(call.prefix()));
}

void rx_rewind(RexxCall& call) {
  call.need_args(0);
  bases::need_selected_area(call);
  // write_back() does nothing once CurMsgNum is 0, so a change has to be saved before the number
  // is cleared below.
  bases::write_back();
  bases::ops_for(bases::current_area().kind).rewind(bases::current_area());
  message::current().CurMsgNum = 0;
}

void rx_renumber(RexxCall& call) {
  using namespace bases;
  call.need_max_args(1);
  if (call.has(0)) {
    std::string tag = call.arg(0, 19, kArgTrim | kArgExpand);
    int kind = area_kind(tag);
    if (kind < 0) fatal(call.prefix() + " unknown area `" + message::to_upper(tag) + "'\n");
    pack_area(call, kind, tag);
    return;
  }
  // A call without an argument packs just these three kinds; a named tag may be of another kind.
  for (int kind : {message::kAreaFido, message::kAreaSquish, message::kAreaJam}) {
    for (const auto& tag : area_tags(kind)) pack_area(call, kind, tag);
  }
}

}  // namespace tovel
