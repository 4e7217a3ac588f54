// File identities, the check before a rewrite or delete, and File::identity.
#include "core/os/identity.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/os/file.h"
#include "core/os/syscalls.h"

namespace tovel::os {
namespace {

// Both lstat and fstat results pass through here, so an identity taken from a path and one taken
// from an open file compare equal when they describe the same state.
FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  // The cast comes before the multiplication so that it is done in 64 bits; 2 s and 5 ns give
  // 2000000005.
  id.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

// lstat's view of `path`: ok with *out filled, or the failure as from_errno gives it.
Result lstat_identity(const std::string& path, FileIdentity* out) {
  struct stat st {};
  if (sys::lstat(path.c_str(), &st) != 0) return Result::from_errno(errno);
  *out = identity_of(st);
  return Result::success();
}

}  // namespace

std::optional<FileIdentity> file_identity(const std::string& path) {
  FileIdentity id;
  if (!lstat_identity(path, &id).ok()) return std::nullopt;
  return id;
}

Result check_unchanged(const std::string& path, const FileIdentity& expected) {
  FileIdentity now;
  Result r = lstat_identity(path, &now);
  // A missing name counts as a change here, whereas remove_file_if_unchanged passes kNotFound on.
  if (r.status == Status::kNotFound) return Result::changed();
  if (!r.ok()) return r;
  return now == expected ? Result::success() : Result::changed();
}

Result remove_file_if_unchanged(const std::string& path, const FileIdentity& expected) {
  FileIdentity now;
  Result r = lstat_identity(path, &now);
  if (!r.ok()) return r;
  if (now != expected) return Result::changed();
  if (sys::unlink(path.c_str()) != 0) return Result::from_errno(errno);
  return Result::success();
}

std::optional<FileIdentity> File::identity() const {
  struct stat st {};
  // fstat asks the descriptor, so the answer stays with the opened file even after its name is
  // moved or given to another.
  if (sys::fstat(fd_, &st) != 0) return std::nullopt;
  return identity_of(st);
}

}  // namespace tovel::os
