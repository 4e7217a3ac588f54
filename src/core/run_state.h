// The one run-state object. The interpreter's function signature carries no context, so a
// single global pointer leads to it; everything the run owns hangs off this object.
// Subsystems keep their own state in their own structs, reached through here.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/areas.h"
#include "config/settings.h"
#include "core/log.h"
#include "message/address.h"
#include "message/msg.h"

namespace tovel::config {
struct DataStore;  // config/data_blocks.h
}  // namespace tovel::config

namespace tovel {

// A global variable shared by the scripts of a run. An unset entry keeps its place with
// neither name nor value and is skipped by every look-up.
struct GlobalVar {
  std::optional<std::string> name;
  std::optional<std::string> value;
};

struct RunState {
  // Home directory: empty or ending with '/'. Relative names are tried as home + name.
  std::string home;
  std::string config_name = "tovel.cfg";

  LogState log;

  // MainAddress: the fallback own address (all zero, no domain, until configured).
  message::FtnAddress main_address;

  // Switches set by the configuration and overridden by the command line.
  bool chat = true;
  bool ignore_bsy = false;
  bool touch_echomail = true;
  bool use_regexp = false;
  int rx_icase = 0;  // 0, or REG_ICASE when RXIGNORECASE is on

  // Directories, limits and files of the main configuration (config/settings.h).
  config::Settings config;

  // Area and echo-area definitions and tslist (config/areas.h).
  config::AreaLists areas;

  // Global variables, newest first, and the file-box path of packet areas.
  std::vector<GlobalVar> global_vars;
  std::optional<std::string> fbox_path;

  // Run statistics.
  std::time_t start_time = 0;
  long msgs_read = 0;
  long msgs_written = 0;

  bool started = false;          // set by InitTovel, cleared by DeInitTovel
  bool by_module = false;        // functions registered through the module (InitTovel way)
  std::uint32_t last_serial = 0; // unique_serial

  // __Main only: argument strings given with -1 ... -9.
  std::array<std::optional<std::string>, 9> script_args;

  // The current message: CurMsg, OldMsg, CurMsgNum, MsgText, ViaList.
  message::Current current_msg;

  // The DATA blocks and their directory (config/data_blocks.h), made on first use.
  std::shared_ptr<config::DataStore> data_blocks;
};

// The run state of this process. Tests may replace it with reset_run_state().
RunState& run();
void reset_run_state();

}  // namespace tovel
