// Renames, whole-file reads and the temporary-file-and-rename rewrite.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/os/file.h"
#include "core/os/path.h"
#include "core/os/syscalls.h"

namespace tovel::os {
namespace {

Result from_rc(int rc) {
  return rc == 0 ? Result::success() : Result::from_errno(errno);
}

// renameat2 is refused with EINVAL by file systems without RENAME_NOREPLACE and with
// ENOSYS by old kernels.
bool noreplace_unsupported(int err) {
  return err == EINVAL || err == ENOSYS;
}

// File systems without hard links refuse link() with one of these.
bool links_unsupported(int err) {
  return err == EPERM || err == EOPNOTSUPP || err == ENOSYS;
}

// link + unlink: as atomic as RENAME_NOREPLACE for the name `to`. If the old name cannot be
// removed the new one is taken back, so the caller never finds the file under both names.
Result rename_by_link(const std::string& from, const std::string& to) {
  if (sys::link(from.c_str(), to.c_str()) != 0) return Result::from_errno(errno);
  if (sys::unlink(from.c_str()) == 0) return Result::success();
  int err = errno;
  (void)sys::unlink(to.c_str());
  return {Status::kOther, err};
}

Result rename_if_free(const std::string& from, const std::string& to) {
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0) return {Status::kExists, EEXIST};
  return from_rc(sys::rename(from.c_str(), to.c_str()));
}

// Makes a name's new data durable in its directory. The rename has already happened when
// this runs, so a failure here is not reported as a failed replacement.
void sync_directory_of(const std::string& path) {
  std::string dir = dir_name(path);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

unsigned next_temp_serial() {
  static unsigned serial = 0;
  return ++serial;
}

std::string temp_name_for(const std::string& path, unsigned serial) {
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%x-%x", static_cast<unsigned>(getpid()), serial);
  return dir_name(path) + "." + base_name(path) + suffix;
}

}  // namespace

Result rename_noreplace(const std::string& from, const std::string& to) {
  if (sys::rename_noreplace(from.c_str(), to.c_str()) == 0) return Result::success();
  if (!noreplace_unsupported(errno)) return Result::from_errno(errno);
  Result r = rename_by_link(from, to);
  if (r.status == Status::kOther && links_unsupported(r.error)) return rename_if_free(from, to);
  return r;
}

Result rename_replace(const std::string& from, const std::string& to) {
  return from_rc(sys::rename(from.c_str(), to.c_str()));
}

std::optional<std::string> read_whole_file(const std::string& path, std::size_t max_bytes,
                                           Sharing sharing) {
  OpenResult opened = open_file(path, {Access::kRead, Disposition::kOpenExisting, sharing});
  if (!opened.ok()) return std::nullopt;
  auto size = opened.file.size();
  if (!size || *size > max_bytes) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    auto got = opened.file.read(buf, sizeof buf);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    if (out.size() + *got > max_bytes) return std::nullopt;  // grew while being read
    out.append(buf, *got);
  }
  return out;
}

Result AtomicWriter::open(const std::string& path) {
  abandon();
  if (base_name(path).empty()) return failure_ = {Status::kOther, EISDIR};
  path_ = path;
  failure_ = Result::success();
  const OpenMode mode{Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyNone};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temp_name_for(path, next_temp_serial());
    if (path_too_long(temp)) return failure_ = {Status::kOther, ENAMETOOLONG};
    OpenResult opened = open_file(temp, mode);
    if (opened.result.status == Status::kExists) continue;  // a leftover: take the next name
    if (!opened.ok()) return failure_ = {Status::kOther, opened.result.error};
    temp_path_ = temp;
    file_ = std::move(opened.file);
    // The new version keeps the original's permission bits (a best effort: the bytes matter).
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) (void)::chmod(temp.c_str(), st.st_mode & 07777);
    return Result::success();
  }
  return failure_ = {Status::kOther, EEXIST};
}

Result AtomicWriter::write(const void* data, std::size_t n) {
  if (!failure_.ok()) return failure_;
  if (temp_path_.empty()) return failure_ = {Status::kOther, EBADF};
  Result r = file_.write(data, n);
  if (!r.ok()) failure_ = r;
  return r;
}

void AtomicWriter::fail(const Result& why) {
  if (failure_.ok() && !why.ok()) failure_ = why;
}

Result AtomicWriter::commit(Replace replace) {
  if (temp_path_.empty() && failure_.ok()) failure_ = {Status::kOther, EBADF};
  Result r = failure_;
  if (r.ok()) r = file_.sync();
  Result closed = file_.close();
  if (r.ok()) r = closed;
  if (r.ok()) {
    r = replace == Replace::kYes ? rename_replace(temp_path_, path_)
                                 : rename_noreplace(temp_path_, path_);
  }
  if (!r.ok()) {
    abandon();
    return failure_ = r;
  }
  temp_path_.clear();
  sync_directory_of(path_);
  return r;
}

void AtomicWriter::abandon() {
  (void)file_.close();
  if (!temp_path_.empty()) (void)sys::unlink(temp_path_.c_str());
  temp_path_.clear();
}

Result replace_file(const std::string& path, std::string_view bytes) {
  AtomicWriter writer;
  Result r = writer.open(path);
  if (r.ok()) r = writer.write(bytes);
  if (r.ok()) r = writer.commit();
  return r;
}

}  // namespace tovel::os
