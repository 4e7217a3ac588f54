#include "core/os/fs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/os/path.h"

namespace tovel::os {

bool path_exists(const std::string& path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (path.empty() || realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> link_target(const std::string& path) {
  constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path (ELOOP)
  std::string name = path;
  for (int n = 0; n <= kMaxLinks; ++n) {
    struct stat st{};
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char buf[PATH_MAX];
    ssize_t len = readlink(name.c_str(), buf, sizeof buf);
    if (len < 0 || static_cast<std::size_t>(len) >= sizeof buf) return std::nullopt;
    std::string target(buf, static_cast<std::size_t>(len));
    name = !target.empty() && target.front() == '/' ? target : join(dir_name(name), target);
  }
  return std::nullopt;
}

}  // namespace tovel::os
