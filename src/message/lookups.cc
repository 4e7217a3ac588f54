#include "message/lookups.h"

namespace tovel::message {

std::optional<NodeListing> NodelistLookups::is_v9_listed(std::size_t, const FtnAddress&) {
  return std::nullopt;
}

std::optional<NodeListing> NodelistLookups::is_listed(std::size_t, const FtnAddress&) {
  return std::nullopt;
}

const std::vector<SystemLine>* SystemBlocks::find_system_block(std::string_view) const {
  return nullptr;
}

}  // namespace tovel::message
