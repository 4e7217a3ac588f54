// What the wiring installs of the configuration subsystem.
#include "config/state.h"

#include "config/internal.h"
#include "core/run_state.h"

namespace tovel::config {

ConfigState& state(RunState& r) {
  return r.get<ConfigState>();
}

void install(RunState& r) {
  ConfigState& s = r.states.make<ConfigState>();
  // The masker is the one DATA handler given a default here; set_data_block_handlers skips null
  // members, so it stays until another is supplied.
  s.data_handlers.shown_line = &mask_password_line;
  install_settings(r);
}

void install_areas(RunState& r) {
  install_area_keywords(r);
  install_area_lists(r);
}

// The checks stop at the first gap, so filling one slot can bring up the name of the next.
const char* missing_seam(const RunState& r) {
  const ConfigState& s = r.get<ConfigState>();
  if (!s.data_handlers.tag_defined || !s.data_handlers.add_line) return "DATA-block handlers";
  if (!s.data_handlers.shown_line) return "DATA-line masking";
  for (AreaHandler h : s.area_handlers) {
    if (h == nullptr) return "area keywords";
  }
  for (const AreaKindTraits& t : kAreaKinds) {
    // A kind without base files may leave its creator null.
    if (t.has_base_files() && s.base_creators[index_of(t.kind)] == nullptr) {
      return "creation of new bases";
    }
  }
  if (s.echo_handler == nullptr) return "echo-area keywords";
  if (!r.states.has<DataStore>()) return "DATA-block store";
  return nullptr;
}

}  // namespace tovel::config
