// The nodelist subsystem's part of a run: which blocks are switched off, the files each
// NODELIST line resolved to, the line of the node found last, the version 9 tables held in
// memory, and the look-ups the address code asks through message::NodelistLookups.
//
// The blocks and their lines themselves are the configuration's DATA blocks of type
// NODELIST and VERSION9 (config/data_blocks.h), in definition order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_blocks.h"
#include "core/os/identity.h"
#include "message/lookups.h"

namespace tovel {
struct RunState;
}

namespace tovel::nodelist {

using NodelistBlock = config::BlockOf<config::DataType::kNodelist>;
using Version9Block = config::BlockOf<config::DataType::kVersion9>;

class V9Image;

// Answers the address code from the index files of the blocks of one run (the callers ask
// the version 9 blocks first).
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

// A ver9idx file as loaded last: the image, or why it was refused; and the file it was
// loaded from.
struct V9Loaded {
  std::string path;
  std::optional<os::FileIdentity> id;  // nullopt: there was no such file
  std::shared_ptr<const V9Image> image;
  std::string error;            // why there is no image
  std::int64_t checked_ms = 0;  // when the file was last asked for its identity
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
  // The version 9 tables looked up so far, and how old (in milliseconds) the knowledge that
  // a file is unchanged may be before the disk is asked again.
  std::vector<V9Loaded> v9_images;
  std::int64_t v9_recheck_ms = 1000;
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
// there are more than ten files; rebuilds the index of the line's kind (NODELIST or
// VERSION9) when `always`, else only when the check finds it stale; a failed build is
// fatal with `build_error`. The files are remembered in `s`.
void prepare_line(NodelistState& s, config::DataType type, const config::NodelistLine& line,
                  const std::string& prefix, bool always, const char* build_error);

}  // namespace tovel::nodelist
