// DATA blocks: named, typed lists of lines from the configuration or from REXX stems.
//
// The directory holds one entry per tag in definition order; a tag belongs to one type.
// Beside it, every type keeps its blocks in definition order, each with its lines in the
// order they were added. Consumers stop at the first matching line, so both orders are
// behaviour. Everything here lives in the run state and is freed by free_config. Every
// function works on the blocks of the run it is handed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "config/data_lines.h"
#include "config/data_types.h"
#include "config/text_helpers.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// A directory entry.
struct DataBlock {
  std::string tag;
  int type;
};

template <typename Line>
struct TypedBlock {
  std::string tag;
  std::vector<Line> lines;
};

template <DataType T>
using BlockOf = TypedBlock<LineOf<T>>;

namespace detail {
template <std::size_t... I>
auto make_block_lists(std::index_sequence<I...>)
    -> std::tuple<std::vector<BlockOf<static_cast<DataType>(I)>>...>;
}  // namespace detail

struct DataStore {
  static constexpr const char* kStateName = "DATA block";
  std::vector<DataBlock> directory;  // definition order
  decltype(detail::make_block_lists(std::make_index_sequence<kDataTypeCount>{})) blocks;
};

// The store of the run `r`.
DataStore& data_store(RunState& r);

template <DataType T>
std::vector<BlockOf<T>>& blocks_of(RunState& r) {
  return std::get<static_cast<std::size_t>(T)>(data_store(r).blocks);
}

// The block of type T with this tag (without regard to case), or null.
template <DataType T>
const BlockOf<T>* find_block(RunState& r, std::string_view tag) {
  for (const BlockOf<T>& b : blocks_of<T>(r)) {
    if (iequals(b.tag, tag)) return &b;
  }
  return nullptr;
}

namespace detail {
template <typename Line>
void append_to(std::vector<TypedBlock<Line>>& list, const std::string& tag, Line line) {
  for (TypedBlock<Line>& b : list) {
    if (iequals(b.tag, tag)) {
      b.lines.push_back(std::move(line));
      return;
    }
  }
  list.push_back(TypedBlock<Line>{tag, {}});
  list.back().lines.push_back(std::move(line));
}
}  // namespace detail

// Appends a line to the block of type T with this tag, making the block when needed.
template <DataType T>
void append_line(RunState& r, const std::string& tag, LineOf<T> line) {
  detail::append_to(blocks_of<T>(r), tag, std::move(line));
}

// The type number of the directory entry with this tag (without regard to case), or -1.
int block_type(RunState& r, std::string_view tag);

// Registers tag with the type. The same tag with the same type: nothing to do; with
// another type: "<prefix> duplicate block name `<tag>'", fatal. Logs "Tag defined" (level 4).
void define_tag(RunState& r, int type, const std::string& tag, const std::string& prefix);

// Tags of the type (`type` -1: of every type), most recently defined first.
std::vector<std::string> block_list(RunState& r, int type);

// One line of a DATA block of the configuration: the type named `type_name` reads it.
// An unknown type is fatal; a type without a reader logs that it is not implemented and
// ignores the line.
void add_data_line(RunState& r, const std::string& type_name, const std::string& tag,
                   const std::string& line, const std::string& prefix);

// Fetches element `index` of a REXX stem; nullopt when unset or on failure.
using StemFetch =
    std::function<std::optional<std::string>(std::string_view stem, std::size_t index)>;

// Defines (or extends) the block `tag` of the type named `type_name` from stem.1 .. stem.n,
// n being stem.0. A tag already in the directory is released first, so it may take any
// type; a block of the same type and tag keeps its earlier lines. A stem element that
// cannot be fetched ends the definition early; line errors are fatal.
void define_block(RunState& r, std::string_view type_name, const std::string& tag,
                  const std::string& stem, const std::string& prefix, const StemFetch& fetch);

struct StemBlock {
  std::string type_name;
  std::string tag;
  std::string stem;
};

// The blocks named by the variables <prefix><type>.<tag>.0 (prefix compared without regard
// to case), in the order of `names`.
std::vector<StemBlock> collect_stem_blocks(std::string_view prefix,
                                           const std::vector<std::string>& names);

// --- Seams filled by later subsystems ---------------------------------------------------

// True when an archiver of this name is defined in the run. The archiver code installs its
// look-up; until then none is defined.
using ArchiverLookup = bool (*)(RunState& r, std::string_view name);
void set_archiver_lookup(RunState& r, ArchiverLookup lookup);
bool archiver_defined(RunState& r, std::string_view name);

// Called after a NODELIST or VERSION9 line is stored, with the run, the line's type, tag
// (upper case), line and message prefix, so the nodelist code can check or rebuild the
// indexes while the configuration is read. None until installed.
using NodelistLineHook = void (*)(RunState& r, DataType type, const std::string& tag,
                                  const NodelistLine& line, const std::string& prefix);
void set_nodelist_line_hook(RunState& r, NodelistLineHook hook);

}  // namespace tovel::config
