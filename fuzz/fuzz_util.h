// What every fuzz target shares: a scratch directory of its own, a fresh run state per
// input, and the check that stops the run on a broken property.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/dates.h"
#include "message/state.h"
#include "message/text.h"

namespace tovel::fuzz {

// A broken property is a finding: say which one and stop at once, so that libFuzzer keeps
// the input.
inline void check_at(bool ok, const char* what, const char* file, int line) {
  if (ok) return;
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  __builtin_trap();
}
#define FUZZ_CHECK(cond) ::tovel::fuzz::check_at((cond), #cond, __FILE__, __LINE__)

// No piece of a split text is empty or longer than a piece may be.
inline void check_pieces(const message::LineList& lines) {
  for (const auto& piece : lines)
    FUZZ_CHECK(!piece.empty() && piece.size() <= message::kTextLineMax);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Times are read in a zone with summer time, the same on every machine.
inline void fixed_time_zone() {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
}

// A fresh run state as a run would start: home in the scratch directory, nothing logged,
// the own address set.
inline void fresh_run(const std::string& home) {
  reset_run_state();
  message::reset_utc_offset(run());
  run().home = home;
  run().chat = false;
  message::main_address(run()) = message::FtnAddress{2, 5020, 1, 0, "fidonet"};
}

// A directory under TMPDIR (or /tmp) that lives as long as the process; wipe() empties it
// between inputs so that no input sees what an earlier one left.
class ScratchDir : public os::testing::TestDir {
 public:
  ScratchDir() : TestDir("TMPDIR") {}
};

// The start of a target that works on files: the fixed zone and the scratch directory of
// the process.
inline ScratchDir* start_with_scratch() {
  fixed_time_zone();
  static std::unique_ptr<ScratchDir> dir = std::make_unique<ScratchDir>();
  return dir.get();
}

// The start of a target that needs no files: the fixed zone and a fresh run state.
inline int start_plain() {
  fixed_time_zone();
  fresh_run("");
  return 0;
}

}  // namespace tovel::fuzz
