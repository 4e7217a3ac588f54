// Open files, sharing modes, byte-range locks, renames and safe rewrites.
//
// Only regular files are opened. Names come from data and configuration written by other
// people and programs, and a FIFO would block a read for ever, a device would feed endless
// bytes or take writes, a directory is no file: every one of them is refused with
// Status::kNotRegular before anything is read or written.
//
// Sharing modes and locks are open-file-description locks (F_OFD_SETLK), never the waiting
// form, never flock() or classic F_SETLK: a classic lock is dropped when any descriptor of
// the file is closed, and OFD locks also conflict between two opens inside one process.
// A lock held by another open of the file makes the call fail at once with Status::kBusy
// (lock_range_within tries again for a bounded time first).
//
// A file that is rewritten goes through AtomicWriter (or replace_file): the new bytes are
// written to a hidden temporary file in the same directory, synced, closed and renamed over
// the original, so a failure at any step leaves the original as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/identity.h"
#include "core/os/status.h"

namespace tovel::os {

enum class Access {
  kRead,
  kWrite,
  kReadWrite,
  kAppend,  // write, every write going to the end of the file
};

enum class Disposition {
  kOpenExisting,      // kNotFound when missing
  kCreateOrOpen,      // created empty when missing
  kCreateOrTruncate,  // created when missing, emptied when present (only once locked)
  kCreateExclusive,   // kExists when the name is taken (O_CREAT|O_EXCL)
};

// Sharing, as other opens of the same file see it. "Deny writers" holds a shared lock on
// the whole file, "deny all" an exclusive one; both conflict with an exclusive lock of
// another open, "deny all" also with a shared one. "Deny none" takes no lock.
enum class Sharing { kDenyNone, kDenyWriters, kDenyAll };

// What a symbolic link as the last component of the name does. Names from configuration
// and scripts may be links on purpose; names the engine makes up itself inside an area
// (message files, packets, flags) never are, so a link there is refused: it could point
// the write anywhere the engine may write.
enum class Links { kFollow, kRefuse };

struct OpenMode {
  Access access = Access::kRead;
  Disposition disposition = Disposition::kOpenExisting;
  Sharing sharing = Sharing::kDenyNone;
  Links links = Links::kFollow;
  // Permission bits of a file this open creates, less the umask.
  std::uint32_t create_permissions = 0666;
};

enum class Whence { kSet, kCurrent, kEnd };

// An open file. Moving transfers the descriptor; the destructor closes it without looking
// at the result, so call close() where a failed close matters (after writing).
class File {
 public:
  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool is_open() const { return fd_ >= 0; }

  // Reads up to n bytes from the current position; fewer only at the end of the file.
  // The count read, or nullopt on a read error.
  [[nodiscard]] std::optional<std::size_t> read(void* buf, std::size_t n);
  // As read, at `offset`, leaving the position alone.
  [[nodiscard]] std::optional<std::size_t> pread(void* buf, std::size_t n, std::uint64_t offset);
  // Writes all n bytes at the current position (or the end, in append mode), going on after
  // short writes and interruptions. A failure may leave part of the bytes written.
  Result write(const void* data, std::size_t n);
  Result write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // As write, at `offset`, leaving the position alone (in append mode Linux appends).
  Result pwrite(const void* data, std::size_t n, std::uint64_t offset);
  // As pwrite, of the pieces one after another (as few system calls as the system allows).
  Result pwrite_pieces(std::span<const std::string> pieces, std::uint64_t offset);

