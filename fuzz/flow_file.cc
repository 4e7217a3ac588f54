// Flow files as PackPkt reads and extends them: another program (the mailer, a sysop's
// editor) writes them too. The input is the flow file. The archive found for reuse must be
// one of the system's own arcmail names of the day, in the outbound directory itself; a
// packet line added once is found the second time, and the file keeps what it held.
#include <cstdio>

#include "core/os/file.h"
#include "fuzz_util.h"
#include "outbound/arcmail.h"
#include "outbound/pack_pkt.h"
#include "outbound/unpack.h"

namespace {

using namespace tovel;

tovel::fuzz::ScratchDir* scratch = nullptr;

// Monday 1 January 2024, noon, in the fuzz zone.
constexpr std::int64_t kMonday = 1704106800;
constexpr char kStem[] = "0000abcd.mo";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  scratch->wipe();
  tovel::fuzz::fresh_run(scratch->path());
  const std::string dir = scratch->path() + "out/";

  auto found = outbound::last_arc_in_flow(text, dir, kStem, kMonday);
  if (found) {
    FUZZ_CHECK(found->find('/') == std::string::npos);
    FUZZ_CHECK(outbound::is_arcmail_name(*found));
    FUZZ_CHECK(outbound::is_own_arcmail(*found, kStem));
    FUZZ_CHECK(outbound::is_curdate(*found, kMonday));
    FUZZ_CHECK(text.find(dir + *found) != std::string_view::npos);
  }

  const std::string flow = scratch->write("x.flo", text);
  const std::string line = "^" + dir + "00000001.pkt";
  auto first = outbound::update_flo(run(), flow, line, true);
  FUZZ_CHECK(first != outbound::FlowAdd::kFailed);
  auto after = os::read_whole_file(flow);
  FUZZ_CHECK(after && after->compare(0, text.size(), text) == 0);
  if (first == outbound::FlowAdd::kAdded) {
    FUZZ_CHECK(after->size() >= line.size() + 1 &&
               after->compare(after->size() - line.size() - 1, std::string::npos, line + "\n") ==
                   0);
  }
  FUZZ_CHECK(outbound::update_flo(run(), flow, line, true) == outbound::FlowAdd::kPresent);
  return 0;
}
