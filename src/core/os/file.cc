// File, its locks, and open_file.
#include "core/os/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <vector>

#include "core/os/clock.h"
#include "core/os/signals.h"
#include "core/os/syscalls.h"

namespace tovel::os {
namespace {

Result failure(int err) {
  return {Status::kOther, err};
}

bool is_lock_conflict(int err) {
  return err == EAGAIN || err == EACCES;
}

// A call cut short by a signal is made again, unless the signal asked the run to stop:
// then the interruption is reported as the call's failure, and the caller gets back to a
// point where the run can end, instead of going on with a long transfer.
bool retry_after(int err) {
  return err == EINTR && interrupted() == 0;
}

int access_flags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      return O_RDWR;
    case Access::kAppend:
      return O_WRONLY | O_APPEND;
  }
  return O_RDONLY;
}

// A shared lock needs a readable descriptor and an exclusive one a writable descriptor,
// and emptying the file needs a writable one: widen the access to read-write where the
// asked one does not allow what the mode needs.
int widened_flags(const OpenMode& mode) {
  int flags = access_flags(mode.access);
  int acc = flags & O_ACCMODE;
  bool need_read = mode.sharing == Sharing::kDenyWriters;
  bool need_write =
      mode.sharing == Sharing::kDenyAll || mode.disposition == Disposition::kCreateOrTruncate;
  if ((need_read && acc == O_WRONLY) || (need_write && acc == O_RDONLY)) {
    flags = (flags & ~O_ACCMODE) | O_RDWR;
  }
  return flags;
}

int disposition_flags(Disposition d) {
  switch (d) {
    case Disposition::kOpenExisting:
      return 0;
    case Disposition::kCreateOrOpen:
      return O_CREAT;
    // Not O_TRUNC: the file is emptied only after its lock is taken, so a file that another
    // process holds is never cut.
    case Disposition::kCreateOrTruncate:
      return O_CREAT;
    case Disposition::kCreateExclusive:
      return O_CREAT | O_EXCL;
  }
  return 0;
}

short share_lock_type(Sharing sharing) {
  switch (sharing) {
    case Sharing::kDenyNone:
      return F_UNLCK;
    case Sharing::kDenyWriters:
      return F_RDLCK;
    case Sharing::kDenyAll:
      return F_WRLCK;
  }
  return F_UNLCK;
}

int whence_value(Whence w) {
  switch (w) {
    case Whence::kSet:
      return SEEK_SET;
    case Whence::kCurrent:
      return SEEK_CUR;
    case Whence::kEnd:
      return SEEK_END;
  }
  return SEEK_SET;
}

// How a failed open(2) is reported. Some refusals already tell the kind of the entry:
// ENXIO is a FIFO without a reader opened for writing (O_NONBLOCK), a socket or a device
// without its driver; EISDIR a directory opened for writing; ELOOP under O_NOFOLLOW a
// final symbolic link. EWOULDBLOCK under O_NONBLOCK is another process's lease.
Result open_failure(const std::string& path, int err, const OpenMode& mode) {
  if (err == ENXIO || err == EISDIR) return Result::not_regular();
  if (err == EWOULDBLOCK) return Result::busy_result();
  if (err == ELOOP && mode.links == Links::kRefuse) {
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return Result::not_regular();
  }
  return Result::from_errno(err);
}

// Ok for a regular file, whose descriptor then blocks as usual again.
Result check_regular(int fd) {
  struct stat st {};
  if (sys::fstat(fd, &st) != 0) return failure(errno);
  if (!S_ISREG(st.st_mode)) return Result::not_regular();
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return failure(errno);
  return Result::success();
}

}  // namespace

// A file a root run creates belongs to the owner and group of its directory: the engine
// runs as root from cron beside tossers and mailers that run as the mail user, and they
// must be able to read, rename and delete what it leaves in their directories. Best
// effort: a file system without owners keeps the file as it was made.
void give_to_directory_owner(File& file, const std::string& path) {
  if (::geteuid() != 0) return;
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return;
  (void)file.set_owner(st.st_uid, st.st_gid);
}

// Builds File objects for open_file; a friend of File.
struct FileOpener {
  static OpenResult open(const std::string& path, const OpenMode& mode);
  static OpenResult finish(int fd, short lock, const OpenMode& mode);
};