  // Moves the position; the new position, or nullopt on failure.
  [[nodiscard]] std::optional<std::uint64_t> seek(std::int64_t offset,
                                                  Whence whence = Whence::kSet);
  // Current length in bytes, or nullopt.
  [[nodiscard]] std::optional<std::uint64_t> size() const;
  // Last write time of the open file (seconds since 1970 UTC), or nullopt.
  [[nodiscard]] std::optional<std::int64_t> mtime() const;
  // Ok when the file holds at most max_bytes, so a caller can refuse an oversized file
  // before reading any of it; kOther with EFBIG when it holds more, with the errno of fstat
  // when its length cannot be had.
  Result check_size(std::uint64_t max_bytes) const;
  // What the open file is (fstat), to compare later with what its name leads to
  // (check_unchanged, AtomicWriter::commit_if_unchanged); nullopt when it cannot be had.
  [[nodiscard]] std::optional<FileIdentity> identity() const;
  // Sets the permission bits (fchmod).
  Result set_permissions(std::uint32_t mode);
  // Gives the file to `owner` and `group` (fchown; kKeepId leaves that one as it is);
  // kOther with EPERM when the process may not (only root gives files away; others may
  // pick one of their own groups).
  static constexpr std::uint32_t kKeepId = 0xFFFFFFFF;
  Result set_owner(std::uint32_t owner, std::uint32_t group);
  // Cuts the file to `length` bytes, or extends it with zero bytes. The position stays.
  Result truncate(std::uint64_t length);
  // Takes the disk space of [offset, offset + length) now, so that later writes there
  // cannot fail for want of space; the file's length stays (fallocate, FALLOC_FL_KEEP_SIZE).
  // Where the file system cannot, zeros are written there instead (the file grows).
  Result preallocate(std::uint64_t offset, std::uint64_t length);
  // Forces the data to the disk (fsync); its result is checked.
  Result sync();
  // Starts writing the file's dirty data to the disk without waiting for it. Only a hint:
  // a sync() after it has less to wait for, and the syncs of many files started so before
  // the first of them waits share the file system's commits. Nothing is reported.
  void start_writeback();
  // Closes the file; the close result is reported (a delayed write error shows here). The
  // object is closed afterwards whatever the result.
  Result close();

  // Locks bytes [offset, offset + length) without waiting (length 0: to the end of the file
  // and beyond). kBusy when another open of the file holds a conflicting lock. Exclusive
  // locks need the file open for writing, shared ones for reading.
  Result try_lock_range(std::uint64_t offset, std::uint64_t length, bool exclusive);
  // As try_lock_range, but while another open holds a conflicting lock it is tried again,
  // after sleeps of 10 ms growing to 50 ms, until it is taken or `wait_ms` milliseconds
  // have passed (0: tried once); then kBusy. Never the system's waiting form: the wait is
  // bounded, so a holder that never lets go (a hung reader) costs this much and no more.
  // A signal noted by the handlers (interrupted()) ends the wait with kBusy at once.
  Result lock_range_within(std::uint64_t offset, std::uint64_t length, bool exclusive, int wait_ms);
  // Releases a range locked with try_lock_range. The file's own sharing lock over that range
  // stays as it was.
  Result unlock_range(std::uint64_t offset, std::uint64_t length);

 private:
  friend struct FileOpener;
  File(int fd, short share_lock) : fd_(fd), share_lock_(share_lock) {}
  static constexpr short kNoLock = 2;  // F_UNLCK; checked against <fcntl.h> in file.cc
  Result set_lock(short type, std::uint64_t offset, std::uint64_t length);

