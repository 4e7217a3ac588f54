#include "message/state.h"

#include <utility>

#include "core/run_state.h"
#include "message/area_facts.h"
#include "message/lookups.h"
#include "message/macros.h"

namespace tovel::message {
namespace {

void summary_of_current() {
  log_message_summary(current());
}

}  // namespace

MessageState& state() {
  return run().get<MessageState>();
}
Current& current() {
  return state().current;
}
Current& current(RunState& r) {
  return r.get<MessageState>().current;
}
FtnAddress& main_address() {
  return state().main_address;
}
FtnAddress& main_address(RunState& r) {
  return r.get<MessageState>().main_address;
}

void install(RunState& r) {
  r.states.make<MessageState>();
  r.arg_expander = &expand_for_argument;
  r.summary_hook = &summary_of_current;
  r.hooks.on_defaults([](RunState& rs) { rs.get<MessageState>().main_address = FtnAddress{}; });
}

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

AreaFacts& area_facts() {
  return *state().facts;
}
AreaFacts* set_area_facts(AreaFacts* impl) {
  return std::exchange(state().facts, impl);
}

MacroContext& macro_context() {
  return *state().macro;
}
MacroContext& macro_context(RunState& r) {
  return *r.get<MessageState>().macro;
}
MacroContext* set_macro_context(MacroContext* impl) {
  return std::exchange(state().macro, impl);
}

NodelistLookups& nodelist_lookups() {
  return *state().nodelists;
}
NodelistLookups& nodelist_lookups(RunState& r) {
  return *r.get<MessageState>().nodelists;
}
NodelistLookups* set_nodelist_lookups(NodelistLookups* impl) {
  return std::exchange(state().nodelists, impl);
}

SystemBlocks& system_blocks() {
  return *state().systems;
}
SystemBlocks* set_system_blocks(SystemBlocks* impl) {
  return std::exchange(state().systems, impl);
}

}  // namespace tovel::message
