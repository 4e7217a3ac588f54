// Nodelists and their index files as other systems and damaged disks leave them: the
// input is read as a nodelist and indexed; then it stands in for the index and for the
// file table in turn, and the look-ups must answer without reading past anything.
#include <stdexcept>
#include <vector>

#include "config/data_blocks.h"
#include "core/fatal.h"
#include "core/os/file.h"
#include "fuzz_util.h"
#include "nodelist/index.h"
#include "nodelist/lines.h"
#include "nodelist/lookup.h"
#include "nodelist/records.h"

namespace {

using namespace tovel;
using namespace tovel::nodelist;

tovel::fuzz::ScratchDir* g_dir = nullptr;

std::string byte_text(const auto& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Every index record points at the start of a line of its kind and number.
void check_records(const std::string& path, const std::vector<NodeIdxRecord>& records) {
  os::OpenResult f = os::open_file(path, os::OpenMode{});
  FUZZ_CHECK(f.ok());
  for (const NodeIdxRecord& r : records) {
    LineReader reader(f.file, r.offset);
    std::string_view text;
    std::uint64_t at = 0;
    FUZZ_CHECK(reader.next(text, at) && at == r.offset);
    ParsedLine line;
    FUZZ_CHECK(parse_line(text, line) == LineClass::kLine && line.numeric);
    FUZZ_CHECK(static_cast<std::uint32_t>(line.number) == r.number);
  }
}

// Addresses the index names, and a few it does not.
void look_up_some(const std::vector<NodeIdxRecord>& records) {
  message::NodelistLookups& nl = message::nodelist_lookups(run());
  std::size_t n = 0;
  for (const NodeIdxRecord& r : records) {
    if (++n > 8) break;
    auto net = static_cast<std::uint16_t>(r.number);
    for (std::uint16_t node : {0, 1, 100, 65535}) {
      (void)lookup_node(nl, message::FtnAddress{2, net, node, 0, {}});
    }
  }
  (void)lookup_node(nl, message::FtnAddress{2, 2448, 1, 0, {}});
  (void)lookup_node(nl, message::FtnAddress{3, 1, 1, 0, {}});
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
  std::string path = g_dir->write("nodelist.001", input);
  try {
    config::add_data_line(run(), "NODELIST", "F", "ndl 2 " + g_dir->path() + " nodelist", "P,");
  } catch (const FatalError&) {
    FUZZ_CHECK(false);
  }
  std::vector<NodeIdxRecord> records;
  auto scan = scan_nodelist(path, 1, [&](const NodeIdxRecord& r) {
    records.push_back(r);
    return true;
  });
  FUZZ_CHECK(scan.has_value());
  check_records(path, records);
  look_up_some(records);
  // The index the configuration built holds exactly these records.
  std::string want;
  for (const NodeIdxRecord& r : records) want += byte_text(r.encode());
  FUZZ_CHECK(os::read_whole_file(g_dir->path() + "nodeidx.ndl") == want);

  const std::string idx = g_dir->path() + "nodeidx.ndl";
  const std::string inc = g_dir->path() + "nodeinc.ndl";
  auto good_inc = os::read_whole_file(inc);
  FUZZ_CHECK(good_inc.has_value());
  // The input as the index, then as the file table.
  FUZZ_CHECK(os::replace_file(idx, input).ok());
  look_up_some(records);
  // A Host record of net 1 at offset 0 of file 1, so that the file table is read.
  FUZZ_CHECK(os::replace_file(idx, byte_text(NodeIdxRecord{2, 1, 1, 0}.encode())).ok());
  FUZZ_CHECK(os::replace_file(inc, input).ok());
  look_up_some(records);
  (void)lookup_node(message::nodelist_lookups(run()), message::FtnAddress{2, 1, 5, 0, {}});
  (void)good_inc;
  return 0;
}
