// Compiled version 9 nodelists as other runs, other programs and damaged disks leave them.
// The input is compiled as a nodelist (what is built must load and find every node it
// holds); then it stands in for the compiled file, whole and behind a header whose counts
// fit its size, and the reader must refuse it or search it without reading past anything.
#include <algorithm>
#include <vector>

#include "config/data_blocks.h"
#include "core/fatal.h"
#include "core/os/file.h"
#include "fuzz_util.h"
#include "nodelist/lookup.h"
#include "nodelist/v9.h"

namespace {

using namespace tovel;
using namespace tovel::nodelist;

tovel::fuzz::ScratchDir* g_dir = nullptr;

// Every node record of every net is found under its zone and net.
void check_finds_its_nodes(const V9Image& image) {
  for (std::size_t i = 0; i < image.nets().size(); ++i) {
    const V9NetRecord& n = image.nets()[i];
    if (n.net == 0) continue;
    std::uint32_t first = image.first_node(i);
    for (std::uint32_t k = first; k < first + n.node_count && k < first + 64; ++k) {
      V9Found f = v9_search(&image, n.zone, n.net, image.nodes()[k].node);
      FUZZ_CHECK(f.code >= 0 && f.zone == n.zone);
      FUZZ_CHECK(v9_search(&image, 0, n.net, image.nodes()[k].node).code >= 0);
    }
  }
}

void search_some(const V9Image& image) {
  for (std::uint16_t zone : {0, 1, 2, 65535}) {
    for (std::uint16_t net : {1, 2, 50, 5020, 65535}) {
      for (std::uint16_t node : {0, 1, 100, 65535}) (void)v9_search(&image, zone, net, node);
    }
  }
}

// The bytes as the compiled file: a refusal, or an image searched everywhere.
void read_as_image(std::string_view bytes) {
  auto image = V9Image::load(byte_span(bytes));
  if (!image.ok()) {
    FUZZ_CHECK(!image.error.empty());
    return;
  }
  FUZZ_CHECK(bytes.size() == 64 + 12 * image->nets().size() + 3 * image->nodes().size());
  check_finds_its_nodes(*image);
  search_some(*image);
}

// The input behind a header whose counts fit its size: the first byte chooses how much of
// it is the net table.
std::string behind_a_header(std::string_view input) {
  std::size_t nets = input.empty() ? 0 : std::min<std::size_t>(input[0] & 0x3F, input.size() / 12);
  std::size_t nodes = (input.size() - 12 * nets) / 3;
  V9Header h;
  h.net_count = static_cast<std::uint32_t>(nets);
  h.node_count = static_cast<std::uint32_t>(nodes);
  auto head = h.encode();
  return std::string(reinterpret_cast<const char*>(head.data()), head.size()) +
         std::string(input.substr(0, 12 * nets + 3 * nodes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = tovel::fuzz::start_with_scratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_dir->wipe();
  tovel::fuzz::fresh_run(g_dir->path());
  std::string_view input = tovel::fuzz::as_text(data, size);
  g_dir->write("nodelist.001", input);
  try {
    config::add_data_line(run(), "VERSION9", "F", "v9 2 50 " + g_dir->path() + " nodelist", "P,");
  } catch (const FatalError&) {
    FUZZ_CHECK(false);  // with both defaults every text compiles
  }
  const std::string idx = g_dir->path() + "ver9idx.v9";
  auto built = os::read_whole_file(idx);
  FUZZ_CHECK(built.has_value());
  auto image = V9Image::load(byte_span(*built));
  FUZZ_CHECK(image.ok());
  check_finds_its_nodes(*image);

  message::NodelistLookups& nl = message::nodelist_lookups(run());
  run().get<NodelistState>().v9_recheck_ms = 0;
  for (const std::string& bytes : {std::string(input), behind_a_header(input)}) {
    read_as_image(bytes);
    FUZZ_CHECK(os::replace_file(idx, bytes).ok());
    (void)lookup_node(nl, message::FtnAddress{2, 5020, 1, 0, {}});
    (void)lookup_node(nl, message::FtnAddress{0, 2, 0, 0, {}});
  }
  return 0;
}
