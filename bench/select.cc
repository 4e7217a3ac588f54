// Select over large blocks: a 10,000-line ADDRESS block and a 1,000-line SUBJECT block,
// each asked with Select (sender, then recipient) for 50,000 messages, as a script that
// sorts incoming mail does. Prints the time of defining the blocks and the calls per
// second of each kind of block.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "config/config.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/msg.h"
#include "select/rexx_functions.h"

namespace {

using namespace tovel;
using Clock = std::chrono::steady_clock;

constexpr int kAddressLines = 10000;
constexpr int kSubjectLines = 1000;
constexpr int kMessages = 50000;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Node lines of zone 2, one net in twenty written as "net/*"; subjects of a few words.
std::string make_config() {
  std::string cfg = "DATA ADDRESS MYLINKS\n";
  for (int i = 0; i < kAddressLines; ++i) {
    int net = 5000 + i / 50;
    cfg += i % 20 == 0 ? "2:" + std::to_string(net + 900) + "/*\n"
                       : "2:" + std::to_string(net) + "/" + std::to_string(i % 50 + 1) + "\n";
  }
  cfg += "#END#\nDATA SUBJECT SPAM\n";
  for (int i = 0; i < kSubjectLines; ++i) {
    cfg += "Cheap offer number " + std::to_string(i) + " for you\n";
  }
  return cfg + "#END#\n";
}

double run_selects(const char* expr, std::mt19937& rng, long& hits) {
  message::Current& m = message::current(run());
  std::uniform_int_distribution<int> net(4900, 6300), node(1, 80), subj(0, 4 * kSubjectLines);
  auto start = Clock::now();
  for (int i = 0; i < kMessages; ++i) {
    m.CurMsgNum = i + 1;
    m.CurMsg.orig = {2, static_cast<std::uint16_t>(net(rng)), static_cast<std::uint16_t>(node(rng)),
                     0, {}};
    m.CurMsg.dest = {2, 5020, 1, 0, {}};
    m.CurMsg.subject = "Cheap offer number " + std::to_string(subj(rng)) + " for you";
    RexxCall call(run(), "SELECT", {std::string(expr)});
    rx_select(call);
    hits += call.result() == "1";
  }
  return ms_since(start);
}

}  // namespace

int main() {
  os::testing::TestDir dir("TOVEL_BENCH_TMP");
  reset_run_state();
  run().home = dir.path();
  dir.write("tovel.cfg", make_config());
  auto start = Clock::now();
  config::config_defaults(run());
  config::read_config(run(), "tovel.cfg");
  double define_ms = ms_since(start);
  run().log.file = dir / "bench.log";
  run().log.debug = 2;

  std::mt19937 rng(42);
  long address_hits = 0, subject_hits = 0;
  double address_ms = run_selects("MYLINKS", rng, address_hits);
  double subject_ms = run_selects("SPAM", rng, subject_hits);

  std::printf("blocks: ADDRESS %d lines, SUBJECT %d lines; read in %.1f ms\n", kAddressLines,
              kSubjectLines, define_ms);
  std::printf("Select('MYLINKS'): %d calls (%ld matched): %.1f ms, %.0f calls/s, %.2f us each\n",
              kMessages, address_hits, address_ms, kMessages / address_ms * 1000,
              address_ms * 1000 / kMessages);
  std::printf("Select('SPAM'):    %d calls (%ld matched): %.1f ms, %.0f calls/s, %.2f us each\n",
              kMessages, subject_hits, subject_ms, kMessages / subject_ms * 1000,
              subject_ms * 1000 / kMessages);
  return 0;
}
