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
  void SetUp() override {
    reset_run_state();
    run().home = dir_.path();
    run().log.file = dir_ / "t.log";
    saved_data_ = data_block_handlers();
    for (std::size_t k = 0; k < kAreaKindCount; ++k) {
      saved_areas_[k] = area_handler(static_cast<AreaKind>(k));
    }
    saved_echo_ = echo_area_handler();
    saved_archiver_ = archiver_file_reader();
  }
  void TearDown() override {
    set_data_block_handlers(run(), saved_data_);
    for (std::size_t k = 0; k < kAreaKindCount; ++k) {
      set_area_handler(run(), static_cast<AreaKind>(k), saved_areas_[k]);
    }
    set_echo_area_handler(run(), saved_echo_);
    set_archiver_file_reader(saved_archiver_);
    reset_run_state();
  }

  // Writes `text` as tovel.cfg, sets the defaults and reads it.
  Outcome read(std::string_view text, int debug = 5) {
    dir_.write("tovel.cfg", text);
    config_defaults();
    run().log.debug = debug;
    return capture([] { read_config("tovel.cfg"); });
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

 private:
  DataBlockHandlers saved_data_;
  AreaHandler saved_areas_[kAreaKindCount] = {};
  EchoAreaHandler saved_echo_ = nullptr;
  ArchiverFileReader saved_archiver_ = nullptr;
};

}  // namespace tovel::config::testing
