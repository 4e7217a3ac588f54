// Compiling the nodelist files of a VERSION9 line and telling whether the compiled files in
// place are up to date.
#include <algorithm>

#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "nodelist/index.h"
#include "nodelist/lines.h"
#include "nodelist/v9.h"

namespace tovel::nodelist {
namespace {

constexpr std::uint16_t kNoDefault = 65535;
constexpr std::size_t kMaxHubs = 255;
// A file table holds one record per nodelist file: a larger one is no table of ours.
constexpr std::size_t kMaxTableBytes = 64 * 1024;
// The largest compiled file that is compared with a new compile; a larger one is rebuilt.
constexpr std::size_t kMaxImageBytes = std::size_t{64} << 20;

bool starts(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The number at `at`: it must begin with a digit; kept as its low 16 bits.
std::optional<std::uint16_t> number_at(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = at; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = (v * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(v);
}

void show_and_log(int level, const std::string& text) {
  con_out("%s", text.c_str());
  log_msg(level, text);
}

bool same_but_created(std::string_view old, const std::vector<std::uint8_t>& now) {
  if (old.size() != now.size() || old.size() < V9Header::kSize) return false;
  auto at = [&](std::size_t from, std::size_t to) {
    return std::equal(now.begin() + static_cast<std::ptrdiff_t>(from),
                      now.begin() + static_cast<std::ptrdiff_t>(to),
                      reinterpret_cast<const std::uint8_t*>(old.data()) + from);
  };
  return at(0, V9Header::kCreatedAt) && at(V9Header::kCreatedAt + 4, now.size());
}

// Writes `bytes` to the temporary file of `writer` for `path`; false (shown and logged with
// the message for the failed step, which names the file) when it cannot be made or written.
bool stage(os::AtomicWriter& writer, const std::string& path,
           const std::vector<std::uint8_t>& bytes, const char* open_error,
           const char* write_error) {
  if (!writer.open(path).ok()) {
    show_and_log(0, strprintf(open_error, printable(path).c_str()));
    return false;
  }
  if (!writer.write(bytes.data(), bytes.size()).ok()) {
    show_and_log(0, strprintf(write_error, printable(path).c_str()));
    return false;
  }
  return true;
}

bool commit(os::AtomicWriter& writer, const std::string& path, const char* error) {
  if (writer.commit().ok()) return true;
  show_and_log(0, strprintf(error, printable(path).c_str()));
  return false;
}

std::vector<std::uint8_t> file_table(const std::vector<std::string>& files,
                                     const std::vector<std::uint32_t>& crcs) {
  std::vector<std::uint8_t> table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto rec = NodeIncRecord::of(files[i], crcs[i]).encode();
    table.insert(table.end(), rec.begin(), rec.end());
    log_msg(4, "v9: crc done\n");
  }
  return table;
}

constexpr const char* kIdxOpenError = "v9_build: error opening version 9 index file `%s'\n";
constexpr const char* kIdxWriteError = "v9_build: error writing version 9 index file `%s'\n";
constexpr const char* kIncOpenError = "v9 error: can`t create v9 index file `%s'\n";
constexpr const char* kIncWriteError = "v9: error writing v9 index file `%s'\n";

// Puts the compiled table and then the file table in place.
bool write_v9(const config::NodelistLine& line, const std::vector<std::string>& files,
              const std::vector<std::uint32_t>& crcs, const V9Tables& tables) {
  const std::string idx = v9_idx_name(line), inc = v9_inc_name(line);
  con_out("%zu nets, %zu nodes       \n", tables.nets.size(), tables.nodes.size());
  con_out("writing %s\n", printable(idx).c_str());
  // What a run that died while building left behind.
  (void)os::remove_stale_temps(os::dir_name(idx));
  os::AtomicWriter idx_writer, inc_writer;
  if (!stage(idx_writer, idx, v9_file_bytes(tables, static_cast<std::uint32_t>(os::now())),
             kIdxOpenError, kIdxWriteError)) {
    return false;
  }
  con_out("size: header %zu nets %zu nodes %zu\n", V9Header::kSize,
          tables.nets.size() * V9NetRecord::kSize, tables.nodes.size() * V9NodeRecord::kSize);
  log_msg(4, "done making v9 nodelist\n");
  con_out("building v9 index `%s'...", printable(inc).c_str());
  if (!stage(inc_writer, inc, file_table(files, crcs), kIncOpenError, kIncWriteError) ||
      !commit(idx_writer, idx, kIdxWriteError) || !commit(inc_writer, inc, kIncWriteError)) {
    return false;
  }
  con_out("  done\n");
  return true;
}

// The compiled files in place: the table (nullopt when missing or too large) and the file
// table (nullopt when missing).
struct InPlace {
  std::optional<std::string> image, table;
};

InPlace v9_in_place(const config::NodelistLine& line) {
  const std::string idx = v9_idx_name(line), inc = v9_inc_name(line);
  InPlace in;
  in.image = os::read_whole_file(idx, kMaxImageBytes);
  logf(3, "trying to find index file `%s'... %s", printable(idx).c_str(),
       in.image ? "ok\n" : "not found.\n");
  if (!in.image) return in;
  in.table = os::read_whole_file(inc, kMaxTableBytes);
  logf(3, "trying to open index file `%s'... %s", printable(inc).c_str(),
       in.table ? "ok\n" : "failed.\n");
  return in;
}

// One reading of the files of `line`: with `check`, the compiled files in place are
// checked against what the files compile to and rewritten only when stale; without, they
// are written.
bool v9_pass(const config::NodelistLine& line, const std::vector<std::string>& files, bool check) {
  InPlace in;
  Staleness staleness;
  if (check) in = v9_in_place(line);
  if (!in.table) staleness.stale = true;
  const std::string inc = v9_inc_name(line);
  ByteSpan table = in.table ? byte_span(*in.table) : ByteSpan{};
  if (in.table) con_out("checking v9 nodelist indexes...  ");
  V9Compiler compiler(line.default_zone, line.default_region);
  std::vector<std::uint32_t> crcs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::optional<NodeIncRecord> rec;
    if (!staleness.stale) rec = table_record("v9", inc, table, i, files[i], staleness);
    std::string path = os::join(line.path, files[i]);
    if (staleness.stale) con_out("compiling:`%s'\n", printable(path).c_str());
    auto crc = compiler.compile_file(path);
    if (!crc) {
      if (rec)
        logf(3, "v9: incorrect filename stored in nodeinc : `%s'\n", printable(path).c_str());
      if (in.table) con_out("done\n");
      return false;
    }
    if (rec && *crc != rec->crc) {
      staleness.found(3, strprintf("v9: CRC don`t match (%s)\n", printable(path).c_str()));
    }
    crcs.push_back(*crc);
  }
  if (!staleness.stale) check_table_end("v9", inc, table, files.size(), staleness);
  if (in.table) con_out("done\n");
  auto tables = compiler.finish();
  if (!tables) return false;
  if (!staleness.stale && !same_but_created(*in.image, v9_file_bytes(*tables, 0))) {
    staleness.found(0, strprintf("v9: index file `%s' does not match its nodelist files\n",
                                 printable(v9_idx_name(line)).c_str()));
  }
  if (!staleness.stale) {
    log_msg(3, "v9: index files are ok and up-to-date\n");
    return true;
  }
  if (check) show_and_log(1, "rebuilding v9 nodelist indexes\n");
  return write_v9(line, files, crcs, *tables);
}

}  // namespace

std::string v9_idx_name(const config::NodelistLine& line) {
  return line.path + "ver9idx." + line.index_ext;
}

std::string v9_inc_name(const config::NodelistLine& line) {
  return line.path + "ver9inc." + line.index_ext;
}

// --- the compiler ---------------------------------------------------------------------------

void V9Compiler::new_net(std::uint16_t net, std::uint16_t zone, std::uint16_t region) {
  close_net();
  nets_.push_back(
      {V9NetRecord{net, zone, region, 0, 0}, static_cast<std::uint32_t>(nodes_.size())});
  open_ = true;
  hub_index_ = 0;
  nodes_.push_back({0, 0});  // the net's own host
}

void V9Compiler::close_net() {
  if (!open_) return;
  Net& n = nets_.back();
  auto first = nodes_.begin() + n.first;
  std::stable_sort(first, nodes_.end(),
                   [](const V9NodeRecord& a, const V9NodeRecord& b) { return a.node < b.node; });
  std::size_t count = nodes_.size() - n.first;
  if (count > 0xFFFF) too_large_ = true;
  n.rec.node_count = static_cast<std::uint16_t>(count);
  for (std::size_t i = 0; i < hubs_.size(); ++i) {
    nodes_.push_back({hubs_[i], static_cast<std::uint8_t>(i + 1)});
  }
  most_hubs_ = std::max(most_hubs_, static_cast<std::uint16_t>(hubs_.size()));
  hubs_.clear();
  hub_index_ = 0;
  open_ = false;
}

void V9Compiler::add_node(std::uint16_t node) {
  if (open_) nodes_.push_back({node, hub_index_});
}

void V9Compiler::add_hub(std::uint16_t node) {
  if (!open_) return;
  if (hubs_.size() < kMaxHubs) {
    hubs_.push_back(node);
    hub_index_ = static_cast<std::uint8_t>(hubs_.size());
  } else {
    hub_index_ = 0;
  }
  add_node(node);
}

void V9Compiler::line(std::string_view text) {
  std::optional<std::uint16_t> n;
  if (starts(text, ",")) {
    if ((n = number_at(text, 1))) add_node(*n);
  } else if (starts(text, "Hub")) {
    if ((n = number_at(text, 4))) add_hub(*n);
  } else if (starts(text, "Host")) {
    if ((n = number_at(text, 5))) new_net(*n, zone_, region_);
  } else if (starts(text, "Hold") || starts(text, "Down")) {
    if ((n = number_at(text, 5))) add_node(*n);
  } else if (starts(text, "P")) {
    if ((n = number_at(text, 4))) add_node(*n);
  } else if (starts(text, "Region")) {
    if ((n = number_at(text, 7))) {
      region_ = *n;
      new_net(*n, zone_, *n);
      con_out("Zone %-5u Region %-5u\r", zone_, region_);
    }
  } else if (starts(text, "Zone")) {
    if ((n = number_at(text, 5))) {
      zone_ = region_ = *n;
      new_net(*n, *n, *n);
      con_out("Zone %-5u Region %-5u\r", zone_, region_);
    }
  }
}

std::optional<std::uint32_t> V9Compiler::compile_file(const std::string& path) {
  os::OpenResult f = os::open_file(path, os::OpenMode{});
  if (!f.ok()) {
    logf(0, "v9 compile, can't open nodelist file `%s'\n", printable(path).c_str());
    return std::nullopt;
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  LineReader reader(f.file, 0, &crc);
  std::string_view text;
  std::uint64_t offset = 0;
  bool first = true;
  while (reader.next(text, offset)) {
    if (first) {
      if (text.empty() || text.front() == ';') continue;
      first = false;
      if (!starts(text, "Zone,")) {
        if (default_zone_ == kNoDefault || default_region_ == kNoDefault) {
          logf(0, "no default zone/reg defined for nodelist `%s'\n", printable(path).c_str());
          return std::nullopt;
        }
        line("Zone," + std::to_string(default_zone_));
        line("Region," + std::to_string(default_region_));
      }
    }
    line(text);
  }
  if (reader.failed()) {
    logf(0, "v9 compile, can't read nodelist file `%s'\n", printable(path).c_str());
    return std::nullopt;
  }
  line("Host,65535");
  return ~crc;
}

std::optional<V9Tables> V9Compiler::finish() {
  close_net();
  std::uint64_t size = V9Header::kSize + std::uint64_t{V9NetRecord::kSize} * nets_.size() +
                       std::uint64_t{V9NodeRecord::kSize} * nodes_.size();
  if (too_large_ || size > UINT32_MAX) {
    log_msg(0, "v9 compile error: the nodelists do not fit a version 9 index\n");
    return std::nullopt;
  }
  std::stable_sort(nets_.begin(), nets_.end(), [](const Net& a, const Net& b) {
    return a.rec.net != b.rec.net ? a.rec.net < b.rec.net : a.rec.zone < b.rec.zone;
  });
  V9Tables out;
  const std::uint32_t base =
      static_cast<std::uint32_t>(V9Header::kSize + V9NetRecord::kSize * nets_.size());
  for (Net& n : nets_) {
    n.rec.offset = base + static_cast<std::uint32_t>(V9NodeRecord::kSize) * n.first;
    out.nets.push_back(n.rec);
  }
  out.nodes = std::move(nodes_);
  out.most_hubs = most_hubs_;
  nets_.clear();
  nodes_.clear();
  return out;
}

std::vector<std::uint8_t> v9_file_bytes(const V9Tables& tables, std::uint32_t created) {
  V9Header h;
  h.net_count = static_cast<std::uint32_t>(tables.nets.size());
  h.node_count = static_cast<std::uint32_t>(tables.nodes.size());
  h.most_hubs = tables.most_hubs;
  h.created = created;
  std::vector<std::uint8_t> out;
  out.reserve(V9Header::kSize + V9NetRecord::kSize * tables.nets.size() +
              V9NodeRecord::kSize * tables.nodes.size());
  auto put = [&out](const auto& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
  put(h.encode());
  for (const V9NetRecord& n : tables.nets) put(n.encode());
  for (const V9NodeRecord& n : tables.nodes) put(n.encode());
  return out;
}

bool v9_build(const config::NodelistLine& line, const std::vector<std::string>& files) {
  return v9_pass(line, files, false);
}

bool v9_check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files) {
  return v9_pass(line, files, true);
}

}  // namespace tovel::nodelist
