#include "support/dupes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "config/settings.h"
#include "core/crc32.h"
#include "core/fatal.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/msg.h"
#include "message/text.h"
#include "support/rexx_functions.h"

namespace tovel::support {
namespace {

// Longest escaped tag kept whole in a file name; with "-%08x" and ".dup" a name stays far
// below the 255 bytes a directory entry may have.
constexpr std::size_t kNameTagMax = 200;
// A .dup file larger than this is not read: it would hold millions of fingerprints, which
// no limit a sysop sets comes near (100,000 records are under 5 MB).
constexpr std::uint64_t kDupeFileMax = std::uint64_t{256} << 20;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool plain_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

[[noreturn]] void open_failed(const std::string& path, const os::Result& why) {
  show_errorf("%s\n", why.text().c_str());
  fatalf("is_dupe: error opening dupebase file : `%s'\n", path.c_str());
}

[[noreturn]] void read_failed(const std::string& path, const std::string& why) {
  show_errorf("%s\n", why.c_str());
  fatalf("is_dupe: error reading dupebase file : `%s'\n", path.c_str());
}

// The .dup file of a tag: the one already there when its name differs only in case (a
// base carried over from a system that kept the tag's case), else the name we make.
std::string base_path_for(const config::Settings& settings, std::string_view tag) {
  const std::string dir = settings.dupe_base_path.value_or("");
  const std::string name = dupe_file_name(tag);
  if (auto existing = os::find_file_nocase(dir, name)) return *existing;
  return os::join(dir, name);
}

// Reads the whole file, creating it when missing. Any failure ends the run: no message can
// cause one, since the name is ours; it is the directory or the disk that is wrong.
std::vector<DupeRecord> read_base_file(const std::string& path) {
  if (os::path_too_long(path)) open_failed(path, os::Result::from_errno(ENAMETOOLONG));
  auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                     os::Sharing::kDenyNone, os::Links::kRefuse});
  if (!opened.ok()) open_failed(path, opened.result);
  if (os::Result r = opened.file.check_size(kDupeFileMax); !r.ok()) read_failed(path, r.text());
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    auto got = opened.file.read(buf, sizeof buf);
    if (!got) read_failed(path, std::strerror(errno != 0 ? errno : EIO));
    if (*got == 0) break;
    bytes.append(buf, *got);
  }
  DupeFileContent content = decode_dupe_file(byte_span(bytes));
  if (content.partial_bytes != 0) {
    logf(0, "is_dupe: dupebase file `%s' ends with a partial record (%zu bytes), left out\n",
         path.c_str(), content.partial_bytes);
  }
  return std::move(content.records);
}

std::size_t max_records(const config::Settings& settings) {
  return static_cast<std::size_t>(std::max(settings.dupes_max_msg, 1));
}

DupeBase& find_or_open(RunState& r, std::string_view tag) {
  DupeState& s = r.get<DupeState>();
  const config::Settings& settings = config::settings(r);
  std::string folded = lower_case(tag);
  for (auto& base : s.bases) {
    if (base->tag == folded) return *base;
  }
  std::string path = base_path_for(settings, folded);
  auto base = std::make_unique<DupeBase>(
      DupeBase{folded, path, DupeRing(read_base_file(path), s.seed), false});
  // A file of more records than DUPESMAXMSG (the limit was lowered) keeps the newest, and
  // is written back so.
  base->changed = base->records.keep_newest(max_records(settings));
  auto max_open = static_cast<std::size_t>(std::max(settings.dupes_max_open, 1));
  while (s.bases.size() >= max_open) {
    if (!flush_db(r, *s.bases.front())) ++s.failed_writes;
    s.bases.erase(s.bases.begin());
  }
  s.bases.push_back(std::move(base));
  return *s.bases.back();
}

// Records a message the base does not hold.
void add_new(DupeBase& base, const DupeRecord& rec, const config::Settings& settings) {
  base.records.add(rec, max_records(settings));
  base.changed = true;
}

bool pending_has(const PendingDupes& p, const std::string& tag, const DupeRecord& rec) {
  if (p.by_tag.empty()) return false;
  auto it = p.by_tag.find(tag);
  return it != p.by_tag.end() && it->second.contains(rec);
}

void add_pending(DupeState& s, const std::string& tag, std::uint64_t key, const DupeRecord& rec) {
  auto [it, made] = s.pending.by_tag.try_emplace(tag, 0, DupeRecordHash{s.seed});
  it->second.insert(rec);
  s.pending.by_key[key].push_back({&*it, rec});
}