  int fd_ = -1;
  // Lock type (F_RDLCK or F_WRLCK) held over the whole file for the sharing mode, or
  // kNoLock. Kept as a short so that this header needs no system header.
  short share_lock_ = kNoLock;
};

struct [[nodiscard]] OpenResult {
  Result result;
  File file;  // open only when result.ok()
  bool ok() const { return result.ok(); }
};

// Opens `path`. kNotFound when it must exist and does not (or a directory of the path is
// missing), kExists for an exclusive creation of a taken name, kBusy when the sharing mode
// conflicts with another open of the file (any process) or another process holds a lease
// on it; kNotRegular when the name leads to anything but a regular file (a FIFO, a device,
// a socket, a directory, or with Links::kRefuse a symbolic link), whatever the disposition;
// kOther with errno otherwise. Nothing is read, written, locked or emptied before the kind
// is checked, and the check never waits: the open is non-blocking until the file is known
// to be regular, so a FIFO without a writer is refused at once. Opening a device node may
// still have whatever effect its driver gives a bare open. Descriptors are not inherited by
// programs this system runs, and a terminal never becomes the controlling one.
OpenResult open_file(const std::string& path, const OpenMode& mode);

// Renames without ever replacing: kExists when `to` is taken (both names untouched),
// kNotFound when `from` is missing. Uses renameat2(RENAME_NOREPLACE); on file systems that
// lack it, a hard link and unlink, and where even links are missing, a check and rename
// (the only form with a window in which another process could create `to`).
Result rename_noreplace(const std::string& from, const std::string& to);
// Renames, replacing `to` when it exists (atomically). kNotFound when `from` is missing.
Result rename_replace(const std::string& from, const std::string& to);
// Gives the file `from` the second name `to` (a hard link), never replacing: kExists when
// `to` is taken, kNotFound when `from` is missing, kOther (EPERM, EXDEV...) where the file
// system has no links. A writer that replaces several files keeps the old ones this way
// until all the new ones are in place.
Result link_file(const std::string& from, const std::string& to);

// The whole content of a file opened with `sharing`; nullopt when it cannot be opened or
// read, is not a regular file, or holds more than max_bytes (refused before reading).
std::optional<std::string> read_whole_file(const std::string& path,
                                           std::size_t max_bytes = std::size_t{64} << 20,
                                           Sharing sharing = Sharing::kDenyNone);

// Writes a new version of a file beside it and puts it in place only when everything
// succeeded. The temporary file for "dir/<name>" is "dir/.<name>.<pid>-<n>", with the
// process id and a serial number of this process in lower-case hexadecimal (".1.msg.4d2-3"
// for 1.msg written by process 1234): hidden from every listing, created exclusively, so it
// is never a link, and named after its writer, so remove_stale_temps can tell a leftover of
// a dead run from the work of a live one. When the original is a regular file, the new
// version gets its read/write/execute bits and, where the process may give files away
// (root), its owner and group, all set on the temporary file before a byte is written (it
// is created owner-only, so no other user can open it in the meantime). A process that may
// not give the file away keeps the group where it is one of its own. A failure to set the
// bits, or any failure of the owner change but "not permitted", fails open(). Until
// commit() the original is untouched; a failed or abandoned write removes the temporary
// file.
class AtomicWriter {
 public:
  enum class Replace { kYes, kNo };

  AtomicWriter() = default;
  AtomicWriter(const AtomicWriter&) = delete;
  AtomicWriter& operator=(const AtomicWriter&) = delete;
  ~AtomicWriter() { abandon(); }

  // Creates the temporary file for `path`. kOther when it cannot be made.
  Result open(const std::string& path);
  // Appends bytes. After a failure every later call, commit() included, reports it.
  Result write(const void* data, std::size_t n);
  Result write(std::string_view bytes) { return write(bytes.data(), bytes.size()); }
  // The temporary file, for writers that seek back or pwrite; a failure of such a call
  // must be passed to fail() so that commit() does not put a damaged file in place.
  File& file() { return file_; }
  void fail(const Result& why);
  const std::string& temp_path() const { return temp_path_; }
  // The caller synced the temporary file (os::sync_files, with the files of other writers)
  // with result `r`: commit() does not sync it again, and fails when `r` did.
  void synced(const Result& r);

  // Whose work it is to make the new name durable: the commit's (its directory synced after
  // the rename), or the caller's, who commits many files of a directory and syncs it once
  // (sync_directory) before anything relies on them.
  enum class NameSync { kNow, kByCaller };

  // Syncs and closes the temporary file and renames it to the path: over the original with
  // kYes, only when the name is free with kNo (kExists otherwise). Any failure removes the
  // temporary file and leaves the original as it was.
  Result commit(Replace replace = Replace::kYes, NameSync name = NameSync::kNow);
  // As commit(kYes), for a rewrite of the file that was read: right before the rename the
  // path is examined (lstat) and the rename goes ahead only while it still names the file
  // `expected` describes (File::identity of the open original). kChanged when another
  // process replaced, wrote to or removed it meanwhile: the temporary file is removed and
  // the other process's file stays. The check and the rename are two calls, so a change
  // in the instant between them still goes unseen; Linux offers no "rename if unchanged".
  Result commit_if_unchanged(const FileIdentity& expected);
  // Drops the temporary file (nothing when committed or never opened).
  void abandon();

