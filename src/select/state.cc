// Indexes of large ADDRESS and text blocks, so that a Select over thousands of lines costs
// a few hash look-ups instead of a walk.
#include "select/state.h"

#include "core/ascii.h"
#include "core/run_state.h"

namespace tovel::select {
namespace {

using message::kAddrAny;
using message::kAddrIndependent;

// One bit per address field, combined into the mask that Group::wild stores and address_key reads.
constexpr unsigned kZone = 1, kNet = 2, kNode = 4, kPoint = 8;

void release_indexes(RunState& r) {
  r.states.make<SelectState>();
}

unsigned wild_fields(const message::FtnAddress& p) {
  unsigned wild = 0;
  if (message::is_wild(p.zone)) wild |= kZone;
  if (p.net == kAddrAny) wild |= kNet;
  if (p.node == kAddrAny) wild |= kNode;
  if (p.point == kAddrAny) wild |= kPoint;
  return wild;
}

// Four bits allow at most 16 groups, so a linear search is enough. Repeated lines fall together in
// the set.
void add_key(std::vector<AddressIndex::Group>& groups, const message::FtnAddress& p,
             unsigned wild) {
  for (AddressIndex::Group& g : groups) {
    if (g.wild == wild) {
      g.keys.insert(address_key(p, wild));
      return;
    }
  }
  groups.push_back({wild, {address_key(p, wild)}});
}

bool any_group(const std::vector<AddressIndex::Group>& groups, const message::FtnAddress& a) {
  for (const AddressIndex::Group& g : groups) {
    // The address is reduced by each group's own mask before the look-up. With node and point
    // wild, 2:5020/1042.7 becomes the key of 2:5020 and meets a line that leaves both open.
    if (g.keys.contains(address_key(a, g.wild))) return true;
  }
  return false;
}

}  // namespace

void install(RunState& r) {
  r.states.make<SelectState>();
  r.hooks.on_release(ReleaseStage::kConfigLists, &release_indexes);
}

// Packs four 16-bit fields into 64 bits, zone highest. A left-out field becomes 0, the same as a
// real 0, so keys are comparable only under the same mask; this is why each group has its own set.
std::uint64_t address_key(const message::FtnAddress& a, unsigned wild) {
  auto field = [&](unsigned bit, std::uint16_t v) -> std::uint64_t { return wild & bit ? 0 : v; };
  return field(kZone, a.zone) << 48 | field(kNet, a.net) << 32 | field(kNode, a.node) << 16 |
         field(kPoint, a.point);
}

const AddressIndex& address_index(SelectState& s,
                                  const config::BlockOf<config::DataType::kAddress>& block) {
  AddressIndex& index = s.address[to_upper(block.tag)];
  // The built flag tells a new entry from the index of an empty block, since both have a line
  // count of 0.
  if (index.built && index.lines == block.lines.size()) return index;
  index = AddressIndex{};
  index.built = true;
  index.lines = block.lines.size();
  index.usable = true;
  for (const message::FtnAddress& p : block.lines) {
    if (p.net == kAddrIndependent || p.node == kAddrIndependent || p.point == kAddrIndependent) {
      // The groups are incomplete at this point, so callers must check usable before index_match.
      // built stays set, which spares later calls the scan.
      index.usable = false;
      return index;
    }
    unsigned wild = wild_fields(p);
    add_key(index.exact, p, wild);
    add_key(index.relaxed, p, wild | kPoint);
  }
  return index;
}

bool index_match(const AddressIndex& index, const message::FtnAddress& addr, bool relaxed) {
  return any_group(relaxed ? index.relaxed : index.exact, addr);
}

const TextIndex& text_index(SelectState& s, int type, const std::string& tag,
                            const std::vector<config::MatchText>& lines) {
  // The type is part of the key because blocks of different types may share a tag.
  TextIndex& index = s.text[{type, to_upper(tag)}];
  if (index.built && index.lines == lines.size()) return index;
  index = TextIndex{};
  index.built = true;
  index.lines = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const config::MatchText& line = lines[i];
    // The same two conditions make line_matches use an expression or expand macros.
    if (line.expr || line.text.find('%') != std::string::npos) {
      index.walked.push_back(i);
    } else {
      index.plain.insert(line.text);
    }
  }
  return index;
}

}  // namespace tovel::select
