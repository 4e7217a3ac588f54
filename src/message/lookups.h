// What the address code asks of other subsystems, behind small replaceable interfaces:
// the nodelist look-ups used by the "#" tests of comp_aadrs, and the SYSTEM blocks used by
// match_aka. The wiring fills both seams (message/state.h); the base classes list no node
// and hold no block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {

// What a nodelist says about a listed node.
struct NodeListing {
  std::uint16_t hub = 0;     // node number of its hub, 0 for none
  std::uint16_t zone = 0;    // zone recorded for its net (version 9 nodelists only)
  std::uint16_t region = 0;  // region recorded for its net
};

// The NODELIST and VERSION9 blocks, each kind counted in definition order. The default
// has no blocks.
class NodelistLookups {
 public:
  virtual ~NodelistLookups() = default;

  virtual std::size_t v9_block_count() const { return 0; }
  // Version 9 look-up of addr in the VERSION9 block number `block` (0-based).
  virtual std::optional<NodeListing> is_v9_listed(std::size_t block, const FtnAddress& addr);

  virtual std::size_t nodelist_block_count() const { return 0; }
  // Indexed look-up of addr in the NODELIST block number `block` (0-based). May end the
  // run (FatalError) when an index or nodelist file cannot be opened.
  virtual std::optional<NodeListing> is_listed(std::size_t block, const FtnAddress& addr);
};

// The look-ups of the run.
NodelistLookups& nodelist_lookups(RunState& r);
// Puts `impl` (not owned, not null) in the seam and returns the previous one.
NodelistLookups* set_nodelist_lookups(RunState& r, NodelistLookups* impl);

inline constexpr std::size_t kSystemZonesMax = 20;

// One line of a DATA SYSTEM block: an own address, its domain word and the zones it serves
// (in line order, ended by the first 0).
struct SystemLine {
  FtnAddress address;
  std::string domain;  // at most kDomainMax characters
  std::array<std::uint16_t, kSystemZonesMax> zones{};
};

// The SYSTEM blocks of the configuration. The default finds none.
class SystemBlocks {
 public:
  virtual ~SystemBlocks() = default;
  // Lines of the SYSTEM block named `name` (compared without case), or nullptr.
  virtual const std::vector<SystemLine>* find_system_block(std::string_view name) const;
};

SystemBlocks& system_blocks(RunState& r);
// Puts `impl` (not owned, not null) in the seam and returns the previous one.
SystemBlocks* set_system_blocks(RunState& r, SystemBlocks* impl);

}  // namespace tovel::message
