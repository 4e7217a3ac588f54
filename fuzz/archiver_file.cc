// Archiver files written by people: the whole reader (lines, comments, DOS/OS2 prefixes,
// sections, idents, ratios, commands split into words and their programs looked up). A
// fatal error naming the line is an expected outcome; anything else escaping the reader is
// not, and every definition it gives must hold what the rest of the system relies on.
#include "core/fatal.h"
#include "fuzz_util.h"
#include "outbound/archivers.h"

namespace {
tovel::fuzz::ScratchDir* g_dir = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  tovel::fuzz::fresh_run(g_dir->path());
  try {
    auto list = tovel::outbound::parse_archiver_file(tovel::run(), "arc.cfg", text);
    for (const auto& d : list) {
      FUZZ_CHECK(!d.name.empty() && d.name.size() <= tovel::outbound::kArchiverNameMax);
      FUZZ_CHECK(!d.extension.empty() && d.extension.size() <= tovel::outbound::kExtensionMax);
      FUZZ_CHECK(!d.ident.empty() && d.ident.size() <= tovel::outbound::kIdentMax);
      FUZZ_CHECK(!d.add.words.empty() && d.add.words.front().front() == '/');
      FUZZ_CHECK(!d.extract.words.empty() && d.extract.words.front().front() == '/');
      FUZZ_CHECK(d.ratio >= 0);
    }
  } catch (const tovel::FatalError&) {
  }
  tovel::reset_run_state();
  return 0;
}
