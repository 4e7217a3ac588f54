/*
 * Takes a run down and issues its serial numbers. cleanup closes the log only after the functions
 * are deregistered, since that step still writes to it, and gives up the instance lock last.
 */
#include "core/run.h"

#include "core/log.h"
#include "core/os/clock.h"
#include "core/rexx.h"
#include "core/run_state.h"

namespace tovel {

void free_config() {
  run().hooks.run_release(run());
}

void cleanup() {
  log_msg(2, "doing cleanup...\n");
  free_config();
  deregister_functions(run().functions);
  log_close_with_stats();
  run().instance_lock.release();
}

std::uint32_t unique_serial(RunState& r) {
  for (;;) {
    os::WallClock c = os::now_precise();
    // Seven bits hold hundredths from 0 to 99: 10 seconds and 5 hundredths give 1280 + 5 = 1285.
    auto candidate = static_cast<std::uint32_t>((static_cast<std::uint64_t>(c.seconds) << 7) |
                                                static_cast<std::uint64_t>(c.hundredths));
    if (candidate > r.last_serial) return r.last_serial = candidate;
    // Same hundredth: wait for the clock. Clock stepped back or wrapped: never spin.
    if (candidate != r.last_serial) return ++r.last_serial;
    os::sleep_ms(1);
  }
}

}  // namespace tovel
