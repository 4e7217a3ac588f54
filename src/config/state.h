// The configuration subsystem's part of a run: the settings of the main file, the area
// lists, the slots through which the DATA-block, area, archiver and nodelist code plug
// into the reader, and the objects that answer the message code's questions about areas
// and SYSTEM blocks from this run. The wiring makes it and fills the slots; free_config
// empties the lists.
#pragma once

#include <array>

#include "config/areas.h"
#include "config/data_blocks.h"
#include "config/plug_ins.h"
#include "config/settings.h"
#include "core/area_kind.h"
#include "message/area_facts.h"
#include "message/lookups.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// What the message parse asks about areas, answered from the area lists of one run.
class ListedAreaFacts final : public message::AreaFacts {
 public:
  // The run whose lists answer; set by the wiring before any question.
  void attach(RunState& r) { run_ = &r; }

  std::optional<AreaKind> area_kind(std::string_view tag) const override;
  bool is_echo_area(AreaKind kind, std::string_view tag) const override;
  std::string area_system(std::string_view tag) const override;

 private:
  RunState* run_ = nullptr;
};

// The SYSTEM-block finder of match_aka, answered from the DATA blocks of one run.
class DataSystemBlocks final : public message::SystemBlocks {
 public:
  // The run whose blocks answer; set by the wiring before any look-up.
  void attach(RunState& r) { run_ = &r; }

  const std::vector<message::SystemLine>* find_system_block(std::string_view name) const override;

 private:
  RunState* run_ = nullptr;
};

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

  // The seams of the message code this state answers (message/state.h points at them).
  ListedAreaFacts facts;
  DataSystemBlocks systems;
};

// The configuration state of the run `r`.
ConfigState& state(RunState& r);

// The configuration reader with its settings (defaults and release hooks).
void install(RunState& r);
// The DATA blocks: the store, the reader's DATA handlers and the SYSTEM-block finder.
void install_data_blocks(RunState& r);
// The area and echo-area keywords, the area lists and the area facts.
void install_areas(RunState& r);
// The name of the first seam the wiring left empty, or null.
const char* missing_seam(const RunState& r);

}  // namespace tovel::config
