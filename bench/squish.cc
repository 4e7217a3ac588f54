// Squish bases: 50,000 echomail messages added through the area access to 20 bases (each
// kept open as a destination, as a run that tosses mail does), then every base scanned and
// read back. Reading as a run does it: each message gets the own Via line (TOUCHECHOMAIL is
// on by default), so each is also written back. Prints messages per second each way.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bases/dispatch.h"
#include "config/areas.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/state.h"
#include "message/text.h"

using namespace tovel;

int main() {
  constexpr int kBases = 20;
  constexpr int kMessages = 50000;
  reset_run_state();
  os::testing::TestDir dir("TOVEL_BENCH_TMP");
  run().home = dir.path();
  run().chat = false;
  std::filesystem::create_directory(dir.path() + "sq");
  for (int b = 0; b < kBases; ++b) {
    config::def_squish_area(run(), 
        "sq/echo" + std::to_string(b) + " ECHO" + std::to_string(b) + " echomail", "bench --");
  }
  message::MsgHeader h;
  h.from_name = "Bench Sender";
  h.to_name = "All";
  h.date = "16 Dec 26  10:00:00";
  h.orig = {2, 5020, 100, 0, ""};
  h.dest = {2, 5020, 200, 0, ""};
  std::string body = "\x01MSGID: 2:5020/100 12345678\r\x01PID: bench\r";
  for (int i = 0; i < 20; ++i)
    body += "A line of echomail text, about sixty bytes long, as usual.\r";
  body += "--- bench\r * Origin: bench (2:5020/100)\rSEEN-BY: 5020/100 200\r\x01PATH: 5020/100\r";
  auto lines = message::split_text(body);

  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kMessages; ++i) {
    h.subject = "Message " + std::to_string(i);
    if (bases::add_msg(run(), AreaKind::kSquish, "ECHO" + std::to_string(i % kBases), h, lines) == 0) {
      std::fprintf(stderr, "add failed at %d\n", i);
      return 1;
    }
  }
  for (int b = 0; b < kBases; ++b)
    bases::close_destination(run(), AreaKind::kSquish, "ECHO" + std::to_string(b));
  auto t1 = std::chrono::steady_clock::now();
  long read = 0;
  for (int b = 0; b < kBases; ++b) {
    auto count = bases::select_area(run(), bases::open_area(run(), "ECHO" + std::to_string(b)), 0);
    if (!count) return 1;
    while (bases::read_msg(run(), "bench")) ++read;
    bases::reset_globals(run());
  }
  auto t2 = std::chrono::steady_clock::now();
  // Again: the Via lines are there now, so this pass only reads.
  long again = 0;
  for (int b = 0; b < kBases; ++b) {
    auto count = bases::select_area(run(), bases::open_area(run(), "ECHO" + std::to_string(b)), 0);
    if (!count) return 1;
    while (bases::read_msg(run(), "bench")) ++again;
    bases::reset_globals(run());
  }
  auto t3 = std::chrono::steady_clock::now();
  double again_s = std::chrono::duration<double>(t3 - t2).count();
  double add_s = std::chrono::duration<double>(t1 - t0).count();
  double read_s = std::chrono::duration<double>(t2 - t1).count();
  if (read != kMessages) {
    std::fprintf(stderr, "read %ld of %d\n", read, kMessages);
    return 1;
  }
  std::printf("squish add:  %d messages to %d bases in %.2f s: %.0f msgs/s\n", kMessages, kBases,
              add_s, kMessages / add_s);
  std::printf(
      "squish read: %ld messages (scan, read, Via added and written back) in %.2f s: "
      "%.0f msgs/s\n",
      read, read_s, read / read_s);
  std::printf("squish read: %ld messages (scan and read only) in %.2f s: %.0f msgs/s\n", again,
              again_s, again / again_s);
  reset_run_state();
  return 0;
}
