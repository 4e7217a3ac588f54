#include "bases/jam/jam_create.h"

#include "bases/jam/jam_hdr_info.h"
#include "bases/new_base.h"
#include "core/os/clock.h"

namespace tovel::bases::jam {

void create_new_jambase(const std::string& base) {
  NewBaseFiles files("create_new_jambase");
  files.make_empty(base + ".jdt");
  files.make_empty(base + ".jdx");
  files.make_empty_unless_present(base + ".jlr");
  auto created = static_cast<std::uint32_t>(os::now());
  files.make_with(base + ".jhr", JamHdrInfo::empty(created).encode());
  files.keep();
}

}  // namespace tovel::bases::jam