 private:
  Result finish(Replace replace, const FileIdentity* expected, NameSync name);

  std::string path_;
  std::string temp_path_;
  File file_;
  Result failure_;
  bool synced_ = false;
};

// Makes the names created, renamed or removed in `dir` durable (fsync of the directory).
Result sync_directory(const std::string& dir);

// Replaces the content of `path` with `bytes` through an AtomicWriter (creating the file
// when missing). On failure the previous content is untouched.
Result replace_file(const std::string& path, std::string_view bytes);

// Removes the leftovers of AtomicWriters that died before commit or abandon from `dir`:
// hidden regular files named as AtomicWriter names its temporaries whose process no longer
// exists (kill(pid, 0) reports ESRCH). Temporaries of live processes, names of any other
// form and anything but regular files stay. The number removed; nullopt when the directory
// cannot be read. Process ids are only compared inside this machine's process-id
// namespace: a writer in another container sharing the directory looks dead, and losing
// its temporary makes its commit fail (its original stays as it was).
std::optional<std::size_t> remove_stale_temps(const std::string& dir);

// Forces the data of each file to the disk as File::sync() does, several at once: on
// threads of their own (up to 8) when there are many, since the file system merges the
// device flushes of syncs that wait together, where syncs one after another each wait for
// their own. The results in the order of `files`. One after another while a FaultPlan is in
// force, so that its counts stay those of the order given.
std::vector<Result> sync_files(std::span<File* const> files);
// The temporary files of `writers` synced so (sync_files), each writer told its result
// (AtomicWriter::synced): their commits then only rename.
void sync_writers(std::span<AtomicWriter* const> writers);

namespace testing {

// The system calls behind this file's functions, by kind, as a FaultPlan counts them.
enum class Sys {
  kOpen,
  kRead,
  kWrite,
  kFsync,
  kClose,
  kTruncate,
  kRename,
  kLink,
  kUnlink,
  kStat,  // fstat and lstat
  kChmod,
  kChown,
  kCount
};

// Test-only fault injection. While an object exists, the calls of file.cc count their
// system calls per kind, and the planned ones fail with the given errno (or transfer fewer
// bytes) instead. A failed close still releases the descriptor, as Linux does. Plans nest:
// the newest one is in force.
class FaultPlan {
 public:
  FaultPlan();
  ~FaultPlan();
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

  // The nth call (1 = the next) of that kind fails with `err`.
  void fail_nth(Sys call, int n, int err);
  // The nth read or write call transfers at most max_bytes (a short transfer).
  void shorten_nth(Sys call, int n, std::size_t max_bytes);
  // The process ends in place of the nth call of that kind (std::_Exit(kKilledStatus)), as
  // it would by a kill just before it: nothing after it runs, no clean-up. For children
  // made by run_killed_at.
  void kill_at(Sys call, int n);
  static constexpr int kKilledStatus = 86;
  // How many calls of that kind were made since the plan began.
  int count(Sys call) const { return seen_[static_cast<int>(call)]; }

  // Used by file.cc: counts one call and says how it is to behave.
  struct Verdict {
    int err = 0;
    std::size_t max_bytes = SIZE_MAX;
  };
  Verdict next(Sys call);
  // Whether a plan is in force.
  static bool active();

 private:
  struct Fault {
    Sys call;
    int n;
    Verdict verdict;
    bool kill = false;
  };
  std::array<int, static_cast<int>(Sys::kCount)> seen_{};
  std::vector<Fault> faults_;
  FaultPlan* previous_ = nullptr;
};

// Runs `work` in a child process killed at the nth call of kind `call` (FaultPlan::kill_at),
// and waits for it: what the child left on disk is what a kill there leaves. True when the
// child was killed there; false when `work` came to its end (returned or threw) first.
bool run_killed_at(Sys call, int n, const std::function<void()>& work);

}  // namespace testing
}  // namespace tovel::os
