#include "nodelist/lookup.h"

#include "core/fatal.h"
#include "core/log.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/state.h"
#include "nodelist/index.h"
#include "nodelist/lines.h"
#include "nodelist/records.h"

namespace tovel::nodelist {
namespace {

// The file table holds one small record per nodelist file.
constexpr std::size_t kMaxTableBytes = std::size_t{64} << 20;
constexpr std::uint16_t kNotFound = 65535;

std::uint16_t low16(std::int32_t v) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
}

[[noreturn]] void index_failed(const std::string& name) {
  fatal("trying to open index file `" + printable(name) + "'... failed.\n");
}

std::string open_table(const std::string& name) {
  auto bytes = os::read_whole_file(name, kMaxTableBytes);
  if (!bytes) index_failed(name);
  logf(4, "trying to open index file `%s'... ok.\n", printable(name).c_str());
  return std::move(*bytes);
}

// The records of an index file, read in pieces: an index of any size is scanned in bounded
// memory, and a look-up that finds its net early reads no further.
class IndexReader {
 public:
  explicit IndexReader(const std::string& name) {
    os::OpenResult f = os::open_file(name, os::OpenMode{});
    if (!f.ok()) index_failed(name);
    logf(4, "trying to open index file `%s'... ok.\n", printable(name).c_str());
    file_ = std::move(f.file);
  }

  // The next record; nullopt at the end of the file, and also (cut_short() then tells)
  // when the file ends inside a record or cannot be read.
  std::optional<NodeIdxRecord> next() {
    if (pos_ + NodeIdxRecord::kSize > buf_.size() && !refill()) return std::nullopt;
    auto rec = NodeIdxRecord::decode(ByteSpan(buf_).subspan(pos_));
    pos_ += NodeIdxRecord::kSize;
    return *rec;
  }
  bool cut_short() const { return cut_; }

 private:
  static constexpr std::size_t kChunk = 64 * 1024 - 64 * 1024 % NodeIdxRecord::kSize;

  bool refill() {
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    pos_ = 0;
    std::size_t kept = buf_.size();
    buf_.resize(kept + kChunk);
    auto got = file_.pread(buf_.data() + kept, kChunk, at_);
    buf_.resize(kept + (got ? *got : 0));
    if (got) at_ += *got;
    if (buf_.size() >= NodeIdxRecord::kSize) return true;
    cut_ = !got || !buf_.empty();
    return false;
  }

  os::File file_;
  std::vector<std::uint8_t> buf_;
  std::size_t pos_ = 0;
  std::uint64_t at_ = 0;
  bool cut_ = false;
};

// What scanning one line's index gave.
enum class EntryEnd {
  kNext,  // not in this index: ask the next line of the block
  kDone,  // found, or the net was found without the node
  kStop,  // the index cannot be trusted: nothing is found in this block
};

struct Scan {
  NodelistState& state;
  std::uint16_t main_zone;  // the zone of an index without one when the line names none
  const config::NodelistLine& line;
  const FtnAddress& addr;
  std::uint16_t hub = kNotFound;
  std::uint16_t region = 0;
};

void distrust(const std::string& index, const char* why) {
  logf(0, "is_listed: index `%s' %s, not used until rebuilt\n", printable(index).c_str(), why);
}

// The node's line in the nodelist file an index record points at.
EntryEnd look_in_net(Scan& s, const NodeIdxRecord& rec, const std::string& table) {
  const std::string inc = inc_name(s.line);
  std::size_t at = (static_cast<std::size_t>(rec.file_index) - 1) * NodeIncRecord::kSize;
  if (rec.file_index == 0 || at >= table.size()) {
    distrust(inc, "has no record for a file of the index");
    return EntryEnd::kStop;
  }
  auto file_rec = NodeIncRecord::decode(byte_span(table).subspan(at));
  auto files = line_files(s.state, s.line);
  if (!file_rec.ok() || !files || rec.file_index > files->size() ||
      !file_rec->names((*files)[rec.file_index - 1])) {
    distrust(inc, "does not match the nodelist files");
    return EntryEnd::kStop;
  }
  std::string path = os::join(s.line.path, (*files)[rec.file_index - 1]);
  logf(4, "is_listed: got nodelist name: %s\n", printable(path).c_str());
  os::OpenResult f = os::open_file(path, os::OpenMode{});
  if (!f.ok()) fatalf("is_listed: error opening nodelist file `%s'\n", printable(path).c_str());
  std::uint16_t hub = 0;
  std::string record;
  switch (ndl_lookup(f.file, rec.offset, s.addr.net, s.addr.node, hub, record)) {
    case NetScan::kFound:
      s.hub = hub;
      s.state.last_record = std::move(record);
      logf(4, "is_listed: node found OK (uplink: /%hu)\n", hub);
      break;
    case NetScan::kNotFound:
      logf(4, "is_listed: node %d not found in the current region/net (%d)\n", s.addr.node,
           s.addr.net);
      break;
    case NetScan::kMismatch:
      distrust(idx_name(s.line), "does not point at its net's line in the nodelist");
      return EntryEnd::kStop;
  }
  return EntryEnd::kDone;
}

// The records of one line's index, in order, up to the address's net.
EntryEnd scan_entry(Scan& s) {
  const std::string table = open_table(inc_name(s.line));
  IndexReader idx(idx_name(s.line));
  bool first = true, zone_ok = false;
  for (auto rec = idx.next(); rec; rec = idx.next(), first = false) {
    std::uint16_t number = low16(static_cast<std::int32_t>(rec->number));
    if (rec->type == static_cast<std::uint8_t>(IdxType::kZone)) {
      zone_ok = number == s.addr.zone;
      logf(4, "is_listed: zone found: %d -- %s", static_cast<std::int32_t>(rec->number),
           zone_ok ? "zone ok.\n" : "wrong zone, go on scanning current idx.\n");
      continue;
    }
    if (rec->type != static_cast<std::uint8_t>(IdxType::kRegion) &&
        rec->type != static_cast<std::uint8_t>(IdxType::kHost)) {
      continue;
    }
    if (rec->type == static_cast<std::uint8_t>(IdxType::kRegion)) s.region = number;
    if (first) {
      std::uint16_t zone = s.line.default_zone != 0 ? s.line.default_zone : s.main_zone;
      zone_ok = zone == s.addr.zone;
      logf(4, "is_listed: no zone at start, assuming the default (%d) -- %s", zone,
           zone_ok ? "zones match ok.\n" : "wrong zone, go to next idx\n");
      if (!zone_ok) return EntryEnd::kNext;
    }
    if (!zone_ok) continue;
    if (number != s.addr.net) {
      logf(5, "is_listed: net/region found: %d -- wrong net, go on scanning current idx.\n",
           static_cast<std::int32_t>(rec->number));
      continue;
    }
    logf(5, "is_listed: net/region found: %d -- net or region found ok.\n",
         static_cast<std::int32_t>(rec->number));
    if (s.addr.node == 0) {
      s.hub = 0;
      return EntryEnd::kDone;
    }
    return look_in_net(s, *rec, table);
  }
  if (idx.cut_short()) {
    distrust(idx_name(s.line), "is cut short");
    return EntryEnd::kStop;
  }
  return EntryEnd::kNext;
}

}  // namespace

