#include "nodelist/index.h"

#include <cstring>

#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "nodelist/lines.h"

namespace tovel::nodelist {
namespace {

constexpr std::size_t kMaxIndexBytes = std::size_t{64} << 20;

void count(FileStats& s, Kind kind) {
  switch (kind) {
    case Kind::kZone:
      ++s.zones;
      break;
    case Kind::kRegion:
      ++s.regions;
      break;
    case Kind::kHost:
      ++s.hosts;
      break;
    case Kind::kHub:
      ++s.hubs;
      break;
    case Kind::kNode:
      ++s.nodes;
      break;
    case Kind::kPvt:
    case Kind::kPoint:
      ++s.pvt;
      break;
    case Kind::kHold:
      ++s.hold;
      break;
    case Kind::kDown:
      ++s.down;
      break;
    case Kind::kOther:
      break;
  }
}

std::optional<IdxType> idx_type(Kind kind) {
  switch (kind) {
    case Kind::kZone:
      return IdxType::kZone;
    case Kind::kRegion:
      return IdxType::kRegion;
    case Kind::kHost:
      return IdxType::kHost;
    default:
      return std::nullopt;
  }
}

void show_and_log(int level, const std::string& text) {
  con_out("%s", text.c_str());
  log_msg(level, text);
}

void log_stats(const std::string& name, const FileStats& s) {
  show_and_log(1, strprintf("%s:\n", printable(name).c_str()));
  show_and_log(1, strprintf("         found %d zones, %d regions, %d hosts, %d hubs, %d nodes\n",
                            s.zones, s.regions, s.hosts, s.hubs, s.nodes));
  show_and_log(1, strprintf("         Pvt:%d Hold:%d Down:%d\n", s.pvt, s.hold, s.down));
}

std::vector<std::uint8_t> idx_bytes_of(const std::vector<std::optional<ScannedFile>>& scans) {
  std::vector<std::uint8_t> out;
  for (const auto& scan : scans) {
    for (const NodeIdxRecord& r : scan->records) {
      auto b = r.encode();
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

bool write_file(os::AtomicWriter& w, const std::vector<std::uint8_t>& bytes, const char* what) {
  if (w.write(bytes.data(), bytes.size()).ok()) return true;
  logf(3, "ndl_build: error writing %s\n", what);
  return false;
}

// The file table read record by record against the files found now. True when it lists
// exactly those files with their current checksums; the files read on the way stay in
// `scans`.
bool file_table_current(const config::NodelistLine& line, const std::vector<std::string>& files,
                        const std::string& table, std::vector<std::optional<ScannedFile>>& scans) {
  ByteSpan bytes = byte_span(table);
  std::size_t n = 0;
  for (std::size_t at = 0; at < bytes.size(); at += NodeIncRecord::kSize, ++n) {
    auto rec = NodeIncRecord::decode(bytes.subspan(at));
    if (!rec.ok()) {
      logf(0, "ndl: nodeinc record is of incorrect size (%s)\n", printable(inc_name(line)).c_str());
      return false;
    }
    if (n >= files.size()) {
      log_msg(3, "ndl: the number of nodelist files in config and indexfile don`t match\n");
      return false;
    }
    if (!rec->names(files[n])) {
      logf(2, "ndl: nodelist names changed: old:`%s' new:`%s'\n", printable(rec->name).c_str(),
           printable(files[n]).c_str());
      return false;
    }
    std::string path = os::join(line.path, files[n]);
    scans[n] = scan_nodelist(path, static_cast<std::uint8_t>(n + 1));
    if (!scans[n]) {
      logf(3, "ndl: incorrect filename stored in nodeinc : `%s'\n", printable(path).c_str());
      return false;
    }
    if (scans[n]->crc != rec->crc) {
      logf(3, "ndl: CRC don`t match (%s)\n", printable(path).c_str());
      return false;
    }
  }
  if (n < files.size()) {
    log_msg(3, "ndl: the number of nodelist files in config and indexfile don`t match\n");
    return false;
  }
  return true;
}

bool index_current(const config::NodelistLine& line, const std::vector<std::string>& files,
                   std::vector<std::optional<ScannedFile>>& scans) {
  std::string idx = idx_name(line), inc = inc_name(line);
  auto idx_bytes = os::read_whole_file(idx, kMaxIndexBytes);
  logf(3, "trying to find index file `%s'... %s", printable(idx).c_str(),
       idx_bytes ? "ok\n" : "not found.\n");
  if (!idx_bytes) return false;
  auto table = os::read_whole_file(inc, kMaxIndexBytes);
  logf(3, "trying to open index file `%s'... %s", printable(inc).c_str(),
       table ? "ok\n" : "failed.\n");
  if (!table) return false;
  con_out("checking nodelist indexes...  ");
  bool current = file_table_current(line, files, *table, scans);
  con_out("done\n");
  if (!current) return false;
  std::vector<std::uint8_t> want = idx_bytes_of(scans);
  if (idx_bytes->size() != want.size() ||
      std::memcmp(idx_bytes->data(), want.data(), want.size()) != 0) {
    logf(0, "ndl: index file `%s' does not match its nodelist files\n", printable(idx).c_str());
    return false;
  }
  return true;
}

}  // namespace

std::optional<ScannedFile> scan_nodelist(const std::string& path, std::uint8_t file_index) {
  os::OpenResult f = os::open_file(path, os::OpenMode{});
  if (!f.ok()) {
    logf(0, "ndl_build: error opening nodelist file `%s'\n", printable(path).c_str());
    return std::nullopt;
  }
  if (!f.file.check_size(UINT32_MAX).ok()) {
    logf(0, "ndl_build: nodelist file `%s' is too large\n", printable(path).c_str());
    return std::nullopt;
  }
  ScannedFile out;
  std::uint32_t crc = 0xFFFFFFFFu;
  LineReader reader(f.file, 0, &crc);
  std::string_view text;
  std::uint64_t offset = 0;
  while (reader.next(text, offset)) {
    ParsedLine line;
    LineClass c = parse_line(text, line);
    if (c == LineClass::kSyntax) {
      logf(3, "ndl_build: error parsing string `%s'\n", printable(text.substr(0, 254)).c_str());
    }
    if (c != LineClass::kLine || !line.numeric) continue;
    count(out.stats, line.kind);
    if (auto type = idx_type(line.kind)) {
      out.records.push_back({static_cast<std::uint8_t>(*type),
                             static_cast<std::uint32_t>(line.number), file_index,
                             static_cast<std::uint32_t>(offset)});
    }
  }
  if (reader.failed()) {
    logf(0, "ndl_build: error reading nodelist file `%s'\n", printable(path).c_str());
    return std::nullopt;
  }
  out.crc = ~crc;
  return out;
}

std::string idx_name(const config::NodelistLine& line) {
  return line.path + "nodeidx." + line.index_ext;
}

std::string inc_name(const config::NodelistLine& line) {
  return line.path + "nodeinc." + line.index_ext;
}

bool ndl_build(const config::NodelistLine& line, const std::vector<std::string>& files,
               std::vector<std::optional<ScannedFile>> scans) {
  scans.resize(files.size());
  std::vector<std::uint8_t> table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!scans[i])
      scans[i] = scan_nodelist(os::join(line.path, files[i]), static_cast<std::uint8_t>(i + 1));
    if (!scans[i]) return false;
    log_stats(files[i], scans[i]->stats);
    auto rec = NodeIncRecord::of(files[i], scans[i]->crc).encode();
    table.insert(table.end(), rec.begin(), rec.end());
  }
  std::string idx = idx_name(line), inc = inc_name(line);
  // What a run that died while building left behind.
  (void)os::remove_stale_temps(line.path);
  os::AtomicWriter idx_writer, inc_writer;
  for (auto [writer, name] : {std::pair{&idx_writer, &idx}, std::pair{&inc_writer, &inc}}) {
    if (!writer->open(*name).ok()) {
      logf(0, "ndl_build: error creating index file `%s'\n", printable(*name).c_str());
      return false;
    }
  }
  if (!write_file(idx_writer, idx_bytes_of(scans), "h_idx")) return false;
  if (!write_file(inc_writer, table, "h_inc")) return false;
  // The index goes first: a file table never names files an index in place was not built
  // from, except in the moment between the two renames.
  if (!idx_writer.commit().ok()) {
    log_msg(3, "ndl_build: error writing h_idx\n");
    return false;
  }
  if (!inc_writer.commit().ok()) {
    log_msg(3, "ndl_build: error writing h_inc\n");
    return false;
  }
  return true;
}

bool check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files) {
  std::vector<std::optional<ScannedFile>> scans(files.size());
  if (index_current(line, files, scans)) {
    log_msg(3, "ndl: index files are ok and up-to-date\n");
    return true;
  }
  show_and_log(1, "rebuilding nodelist indexes\n");
  if (!ndl_build(line, files, std::move(scans))) return false;
  log_msg(4, "ndl: done rebuilding nodelist indexes\n");
  return true;
}

}  // namespace tovel::nodelist
