// The directory of tags and the per-type block lists of the run, how the configuration
// reader hands DATA lines in, the SYSTEM-block finder of match_aka, and the seams the
// archiver and nodelist code fill.
#include <memory>

#include "config/data_blocks.h"
#include "config/data_parsers.h"
#include "config/internal.h"
#include "config/plug_ins.h"
#include "config/state.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/lookups.h"
#include "message/state.h"

namespace tovel::config {
namespace {

bool tag_defined(RunState& r, std::string_view tag) {
  return block_type(r, tag) >= 0;
}

void release_blocks(RunState& r) {
  // The store is made anew rather than removed, so data_store still has an empty one to return
  // after the release.
  r.states.make<DataStore>();
}

}  // namespace

// The pointer leads into the stored block and copies nothing, so it is good only as long as that
// block stays in the store. Null means that no SYSTEM block has this name.
const std::vector<message::SystemLine>* DataSystemBlocks::find_system_block(
    std::string_view name) const {
  const BlockOf<DataType::kSystem>* block = find_block<DataType::kSystem>(*run_, name);
  return block != nullptr ? &block->lines : nullptr;
}

DataStore& data_store(RunState& r) {
  return r.get<DataStore>();
}

// Connects the DATA code to the run. The ConfigState and MessageState must already exist, as both
// are fetched here and not made.
void install_data_blocks(RunState& r) {
  r.states.make<DataStore>();
  ConfigState& s = state(r);
  s.data_handlers.tag_defined = &tag_defined;
  s.data_handlers.add_line = &add_data_line;
  s.systems.attach(r);
  // MessageState keeps the address of a member of ConfigState, so the ConfigState must not be
  // moved or replaced while addresses are being looked up.
  r.get<message::MessageState>().systems = &s.systems;
  r.hooks.on_release(ReleaseStage::kConfigLists, &release_blocks);
}

int block_type(RunState& r, std::string_view tag) {
  for (const DataBlock& entry : data_store(r).directory) {
    if (iequals(entry.tag, tag)) return entry.type;
  }
  return -1;
}

// Lines of one block arrive one by one, so a known tag of the same type is accepted silently. Tags
// are unique across all types: after NAME FRIENDS, a SUBJECT line tagged "friends" is fatal, as
// letter case is ignored.
void define_tag(RunState& r, int type, const std::string& tag, const std::string& prefix) {
  std::vector<DataBlock>& directory = data_store(r).directory;
  for (const DataBlock& entry : directory) {
    if (!iequals(entry.tag, tag)) continue;
    if (entry.type == type) return;
    fatalf("%s duplicate block name `%s'\n", prefix.c_str(), tag.c_str());
  }
  directory.push_back({tag, type});
  logf(4, "Tag defined: `%s' (%s)\n", tag.c_str(), std::string(data_block_type(type).name).c_str());
}

std::vector<std::string> block_list(RunState& r, int type) {
  std::vector<std::string> tags;
  const std::vector<DataBlock>& directory = data_store(r).directory;
  // Walked backwards, so the tag defined last comes first: A, B, C are returned as C, B, A. A
  // negative type lists them all.
  for (auto it = directory.rbegin(); it != directory.rend(); ++it) {
    if (type < 0 || it->type == type) tags.push_back(it->tag);
  }
  return tags;
}

void add_data_line(RunState& r, const std::string& type_name, const std::string& tag,
                   const std::string& line, const std::string& prefix) {
  int number = type_by_name(type_name);
  if (number < 0) fatalf("%s unknown data type: `%s'\n", prefix.c_str(), type_name.c_str());
  const DataBlockType& type = data_block_type(number);
  // A known type without a reader is logged and its line dropped, so a configuration using it
  // still loads. define_block treats the same case as fatal.
  if (type.parser == nullptr) {
    logf(0, "config error: DATA %s not yet implemented, ignored\n", std::string(type.name).c_str());
    return;
  }
  type.parser(r, tag, line, prefix);
}

// Has to be set before the first ADDRESSPACKER line that names a packer is read, because
// read_address_packer asks for it at once.
void set_archiver_lookup(RunState& r, ArchiverLookup lookup) {
  state(r).archiver_lookup = lookup;
}

bool archiver_defined(RunState& r, std::string_view name) {
  ArchiverLookup lookup = state(r).archiver_lookup;
  // No lookup installed means that no archiver is defined, not that the check is skipped.
  return lookup != nullptr && lookup(r, name);
}

void set_nodelist_line_hook(RunState& r, NodelistLineHook hook) {
  state(r).nodelist_hook = hook;
}

void nodelist_line_added(RunState& r, DataType type, const std::string& tag,
                         const NodelistLine& line, const std::string& prefix) {
  // Without a hook the call does nothing, so the nodelist code is optional for reading these
  // lines.
  if (NodelistLineHook hook = state(r).nodelist_hook) hook(r, type, tag, line, prefix);
}

}  // namespace tovel::config
