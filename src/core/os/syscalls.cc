/*
 * Passes file calls on to the system unless a test plan steps in. Each wrapper first asks
 * planned_error(), which counts the call in the plan g_plan points to; the plan can answer with an
 * errno, lower the byte count, or end the process on the spot. Related calls share one counter, as
 * read and pread do. run_killed_at() uses such a plan in a forked child to cut work off at a
 * chosen call.
 */
#include "core/os/syscalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/os/file.h"

namespace tovel::os {
namespace {

testing::FaultPlan* g_plan = nullptr;

// Counts the call in the plan in force; the errno to fail with, or 0.
int planned_error(testing::Sys call, std::size_t* max_bytes = nullptr) {
  if (g_plan == nullptr) return 0;
  testing::FaultPlan::Verdict v = g_plan->next(call);
  // The limit can only lower the caller's size, so a plan never makes a call run past its buffer.
  if (max_bytes != nullptr) *max_bytes = std::min(*max_bytes, v.max_bytes);
  if (v.err != 0) errno = v.err;
  return v.err;
}

}  // namespace

namespace testing {

// Plans nest: while an inner one lives, it alone counts calls. They must end in reverse order, or
// g_plan would be left pointing at a dead plan.
FaultPlan::FaultPlan() : previous_(g_plan) {
  g_plan = this;
}
FaultPlan::~FaultPlan() {
  g_plan = previous_;
}

bool FaultPlan::active() {
  return g_plan != nullptr;
}

// n is relative to the calls counted so far: when count(call) gives 2, n = 1 is stored as 3, the
// number next() compares with. SIZE_MAX leaves the length alone.
void FaultPlan::fail_nth(Sys call, int n, int err) {
  faults_.push_back({call, count(call) + n, {err, SIZE_MAX}});
}

// With errno 0 the call still goes ahead: a read of 10 bytes with max_bytes 4 asks the system for
// 4.
void FaultPlan::shorten_nth(Sys call, int n, std::size_t max_bytes) {
  faults_.push_back({call, count(call) + n, {0, max_bytes}});
}

void FaultPlan::kill_at(Sys call, int n) {
  faults_.push_back({call, count(call) + n, {}, true});
}

FaultPlan::Verdict FaultPlan::next(Sys call) {
  // Counting comes before matching, so the first call is number 1. Faults set for the same call
  // combine: the last errno and the smallest limit win.
  int n = ++seen_[static_cast<int>(call)];
  Verdict v;
  for (const Fault& f : faults_) {
    if (f.call != call || f.n != n) continue;
    // Ends the process before the system call is made, with no destructors run and no stdio
    // buffers flushed, much as a crash would.
    if (f.kill) std::_Exit(kKilledStatus);
    if (f.verdict.err != 0) v.err = f.verdict.err;
    v.max_bytes = std::min(v.max_bytes, f.verdict.max_bytes);
  }
  return v;
}

// True only when the child died at the planned call. False also covers work that made fewer than n
// such calls or threw.
bool run_killed_at(Sys call, int n, const std::function<void()>& work) {
  std::fflush(nullptr);  // nothing buffered is written twice
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("run_killed_at: fork");
    std::abort();
  }
  if (child == 0) {
    // Created in the child, so the parent's g_plan is untouched.
    FaultPlan plan;
    plan.kill_at(call, n);
    try {
      work();
    } catch (...) {
    }
    // The child must not return into the caller's code or run the exit handlers it inherited.
    std::_Exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == FaultPlan::kKilledStatus;
}

}  // namespace testing

namespace sys {

using testing::Sys;

int open(const char* path, int flags, mode_t mode) {
  if (planned_error(Sys::kOpen)) return -1;
  return ::open(path, flags, mode);
}

ssize_t read(int fd, void* buf, std::size_t n) {
  if (planned_error(Sys::kRead, &n)) return -1;
  return ::read(fd, buf, n);
}

ssize_t pread(int fd, void* buf, std::size_t n, off_t offset) {
  if (planned_error(Sys::kRead, &n)) return -1;
  return ::pread(fd, buf, n, offset);
}

ssize_t write(int fd, const void* buf, std::size_t n) {
  if (planned_error(Sys::kWrite, &n)) return -1;
  return ::write(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset) {
  if (planned_error(Sys::kWrite, &n)) return -1;
  return ::pwrite(fd, buf, n, offset);
}

ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset) {
  std::size_t total = 0;
  for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
  // n comes back smaller than total only when the plan shortens this call; otherwise the caller's
  // array goes through as it is.
  std::size_t n = total;
  if (planned_error(Sys::kWrite, &n)) return -1;
  if (n == total) return ::pwritev(fd, pieces, count, offset);
  // A short write: the pieces up to n bytes.
  std::vector<struct iovec> cut;
  // Pieces of 4, 6 and 5 bytes with n = 7 become 4 and 3, and the third is dropped. The caller's
  // array is left unchanged.
  for (int i = 0; i < count && n > 0; ++i) {
    cut.push_back({pieces[i].iov_base, std::min(n, pieces[i].iov_len)});
    n -= cut.back().iov_len;
  }
  return ::pwritev(fd, cut.data(), static_cast<int>(cut.size()), offset);
}

int fsync(int fd) {
  if (planned_error(Sys::kFsync)) return -1;
  return ::fsync(fd);
}

int close(int fd) {
  if (int err = planned_error(Sys::kClose)) {
    ::close(fd);  // Linux releases the descriptor even when close reports an error
    // The real close may have overwritten the errno that planned_error() set.
    errno = err;
    return -1;
  }
  return ::close(fd);
}

int ftruncate(int fd, off_t length) {
  if (planned_error(Sys::kTruncate)) return -1;
  return ::ftruncate(fd, length);
}

// No size is handed to the plan, so a shortening meant for a write is used up here without effect.
int preallocate(int fd, off_t offset, off_t length) {
  if (planned_error(Sys::kWrite)) return -1;
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
}

int rename(const char* from, const char* to) {
  if (planned_error(Sys::kRename)) return -1;
  return ::rename(from, to);
}

// Shares its counter with rename(). The system refuses with EEXIST when the target name is taken.
int rename_noreplace(const char* from, const char* to) {
  if (planned_error(Sys::kRename)) return -1;
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

int link(const char* from, const char* to) {
  if (planned_error(Sys::kLink)) return -1;
  return ::link(from, to);
}

int unlink(const char* path) {
  if (planned_error(Sys::kUnlink)) return -1;
  return ::unlink(path);
}

int fstat(int fd, struct stat* st) {
  if (planned_error(Sys::kStat)) return -1;
  return ::fstat(fd, st);
}

// Counted together with fstat: after one fstat, the next lstat is kStat call 2.
int lstat(const char* path, struct stat* st) {
  if (planned_error(Sys::kStat)) return -1;
  return ::lstat(path, st);
}

int fchmod(int fd, mode_t mode) {
  if (planned_error(Sys::kChmod)) return -1;
  return ::fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (planned_error(Sys::kChown)) return -1;
  return ::fchown(fd, owner, group);
}

}  // namespace sys
}  // namespace tovel::os
