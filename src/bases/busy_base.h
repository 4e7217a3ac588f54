// A base another program kept locked through the whole wait an add gives it (LOCKWAIT).
// The area object of the base remembers it for the rest of its life, which for an area
// opened for adding is the rest of the run: every later add to it is refused at once, so a
// base held for minutes costs one wait, not one per message, and the mail for it is left
// where it is, in order, for a later run. The log says so once, naming the area and the
// file, and the close of the area says how many adds were refused.
#pragma once

#include <string>

#include "bases/area.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {

class BusyBase {
 public:
  // The wait an add gives another program's lock on a base of the run `r`, in
  // milliseconds (LOCKWAIT).
  static int lock_wait_ms(RunState& r);

  // True once an add to the base found it held through its wait.
  bool busy() const { return busy_; }
  // The result of an add refused at once (busy, naming the file, with the kind's code).
  AreaResult refuse();
  // Looks at the result `r` of an add to `area` that gave the lock `tried_ms`: a busy one
  // makes the base busy (logged).
  void note(const Area& area, const AreaResult& r, int tried_ms);
  // At the close of `area`: the adds refused, logged when there were any.
  void report(const Area& area) const;

 private:
  bool busy_ = false;
  std::string file_;
  int code_ = 0;
  long refused_ = 0;  // adds that failed because the base was busy, the first one included
};

}  // namespace tovel::bases