OpenResult FileOpener::open(const std::string& path, const OpenMode& mode) {
  // O_NONBLOCK keeps the open itself from waiting for a FIFO's other end; O_NOCTTY keeps a
  // terminal from becoming ours. Both matter only until the file is known to be regular.
  int extra = O_CLOEXEC | O_NONBLOCK | O_NOCTTY | disposition_flags(mode.disposition);
  if (mode.links == Links::kRefuse) extra |= O_NOFOLLOW;
  int flags = widened_flags(mode) | extra;
  auto perms = static_cast<mode_t>(mode.create_permissions & 07777);
  short lock = share_lock_type(mode.sharing);
  int fd = sys::open(path.c_str(), flags, perms);
  if (fd < 0 && (errno == EACCES || errno == EROFS) && mode.access == Access::kRead &&
      lock == F_WRLCK) {
    // A read-only file can carry no exclusive lock: the shared one at least keeps out every
    // other open that shares by locking.
    flags = access_flags(mode.access) | extra;
    lock = F_RDLCK;
    fd = sys::open(path.c_str(), flags, perms);
  }
  if (fd < 0) return {open_failure(path, errno, mode), File()};
  OpenResult opened = finish(fd, lock, mode);
  if (opened.ok() && mode.disposition == Disposition::kCreateExclusive) {
    give_to_directory_owner(opened.file, path);
  }
  return opened;
}

OpenResult FileOpener::finish(int fd, short lock, const OpenMode& mode) {
  File file(fd, F_UNLCK);
  if (Result r = check_regular(fd); !r.ok()) return {r, File()};
  if (lock != F_UNLCK) {
    Result r = file.set_lock(lock, 0, 0);
    if (!r.ok()) return {r, File()};
    file.share_lock_ = lock;
  }
  if (mode.disposition == Disposition::kCreateOrTruncate) {
    Result r = file.truncate(0);
    if (!r.ok()) return {r, File()};
  }
  return {Result::success(), std::move(file)};
}

OpenResult open_file(const std::string& path, const OpenMode& mode) {
  return FileOpener::open(path, mode);
}

File::File(File&& other) noexcept : fd_(other.fd_), share_lock_(other.share_lock_) {
  other.fd_ = -1;
  other.share_lock_ = F_UNLCK;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    share_lock_ = other.share_lock_;
    other.fd_ = -1;
    other.share_lock_ = F_UNLCK;
  }
  return *this;
}

File::~File() {
  (void)close();
}

std::optional<std::size_t> File::read(void* buf, std::size_t n) {
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = sys::read(fd_, p + got, n - got);
    if (r < 0 && retry_after(errno)) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

std::optional<std::size_t> File::pread(void* buf, std::size_t n, std::uint64_t offset) {
  auto* p = static_cast<char*>(buf);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = sys::pread(fd_, p + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && retry_after(errno)) continue;
    if (r < 0) return std::nullopt;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return got;
}

Result File::write(const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = sys::write(fd_, p, n);
    if (w < 0 && retry_after(errno)) continue;
    if (w < 0) return failure(errno);
    if (w == 0) return failure(ENOSPC);
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return Result::success();
}

Result File::pwrite(const void* data, std::size_t n, std::uint64_t offset) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = sys::pwrite(fd_, p, n, static_cast<off_t>(offset));
    if (w < 0 && retry_after(errno)) continue;
    if (w < 0) return failure(errno);
    if (w == 0) return failure(ENOSPC);
    p += w;
    offset += static_cast<std::uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return Result::success();
}

Result File::pwrite_pieces(std::span<const std::string> pieces, std::uint64_t offset) {
  constexpr std::size_t kMost = 1024;  // IOV_MAX on Linux
  std::vector<struct iovec> io;
  std::size_t next = 0;  // the first piece not in io yet
  for (;;) {
    while (io.size() < kMost && next < pieces.size()) {
      const std::string& p = pieces[next++];
      if (!p.empty()) io.push_back({const_cast<char*>(p.data()), p.size()});
    }
    if (io.empty()) return Result::success();
    ssize_t w =
        sys::pwritev(fd_, io.data(), static_cast<int>(io.size()), static_cast<off_t>(offset));
    if (w < 0 && retry_after(errno)) continue;
    if (w < 0) return failure(errno);
    if (w == 0) return failure(ENOSPC);
    offset += static_cast<std::uint64_t>(w);
    // Drop what was written: whole pieces, then the start of the next.
    auto done = static_cast<std::size_t>(w);
    std::size_t whole = 0;
    while (whole < io.size() && io[whole].iov_len <= done) done -= io[whole++].iov_len;
    io.erase(io.begin(), io.begin() + static_cast<std::ptrdiff_t>(whole));
    if (done != 0) {
      io.front().iov_base = static_cast<char*>(io.front().iov_base) + done;
      io.front().iov_len -= done;
    }
  }
}

std::optional<std::uint64_t> File::seek(std::int64_t offset, Whence whence) {
  off_t pos = lseek(fd_, static_cast<off_t>(offset), whence_value(whence));
  if (pos < 0) return std::nullopt;
  return static_cast<std::uint64_t>(pos);
}

