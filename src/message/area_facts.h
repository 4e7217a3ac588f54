// What the message parse asks about areas, behind a small replaceable interface: the kind
// of an area, whether it carries echomail, and the Data System (SYSTEM block) it names.
// The area definitions install their implementation when the configuration is read; until
// then (and in tests that install nothing) no area exists.
#pragma once

#include <string>
#include <string_view>

namespace tovel::message {

// Area kinds as numbered in the current-area state; -1 for no such area.
inline constexpr int kAreaNone = -1;
inline constexpr int kAreaFido = 0;
inline constexpr int kAreaSquish = 1;
inline constexpr int kAreaBink = 2;
inline constexpr int kAreaPkt = 3;
inline constexpr int kAreaText = 4;
inline constexpr int kAreaJam = 5;

// The area a message was read from.
struct AreaRef {
  int kind = kAreaNone;
  std::string tag;
};

class AreaFacts {
 public:
  virtual ~AreaFacts() = default;
  // The kind of the area named `tag` (compared without case), or kAreaNone.
  virtual int area_kind(std::string_view tag) const;
  // The echomail flag of the area of that kind and tag; false for BINK and TEXT areas.
  virtual bool is_echo_area(int kind, std::string_view tag) const;
  // The name of the SYSTEM block the area uses; empty when it names none or is unknown.
  virtual std::string area_system(std::string_view tag) const;
};

// The installed facts (the default, which knows no area, when none is installed).
AreaFacts& area_facts();
// Installs `impl` (not owned; nullptr restores the default) and returns the previous one.
AreaFacts* set_area_facts(AreaFacts* impl);

}  // namespace tovel::message
