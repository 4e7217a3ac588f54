// What the area access needs of the area definitions: look-ups by tag and the per-area
// timestamps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovel::bases {

int area_kind(std::string_view tag);                       // -1 when unknown
std::optional<std::string> area_path(std::string_view tag);
std::string area_system(std::string_view tag);
std::uint32_t get_ts(std::string_view tag);
void set_tlist(std::string_view tag, std::uint32_t ts);
// Tags of the defined areas of a kind, in definition order.
std::vector<std::string> area_tags(int kind);

}  // namespace tovel::bases
