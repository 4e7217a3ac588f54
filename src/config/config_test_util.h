// A scratch home directory with a fresh run state, and the reading of a configuration in it
// with its standard error captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config/config.h"
#include "config/internal.h"
#include "core/fatal.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"

namespace tovel::config::testing {

struct Outcome {
  bool fatal = false;
  std::string err;  // standard error
  std::string out;  // standard output
};

class ConfigFixture : public ::testing::Test {
 protected:
  // Every test reads into a fresh, freshly wired run state of its own.
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
  }
  void TearDown() override { reset_run_state(); }

  // Writes `text` as tovel.cfg, sets the defaults and reads it.
  Outcome read(std::string_view text, int debug = 5) {
    dir_.write("tovel.cfg", text);
    config_defaults(run());
    run().log.debug = debug;
    return capture([] { read_config(run(), "tovel.cfg"); });
  }

  template <typename Fn>
  static Outcome capture(Fn fn) {
    Outcome out;
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    try {
      fn();
    } catch (const FatalError&) {
      out.fatal = true;
    }
    out.out = ::testing::internal::GetCapturedStdout();
    out.err = ::testing::internal::GetCapturedStderr();
    return out;
  }

  // "<home>/tovel.cfg -- line #n," as messages name a line of the main file.
  std::string at(int n) const {
    return dir_.path() + "tovel.cfg -- line #" + std::to_string(n) + ",";
  }
  std::string log() const { return os::testing::TestDir::read(dir_ / "t.log"); }

  os::testing::TestDir dir_;
};

}  // namespace tovel::config::testing
