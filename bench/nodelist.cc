// Nodelist index build and look-ups at the size of a current zone-2 nodelist: about 25,000
// node lines in 5 MB, spread over regions, nets and hubs. Prints the build time (first
// build, and the check of an index that is up to date) and the time of 100,000 look-ups of
// random listed and unlisted addresses, for the NODELIST index and then for the same
// nodelist compiled by a VERSION9 line (the NODELIST block switched off).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "config/data_blocks.h"
#include "core/os/test_dir.h"
#include "core/run_state.h"
#include "message/state.h"
#include "nodelist/index.h"
#include "nodelist/lookup.h"
#include "nodelist/v9.h"

namespace {

using namespace tovel;
using Clock = std::chrono::steady_clock;

// The zone is left out because the whole list is zone 2; the look-ups put it back.
struct Listed {
  std::uint16_t net, node;
};

// Lines of about 200 bytes, as the flags of today's nodelists make them.
std::string node_line(const char* keyword, int number) {
  // An empty keyword gives a line that starts with a comma, which is how a nodelist writes an
  // ordinary node.
  char line[512];
  std::snprintf(line, sizeof line,
                "%s,%d,Some_Station_%d,Some_Town_Somewhere,Firstname_Lastname,-Unpublished-,300,"
                "CM,XA,IBN:node%d.example.org,ITN:node%d.example.org,INA:node%d.example.net,"
                "U,ENC,IMI:sysop@example.org,Pvt_padding\r\n",
                keyword, number, number, number, number, number);
  return line;
}

// Fills `listed` with the ordinary and Pvt nodes only, not hosts or hubs: 30 regions of 17 nets
// with 50 nodes each make 25,500 entries.
std::string make_nodelist(std::vector<Listed>& listed) {
  std::string text = ";A FidoNet Nodelist for Friday, January 8, 2021 -- Day number 008\r\n";
  text += node_line("Zone", 2);
  int net = 100;
  for (int region = 20; region < 50; ++region) {
    text += node_line("Region", region);
    // `net` is not reset for each region, so no net number occurs twice; the last is 100 + 509 * 7
    // = 3663, well within 16 bits.
    for (int n = 0; n < 17; ++n, net += 7) {
      text += node_line("Host", net);
      int node = 1;
      for (int hub = 0; hub < 5; ++hub) {
        text += node_line("Hub", hub * 100 + 100);
        for (int k = 0; k < 10; ++k, ++node) {
          // `node` runs on across the hubs of a net, so hub 100 has nodes 101 to 110, hub 200 has
          // 211 to 220 and hub 500 has 541 to 550. None equals a hub number. One node in ten (k =
          // 8) is Pvt.
          text += node_line(k % 9 == 8 ? "Pvt" : "", hub * 100 + 100 + node);
          listed.push_back({static_cast<std::uint16_t>(net),
                            static_cast<std::uint16_t>(hub * 100 + 100 + node)});
        }
      }
    }
  }
  text += "\x1A";
  return text;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  os::testing::TestDir dir("TOVEL_BENCH_TMP");
  reset_run_state();
  run().home = dir.path();
  run().chat = false;
  message::main_address(run()) = message::FtnAddress{2, 5020, 1, 0, "fidonet"};

  std::vector<Listed> listed;
  std::string text = make_nodelist(listed);
  dir.write("nodelist.008", text);

  auto start = Clock::now();
  config::add_data_line(run(), "NODELIST", "Z2", "z2 2 " + dir.path() + " nodelist", "bench,");
  double build_ms = ms_since(start);

  const config::NodelistLine& line =
      config::blocks_of<config::DataType::kNodelist>(run())[0].lines[0];
  start = Clock::now();
  bool current = nodelist::check_and_rebuild(line, {"nodelist.008"});
  double check_ms = ms_since(start);

  // The same addresses for both kinds: every second one unlisted.
  std::mt19937 rng(8);
  constexpr int kLookups = 100000;
  std::vector<message::FtnAddress> addrs;
  for (int i = 0; i < kLookups; ++i) {
    Listed a = listed[rng() % listed.size()];
    if (i % 2 == 1) a.node = static_cast<std::uint16_t>(a.node + 3000);  // unlisted
    addrs.push_back(message::FtnAddress{2, a.net, a.node, 0, {}});
  }
  message::NodelistLookups& nl = message::nodelist_lookups(run());
  auto look_all = [&](int& found) {
    found = 0;
    auto t = Clock::now();
    for (const message::FtnAddress& a : addrs) {
      if (nodelist::lookup_node(nl, a)) ++found;
    }
    return ms_since(t);
  };
  int found = 0;
  double lookup_ms = look_all(found);

  std::printf("nodelist: %zu bytes, %zu node lines, index %ju bytes\n", text.size(), listed.size(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "nodeidx.z2")));
  std::printf("index build (first reading of the line): %.1f ms\n", build_ms);
  std::printf("index check (index up to date):          %.1f ms%s\n", check_ms,
              current ? "" : " (FAILED)");
  std::printf("%d look-ups (%d found): %.1f ms, %.2f us each\n", kLookups, found, lookup_ms,
              lookup_ms * 1000.0 / kLookups);

  // Version 9: compiled, checked, then looked up alone.
  start = Clock::now();
  config::add_data_line(run(), "VERSION9", "V9", "z2v " + dir.path() + " nodelist", "bench,");
  double v9_build_ms = ms_since(start);
  const config::NodelistLine& v9_line =
      config::blocks_of<config::DataType::kVersion9>(run())[0].lines[0];
  start = Clock::now();
  bool v9_current = nodelist::v9_check_and_rebuild(v9_line, {"nodelist.008"});
  double v9_check_ms = ms_since(start);
  nodelist::NodelistState& state = run().get<nodelist::NodelistState>();
  nodelist::set_block_active(state, "Z2", false);
  int v9_found = 0;
  (void)look_all(v9_found);  // the first look-up loads the compiled file
  double v9_ms = look_all(v9_found);
  state.v9_recheck_ms = 0;  // the file asked for its identity at every look-up
  int v9_stat_found = 0;
  double v9_stat_ms = look_all(v9_stat_found);

  std::printf("version 9: compiled file %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "ver9idx.z2v")));
  std::printf("version 9 build (first reading of the line): %.1f ms\n", v9_build_ms);
  std::printf("version 9 check (compiled file up to date):  %.1f ms%s\n", v9_check_ms,
              v9_current ? "" : " (FAILED)");
  std::printf("%d version 9 look-ups (%d found): %.1f ms, %.3f us each\n", kLookups, v9_found,
              v9_ms, v9_ms * 1000.0 / kLookups);
  std::printf("%d version 9 look-ups, file checked each time (%d found): %.1f ms, %.3f us each\n",
              kLookups, v9_stat_found, v9_stat_ms, v9_stat_ms * 1000.0 / kLookups);
  return 0;
}
