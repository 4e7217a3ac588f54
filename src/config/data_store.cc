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

bool tag_defined(std::string_view tag) {
  return block_type(tag) >= 0;
}

void release_blocks(RunState& r) {
  r.states.make<DataStore>();
}

class DataSystemBlocks final : public message::SystemBlocks {
 public:
  const std::vector<message::SystemLine>* find_system_block(std::string_view name) const override {
    const BlockOf<DataType::kSystem>* block = find_block<DataType::kSystem>(name);
    return block != nullptr ? &block->lines : nullptr;
  }
};

}  // namespace

DataStore& data_store() {
  return run().get<DataStore>();
}
DataStore& data_store(RunState& r) {
  return r.get<DataStore>();
}

message::SystemBlocks& data_system_blocks() {
  // It reads the blocks of whatever run is current; the object holds no state.
  static DataSystemBlocks blocks;
  return blocks;
}

void install_data_blocks(RunState& r) {
  r.states.make<DataStore>();
  DataBlockHandlers& handlers = r.get<ConfigState>().data_handlers;
  handlers.tag_defined = &tag_defined;
  handlers.add_line = &add_data_line;
  r.get<message::MessageState>().systems = &data_system_blocks();
  r.hooks.on_release(ReleaseStage::kConfigLists, &release_blocks);
}

int block_type(std::string_view tag) {
  for (const DataBlock& entry : data_store().directory) {
    if (iequals(entry.tag, tag)) return entry.type;
  }
  return -1;
}

void define_tag(int type, const std::string& tag, const std::string& prefix) {
  std::vector<DataBlock>& directory = data_store().directory;
  for (const DataBlock& entry : directory) {
    if (!iequals(entry.tag, tag)) continue;
    if (entry.type == type) return;
    fatalf("%s duplicate block name `%s'\n", prefix.c_str(), tag.c_str());
  }
  directory.push_back({tag, type});
  logf(4, "Tag defined: `%s' (%s)\n", tag.c_str(), std::string(data_block_type(type).name).c_str());
}

std::vector<std::string> block_list(int type) {
  std::vector<std::string> tags;
  const std::vector<DataBlock>& directory = data_store().directory;
  for (auto it = directory.rbegin(); it != directory.rend(); ++it) {
    if (type < 0 || it->type == type) tags.push_back(it->tag);
  }
  return tags;
}

void add_data_line(const std::string& type_name, const std::string& tag, const std::string& line,
                   const std::string& prefix) {
  int number = type_by_name(type_name);
  if (number < 0) fatalf("%s unknown data type: `%s'\n", prefix.c_str(), type_name.c_str());
  const DataBlockType& type = data_block_type(number);
  if (type.parser == nullptr) {
    logf(0, "config error: DATA %s not yet implemented, ignored\n", std::string(type.name).c_str());
    return;
  }
  type.parser(tag, line, prefix);
}

void set_archiver_lookup(ArchiverLookup lookup) {
  state().archiver_lookup = lookup;
}

bool archiver_defined(std::string_view name) {
  ArchiverLookup lookup = state().archiver_lookup;
  return lookup != nullptr && lookup(name);
}

void set_nodelist_line_hook(NodelistLineHook hook) {
  state().nodelist_hook = hook;
}

void nodelist_line_added(DataType type, const std::string& tag, const NodelistLine& line,
                         const std::string& prefix) {
  if (NodelistLineHook hook = state().nodelist_hook) hook(type, tag, line, prefix);
}

}  // namespace tovel::config
