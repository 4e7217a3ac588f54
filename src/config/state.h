// The configuration subsystem's part of a run: the settings of the main file, the area
// lists, and the slots through which the DATA-block, area, archiver and nodelist code plug
// into the reader. The wiring makes it and fills the slots; free_config empties the lists.
#pragma once

#include <array>

#include "config/areas.h"
#include "config/data_blocks.h"
#include "config/plug_ins.h"
#include "config/settings.h"
#include "core/area_kind.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

struct ConfigState {
  static constexpr const char* kStateName = "configuration";

  Settings settings;
  AreaLists areas;

  // Plug-ins of the reader. A null data-block member means "not wired" (checked at start);
  // a null area, archiver or nodelist slot means that part is not built in this version,
  // and its keyword says so when it is used.
  DataBlockHandlers data_handlers;
  std::array<AreaHandler, kAreaKindCount> area_handlers{};
  // Indexed by AreaKind: each kind with base files fills its own with its factory.
  std::array<BaseCreator, kAreaKindCount> base_creators{};
  EchoAreaHandler echo_handler = nullptr;
  ArchiverFileReader archiver_reader = nullptr;
  ArchiverLookup archiver_lookup = nullptr;
  NodelistLineHook nodelist_hook = nullptr;
};

ConfigState& state();

// The configuration reader with its settings (defaults and release hooks).
void install(RunState& r);
// The DATA blocks: the store, the reader's DATA handlers and the SYSTEM-block finder.
void install_data_blocks(RunState& r);
// The area and echo-area keywords, the area lists and the area facts.
void install_areas(RunState& r);
// The name of the first seam the wiring left empty, or null.
const char* missing_seam(const RunState& r);

}  // namespace tovel::config
