// The nodelist subsystem's part of a run: which blocks are switched off, the files each
// NODELIST line resolved to, the line of the node found last, and the look-ups the address
// code asks through message::NodelistLookups.
//
// The blocks and their lines themselves are the configuration's DATA blocks of type
// NODELIST and VERSION9 (config/data_blocks.h), in definition order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_blocks.h"
#include "message/lookups.h"

namespace tovel {
struct RunState;
}

namespace tovel::nodelist {

using NodelistBlock = config::BlockOf<config::DataType::kNodelist>;
using Version9Block = config::BlockOf<config::DataType::kVersion9>;

// Answers the address code from the index files of the blocks of one run. Version 9 blocks
// are asked first by the callers; until their look-up is built they find nothing.
class IndexedNodelists final : public message::NodelistLookups {
 public:
  // The run whose blocks answer; set by install before any look-up.
  void attach(RunState& r) { run_ = &r; }

  std::size_t v9_block_count() const override;
  std::optional<message::NodeListing> is_v9_listed(std::size_t block,
                                                   const message::FtnAddress& addr) override;
  std::size_t nodelist_block_count() const override;
  std::optional<message::NodeListing> is_listed(std::size_t block,
                                                const message::FtnAddress& addr) override;

 private:
  RunState* run_ = nullptr;
};

struct ResolvedFiles {
  std::string path;
  std::string templates;
  std::vector<std::string> files;
};

struct NodelistState {
  static constexpr const char* kStateName = "nodelists";

  // Tags switched off by ActiveNodelists (upper case); every block starts active at each
  // reading of the configuration.
  std::vector<std::string> inactive;
  // The files of each NODELIST line as last resolved (reading of the line, NdlReBuild).
  std::vector<ResolvedFiles> resolved;
  // The nodelist line (without its line end) of the node found last.
  std::string last_record;
  IndexedNodelists lookups;
};

// Makes the state, fills the look-up seam and installs the NODELIST line hook.
void install(RunState& r);

bool block_active(const NodelistState& s, std::string_view tag);
void set_block_active(NodelistState& s, std::string_view tag, bool active);

// The files of a NODELIST line: as resolved last, else resolved now; nullopt when some
// template finds none.
std::optional<std::vector<std::string>> line_files(const NodelistState& s,
                                                   const config::NodelistLine& line);
void remember_files(NodelistState& s, const config::NodelistLine& line,
                    const std::vector<std::string>& files);

// Resolves the line's templates, fatal (with `prefix`) when a template finds nothing or
// there are more than ten files; rebuilds the index when `always`, else only when the
// check finds it stale; a failed build is fatal with `build_error`. The files are
// remembered in `s`.
void prepare_line(NodelistState& s, const config::NodelistLine& line, const std::string& prefix,
                  bool always, const char* build_error);

}  // namespace tovel::nodelist
