// Nodelist index build and look-ups at the size of a current zone-2 nodelist: about 25,000
// node lines in 5 MB, spread over regions, nets and hubs. Prints the build time (first
// build, and the check of an index that is up to date) and the time of 100,000 look-ups of
// random listed and unlisted addresses.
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
  // Reading this line builds the index, so the file must be written by now, and the time covers
  // both the definition and the build.
  config::add_data_line(run(), "NODELIST", "Z2", "z2 2 " + dir.path() + " nodelist", "bench,");
  double build_ms = ms_since(start);

  const config::NodelistLine& line = config::blocks_of<config::DataType::kNodelist>(run())[0].lines[0];
  start = Clock::now();
  // The file has not changed since the build, so true is expected; false only marks the printed
  // line and does not change the exit code.
  bool current = nodelist::check_and_rebuild(line, {"nodelist.008"});
  double check_ms = ms_since(start);

  // The fixed seed makes every run ask for the same addresses in the same order.
  std::mt19937 rng(8);
  constexpr int kLookups = 100000;
  int found = 0;
  start = Clock::now();
  for (int i = 0; i < kLookups; ++i) {
    // A copy, so the shift on odd turns leaves the list intact. Listed nodes end at 550 and
    // shifted ones start at 3101, so a shifted address is never a listed one.
    Listed a = listed[rng() % listed.size()];
    if (i % 2 == 1) a.node = static_cast<std::uint16_t>(a.node + 3000);  // unlisted
    if (nodelist::lookup_node(message::nodelist_lookups(run()), message::FtnAddress{2, a.net, a.node, 0, {}})) ++found;
  }
  double lookup_ms = ms_since(start);

  // This overload of file_size throws if the index file does not exist.
  std::printf("nodelist: %zu bytes, %zu node lines, index %ju bytes\n", text.size(), listed.size(),
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "nodeidx.z2")));
  std::printf("index build (first reading of the line): %.1f ms\n", build_ms);
  std::printf("index check (index up to date):          %.1f ms%s\n", check_ms,
              current ? "" : " (FAILED)");
  std::printf("%d look-ups (%d found): %.1f ms, %.2f us each\n", kLookups, found, lookup_ms,
              lookup_ms * 1000.0 / kLookups);
  return 0;
}