std::optional<std::uint64_t> File::size() const {
  struct stat st {};
  if (sys::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::int64_t> File::mtime() const {
  struct stat st {};
  if (sys::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

Result File::check_size(std::uint64_t max_bytes) const {
  struct stat st {};
  if (sys::fstat(fd_, &st) != 0) return failure(errno);
  return static_cast<std::uint64_t>(st.st_size) <= max_bytes ? Result::success() : failure(EFBIG);
}

Result File::set_permissions(std::uint32_t mode) {
  if (sys::fchmod(fd_, static_cast<mode_t>(mode & 07777)) != 0) return failure(errno);
  return Result::success();
}

Result File::set_owner(std::uint32_t owner, std::uint32_t group) {
  if (sys::fchown(fd_, static_cast<uid_t>(owner), static_cast<gid_t>(group)) != 0) {
    return failure(errno);
  }
  return Result::success();
}

Result File::truncate(std::uint64_t length) {
  int rc;
  do {
    rc = sys::ftruncate(fd_, static_cast<off_t>(length));
  } while (rc != 0 && retry_after(errno));
  return rc == 0 ? Result::success() : failure(errno);
}

Result File::preallocate(std::uint64_t offset, std::uint64_t length) {
  int rc;
  do {
    rc = sys::preallocate(fd_, static_cast<off_t>(offset), static_cast<off_t>(length));
  } while (rc != 0 && retry_after(errno));
  if (rc == 0) return Result::success();
  if (errno != EOPNOTSUPP && errno != ENOSYS) return failure(errno);
  // A file system without it: the space is taken by writing zeros (which lengthen the file).
  static const std::uint8_t kZeros[4096] = {};
  while (length > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, sizeof kZeros));
    if (Result r = pwrite(kZeros, n, offset); !r.ok()) return r;
    offset += n;
    length -= n;
  }
  return Result::success();
}

Result File::sync() {
  int rc;
  do {
    rc = sys::fsync(fd_);
  } while (rc != 0 && retry_after(errno));
  return rc == 0 ? Result::success() : failure(errno);
}

std::vector<Result> sync_files(std::span<File* const> files) {
  // Fewer than this many files per thread are not worth one.
  constexpr std::size_t kFilesPerThread = 8;
  constexpr std::size_t kMaxThreads = 8;
  std::vector<Result> results(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) results[i] = files[i]->sync();
  };
  std::size_t threads = std::min(kMaxThreads, files.size() / kFilesPerThread);
  if (testing::FaultPlan::active()) threads = 0;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones there are do the work
    }
  }
  work();
  for (std::thread& t : helpers) t.join();
  return results;
}

void sync_writers(std::span<AtomicWriter* const> writers) {
  std::vector<File*> files;
  for (AtomicWriter* w : writers) files.push_back(&w->file());
  const std::vector<Result> results = sync_files(files);
  for (std::size_t i = 0; i < writers.size(); ++i) writers[i]->synced(results[i]);
}

void File::start_writeback() {
  if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

Result File::close() {
  if (fd_ < 0) return Result::success();
  int fd = fd_;
  fd_ = -1;
  share_lock_ = F_UNLCK;
  // Never retried: on Linux the descriptor is gone even when close reports EINTR.
  return sys::close(fd) == 0 ? Result::success() : failure(errno);
}

Result File::set_lock(short type, std::uint64_t offset, std::uint64_t length) {
  static_assert(kNoLock == F_UNLCK);
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;  // required for OFD locks
  if (fcntl(fd_, F_OFD_SETLK, &fl) == 0) return Result::success();
  return is_lock_conflict(errno) ? Result::busy_result() : failure(errno);
}

// The sharing lock and the range locks live on the same open file description, where a new
// lock replaces the old one over its range. So a range already covered by an exclusive
// sharing lock needs nothing, and releasing a range puts the sharing lock back over it
// instead of leaving a hole in it.
Result File::try_lock_range(std::uint64_t offset, std::uint64_t length, bool exclusive) {
  if (share_lock_ == F_WRLCK || (share_lock_ == F_RDLCK && !exclusive)) {
    return Result::success();
  }
  return set_lock(exclusive ? F_WRLCK : F_RDLCK, offset, length);
}

Result File::lock_range_within(std::uint64_t offset, std::uint64_t length, bool exclusive,
                               int wait_ms) {
  constexpr int kFirstStep = 10;
  constexpr int kLongestStep = 50;
  Result r = try_lock_range(offset, length, exclusive);
  if (!r.busy() || wait_ms <= 0) return r;
  // One more millisecond: the clock is read in whole ones, so the wait is never shorter.
  const std::int64_t deadline = steady_ms() + wait_ms + 1;
  for (int step = kFirstStep;; step = std::min(step * 2, kLongestStep)) {
    const std::int64_t left = deadline - steady_ms();
    if (left <= 0 || interrupted() != 0) return r;
    sleep_ms(static_cast<int>(std::min<std::int64_t>(step, left)));
    r = try_lock_range(offset, length, exclusive);
    if (!r.busy()) return r;
  }
}

Result File::unlock_range(std::uint64_t offset, std::uint64_t length) {
  if (share_lock_ == F_WRLCK) return Result::success();
  // F_UNLCK when the file has no sharing lock, else the sharing lock's own type.
  return set_lock(share_lock_, offset, length);
}

}  // namespace tovel::os
