// "Another copy is running", decided per home directory: an open-file-description write
// lock on the whole of `tovel.bsy` in the home directory. The file is created when missing
// and never removed; the kernel drops the lock when its holder dies, so it is never left
// stale. Runs of different homes do not exclude each other, and nobody without write
// access to the file can hold it.
//
// A home the run cannot write keeps its lock in the user's runtime directory instead:
// $XDG_RUNTIME_DIR, else /run/lock, else /tmp (the last two shared by all users, so the
// user id is in the name), as "tovel-[UID-]HASH.bsy" with HASH made from the canonical
// path of the home.
#pragma once

#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/os/status.h"

namespace tovel::os {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { release(); }

  // Takes the lock of `home` (empty: the current directory). Ok when taken or already
  // held; kBusy when another run of the same home holds it; any other failure of the last
  // place tried otherwise. path() names that place either way.
  Result acquire(const std::string& home);
  void release();
  bool held() const { return file_.is_open(); }
  const std::string& path() const { return path_; }

 private:
  File file_;
  std::string path_;
};

// The lock files a run of `home` tries after the home itself, in order.
std::vector<std::string> runtime_lock_paths(const std::string& home);

}  // namespace tovel::os
