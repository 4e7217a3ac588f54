// Look-ups of the area definitions for the area access.
#include "bases/area_defs.h"

#include "config/areas.h"

namespace tovel::bases {

int area_kind(std::string_view tag) {
  auto kind = config::area_kind(tag);
  return kind ? static_cast<int>(*kind) : -1;
}

std::optional<std::string> area_path(std::string_view tag) { return config::area_path(tag); }
std::string area_system(std::string_view tag) { return config::area_system(tag); }
std::uint32_t get_ts(std::string_view tag) { return config::get_ts(tag); }
void set_tlist(std::string_view tag, std::uint32_t ts) { config::set_tlist(tag, ts); }

std::vector<std::string> area_tags(int kind) {
  std::vector<std::string> tags;
  if (kind < 0 || kind >= static_cast<int>(config::kAreaTypeCount)) return tags;
  for (const auto& def : config::areas().by_kind[static_cast<std::size_t>(kind)]) {
    tags.push_back(def.tag);
  }
  return tags;
}

}  // namespace tovel::bases
