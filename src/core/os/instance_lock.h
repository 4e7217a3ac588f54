// "Another copy is running": an AF_UNIX socket bound in the abstract namespace. Binding
// fails while another process holds the name, and the kernel drops it when that process
// dies, so the lock is never left stale.
#pragma once

#include <string>

namespace tovel::os {

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock() { release(); }

  // Takes the lock; false when another process holds it (or the socket cannot be made).
  bool acquire(const std::string& name);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tovel::os
