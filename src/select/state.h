// The selection subsystem's part of a run: indexes of large blocks, built on the first
// Select that walks a block and kept while the block keeps its lines.
//
// Blocks only grow while a configuration is loaded (lines are appended; a released tag
// leaves its block's lines in place), so a block with as many lines as when its index was
// built is the same block. Releasing the configuration drops every index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/data_blocks.h"

namespace tovel {
struct RunState;
}

namespace tovel::select {

// The lines of an ADDRESS block grouped by which fields are wildcards: for each group the
// set of the other fields. An address matches when, for some group, its own fields with
// that group's wildcards left out are in the set. Not usable when a line holds "#" in its
// net, node or point: those ask the nodelists and are walked line by line.
struct AddressIndex {
  struct Group {
    unsigned wild = 0;  // bit 0 zone, 1 net, 2 node, 3 point
    std::unordered_set<std::uint64_t> keys;
  };
  bool built = false;
  std::size_t lines = 0;
  bool usable = false;
  std::vector<Group> exact;    // as written
  std::vector<Group> relaxed;  // every point a wildcard
};

// The lines of a text block (NAME, SUBJECT, ECHONAME) compared exactly: plain texts in a
// set, and the numbers of the lines that need a walk (an expression, or macro references
// that depend on the message).
struct TextIndex {
  bool built = false;
  std::size_t lines = 0;
  std::unordered_set<std::string> plain;
  std::vector<std::size_t> walked;
};

struct SelectState {
  static constexpr const char* kStateName = "selection";
  std::map<std::string, AddressIndex> address;            // by upper-case tag
  std::map<std::pair<int, std::string>, TextIndex> text;  // by type and upper-case tag
};

// Makes the state; releasing the configuration lists drops the indexes.
void install(RunState& r);

// Key of an address with the fields of `wild` left out.
std::uint64_t address_key(const message::FtnAddress& a, unsigned wild);

// The index of the ADDRESS block, built or rebuilt when its line count changed.
const AddressIndex& address_index(SelectState& s,
                                  const config::BlockOf<config::DataType::kAddress>& block);
// Does the address match some line of the indexed block?
bool index_match(const AddressIndex& index, const message::FtnAddress& addr, bool relaxed);

// The index of a text block of `type`.
const TextIndex& text_index(SelectState& s, int type, const std::string& tag,
                            const std::vector<config::MatchText>& lines);

}  // namespace tovel::select
