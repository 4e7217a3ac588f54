// Directory settings: the existence check that every configured directory passes, and the
// creation of the subdirectories that packets, outbound files and archives are written to.
#include <cstdio>

#include "config/config.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

// The name without trailing '/' ("/" stays).
std::string without_trailing_slash(std::string name) {
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

// A file (or link, or anything but a directory) where a directory must be: moved aside
// under a name that was free, never deleted.
bool move_aside(RunState& r, const std::string& name) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string aside = name + "." + std::to_string(unique_serial(r)) + ".bad";
    os::Result moved = os::rename_noreplace(name, aside);
    if (moved.ok()) {
      logf(0, "fix_path: `%s' is not a directory, renamed to `%s'\n", name.c_str(), aside.c_str());
      return true;
    }
    if (moved.status != os::Status::kExists) {
      logf(0, "fix_path: can't rename `%s' aside: %s\n", name.c_str(), moved.text().c_str());
      return false;
    }
  }
  return false;
}

}  // namespace

bool normalize_dir(std::string& path) {
  if (path.empty()) return true;
  if (os::path_too_long(path) || !os::is_directory(path)) return false;
  path = os::normalize_dir(path);
  return true;
}

std::optional<std::string> find_dir(const RunState& r, const std::string& path, const char* who) {
  for (std::string candidate : {os::join(r.home, path), path}) {
    if (who != nullptr) logf(4, "%s: try areapath: `%s'\n", who, candidate.c_str());
    if (normalize_dir(candidate)) return candidate;
  }
  return std::nullopt;
}

void fix_path(RunState& r, const std::string& dir) {
  std::string name = without_trailing_slash(dir);
  if (os::is_directory(name)) return;
  if (os::path_exists(name)) move_aside(r, name);
  os::Result made = os::make_dir(name);
  if (made.ok() || os::is_directory(name)) return;
  std::fprintf(stderr, "%s: %s\n", printable(name).c_str(), made.text().c_str());
  fatalf("fix_path: error making dir: `%s'\n", name.c_str());
}

}  // namespace tovel::config
