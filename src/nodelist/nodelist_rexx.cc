// The REXX functions of the nodelists: GetNodelistRecord, GetUplink, NdlReBuild,
// GetNodelistBlock and ActiveNodelists.
#include <string>
#include <vector>

#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/address.h"
#include "nodelist/files.h"
#include "nodelist/lookup.h"
#include "nodelist/rexx_functions.h"
#include "nodelist/state.h"

namespace tovel {
namespace {

using config::DataType;
using nodelist::FtnAddress;

constexpr unsigned kArgs = kArgTrim | kArgExpand;
constexpr std::size_t kStemMax = 120;
constexpr std::size_t kAddrMax = 127;
constexpr std::size_t kTagMax = 255;
constexpr std::size_t kMaxListWords = 20;
constexpr std::size_t kListMax = 4095;

std::string stem_arg(const RexxCall& call, std::size_t i) {
  std::string stem = to_upper(call.arg(i, kStemMax, kArgs));
  if (stem.empty() || stem.back() != '.') stem += '.';
  return stem;
}

FtnAddress address_arg(const RexxCall& call, std::size_t i) {
  std::string text = call.arg(i, kAddrMax, kArgs);
  auto addr = message::parse_addr(text);
  if (!addr) fatalf("%s incorrect address : `%s'\n", call.prefix().c_str(), text.c_str());
  return *addr;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while ((i = text.find_first_not_of(" \t", i)) != std::string::npos) {
    std::size_t end = text.find_first_of(" \t", i);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

// The line split at commas into its non-empty pieces, with where each piece starts.
std::vector<std::pair<std::size_t, std::string>> pieces_of(const std::string& line) {
  std::vector<std::pair<std::size_t, std::string>> pieces;
  std::size_t i = 0;
  while ((i = line.find_first_not_of(',', i)) != std::string::npos) {
    std::size_t end = line.find(',', i);
    if (end == std::string::npos) end = line.size();
    pieces.emplace_back(i, line.substr(i, end - i));
    i = end;
  }
  return pieces;
}

// stem.1 .. stem.count-1 the first pieces (the 3rd and 5th with '_' as blanks), stem.count
// the rest of the line from the next piece on, stem.0 how many were set.
bool store_pieces(const std::string& stem, const std::string& line, long count) {
  auto pieces = pieces_of(line);
  std::size_t set = 0;
  for (std::size_t k = 1; k <= pieces.size() && k <= static_cast<std::size_t>(count); ++k) {
    std::string value = pieces[k - 1].second;
    if (k == static_cast<std::size_t>(count)) {
      value = line.substr(pieces[k - 1].first);
    } else if (k == 3 || k == 5) {
      for (char& c : value) {
        if (c == '_') c = ' ';
      }
    }
    if (!set_stem_var(stem, k, value)) return false;
    set = k;
  }
  return set_stem_var(stem, 0, std::to_string(set));
}

template <DataType T>
void list_block(const config::BlockOf<T>& block, std::vector<std::string>& out) {
  for (const config::NodelistLine& line : block.lines) {
    std::string text = strprintf("%s %hu %hu %s", line.index_ext.c_str(), line.default_zone,
                                 line.default_region, line.path.c_str());
    if (auto files = nodelist::find_nodelist_files(line.path, line.templates)) {
      for (const std::string& f : *files) text += " " + f;
    }
    out.push_back(std::move(text));
  }
}

template <DataType T>
void list_blocks(RunState& r, const std::string& tag, bool all, std::vector<std::string>& out) {
  for (const auto& block : config::blocks_of<T>(r)) {
    if (all || iequals(block.tag, tag)) {
      list_block<T>(block, out);
      if (!all) break;
    }
  }
}

bool names_block(RunState& r, std::string_view tag) {
  return config::find_block<DataType::kNodelist>(r, tag) != nullptr ||
         config::find_block<DataType::kVersion9>(r, tag) != nullptr;
}

// One block against the words of an ActiveNodelists list.
void apply_words(nodelist::NodelistState& s, const std::string& block_tag,
                 const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    bool prefixed = word.front() == '+' || word.front() == '-';
    std::string_view tag = std::string_view(word).substr(prefixed ? 1 : 0);
    if (iequals(tag, block_tag)) {
      nodelist::set_block_active(s, block_tag, word.front() != '-');
      return;
    }
    if (!prefixed) nodelist::set_block_active(s, block_tag, false);
  }
}

template <DataType T>
void rebuild_block(const RexxCall& call, const std::string& tag) {
  RunState& r = call.state();
  const auto* block = config::find_block<T>(r, tag);
  if (block == nullptr) return;
  for (const config::NodelistLine& line : block->lines) {
    if (!nodelist::find_nodelist_files(line.path, line.templates)) {
      fatalf("NdlReBuild error: nodelist file template not found: `%s'\n",
             printable(line.templates).c_str());
    }
    nodelist::prepare_line(r.get<nodelist::NodelistState>(), T, line, call.prefix(), true,
                           "rebndl error: nodelist rebuild failed\n");
  }
}

void rebuild_tag(const RexxCall& call, const config::DataBlock& entry) {
  con_out("rebuilding nodelist indexes\n");
  log_msg(1, "rebuilding nodelist indexes\n");
  logf(4, "rebndl: rebuilding nodelist block `%s'\n", printable(entry.tag).c_str());
  if (entry.type == static_cast<int>(DataType::kVersion9)) {
    rebuild_block<DataType::kVersion9>(call, entry.tag);
  } else {
    rebuild_block<DataType::kNodelist>(call, entry.tag);
  }
}

}  // namespace

void rx_get_nodelist_record(RexxCall& call) {
  call.need_args_range(3, 4);
  std::string stem = stem_arg(call, 0);
  long count = std::strtol(call.arg(1, kTagMax, kArgs).c_str(), nullptr, 10);
  FtnAddress addr = address_arg(call, 2);
  RunState& r = call.state();
  nodelist::NodelistState& s = r.get<nodelist::NodelistState>();
  s.last_record.clear();
  if (call.has(3)) {
    std::string tag = call.arg(3, kTagMax, kArgs);
    if (const auto* block = config::find_block<DataType::kNodelist>(r, tag)) {
      (void)nodelist::is_listed(r, *block, addr);
    }
  } else {
    for (const auto& block : config::blocks_of<DataType::kNodelist>(r)) {
      if (nodelist::is_listed(r, block, addr)) break;
    }
  }
  if (s.last_record.empty()) return;
  if (count <= 0) {
    call.set_result(s.last_record);
    return;
  }
  if (!store_pieces(stem, s.last_record, count)) call.set_incorrect_call();
}

void rx_get_uplink(RexxCall& call) {
  call.need_args(1);
  FtnAddress addr = address_arg(call, 0);
  if (auto found = nodelist::lookup_node(message::nodelist_lookups(call.state()), addr)) {
    FtnAddress uplink{addr.zone, addr.net, found->hub, 0, {}};
    call.set_result(message::format_addr(uplink));
  }
}

void rx_ndl_re_build(RexxCall& call) {
  call.need_max_args(1);
  bool all = !call.has(0);
  std::string tag = all ? std::string() : call.arg(0, kTagMax, kArgs);
  // A copy: a build may not change the directory, but the walk must not depend on that.
  const std::vector<config::DataBlock> directory = config::data_store(call.state()).directory;
  for (const config::DataBlock& entry : directory) {
    if (entry.type != static_cast<int>(DataType::kNodelist) &&
        entry.type != static_cast<int>(DataType::kVersion9)) {
      continue;
    }
    if (all || iequals(entry.tag, tag)) rebuild_tag(call, entry);
  }
}

void rx_get_nodelist_block(RexxCall& call) {
  call.need_args_range(1, 2);
  std::string stem = stem_arg(call, 0);
  bool all = !call.has(1);
  std::string tag = all ? std::string() : call.arg(1, 127, kArgs);
  std::vector<std::string> lines;
  list_blocks<DataType::kNodelist>(call.state(), tag, all, lines);
  list_blocks<DataType::kVersion9>(call.state(), tag, all, lines);
  if (!set_stem_list(stem, lines)) call.set_incorrect_call();
}

void rx_active_nodelists(RexxCall& call) {
  call.need_args(1);
  std::string list = call.arg(0, kListMax, kArgs);
  std::vector<std::string> words = words_of(list);
  if (words.empty()) fatalf("%s syntax `%s'\n", call.prefix().c_str(), list.c_str());
  if (words.size() > kMaxListWords) {
    logf(0, "%s more than %zu nodelist blocks named, the rest ignored: `%s'\n",
         call.prefix().c_str(), kMaxListWords, list.c_str());
    words.resize(kMaxListWords);
  }
  RunState& r = call.state();
  for (const std::string& word : words) {
    bool prefixed = word.front() == '+' || word.front() == '-';
    if (!names_block(r, std::string_view(word).substr(prefixed ? 1 : 0))) {
      fatalf("%s nodelist or v9 block undefined : `%s'\n", call.prefix().c_str(), word.c_str());
    }
  }
  nodelist::NodelistState& s = r.get<nodelist::NodelistState>();
  for (const auto& block : config::blocks_of<DataType::kVersion9>(r)) {
    apply_words(s, block.tag, words);
  }
  for (const auto& block : config::blocks_of<DataType::kNodelist>(r)) {
    apply_words(s, block.tag, words);
  }
}

}  // namespace tovel