// Records for several bases, gathered by tag in the order each tag first came, so that a
// base pushed out of the open list is read again once, not once per record.
class ByBase {
 public:
  void add(const std::string& tag, const DupeRecord& rec) {
    auto [it, made] = index_.try_emplace(tag, groups_.size());
    if (made) groups_.push_back({tag, {}});
    groups_[it->second].second.push_back(rec);
  }
  void record_all(RunState& r) const {
    const config::Settings& settings = config::settings(r);
    for (const auto& [tag, records] : groups_) {
      DupeBase& base = find_or_open(r, tag);
      for (const DupeRecord& rec : records) {
        if (!base.records.contains(rec)) add_new(base, rec, settings);
      }
    }
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, std::vector<DupeRecord>>> groups_;
};

// Takes the records pending under `key` out of the pending sets; each one is handed to
// `taken` (with its tag) before its tag's set may go.
template <typename Taken>
void take_pending(PendingDupes& p, std::uint64_t key, Taken taken) {
  auto found = p.by_key.find(key);
  if (found == p.by_key.end()) return;
  for (const PendingDupes::Entry& e : found->second) {
    taken(e.tag->first, e.record);
    e.tag->second.erase(e.record);
    if (e.tag->second.empty()) p.by_tag.erase(p.by_tag.find(e.tag->first));
  }
  p.by_key.erase(found);
}

void release(RunState& r) {
  release_dupe_bases(r);
}

}  // namespace

void install_dupes(RunState& r) {
  DupeState& s = r.states.make<DupeState>();
  std::random_device entropy;
  s.seed = (std::uint64_t{entropy()} << 32) ^ entropy();
  r.hooks.on_release(ReleaseStage::kDupeBase, &release);
}

std::string dupe_file_name(std::string_view tag) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string lower = lower_case(tag);
  std::string name;
  bool cut = false;
  for (std::size_t i = 0; i < lower.size() && !cut; ++i) {
    const char c = lower[i];
    const bool plain = plain_name_byte(c) && !(i == 0 && c == '.');
    const std::size_t width = plain ? 1 : 3;
    if (name.size() + width > kNameTagMax) {
      cut = true;
    } else if (plain) {
      name += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      name += {'%', kHex[b >> 4], kHex[b & 0xF]};
    }
  }
  if (cut) name += strprintf("-%08x", crc32(lower));
  return name + ".dup";
}

std::string dupe_file_path(const config::Settings& settings, std::string_view tag) {
  return os::join(settings.dupe_base_path.value_or(""), dupe_file_name(tag));
}

std::optional<std::string> echo_tag_of(const message::Current& m) {
  auto tag = message::area_tag(m.MsgText);
  if (tag && tag->empty()) return std::nullopt;
  return tag;
}

DupeKeys dupe_keys(const message::MsgHeader& h) {
  DupeKeys k;
  k.msgid_crc = dupe_checksum({h.msgid});
  k.header_crc = dupe_checksum({message::format_addr(h.dest), message::format_addr(h.orig),
                                h.from_name, h.to_name, h.date, h.subject});
  return k;
}

bool is_dupe(RunState& r, std::string_view tag, std::uint32_t header_crc, std::uint32_t msgid_crc,
             std::string_view msgid, std::uint64_t key) {
  const config::Settings& settings = config::settings(r);
  DupeState& s = r.get<DupeState>();
  DupeBase& base = find_or_open(r, tag);
  DupeRecord rec = DupeRecord::make(header_crc, msgid_crc, msgid);
  if (base.records.contains(rec) || pending_has(s.pending, base.tag, rec)) return true;
  if (key == 0) {
    add_new(base, rec, settings);
  } else {
    add_pending(s, base.tag, key, rec);
  }
  return false;
}

void settle_dupes(RunState& r, std::span<const std::uint64_t> landed,
                  std::span<const std::uint64_t> dropped) {
  PendingDupes& p = r.get<DupeState>().pending;
  for (std::uint64_t key : dropped) {
    take_pending(p, key, [](const std::string&, const DupeRecord&) {});
  }
  ByBase add;
  for (std::uint64_t key : landed) {
    take_pending(p, key, [&](const std::string& tag, const DupeRecord& rec) { add.add(tag, rec); });
  }
  add.record_all(r);
}

std::vector<PendingDupe> pending_dupes(RunState& r, std::span<const std::uint64_t> keys) {
  const PendingDupes& p = r.get<DupeState>().pending;
  std::vector<PendingDupe> out;
  for (std::uint64_t key : keys) {
    auto found = p.by_key.find(key);
    if (found == p.by_key.end()) continue;
    for (const PendingDupes::Entry& e : found->second) {
      out.push_back({e.tag->first, e.record.encode()});
    }
  }
  return out;
}

