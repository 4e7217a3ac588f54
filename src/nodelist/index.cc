#include "nodelist/index.h"

#include <cstring>

#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "nodelist/files.h"
#include "nodelist/lines.h"

namespace tovel::nodelist {
namespace {

// Reads and writes of the index go in pieces of this size, whatever the index's size.
constexpr std::size_t kChunk = 64 * 1024;
// A file table holds one record per nodelist file: a larger one is no table of ours.
constexpr std::size_t kMaxTableBytes = 64 * 1024;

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

// The index being made while the nodelist files are read. As long as its records are the
// bytes of the index in place, nothing is written; from the first difference on (or from
// the start, without an index in place) it goes to a temporary file beside the index, the
// part that matched copied over from the old index. So a current index costs no write, a
// stale one is made in the same pass, and memory stays at a few buffers.
class IndexSink {
 public:
  // `old`: the index in place, open for reading; not open when there is none to compare.
  IndexSink(std::string path, os::File old) : path_(std::move(path)), old_(std::move(old)) {}

  // Takes the next record; false when it could not be written (logged).
  bool add(const NodeIdxRecord& r) {
    auto bytes = r.encode();
    if (!writing_ && matches_old(bytes.data(), bytes.size())) {
      same_ += bytes.size();
      return true;
    }
    if (!writing_ && !start_writing()) return false;
    return put(bytes.data(), bytes.size());
  }

  // True when the records given are the whole index in place, byte for byte.
  bool same_as_old() {
    if (writing_ || !old_.is_open()) return false;
    std::uint8_t probe;
    auto got = old_.pread(&probe, 1, same_);
    return got && *got == 0;
  }

  // The whole new index in its temporary file, ready for commit(); false (logged) on a
  // failure.
  bool finish() {
    if (!writing_ && !start_writing()) return false;
    return flush();
  }

  os::AtomicWriter& writer() { return writer_; }

 private:
  // Are the next n bytes of the old index these?
  bool matches_old(const std::uint8_t* bytes, std::size_t n) {
    if (!old_.is_open()) return false;
    if (same_ < buf_start_ || same_ + n > buf_start_ + buf_.size()) {
      buf_.resize(kChunk);
      auto got = old_.pread(buf_.data(), buf_.size(), same_);
      buf_.resize(got ? *got : 0);
      buf_start_ = same_;
      if (buf_.size() < n) return false;
    }
    return std::memcmp(buf_.data() + (same_ - buf_start_), bytes, n) == 0;
  }

  // Opens the temporary file and copies into it the part of the old index that matched.
  bool start_writing() {
    writing_ = true;
    // What a run that died while building left behind.
    (void)os::remove_stale_temps(os::dir_name(path_));
    if (!writer_.open(path_).ok()) {
      logf(0, "ndl_build: error creating index file `%s'\n", printable(path_).c_str());
      return false;
    }
    std::vector<std::uint8_t> copy(kChunk);
    for (std::uint64_t at = 0; at < same_;) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, same_ - at));
      auto got = old_.pread(copy.data(), want, at);
      if (!got || *got != want) {
        log_msg(3, "ndl_build: error writing h_idx\n");
        return false;
      }
      if (!put(copy.data(), want)) return false;
      at += want;
    }
    return true;
  }

  bool put(const std::uint8_t* bytes, std::size_t n) {
    out_.insert(out_.end(), bytes, bytes + n);
    return out_.size() < kChunk || flush();
  }

  bool flush() {
    if (!writer_.write(out_.data(), out_.size()).ok()) {
      log_msg(3, "ndl_build: error writing h_idx\n");
      return false;
    }
    out_.clear();
    return true;
  }

  std::string path_;
  os::File old_;
  std::uint64_t same_ = 0;  // bytes of the old index the records matched so far
  std::vector<std::uint8_t> buf_;
  std::uint64_t buf_start_ = 0;  // offset in the old index of buf_[0]
  bool writing_ = false;
  std::vector<std::uint8_t> out_;  // written but not yet handed to the writer
  os::AtomicWriter writer_;
};

// The index in place, open for reading, and its file table; nothing (stale) when either is
// missing.
struct InPlace {
  os::File idx;
  std::optional<std::string> table;
};

InPlace index_in_place(const config::NodelistLine& line) {
  std::string idx = idx_name(line), inc = inc_name(line);
  InPlace in;
  os::OpenResult f = os::open_file(idx, os::OpenMode{});
  logf(3, "trying to find index file `%s'... %s", printable(idx).c_str(),
       f.ok() ? "ok\n" : "not found.\n");
  if (!f.ok()) return in;
  in.table = os::read_whole_file(inc, kMaxTableBytes);
  logf(3, "trying to open index file `%s'... %s", printable(inc).c_str(),
       in.table ? "ok\n" : "failed.\n");
  if (in.table) in.idx = std::move(f.file);
  return in;
}

// Writes the file table, then puts the new index and the table in place, the index first:
// a file table never names files an index in place was not built from, except in the
// moment between the two renames.
bool put_in_place(const config::NodelistLine& line, const std::vector<std::string>& files,
                  const std::vector<FileScan>& scans, IndexSink& sink) {
  std::vector<std::uint8_t> table;
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto rec = NodeIncRecord::of(files[i], scans[i].crc).encode();
    table.insert(table.end(), rec.begin(), rec.end());
  }
  if (!sink.finish()) return false;
  std::string inc = inc_name(line);
  os::AtomicWriter inc_writer;
  if (!inc_writer.open(inc).ok()) {
    logf(0, "ndl_build: error creating index file `%s'\n", printable(inc).c_str());
    return false;
  }
  if (!inc_writer.write(table.data(), table.size()).ok()) {
    log_msg(3, "ndl_build: error writing h_inc\n");
    return false;
  }
  if (!sink.writer().commit().ok()) {
    log_msg(3, "ndl_build: error writing h_idx\n");
    return false;
  }
  if (!inc_writer.commit().ok()) {
    log_msg(3, "ndl_build: error writing h_inc\n");
    return false;
  }
  return true;
}

