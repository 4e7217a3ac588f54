// Renames, whole-file reads, the temporary-file-and-rename rewrite and its leftovers.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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
  (void)sync_directory(dir_name(path));
}

unsigned next_temp_serial() {
  static unsigned serial = 0;
  return ++serial;
}

// The one place that spells the temporary name; temp_writer below reads it back.
std::string temp_name_for(const std::string& path, unsigned serial) {
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, ".%x-%x", static_cast<unsigned>(getpid()), serial);
  return dir_name(path) + "." + base_name(path) + suffix;
}

// 1 to 8 lower-case hexadecimal digits, as "%x" writes a 32-bit number.
bool is_hex_field(std::string_view s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The process id in a temporary name ".<name>.<pid>-<n>", or 0 when the name is not of
// that form. <name> may itself hold dots and dashes, so the fields are taken from the end.
pid_t temp_writer(std::string_view name) {
  if (name.empty() || name.front() != '.') return 0;
  std::size_t dash = name.rfind('-');
  if (dash == std::string_view::npos) return 0;
  std::size_t dot = name.rfind('.', dash);
  if (dot == std::string_view::npos || dot < 2) return 0;  // <name> must not be empty
  std::string_view pid = name.substr(dot + 1, dash - dot - 1);
  if (!is_hex_field(pid) || !is_hex_field(name.substr(dash + 1))) return 0;
  unsigned long value = std::stoul(std::string(pid), nullptr, 16);
  return value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
}

// EPERM means the process exists under another user.
bool process_alive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// The new version's permission bits and, where the process may, owner and group. Only the
// read/write/execute bits travel: a set-user-id bit on a file now owned by the writer
// would hand out the writer's rights. A process that may not give the file away (EPERM:
// not root) keeps at least the group when it is one of its own; the owner is then the
// writer, as with any file it creates.
Result take_attributes_of(const struct stat& original, File& temp) {
  Result owned = temp.set_owner(original.st_uid, original.st_gid);
  if (owned.error == EPERM) {
    (void)temp.set_owner(File::kKeepId, original.st_gid);
  } else if (!owned.ok()) {
    return owned;
  }
  return temp.set_permissions(original.st_mode & 0777);
}

}  // namespace

Result sync_directory(const std::string& dir) {
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Result::from_errno(errno);
  Result r = from_rc(::fsync(fd));
  ::close(fd);
  return r;
}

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

Result link_file(const std::string& from, const std::string& to) {
  return from_rc(sys::link(from.c_str(), to.c_str()));
}

std::optional<std::string> read_whole_file(const std::string& path, std::size_t max_bytes,
                                           Sharing sharing) {
  OpenResult opened = open_file(path, {Access::kRead, Disposition::kOpenExisting, sharing});
  if (!opened.ok()) return std::nullopt;
  if (!opened.file.check_size(max_bytes).ok()) return std::nullopt;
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
  synced_ = false;
  struct stat original {};
  bool has_original = sys::lstat(path.c_str(), &original) == 0 && S_ISREG(original.st_mode);
  // Owner-only until the original's attributes are on it; a new file gets the usual bits.
  const OpenMode mode{Access::kWrite, Disposition::kCreateExclusive, Sharing::kDenyNone,
                      Links::kRefuse, has_original ? 0600u : 0666u};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = temp_name_for(path, next_temp_serial());
    if (path_too_long(temp)) return failure_ = {Status::kOther, ENAMETOOLONG};
    OpenResult opened = open_file(temp, mode);
    if (opened.result.status == Status::kExists) continue;  // a leftover: take the next name
    if (!opened.ok()) return failure_ = {Status::kOther, opened.result.error};
    temp_path_ = temp;
    file_ = std::move(opened.file);
    Result r = has_original ? take_attributes_of(original, file_) : Result::success();
    if (!r.ok()) {
      abandon();
      return failure_ = r;
    }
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

void AtomicWriter::synced(const Result& r) {
  synced_ = true;
  if (!r.ok()) fail(r);
}

Result AtomicWriter::commit(Replace replace, NameSync name) {
  return finish(replace, nullptr, name);
}

Result AtomicWriter::commit_if_unchanged(const FileIdentity& expected) {
  return finish(Replace::kYes, &expected, NameSync::kNow);
}

Result AtomicWriter::finish(Replace replace, const FileIdentity* expected, NameSync name) {
  if (temp_path_.empty() && failure_.ok()) failure_ = {Status::kOther, EBADF};
  Result r = failure_;
  if (r.ok() && !synced_) r = file_.sync();
  Result closed = file_.close();
  if (r.ok()) r = closed;
  // Last, so that the window between the check and the rename is as short as it can be.
  if (r.ok() && expected != nullptr) r = check_unchanged(path_, *expected);
  if (r.ok()) {
    r = replace == Replace::kYes ? rename_replace(temp_path_, path_)
                                 : rename_noreplace(temp_path_, path_);
  }
  if (!r.ok()) {
    abandon();
    return failure_ = r;
  }
  temp_path_.clear();
  if (name == NameSync::kNow) sync_directory_of(path_);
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

namespace tovel::os {

std::optional<std::size_t> remove_stale_temps(const std::string& dir) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::size_t removed = 0;
  while (const dirent* e = readdir(d)) {
    pid_t writer = temp_writer(e->d_name);
    if (writer == 0 || process_alive(writer)) continue;
    struct stat st {};
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    if (unlinkat(dirfd(d), e->d_name, 0) == 0) ++removed;
  }
  closedir(d);
  return removed;
}

}  // namespace tovel::os
