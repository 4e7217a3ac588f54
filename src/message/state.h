// The message subsystem's part of a run: the current message, the main address, and the
// seams through which the message code asks other subsystems about areas, the current
// area and packet, nodelists, SYSTEM blocks and global variables. The wiring fills every seam
// before a run starts; tests may put fakes in with the set_ functions of each interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "message/address.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {

class AreaFacts;
class MacroContext;
class NodelistLookups;
class SystemBlocks;

// The global variable `name` (compared without case) as macro expansion reads it, cut to
// `limit` characters; nullopt when no such variable is set.
using GlobalVarLookup = std::optional<std::string> (*)(const RunState& r, std::string_view name,
                                                      std::size_t limit);

struct MessageState {
  static constexpr const char* kStateName = "message";

  Current current;
  // MAINADDRESS: the fallback own address (all zero, no domain, until configured).
  FtnAddress main_address;
  // The UTC offset in whole hours, taken at its first use in a run (the run's start).
  struct UtcOffset {
    std::int64_t run_start = 0;
    int hours = 0;
  };
  std::optional<UtcOffset> utc_offset;

  AreaFacts* facts = nullptr;
  MacroContext* macro = nullptr;
  NodelistLookups* nodelists = nullptr;
  SystemBlocks* systems = nullptr;
  GlobalVarLookup global_var = nullptr;
};

FtnAddress& main_address(RunState& r);

// Makes the state, installs the argument expander and the log's summary hook.
void install(RunState& r);
// The name of the first seam the wiring left empty, or null.
const char* missing_seam(const RunState& r);

}  // namespace tovel::message