// One pass over the nodelist files of `line`: with `check`, the index files in place are
// checked as the files are read, and rebuilt only when stale; without, they are built.
bool index_pass(const config::NodelistLine& line, const std::vector<std::string>& files,
                bool check) {
  InPlace in;
  Staleness staleness;
  if (check) in = index_in_place(line);
  if (!in.table) staleness.stale = true;
  ByteSpan table = in.table ? byte_span(*in.table) : ByteSpan{};
  if (in.table) con_out("checking nodelist indexes...  ");
  IndexSink sink(idx_name(line), std::move(in.idx));
  std::vector<FileScan> scans;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::optional<NodeIncRecord> rec;
    if (!staleness.stale) rec = table_record("ndl", inc_name(line), table, i, files[i], staleness);
    std::string path = os::join(line.path, files[i]);
    auto scan = scan_nodelist(path, static_cast<std::uint8_t>(i + 1),
                              [&](const NodeIdxRecord& r) { return sink.add(r); });
    if (!scan) {
      if (rec)
        logf(3, "ndl: incorrect filename stored in nodeinc : `%s'\n", printable(path).c_str());
      if (in.table) con_out("done\n");
      return false;
    }
    if (rec && scan->crc != rec->crc) {
      staleness.found(3, strprintf("ndl: CRC don`t match (%s)\n", printable(path).c_str()));
    }
    scans.push_back(*scan);
  }
  if (!staleness.stale) check_table_end("ndl", inc_name(line), table, files.size(), staleness);
  if (in.table) con_out("done\n");
  if (!staleness.stale && !sink.same_as_old()) {
    staleness.found(0, strprintf("ndl: index file `%s' does not match its nodelist files\n",
                                 printable(idx_name(line)).c_str()));
  }
  if (!staleness.stale) {
    log_msg(3, "ndl: index files are ok and up-to-date\n");
    return true;
  }
  if (check) show_and_log(1, "rebuilding nodelist indexes\n");
  for (std::size_t i = 0; i < files.size(); ++i) log_stats(files[i], scans[i].stats);
  if (!put_in_place(line, files, scans, sink)) return false;
  if (check) log_msg(4, "ndl: done rebuilding nodelist indexes\n");
  return true;
}

}  // namespace

void Staleness::found(int level, const std::string& why) {
  if (stale) return;
  stale = true;
  log_msg(level, why);
}

std::optional<NodeIncRecord> table_record(const char* who, const std::string& inc, ByteSpan table,
                                          std::size_t i, const std::string& file,
                                          Staleness& check) {
  std::size_t at = i * NodeIncRecord::kSize;
  if (at >= table.size()) {
    check.found(3, strprintf("%s: the number of nodelist files in config and indexfile don`t "
                             "match\n",
                             who));
    return std::nullopt;
  }
  auto rec = NodeIncRecord::decode(table.subspan(at));
  if (!rec.ok()) {
    check.found(0, strprintf("%s: nodeinc record is of incorrect size (%s)\n", who,
                             printable(inc).c_str()));
    return std::nullopt;
  }
  if (!rec->names(file)) {
    check.found(2, strprintf("%s: nodelist names changed: old:`%s' new:`%s'\n", who,
                             printable(rec->name).c_str(), printable(file).c_str()));
    return std::nullopt;
  }
  return *rec;
}

void check_table_end(const char* who, const std::string& inc, ByteSpan table, std::size_t files,
                     Staleness& check) {
  std::size_t at = files * NodeIncRecord::kSize;
  if (at >= table.size()) return;
  if (!NodeIncRecord::decode(table.subspan(at)).ok()) {
    check.found(0, strprintf("%s: nodeinc record is of incorrect size (%s)\n", who,
                             printable(inc).c_str()));
  } else {
    check.found(3, strprintf("%s: the number of nodelist files in config and indexfile don`t "
                             "match\n",
                             who));
  }
}

std::optional<FileScan> scan_nodelist(const std::string& path, std::uint8_t file_index,
                                      const RecordSink& sink) {
  os::OpenResult f = os::open_file(path, os::OpenMode{});
  if (!f.ok()) {
    logf(0, "ndl_build: error opening nodelist file `%s'\n", printable(path).c_str());
    return std::nullopt;
  }
  if (!f.file.check_size(UINT32_MAX).ok()) {
    logf(0, "ndl_build: nodelist file `%s' is too large\n", printable(path).c_str());
    return std::nullopt;
  }
  FileScan out;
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
      NodeIdxRecord rec{static_cast<std::uint8_t>(*type), static_cast<std::uint32_t>(line.number),
                        file_index, static_cast<std::uint32_t>(offset)};
      if (!sink(rec)) return std::nullopt;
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

bool ndl_build(const config::NodelistLine& line, const std::vector<std::string>& files) {
  return index_pass(line, files, false);
}

bool check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files) {
  return index_pass(line, files, true);
}

}  // namespace tovel::nodelist
