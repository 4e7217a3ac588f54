// Whole packet files dropped into a PKT area by other systems, read as a scan reads them:
// every message of a sound packet handed out (reading may add the own Via line and so
// re-pack it, never losing a message), any other packet set aside whole; then every message
// after the first moved into a JAM base (queued until the packet is saved) and both read
// again.
#include <filesystem>

#include "bases/dispatch.h"
#include "bases/pkt/pkt_file.h"
#include "config/areas.h"
#include "config/settings.h"
#include "fuzz_util.h"
#include "message/state.h"

namespace {

using namespace tovel;

tovel::fuzz::ScratchDir* g_dir = nullptr;

std::string slurp(const std::string& path) {
  return os::read_whole_file(path).value_or("<missing>");
}

// Reads the whole area; with `move_after_first`, moves every message but the first into
// the JAM area ECHO.
long scan(bool move_after_first) {
  RunState& r = run();
  message::Current& m = message::current(r);
  auto count = bases::select_area(r, bases::open_area(r, AreaKind::kPkt, "INBOUND"), 0);
  FUZZ_CHECK(count.has_value());
  long n = 0;
  while (bases::read_msg(r, "fuzz")) {
    tovel::fuzz::check_pieces(m.MsgText);
    if (++n > 1 && move_after_first) {
      FUZZ_CHECK(bases::add_msg(r, AreaKind::kJam, "ECHO", m.CurMsg, m.MsgText) > 0);
      FUZZ_CHECK(bases::kill_msg(r, m));
      m.CurMsgNum = 0;
    }
  }
  bases::reset_globals(run());
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  config::settings(run()).pkt_settle = 0;  // a packet cut off is bad at once, not one being written
  config::def_pkt_area(run(), g_dir->path() + " INBOUND", "fuzz --");
  config::def_jam_area(run(), g_dir->path() + "echo ECHO echomail", "fuzz --");
  std::string input(tovel::fuzz::as_text(data, size));
  std::string path = g_dir->write("00000001.pkt", input);
  long n = scan(false);
  if (n == 0) {
    FUZZ_CHECK(!std::filesystem::exists(path));
    if (!std::filesystem::exists(g_dir->path() + "00000001.bad")) {
      // A whole packet without messages: removed, no trouble.
      FUZZ_CHECK(size == 60 && data[58] == 0 && data[59] == 0 && !run().troubles.any());
      return 0;
    }
    // Set aside whole, never changed, and counted as such.
    FUZZ_CHECK(slurp(g_dir->path() + "00000001.bad") == input);
    FUZZ_CHECK(run().troubles.set_aside == 1 && run().troubles.write_failed == 0);
    return 0;
  }
  FUZZ_CHECK(scan(false) == n);
  FUZZ_CHECK(scan(true) == n);
  FUZZ_CHECK(scan(false) == 1);
  RunState& r = run();
  auto moved = bases::select_area(r, bases::open_area(r, AreaKind::kJam, "ECHO"), 0);
  FUZZ_CHECK(moved && *moved == n - 1);
  long read = 0;
  while (bases::read_msg(r, "fuzz")) ++read;
  FUZZ_CHECK(read == n - 1);
  bases::reset_globals(run());
  FUZZ_CHECK(!run().troubles.any());  // a sound packet read, rewritten and moved: no trouble
  return 0;
}
