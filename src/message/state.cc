/*
 * Keeps the message code's part of a run in the RunState's store, where it is looked up by type on
 * each access. install creates that state and hangs the argument expander and summary hook on the
 * run; the wiring then sets the five seams, and missing_seam names the first one still empty.
 * After that the accessors hand out the implementations by reference.
 */
#include "message/state.h"

#include <utility>

#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/lookups.h"
#include "message/dates.h"
#include "message/macros.h"
#include "message/parse.h"

namespace tovel::message {
namespace {

MessageState& state_of(RunState& r) {
  return r.get<MessageState>();
}

void summary_of_current(RunState& r) {
  log_message_summary(current(r));
}

}  // namespace

Current& current(RunState& r) {
  return state_of(r).current;
}
FtnAddress& main_address(RunState& r) {
  return state_of(r).main_address;
}

void install(RunState& r) {
  r.states.make<MessageState>();
  r.arg_expander = &expand_for_argument;
  r.summary_hook = &summary_of_current;
  // Puts the main address back to its unset form when defaults are applied, so a value configured
  // earlier does not carry over.
  r.hooks.on_defaults([](RunState& rs) { state_of(rs).main_address = FtnAddress{}; });
}

// The seam accessors dereference their pointers unchecked, so a null result here is the
// precondition for using them.
const char* missing_seam(const RunState& r) {
  const MessageState& s = r.get<MessageState>();
  if (s.facts == nullptr) return "area facts";
  if (s.macro == nullptr) return "macro context";
  if (s.nodelists == nullptr) return "nodelist look-ups";
  if (s.systems == nullptr) return "SYSTEM blocks";
  if (s.global_var == nullptr) return "global variables";
  if (r.arg_expander == nullptr) return "argument expander";
  if (r.summary_hook == nullptr) return "log summary";
  return nullptr;
}

// --- the seams -----------------------------------------------------------------------------

AreaFacts& area_facts(RunState& r) {
  return *state_of(r).facts;
}
AreaFacts* set_area_facts(RunState& r, AreaFacts* impl) {
  // The former pointer goes back to the caller, so a test can restore it.
  return std::exchange(state_of(r).facts, impl);
}

MacroContext& macro_context(RunState& r) {
  return *state_of(r).macro;
}
MacroContext* set_macro_context(RunState& r, MacroContext* impl) {
  return std::exchange(state_of(r).macro, impl);
}

NodelistLookups& nodelist_lookups(RunState& r) {
  return *state_of(r).nodelists;
}
NodelistLookups* set_nodelist_lookups(RunState& r, NodelistLookups* impl) {
  return std::exchange(state_of(r).nodelists, impl);
}

SystemBlocks& system_blocks(RunState& r) {
  return *state_of(r).systems;
}
SystemBlocks* set_system_blocks(RunState& r, SystemBlocks* impl) {
  return std::exchange(state_of(r).systems, impl);
}

}  // namespace tovel::message
