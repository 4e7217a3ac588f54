#include "nodelist/state.h"

#include "config/state.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/state.h"
#include "nodelist/files.h"
#include "nodelist/index.h"
#include "nodelist/lookup.h"
#include "nodelist/v9.h"

namespace tovel::nodelist {
namespace {

void release(RunState& r) {
  NodelistState& s = r.get<NodelistState>();
  s.inactive.clear();
  s.resolved.clear();
  forget_v9_images(s);
}

// A NODELIST or VERSION9 line as the configuration stores it: its index checked, rebuilt
// when stale.
void nodelist_line(RunState& r, config::DataType type, const std::string&,
                   const config::NodelistLine& line, const std::string& prefix) {
  prepare_line(r.get<NodelistState>(), type, line, prefix, false,
               type == config::DataType::kVersion9 ? "v9 error: nodelist rebuild failed\n"
                                                   : "ndl error: nodelist rebuild failed\n");
}

}  // namespace

void install(RunState& r) {
  NodelistState& s = r.states.make<NodelistState>();
  s.lookups.attach(r);
  r.get<message::MessageState>().nodelists = &s.lookups;
  r.get<config::ConfigState>().nodelist_hook = &nodelist_line;
  r.hooks.on_release(ReleaseStage::kConfigLists, &release);
}

bool block_active(const NodelistState& s, std::string_view tag) {
  for (const std::string& t : s.inactive) {
    if (iequals(t, tag)) return false;
  }
  return true;
}

void set_block_active(NodelistState& s, std::string_view tag, bool active) {
  auto& list = s.inactive;
  std::erase_if(list, [tag](const std::string& t) { return iequals(t, tag); });
  if (!active) list.push_back(to_upper(tag));
}

std::optional<std::vector<std::string>> line_files(const NodelistState& s,
                                                   const config::NodelistLine& line) {
  for (const ResolvedFiles& r : s.resolved) {
    if (r.path == line.path && r.templates == line.templates) return r.files;
  }
  return find_nodelist_files(line.path, line.templates);
}

void remember_files(NodelistState& s, const config::NodelistLine& line,
                    const std::vector<std::string>& files) {
  for (ResolvedFiles& r : s.resolved) {
    if (r.path == line.path && r.templates == line.templates) {
      r.files = files;
      return;
    }
  }
  s.resolved.push_back({line.path, line.templates, files});
}

void prepare_line(NodelistState& s, config::DataType type, const config::NodelistLine& line,
                  const std::string& prefix, bool always, const char* build_error) {
  if (line.index_ext.empty() || line.index_ext.find('/') != std::string::npos) {
    fatalf("%s incorrect index file extension : `%s'\n", prefix.c_str(),
           printable(line.index_ext).c_str());
  }
  auto files = find_nodelist_files(line.path, line.templates);
  if (!files) {
    fatalf("%s nodelist file(s) template not found: `%s'\n", prefix.c_str(),
           printable(line.templates).c_str());
  }
  if (files->size() > kMaxFilesPerLine) {
    fatalf("%s too many nodelist files: %zu, at most %zu : `%s'\n", prefix.c_str(), files->size(),
           kMaxFilesPerLine, printable(line.templates).c_str());
  }
  bool ok = false;
  if (type == config::DataType::kVersion9) {
    ok = always ? v9_build(line, *files) : v9_check_and_rebuild(line, *files);
    forget_v9_images(s, v9_idx_name(line));
  } else {
    ok = always ? ndl_build(line, *files) : check_and_rebuild(line, *files);
  }
  if (!ok) fatal(build_error);
  remember_files(s, line, *files);
}

// --- the look-ups of the address code ------------------------------------------------------

std::size_t IndexedNodelists::v9_block_count() const {
  return config::blocks_of<config::DataType::kVersion9>(*run_).size();
}

std::optional<message::NodeListing> IndexedNodelists::is_v9_listed(
    std::size_t block, const message::FtnAddress& addr) {
  const auto& blocks = config::blocks_of<config::DataType::kVersion9>(*run_);
  if (block >= blocks.size()) return std::nullopt;
  return nodelist::is_v9_listed(*run_, blocks[block], addr);
}

std::size_t IndexedNodelists::nodelist_block_count() const {
  return config::blocks_of<config::DataType::kNodelist>(*run_).size();
}

std::optional<message::NodeListing> IndexedNodelists::is_listed(std::size_t block,
                                                                const message::FtnAddress& addr) {
  const auto& blocks = config::blocks_of<config::DataType::kNodelist>(*run_);
  if (block >= blocks.size()) return std::nullopt;
  return nodelist::is_listed(*run_, blocks[block], addr);
}

}  // namespace tovel::nodelist
