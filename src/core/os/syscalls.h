// The system calls behind File, the renames and AtomicWriter, gathered so that a test can
// make any one of them fail (testing::FaultPlan in file.h). Each behaves exactly like the
// call it is named after, errno included; with no plan in force they are the plain calls.
// Internal to the OS layer.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>

namespace tovel::os::sys {

int open(const char* path, int flags, mode_t mode);
ssize_t read(int fd, void* buf, std::size_t n);
ssize_t pread(int fd, void* buf, std::size_t n, off_t offset);
ssize_t write(int fd, const void* buf, std::size_t n);
ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t offset);
// pwritev; counted as one write (a short one ends inside the pieces).
ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t offset);
int fsync(int fd);
int close(int fd);
int ftruncate(int fd, off_t length);
// fallocate(FALLOC_FL_KEEP_SIZE); counted as a write.
int preallocate(int fd, off_t offset, off_t length);
int rename(const char* from, const char* to);
int rename_noreplace(const char* from, const char* to);  // renameat2(RENAME_NOREPLACE)
int link(const char* from, const char* to);
int unlink(const char* path);
int fstat(int fd, struct stat* st);
int lstat(const char* path, struct stat* st);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);

}  // namespace tovel::os::sys
