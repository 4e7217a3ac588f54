// Look-ups in indexed nodelists. The index is read to the wanted zone and net, then the
// nodelist is read from the net's own line to the next Zone, Region or Host line; nothing
// is kept between look-ups.
//
// Index files come from disk and may be stale, cut short or damaged: every offset, file
// number and file-table record is checked, and the nodelist line an index record points
// at must be that net's own line. A mismatch answers "not found" with a level-0 line
// naming the index; the next reading of the configuration rebuilds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/os/file.h"
#include "message/lookups.h"
#include "nodelist/state.h"

namespace tovel::nodelist {

using message::FtnAddress;
using message::NodeListing;

// Where a NODELIST block of run `r` lists `addr` (zone, net and node; point and domain are
// ignored): its hub (0 before any Hub line of its net, or for the net itself) and the
// region read last before its net in that index; the node's line becomes the run's
// last_record. An inactive block lists nothing. Nodes on Hold or Down lines are not found,
// nor nodes standing directly under a Zone line. Fatal when an index file or a nodelist
// file named by it cannot be opened.
std::optional<NodeListing> is_listed(RunState& r, const NodelistBlock& block,
                                     const FtnAddress& addr);

enum class NetScan { kFound, kNotFound, kMismatch };

// Reads `file` from `offset`, which must be the start of the Region or Host line of net
// `net` (kMismatch otherwise, or when it lies past the end), to the next Zone, Region or
// Host line of another number, looking for node `node`. On kFound, `hub` is the number of
// the Hub line the node stands under (0 for none; a hub's own) and `record` the node's line.
NetScan ndl_lookup(os::File& file, std::uint64_t offset, std::uint16_t net, std::uint16_t node,
                   std::uint16_t& hub, std::string& record);

// Every VERSION9 block, then every NODELIST block of the look-ups `nl`, in definition
// order: the first that lists the address answers.
std::optional<NodeListing> lookup_node(message::NodelistLookups& nl, const FtnAddress& addr);

}  // namespace tovel::nodelist