std::optional<NodeListing> is_listed(RunState& r, const NodelistBlock& block,
                                     const FtnAddress& addr) {
  logf(4, "is_listed: nodelist look-up for address: %s\n", message::format_addr(addr).c_str());
  logf(4, "is_listed: current nodelist block name: %s\n", printable(block.tag).c_str());
  NodelistState& state = r.get<NodelistState>();
  if (!block_active(state, block.tag)) return std::nullopt;
  const std::uint16_t main_zone = message::main_address(r).zone;
  for (const config::NodelistLine& line : block.lines) {
    Scan s{state, main_zone, line, addr};
    EntryEnd end = scan_entry(s);
    log_msg(4, "is_listed: end of scanning current idx\n");
    if (end == EntryEnd::kStop) return std::nullopt;
    if (s.hub != kNotFound) {
      log_msg(4, "is_listed: node found, no need to go to next idx\n");
      return NodeListing{s.hub, 0, s.region};
    }
  }
  log_msg(4, "is_listed: done scanning all nodelists\n");
  return std::nullopt;
}

NetScan ndl_lookup(os::File& file, std::uint64_t offset, std::uint16_t net, std::uint16_t node,
                   std::uint16_t& hub, std::string& record) {
  LineReader reader(file, offset);
  std::string_view text;
  std::uint64_t at = 0;
  hub = 0;
  // The line the index points at must be the net's own Region or Host line.
  ParsedLine own;
  if (!reader.next(text, at) || parse_line(text, own) != LineClass::kLine || !own.numeric ||
      (own.kind != Kind::kRegion && own.kind != Kind::kHost) || low16(own.number) != net) {
    return NetScan::kMismatch;
  }
  while (reader.next(text, at)) {
    ParsedLine line;
    LineClass c = parse_line(text, line);
    if (c == LineClass::kSyntax) {
      logf(3, "ndl_lookup: error parsing string `%s'\n", printable(text.substr(0, 254)).c_str());
    }
    if (c != LineClass::kLine || !line.numeric) continue;
    std::uint16_t number = low16(line.number);
    switch (line.kind) {
      case Kind::kZone:
      case Kind::kRegion:
      case Kind::kHost:
        if (number == net) continue;
        log_msg(4, "ndl_lookup: next zone/region/net found, look-up failed\n");
        return NetScan::kNotFound;
      case Kind::kHub:
        hub = number;
        break;
      case Kind::kNode:
      case Kind::kPvt:
        break;
      default:  // Hold, Down, points and unknown keywords are never found
        continue;
    }
    if (number == node) {
      logf(4, "ndl_lookup: uplink node # = %d\n", hub);
      record.assign(text);
      return NetScan::kFound;
    }
  }
  return NetScan::kNotFound;
}

std::optional<NodeListing> lookup_node(message::NodelistLookups& nl, const FtnAddress& addr) {
  for (std::size_t b = 0; b < nl.v9_block_count(); ++b) {
    if (auto l = nl.is_v9_listed(b, addr)) return l;
  }
  for (std::size_t b = 0; b < nl.nodelist_block_count(); ++b) {
    if (auto l = nl.is_listed(b, addr)) return l;
  }
  return std::nullopt;
}

}  // namespace tovel::nodelist