void apply_dupes(RunState& r, const std::vector<PendingDupe>& records) {
  ByBase add;
  for (const PendingDupe& d : records) {
    auto rec = DupeRecord::decode(ByteSpan(d.record));
    if (rec.ok()) add.add(lower_case(d.tag), *rec);
  }
  add.record_all(r);
}

namespace {

// The bases written together: their temporary files are all written, then synced and put in
// place, so that their syncs share the file system's commits, and their directory synced
// once.
constexpr std::size_t kFlushTogether = 64;

void report_db_failure(RunState& r, const DupeBase& base, const char* what, const os::Result& why) {
  show_errorf("%s\n", why.text().c_str());
  std::string text =
      strprintf("flush_db: error %s dupebase file : `%s'\n", what, base.path.c_str());
  show_error(text);
  log_msg(0, text);
  note_trouble(r, Trouble::kWriteFailed);
}

// Writes the base's temporary file and starts it to the disk; false (reported) on failure.
bool write_db(RunState& r, DupeBase& base, os::AtomicWriter& w) {
  auto report = [&](const char* what, const os::Result& why) {
    report_db_failure(r, base, what, why);
    return false;
  };
  if (os::Result e = w.open(base.path); !e.ok()) return report("opening", e);
  if (os::Result e = w.write(encode_dupe_file(base.records.in_order())); !e.ok()) {
    return report("writing", e);
  }
  w.file().start_writeback();
  return true;
}

std::vector<DupeBase*> all_bases(DupeState& s) {
  std::vector<DupeBase*> out;
  for (auto& base : s.bases) out.push_back(base.get());
  return out;
}

}  // namespace

bool flush_db(RunState& r, DupeBase& base) {
  DupeBase* one[] = {&base};
  return flush_dbs(r, one);
}

bool flush_dbs(RunState& r, std::span<DupeBase* const> bases) {
  bool ok = true;
  for (std::size_t at = 0; at < bases.size(); at += kFlushTogether) {
    const std::size_t n = std::min(kFlushTogether, bases.size() - at);
    std::vector<os::AtomicWriter> writers(n);
    std::vector<bool> written(n, false);
    for (std::size_t i = 0; i < n; ++i) {
      DupeBase& base = *bases[at + i];
      if (!base.changed) continue;
      written[i] = write_db(r, base, writers[i]);
      ok = written[i] && ok;
    }
    // Synced all at once, then put in place.
    std::vector<os::AtomicWriter*> syncing;
    for (std::size_t i = 0; i < n; ++i) {
      if (written[i]) syncing.push_back(&writers[i]);
    }
    os::sync_writers(syncing);
    std::vector<std::string> dirs;
    for (std::size_t i = 0; i < n; ++i) {
      if (!written[i]) continue;
      DupeBase& base = *bases[at + i];
      os::Result c =
          writers[i].commit(os::AtomicWriter::Replace::kYes, os::AtomicWriter::NameSync::kByCaller);
      if (!c.ok()) {
        report_db_failure(r, base, "writing", c);
        ok = false;
        continue;
      }
      base.changed = false;
      std::string dir = os::dir_name(base.path);
      if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
    }
    // The new names, each directory once.
    for (const std::string& dir : dirs) (void)os::sync_directory(dir);
  }
  return ok;
}

bool flush_dupe_bases(RunState& r) {
  DupeState& s = r.get<DupeState>();
  bool ok = s.failed_writes == 0;
  s.failed_writes = 0;
  ok = flush_dbs(r, all_bases(s)) && ok;
  return ok;
}

void release_dupe_bases(RunState& r) {
  DupeState& s = r.get<DupeState>();
  (void)flush_dbs(r, all_bases(s));
  s.bases.clear();
  s.pending = PendingDupes{};
  s.failed_writes = 0;
}

}  // namespace tovel::support

namespace tovel {

// IsDupe(): "1" when the current echomail message was seen before in its area's duplicate
// base; "0" for a new one (now recorded, or pending until its packet is saved when it was
// read out of one), for netmail and without a message.
void rx_is_dupe(RexxCall& call) {
  call.need_args(0);
  const message::Current& m = message::current(call.state());
  std::optional<std::string> tag;
  if (m.CurMsgNum != 0) tag = support::echo_tag_of(m);
  if (!tag) {
    call.set_result_bool(false);
    return;
  }
  support::DupeKeys keys = support::dupe_keys(m.CurMsg);
  call.set_result_bool(support::is_dupe(call.state(), *tag, keys.header_crc, keys.msgid_crc,
                                        m.CurMsg.msgid, m.packet_key));
}

}  // namespace tovel
