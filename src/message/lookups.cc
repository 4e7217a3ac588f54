#include "message/lookups.h"

namespace tovel::message {
namespace {

NodelistLookups default_nodelists;
constinit NodelistLookups* current_nodelists = &default_nodelists;

SystemBlocks default_systems;
constinit SystemBlocks* current_systems = &default_systems;

}  // namespace

std::optional<NodeListing> NodelistLookups::is_v9_listed(std::size_t, const FtnAddress&) {
  return std::nullopt;
}

std::optional<NodeListing> NodelistLookups::is_listed(std::size_t, const FtnAddress&) {
  return std::nullopt;
}

NodelistLookups& nodelist_lookups() {
  return *current_nodelists;
}

NodelistLookups* set_nodelist_lookups(NodelistLookups* impl) {
  NodelistLookups* old = current_nodelists;
  current_nodelists = impl ? impl : &default_nodelists;
  return old == &default_nodelists ? nullptr : old;
}

const std::vector<SystemLine>* SystemBlocks::find_system_block(std::string_view) const {
  return nullptr;
}

SystemBlocks& system_blocks() {
  return *current_systems;
}

SystemBlocks* set_system_blocks(SystemBlocks* impl) {
  SystemBlocks* old = current_systems;
  current_systems = impl ? impl : &default_systems;
  return old == &default_systems ? nullptr : old;
}

}  // namespace tovel::message
