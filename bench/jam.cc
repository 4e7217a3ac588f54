// JAM bases at the size of a day's echomail: 50,000 messages added to 20 bases (2,500 each)
// through add_msg, as a tosser run would, then every base scanned and every message read
// back through the area interface. Prints messages per second each way.
#include <chrono>
#include <cstdio>
#include <string>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/text.h"

namespace {

using namespace tovel;
using Clock = std::chrono::steady_clock;

constexpr int kBases = 20;
constexpr int kMessages = 50000;

// A steady clock never steps back, so a change of the system time during a run cannot distort a
// figure.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main() {
  reset_run_state();
  os::testing::TestDir dir("TOVEL_BENCH_TMP");
  run().home = dir.path();
  // The second word is the area tag, such as ECHO0; add_msg and open_area below must ask for
  // exactly these tags.
  for (int b = 0; b < kBases; ++b) {
    std::string def = "echo" + std::to_string(b) + " ECHO" + std::to_string(b) + " echomail";
    config::def_jam_area(run(), def, "bench --");
  }
  message::MsgHeader h;
  h.from_name = "Some Sender";
  h.to_name = "All";
  h.date = "02 Jan 26  10:20:30";
  h.orig = {2, 5020, 9999, 0, ""};
  std::string body;
  for (int i = 0; i < 12; ++i)
    body += "A line of an ordinary echomail message, some sixty bytes.\r";

  auto t0 = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    char kludges[160];
    // The loop counter in hex is the serial, so each message has its own MSGID: message 255 gets
    // 000000ff.
    std::snprintf(kludges, sizeof kludges,
                  "\x01MSGID: 2:5020/9999 %08x\r\x01PID: bench\r\x01TZUTC: 0100\r", i);
    h.subject = "Subject number " + std::to_string(i);
    std::string text = kludges + body + "--- \r * Origin: bench (2:5020/9999)\r" +
                       "SEEN-BY: 5020/1 2 3 4 9999\r\x01PATH: 5020/9999\r";
    // The areas are taken in turn: messages 0 and 20 go to ECHO0, 1 and 21 to ECHO1. Successive
    // adds thus hit different bases. A result of zero or less is a failure and ends the run.
    if (bases::add_msg(run(), AreaKind::kJam, "ECHO" + std::to_string(i % kBases), h,
                       message::split_text(text)) <= 0) {
      std::fprintf(stderr, "add %d failed\n", i);
      return 1;
    }
  }
  // The destinations are closed before the timer is read, so the closing counts towards the add
  // time, and before the bases are opened again for reading.
  for (auto& a : run().get<bases::BasesState>().destinations) (void)a->close();
  run().get<bases::BasesState>().destinations.clear();
  double add_s = seconds_since(t0);

  auto t1 = Clock::now();
  long read = 0;
  // The inner loop stops at the first result that is not ok, be it the end of the base or an
  // error. Only the total checked after the loop tells them apart.
  for (int b = 0; b < kBases; ++b) {
    auto area = bases::open_area(run(), "ECHO" + std::to_string(b));
    long count = 0;
    if (!area->select(0, &count).ok()) return 1;
    message::Current m;
    while (area->read_next(m, "bench").ok()) ++read;
    (void)area->close();
  }
  double read_s = seconds_since(t1);
  if (read != kMessages) {
    std::fprintf(stderr, "read %ld of %d\n", read, kMessages);
    return 1;
  }
  std::printf("jam add:  %d messages into %d bases in %.2f s: %.0f msgs/s\n", kMessages, kBases,
              add_s, kMessages / add_s);
  std::printf("jam read: %ld messages (scan and read) in %.2f s: %.0f msgs/s\n", read, read_s,
              read / read_s);
  return 0;
}
