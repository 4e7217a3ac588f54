// The one place that knows every subsystem. Each row installs one subsystem into a fresh
// run state: it makes the subsystem's state and fills the seams and hooks it provides. The
// order matters: a row may use the state of the rows above it, and release hooks of one
// stage run in this order. A new subsystem adds its folder, its state and one row here.
#include "wiring.h"

#include "bases/dispatch.h"
#include "bases/fido/fido_area.h"
#include "bases/jam/jam_area.h"
#include "bases/outbound/outbound.h"
#include "bases/pkt/pkt_file.h"
#include "bases/squish/sq_area.h"
#include "bases/text/text_area.h"
#include "config/state.h"
#include "core/fatal.h"
#include "functions.h"
#include "recovery.h"
#include "message/state.h"
#include "nodelist/state.h"
#include "outbound/archivers.h"
#include "outbound/pack_pkt.h"
#include "select/state.h"
#include "support/dupes.h"
#include "support/globals.h"

namespace tovel {
namespace {

constexpr Subsystem kSubsystems[] = {
    {"message", &message::install},       // current message, macros, log summary
    {"configuration", &config::install},  // settings, reader slots
    {"DATA blocks", &config::install_data_blocks},
    {"areas", &config::install_areas},              // area keywords, lists, area facts
    {"nodelists", &nodelist::install},  // nodelist indexes and look-ups
    {"area access", &bases::install},               // dispatch, current and open areas
    {"fido areas", &bases::fido::install},
    {"squish areas", &bases::squish::install},
    {"jam areas", &bases::jam::install},
    {"packet areas", &bases::pkt::install},
    {"text areas", &bases::text::install},
    {"archivers", &outbound::install},  // the archiver file, its list, the work directory
    {"selection", &select::install},  // indexes of large blocks
    {"support", &support::install},  // global variables, name caches
    {"outbound areas", &bases::outbound::install},  // BINK areas, the outbound builder
    {"arcmail packing", &outbound::install_pack_pkt},  // PackPkt's archive names
    {"duplicate bases", &support::install_dupes},  // IsDupe, written back at release
    {"packet commit", &install_toss_commit},       // dupe records with the mail, the journal
    {"REXX functions", &install_functions},  // the table registered at start (functions.cc)
};

// A subsystem whose only seam is its state: the name of the state when it is missing.
template <class State>
const char* needs(const RunState& r) {
  return r.states.has<State>() ? nullptr : State::kStateName;
}

// Each subsystem with seams says which one is still empty.
constexpr const char* (*kSeamChecks[])(const RunState&) = {
    &message::missing_seam,
    &config::missing_seam,
    &bases::missing_seam,
    &needs<support::SupportState>,
    &needs<select::SelectState>,
    &needs<support::DupeState>,
    &needs<outbound::ArchiverState>,
    &needs<outbound::PackState>,
    [](const RunState& r) -> const char* {
      return r.functions.empty() ? "REXX function table" : nullptr;
    },
};

}  // namespace

std::span<const Subsystem> subsystems() {
  return kSubsystems;
}

void wire(RunState& r, std::span<const Subsystem> table) {
  for (const Subsystem& s : table) s.install(r);
  for (auto check : kSeamChecks) {
    if (const char* seam = check(r)) fatalf("internal error: %s not wired\n", seam);
  }
}

void wire_subsystems(RunState& r) {
  wire(r, subsystems());
}

}  // namespace tovel
