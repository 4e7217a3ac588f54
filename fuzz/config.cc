// Configuration files written by people: the whole reader (lines, comments, macros,
// includes, keywords, DATA blocks, area definitions) over a scratch tovel.cfg. A fatal
// configuration error is an expected outcome; anything else escaping the reader is not.
//
// The reader makes directories and files where the text says. To keep every such path in
// the scratch directory, the target runs there with an emptied environment (no macro value
// starts with '/') and skips texts that could name a place outside it: an absolute name (a
// '/' that does not follow a letter, digit or '_', as in "2:5020/1" or "mail/net", or a
// wildcard net as in "2:*/*") or a way up ("..").
#include "config/config.h"

#include <stdlib.h>
#include <unistd.h>

#include <cctype>

#include "core/fatal.h"
#include "fuzz_util.h"

namespace {

tovel::fuzz::ScratchDir* g_dir = nullptr;

bool stays_inside(std::string_view text) {
  if (text.find("..") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    if (i == 0) return false;
    unsigned char before = static_cast<unsigned char>(text[i - 1]);
    if (std::isalnum(before) || before == '_') continue;
    // "2:*/*" and "1:#/#"; a word starting "#/" may name a directory.
    bool wild_net = (before == '*' || before == '#') && i >= 2 && text[i - 2] == ':';
    if (!wild_net) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = new tovel::fuzz::ScratchDir;
  std::atexit([] { delete g_dir; });
  if (chdir(g_dir->path().c_str()) != 0) std::abort();
  clearenv();
  // Values for "%NAME%" references, one of them referring to itself.
  setenv("FUZZ_WORD", "fidonet", 1);
  setenv("FUZZ_SELF", "x%FUZZ_SELF%", 1);
  tovel::fuzz::fixed_time_zone();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = tovel::fuzz::as_text(data, size);
  if (!stays_inside(text)) return -1;
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  g_dir->write("tovel.cfg", text);
  tovel::config::config_defaults(tovel::run());
  try {
    tovel::config::read_config(tovel::run(), "tovel.cfg");
  } catch (const tovel::FatalError&) {
  }
  tovel::reset_run_state();
  return 0;
}
