// Values that live for the whole run: global variables shared by scripts, the file-box
// path of packet areas, and the name caches of the output writers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {
struct RunState;
}

namespace tovel::support {

// Name caches of the packet, outbound-file and archive writers register how to empty
// themselves; ClearCaches and free_config empty them all.
using CacheClearFn = void (*)(RunState& r);

struct SupportState {
  static constexpr const char* kStateName = "support";
  std::vector<CacheClearFn> name_caches;
};

// Makes the state; free_config then empties the caches, global variables and file-box path.
void install(RunState& r);

// The global variables of run `r`.
void set_global_var(RunState& r, std::string_view name, std::string_view value);
// The value of the variable (names compared without case), cut to `limit` characters.
std::optional<std::string> get_global_var(const RunState& r, std::string_view name,
                                          std::size_t limit = 255);
// The same in the run of this process, for macro expansion, which is not handed its run.
void unset_global_var(RunState& r, std::string_view name);

void register_name_cache(RunState& r, CacheClearFn fn);
void clear_name_caches(RunState& r);

// rxSearch: does the extended regular expression find a match anywhere in text. `rx_icase`
// is the run's RXIGNORECASE flag (0 or REG_ICASE); a leading "~" makes it ignore case
// whatever that says. The library's error text when the pattern does not compile, also
// when it would expand too far (core/regex_size.h).
struct SearchResult {
  bool matched = false;
  std::optional<std::string> error;
};
SearchResult rx_search(const std::string& text, std::string pattern, int rx_icase);

}  // namespace tovel::support
