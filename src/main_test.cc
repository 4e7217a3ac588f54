#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "lifecycle.h"

namespace tovel {
namespace {

// Runs the launcher's entry with one script in `home`, where reading the configuration
// (which expands each line) throws something that is no std::exception.
void main_with_foreign_exception(const std::string& home) {
  setenv("TOVEL", home.c_str(), 1);
  run().arg_expander = [](RunState&, std::string_view, std::size_t) -> std::string { throw 42; };
  char program[] = "tovel", script[] = "none";
  char* argv[] = {program, script, nullptr};
  __Main(2, argv);
}

// Whatever escapes the run, not only the system's own errors, takes the abort path: the
// launcher never ends through an exception.
TEST(RunMainDeathTest, AnyExceptionEndsTheRunThroughTheAbortPath) {
  os::testing::TestDir home;
  home.write("tovel.cfg", "DEBUG 1\n");
  EXPECT_EXIT(main_with_foreign_exception(home.path()), ::testing::ExitedWithCode(1),
              "internal error");
}

}  // namespace
}  // namespace tovel
