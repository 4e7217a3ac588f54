// The BINK kind behind the area interface (as a destination: mail added goes to the
// intermediate files), its installation, and the outbound functions of scripts:
// DoBinkOutbound, DoBrakeOutbound, IgnoreBsy, isBusy.
#include <memory>

#include "bases/area.h"
#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/itx.h"
#include "bases/outbound/outbound.h"
#include "bases/outbound/rexx_functions.h"
#include "bases/toss.h"
#include "config/areas.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/address.h"
#include "support/globals.h"

namespace tovel::bases::outbound {
namespace {

class BinkArea final : public Area {
 public:
  BinkArea(RunState& r, AreaKind kind, const config::AreaDef& def) : Area(kind, def), run_(r) {}

  AreaResult select(std::uint32_t, long*) override {
    return AreaResult::Failed(path(), "reading BINK areas is not available yet in this version");
  }
  AreaResult read_next(message::Current&, const std::string&) override { return AreaResult::End(); }
  AreaResult update(message::Current&) override {
    return AreaResult::NotFound(path(), "no message in memory");
  }
  AreaResult kill(const message::Current&) override {
    return AreaResult::NotFound(path(), "no message in memory");
  }
  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions&) override {
    AreaResult r = write_oip(run_, tag(), header, lines, written);
    if (r.ok()) *number = 1;
    return r;
  }
  AreaResult pack() override { return AreaResult::Ok(); }
  AreaResult close() override { return AreaResult::Ok(); }

 private:
  RunState& run_;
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
