// What the message parse asks about areas, behind a small interface: the kind of an area,
// whether it carries echomail, and the Data System (SYSTEM block) it names. The area
// definitions fill this seam through the wiring; the base class knows no area.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/area_kind.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {

// The area a message was read from.
struct AreaRef {
  std::optional<AreaKind> kind;
  std::string tag;
};

class AreaFacts {
 public:
  virtual ~AreaFacts() = default;
  // The kind of the area named `tag` (compared without case), or nullopt.
  virtual std::optional<AreaKind> area_kind(std::string_view tag) const;
  // The echomail flag of the area of that kind and tag; false for BINK and TEXT areas.
  virtual bool is_echo_area(AreaKind kind, std::string_view tag) const;
  // The name of the SYSTEM block the area uses; empty when it names none or is unknown.
  virtual std::string area_system(std::string_view tag) const;
};

// The facts of the run (message/state.h holds the seam).
AreaFacts& area_facts(RunState& r);
// Puts `impl` (not owned, not null) in the seam and returns the previous one.
AreaFacts* set_area_facts(RunState& r, AreaFacts* impl);

}  // namespace tovel::message
