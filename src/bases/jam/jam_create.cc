#include "bases/jam/jam_create.h"

#include "bases/jam/jam_hdr_info.h"
#include "bases/new_base.h"
#include "core/os/clock.h"

namespace tovel::bases::jam {
namespace {

// The block of an empty base, whenever it was made.
bool is_new_jhr(ByteSpan bytes) {
  if (bytes.size() != JamHdrInfo::kSize) return false;
  auto h = JamHdrInfo::decode(bytes);
  return h.ok() && *h == JamHdrInfo::empty(h->date_created);
}

}  // namespace

std::optional<std::size_t> create_new_jambases(std::span<const std::string> bases,
                                               config::BaseMaking what) {
  auto block = JamHdrInfo::empty(static_cast<std::uint32_t>(os::now())).encode();
  const BaseFile files[] = {
      {".jdt", {}},
      {".jdx", {}},
      {".jlr", {}, true},
      {".jhr", {block.begin(), block.end()}, false, &is_new_jhr},
  };
  return make_bases_files("create_new_jambase", bases, files, what == config::BaseMaking::kCheck);
}

bool create_new_jambase(const std::string& base, config::BaseMaking what) {
  return !create_new_jambases(std::span(&base, 1), what);
}

}  // namespace tovel::bases::jam
