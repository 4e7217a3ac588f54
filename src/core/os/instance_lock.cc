#include "core/os/instance_lock.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "core/os/env.h"
#include "core/os/fs.h"
#include "core/os/path.h"

namespace tovel::os {
namespace {

constexpr const char* kLockName = "tovel.bsy";

// The home as one name for every spelling of it: links resolved, relative names made
// absolute. A path that cannot be resolved stays as given.
std::string canonical_home(const std::string& home) {
  std::string dir = home.empty() ? "." : home;
  char buf[PATH_MAX];
  if (::realpath(dir.c_str(), buf) == nullptr) return dir;
  return buf;
}

// FNV-1a, 64 bits: a short fixed-length file name for a path of any length.
std::string path_hash(const std::string& path) {
  std::uint64_t h = 14695981039346656037ULL;
  for (unsigned char c : path) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

// The failures that mean "this directory is not ours to write": try the next place.
bool cannot_write_here(const Result& r) {
  if (r.status == Status::kNotFound) return true;
  return r.status == Status::kOther && (r.error == EACCES || r.error == EPERM || r.error == EROFS);
}

OpenResult open_lock_file(const std::string& path) {
  OpenMode mode;
  mode.access = Access::kWrite;
  mode.disposition = Disposition::kCreateOrOpen;
  mode.sharing = Sharing::kDenyAll;  // the OFD write lock on the whole file
  mode.links = Links::kRefuse;
  return open_file(path, mode);
}

// In a directory other users may write, the file must be our own: a file planted there by
// someone else is refused (its owner could hold the lock for ever).
Result check_own(const File& file, const std::string& path) {
  auto id = file.identity();
  struct stat st {};
  if (!id || ::lstat(path.c_str(), &st) != 0) return Result::from_errno(errno != 0 ? errno : EIO);
  if (st.st_dev != id->device || st.st_ino != id->inode) return Result::changed();
  if (st.st_uid != ::geteuid()) return {Status::kOther, EPERM};
  return Result::success();
}

}  // namespace

std::vector<std::string> runtime_lock_paths(const std::string& home) {
  std::string hash = path_hash(canonical_home(home));
  std::string shared_name = "tovel-" + std::to_string(::geteuid()) + "-" + hash + ".bsy";
  std::vector<std::string> out;
  auto xdg = get_env("XDG_RUNTIME_DIR");
  if (xdg && !xdg->empty() && xdg->front() == '/' && is_directory(*xdg)) {
    out.push_back(join(*xdg, "tovel-" + hash + ".bsy"));
  }
  for (const char* dir : {"/run/lock", "/tmp"}) {
    if (is_directory(dir)) out.push_back(join(dir, shared_name));
  }
  return out;
}

Result InstanceLock::acquire(const std::string& home) {
  if (held()) return Result::success();
  path_ = join(home, kLockName);
  OpenResult opened = open_lock_file(path_);
  if (!opened.ok() && cannot_write_here(opened.result)) {
    for (const std::string& candidate : runtime_lock_paths(home)) {
      path_ = candidate;
      opened = open_lock_file(path_);
      if (opened.ok()) {
        if (Result own = check_own(opened.file, path_); !own.ok()) opened = {own, File()};
      }
      if (opened.ok() || !cannot_write_here(opened.result)) break;
    }
  }
  if (!opened.ok()) return opened.result;
  file_ = std::move(opened.file);
  return Result::success();
}

void InstanceLock::release() {
  (void)file_.close();
}

}  // namespace tovel::os
