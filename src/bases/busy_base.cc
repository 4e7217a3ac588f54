#include "bases/busy_base.h"

#include "config/settings.h"
#include "core/log.h"
#include "core/run_state.h"

namespace tovel::bases {

int BusyBase::lock_wait_ms(RunState& r) {
  return config::settings(r).lock_wait_ms;
}

AreaResult BusyBase::refuse() {
  ++refused_;
  return AreaResult::Busy(file_, "locked by another process: not tried again in this run")
      .with_code(code_);
}

void BusyBase::note(const Area& area, const AreaResult& r, int tried_ms) {
  if (r.status != AreaStatus::kBusy) return;
  busy_ = true;
  file_ = r.file;
  code_ = r.code;
  ++refused_;
  logf(0,
       "add_msg: %s area `%s' (`%s') is locked by another process (tried for %d ms): nothing more "
       "is added to it in this run, its mail stays where it is for a later run\n",
       kind_name(area.kind()), area.tag().c_str(), file_.c_str(), tried_ms);
}

void BusyBase::report(const Area& area) const {
  if (!busy_) return;
  logf(0, "%s area `%s' (`%s'): %ld messages not added in this run, locked by another process\n",
       kind_name(area.kind()), area.tag().c_str(), file_.c_str(), refused_);
}

}  // namespace tovel::bases
