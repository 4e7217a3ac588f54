#include "message/address.h"

namespace tovel::message {

std::optional<FtnAddress> parse_addr(std::string_view) { return std::nullopt; }
std::optional<FtnAddress> parse_addr_pattern(std::string_view) { return std::nullopt; }
std::string format_addr(const FtnAddress&) { return {}; }
bool addr_equal(const FtnAddress&, const FtnAddress&) { return false; }
bool comp_aadrs(const FtnAddress&, const FtnAddress&) { return false; }
bool in_hub_segment(const FtnAddress&, const FtnAddress&) { return false; }
int aka_score(const FtnAddress&, const FtnAddress&) { return 0; }
AkaMatch match_aka(std::string_view, const FtnAddress&) { return {}; }

}  // namespace tovel::message
