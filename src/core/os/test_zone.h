// For the unit tests: TZ set for the life of an object (and applied), then put back as it
// was.
#pragma once

#include <cstdlib>
#include <string>

#include "core/os/clock.h"

namespace tovel::os::testing {

class ScopedZone {
 public:
  explicit ScopedZone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    set(tz);
  }
  ~ScopedZone() { set(had_ ? old_.c_str() : nullptr); }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

  // TZ to `tz` (unset when null), applied at once.
  static void set(const char* tz) {
    if (tz != nullptr) {
      setenv("TZ", tz, 1);
    } else {
      unsetenv("TZ");
    }
    apply_time_zone();
  }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace tovel::os::testing
