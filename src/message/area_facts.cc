/*
 * Answers for areas nobody has defined: no kind, no echomail and an empty system name, whatever
 * the arguments.
 */
#include "message/area_facts.h"

namespace tovel::message {

std::optional<AreaKind> AreaFacts::area_kind(std::string_view) const {
  return std::nullopt;
}
bool AreaFacts::is_echo_area(AreaKind, std::string_view) const {
  return false;
}
std::string AreaFacts::area_system(std::string_view) const {
  return {};
}

}  // namespace tovel::message
