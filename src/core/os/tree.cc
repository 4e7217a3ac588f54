// Private working directories and their removal, for programs whose output is not trusted
// (archivers unpacking archives from other systems).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <vector>

#include "core/os/dir.h"
#include "core/os/path.h"

namespace tovel::os {
namespace {

constexpr int kMaxDepth = 64;

// The names in the open directory `fd` but "." and ".."; false when it cannot be read.
bool names_in(int fd, std::vector<std::string>& names) {
  int copy = dup(fd);
  if (copy < 0) return false;
  DIR* d = fdopendir(copy);
  if (d == nullptr) {
    close(copy);
    return false;
  }
  errno = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  bool ok = errno == 0;
  closedir(d);
  return ok;
}

// Keeps the first failure.
void note(int& first_error, int err) {
  if (first_error == 0) first_error = err;
}

// Empties the open directory `fd` (depth levels below the top), noting the first failure.
void empty_dir(int fd, int depth, int& first_error) {
  if (depth > kMaxDepth) return note(first_error, ELOOP);
  // Our own entries: a directory unpacked without write or search permission for its
  // owner would keep its contents.
  fchmod(fd, S_IRWXU);
  std::vector<std::string> names;
  if (!names_in(fd, names)) note(first_error, errno != 0 ? errno : EIO);
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) note(first_error, errno);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        note(first_error, errno);
        continue;
      }
      empty_dir(sub, depth + 1, first_error);
      close(sub);
      if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) note(first_error, errno);
    } else if (unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      note(first_error, errno);
    }
  }
}

}  // namespace

Result make_private_dir(const std::string& parent, std::string_view prefix, std::string& path) {
  std::string templ = join(parent, std::string(prefix) + "XXXXXX");
  if (path_too_long(templ)) return Result::from_errno(ENAMETOOLONG);
  if (mkdtemp(templ.data()) == nullptr) return Result::from_errno(errno);
  path = std::move(templ);
  return Result::success();
}

std::size_t remove_stale_private_dirs(const std::string& parent, std::string_view prefix,
                                      std::int64_t older_than_s) {
  if (prefix.empty()) return 0;
  DIR* d = opendir(parent.empty() ? "." : parent.c_str());
  if (d == nullptr) return 0;
  const std::int64_t now = static_cast<std::int64_t>(time(nullptr));
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      continue;
    }
    if (now - static_cast<std::int64_t>(st.st_mtime) > older_than_s) stale.emplace_back(name);
  }
  closedir(d);
  std::size_t removed = 0;
  for (const std::string& name : stale) {
    if (remove_tree(join(parent, name)).ok()) ++removed;
  }
  return removed;
}

Result remove_tree(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Result::from_errno(errno);
  int first_error = 0;
  empty_dir(fd, 1, first_error);
  close(fd);
  if (rmdir(path.c_str()) != 0) note(first_error, errno);
  return first_error == 0 ? Result::success() : Result::from_errno(first_error);
}

}  // namespace tovel::os
