#include "bases/journal.h"

#include <algorithm>
#include <cerrno>

#include "core/crc32.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/path.h"

namespace tovel::bases {
namespace {

// The most offsets or records one record lists (a packet of 512 MB holds fewer messages).
constexpr std::uint32_t kMaxItems = 16u << 20;
constexpr std::uint32_t kMaxPayload = 1u << 30;

bool get_count(ByteReader& r, std::uint32_t& n, std::size_t item_size) {
  return r.u32(n) && n <= kMaxItems && std::uint64_t{n} * item_size <= r.remaining();
}

template <typename T>
Decoded<T> finish(const ByteReader& r, T value, const char* what) {
  if (!r.ok() || r.remaining() != 0) {
    return Decoded<T>::failure(std::string("damaged ") + what + " record");
  }
  return value;
}

}  // namespace

std::vector<std::uint8_t> encode_begin(const BeginRecord& b) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  journal_put_text(w, b.packet);
  w.u64(b.identity.device);
  w.u64(b.identity.inode);
  w.u64(b.identity.size);
  w.u64(static_cast<std::uint64_t>(b.identity.mtime_ns));
  return out;
}

Decoded<BeginRecord> decode_begin(ByteSpan payload) {
  ByteReader r(payload);
  BeginRecord b;
  std::uint64_t mtime = 0;
  journal_get_text(r, b.packet);
  r.u64(b.identity.device);
  r.u64(b.identity.inode);
  r.u64(b.identity.size);
  r.u64(mtime);
  b.identity.mtime_ns = static_cast<std::int64_t>(mtime);
  return finish(r, std::move(b), "begin");
}

std::vector<std::uint8_t> encode_effect(const EffectRecord& e) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.u8(static_cast<std::uint8_t>(e.kind));
  w.u32(static_cast<std::uint32_t>(e.messages.size()));
  for (const MsgRef& m : e.messages) {
    w.u32(m.packet);
    w.u64(m.start);
  }
  w.u32(static_cast<std::uint32_t>(e.payload.size()));
  w.bytes(e.payload);
  return out;
}

Decoded<EffectRecord> decode_effect(ByteSpan payload) {
  ByteReader r(payload);
  EffectRecord e;
  std::uint8_t kind = 0;
  std::uint32_t n = 0;
  if (r.u8(kind) && get_count(r, n, 12)) {
    e.messages.resize(n);
    for (MsgRef& m : e.messages) {
      r.u32(m.packet);
      r.u64(m.start);
    }
  }
  ByteSpan body;
  if (r.u32(n) && r.view(n, body)) e.payload.assign(body.begin(), body.end());
  if (kind < 1 || kind > kEffectKindCount) r.skip(r.remaining() + 1);  // unknown kind: damage
  e.kind = static_cast<EffectKind>(kind);
  return finish(r, std::move(e), "effect");
}

std::vector<std::uint8_t> encode_commit(const CommitRecord& c) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.u32(static_cast<std::uint32_t>(c.leaving.size()));
  for (const auto& packet : c.leaving) {
    w.u32(static_cast<std::uint32_t>(packet.size()));
    for (const MsgRange& m : packet) {
      w.u64(m.start);
      w.u64(m.next);
      w.u32(m.sum);
    }
  }
  w.u32(static_cast<std::uint32_t>(c.dupes.size()));
  for (const JournalDupe& d : c.dupes) {
    journal_put_text(w, d.tag);
    w.bytes(d.record);
  }
  w.u32(static_cast<std::uint32_t>(c.failed.size()));
  for (std::uint32_t f : c.failed) w.u32(f);
  return out;
}

Decoded<CommitRecord> decode_commit(ByteSpan payload) {
  ByteReader r(payload);
  CommitRecord c;
  std::uint32_t n = 0;
  if (get_count(r, n, 4)) {
    c.leaving.resize(n);
    for (auto& packet : c.leaving) {
      if (!get_count(r, n, 20)) {
        r.skip(r.remaining() + 1);  // damage
        break;
      }
      packet.resize(n);
      for (MsgRange& m : packet) {
        r.u64(m.start);
        r.u64(m.next);
        r.u32(m.sum);
      }
    }
  }
  if (get_count(r, n, 4 + 48)) {
    c.dupes.resize(n);
    for (JournalDupe& d : c.dupes) {
      journal_get_text(r, d.tag);
      r.bytes(d.record);
    }
  }
  if (get_count(r, n, 4)) {
    c.failed.resize(n);
    for (std::uint32_t& f : c.failed) r.u32(f);
  }
  return finish(r, std::move(c), "commit");
}

std::vector<std::uint8_t> encode_end(const std::string& packet) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  journal_put_text(w, packet);
  return out;
}

std::vector<std::uint8_t> frame_record(JournalTag tag, ByteSpan payload) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.u32(static_cast<std::uint32_t>(payload.size()));
  w.u8(static_cast<std::uint8_t>(tag));
  w.bytes(payload);
  w.u32(crc32(out.data() + 4, out.size() - 4));
  return out;
}

JournalContent decode_journal(ByteSpan bytes) {
  JournalContent c;
  std::size_t pos = 0;
  auto damaged = [&](std::string what) {
    c.damage = std::move(what) + " at offset " + std::to_string(pos);
  };
  while (pos < bytes.size()) {
    ByteSpan rest = bytes.subspan(pos);
    if (rest.size() < 9) break;
    const std::uint32_t n = load_le32(rest.data());
    if (n > kMaxPayload || rest.size() - 9 < n) break;
    const std::uint32_t crc = load_le32(rest.data() + 5 + n);
    if (crc32(rest.data() + 4, 1 + std::size_t{n}) != crc) break;
    const auto tag = static_cast<JournalTag>(rest[4]);
    ByteSpan payload = rest.subspan(5, n);
    const bool open = !c.entries.empty() && !c.entries.back().commit;
    if (tag == JournalTag::kBegin) {
      auto b = decode_begin(payload);
      if (!b.ok()) {
        damaged(b.error);
        return c;
      }
      // A begin after a commit starts the next group.
      if (!open) c.entries.emplace_back();
      c.entries.back().packets.push_back(std::move(*b));
      c.entries.back().ended.push_back(false);
    } else if (tag == JournalTag::kEnd) {
      // The end of the latest committed toss of that packet: packets end after later
      // tosses have begun.
      std::string packet;
      ByteReader rd(payload);
      journal_get_text(rd, packet);
      bool found = false;
      for (auto it = c.entries.rbegin(); it != c.entries.rend() && !found; ++it) {
        if (!it->commit) continue;
        for (std::size_t i = 0; i < it->packets.size(); ++i) {
          if (it->packets[i].packet == packet && !it->ended[i]) {
            it->ended[i] = found = true;
            break;
          }
        }
      }
      if (!rd.ok() || rd.remaining() != 0 || !found) {
        damaged("end record out of place");
        return c;
      }
    } else if (!open) {
      damaged("record out of place");
      return c;
    } else if (tag == JournalTag::kEffect) {
      auto e = decode_effect(payload);
      const std::size_t packets = c.entries.back().packets.size();
      if (e.ok() && std::any_of(e->messages.begin(), e->messages.end(),
                                [&](const MsgRef& m) { return m.packet >= packets; })) {
        e = Decoded<EffectRecord>::failure("effect record naming a packet not begun");
      }
      if (!e.ok()) {
        damaged(e.error);
        return c;
      }
      c.entries.back().effects.push_back(std::move(*e));
    } else if (tag == JournalTag::kCommit) {
      auto k = decode_commit(payload);
      if (k.ok() && k->leaving.size() != c.entries.back().packets.size()) {
        k = Decoded<CommitRecord>::failure("commit record not of its group's packets");
      }
      if (!k.ok()) {
        damaged(k.error);
        return c;
      }
      c.entries.back().commit = std::move(*k);
    } else {
      damaged("unknown record");
      return c;
    }
    pos += 9 + std::size_t{n};
  }
  ByteSpan tail = bytes.subspan(pos);
  if (std::any_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b != 0; })) {
    c.torn_bytes = tail.size();
  } else {
    c.reserved_bytes = tail.size();
  }
  return c;
}

os::Result Journal::create() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = os::join(dir_, strprintf("tovel-%08x.jnl", serial_()));
    auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kCreateExclusive,
                                       os::Sharing::kDenyNone, os::Links::kRefuse, 0600});
    if (!opened.ok() && opened.result.status == os::Status::kExists) continue;
    if (!opened.ok()) return opened.result;
    if (os::Result l = opened.file.try_lock_range(0, 1, true); !l.ok()) {
      (void)os::remove_file(path);
      return l;
    }
    file_ = std::move(opened.file);
    path_ = std::move(path);
    size_ = allocated_ = 0;
    return {};
  }
  return os::Result::from_errno(EEXIST);
}

os::Result Journal::append(JournalTag tag, ByteSpan payload, std::uint64_t keep) {
  if (!file_.is_open()) {
    if (os::Result r = create(); !r.ok()) return r;
  }
  std::vector<std::uint8_t> rec = frame_record(tag, payload);
  const std::uint64_t need = size_ + rec.size() + keep;
  if (need > allocated_) {
    // A little more than asked, so that not every record takes space of its own.
    const std::uint64_t want = need + 64 * 1024;
    if (os::Result r = file_.preallocate(allocated_, want - allocated_); !r.ok()) {
      // What was taken of it stays taken; the size of the file says where records end.
      return r;
    }
    allocated_ = want;
  }
  os::Result r = file_.pwrite(rec.data(), rec.size(), size_);
  if (!r.ok()) {
    // A record half written would end the journal there: cut it off again (which gives up
    // the space taken beyond it too).
    (void)file_.truncate(size_);
    allocated_ = size_;
    return r;
  }
  size_ += rec.size();
  return r;
}

os::Result Journal::sync() {
  return file_.is_open() ? file_.sync() : os::Result{};
}

os::Result Journal::remove() {
  if (path_.empty()) return {};
  // Removed while still locked: no other run can take it for one left behind meanwhile.
  os::Result r = os::remove_file(path_);
  close();
  path_.clear();
  return r.status == os::Status::kNotFound ? os::Result{} : r;
}

void Journal::close() {
  if (file_.is_open()) (void)file_.close();
  size_ = allocated_ = 0;
}

std::vector<LeftJournal> left_journals(const std::string& dir, std::string* error) {
  std::vector<LeftJournal> out;
  auto entries = os::list_dir(dir.empty() ? "." : dir, kJournalPattern, os::EntryFilter::kFiles);
  if (!entries) return out;
  for (const auto& e : *entries) {
    std::string path = os::join(dir, e.name);
    auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kOpenExisting,
                                       os::Sharing::kDenyNone, os::Links::kRefuse});
    if (!opened.ok() && opened.result.status == os::Status::kNotFound) continue;
    os::Result locked = opened.ok() ? opened.file.try_lock_range(0, 1, true) : opened.result;
    if (locked.busy()) continue;  // the journal of a run still going
    std::optional<std::uint64_t> size =
        opened.ok() && locked.ok() ? opened.file.size() : std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (size && *size <= kMaxPayload) {
      bytes.resize(static_cast<std::size_t>(*size));
      auto got = opened.file.pread(bytes.data(), bytes.size(), 0);
      if (!got || *got != bytes.size()) size.reset();
    }
    if (!size) {
      *error = "`" + path + "' cannot be read: " + (locked.ok() ? "read error" : locked.text());
      return out;
    }
    out.push_back({path, std::move(opened.file), decode_journal(bytes)});
  }
  return out;
}

std::uint32_t region_crc(ByteSpan bytes) {
  RegionSum sum;
  sum.add(bytes.data(), bytes.size());
  return sum.finish();
}

std::optional<std::uint32_t> file_region_crc(os::File& f, std::uint64_t offset,
                                             std::uint64_t length) {
  RegionSum sum;
  std::vector<std::uint8_t> buf(std::min<std::uint64_t>(length, 1u << 20));
  while (length > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, buf.size()));
    auto got = f.pread(buf.data(), want, offset);
    if (!got || *got != want) return std::nullopt;
    sum.add(buf.data(), want);
    offset += want;
    length -= want;
  }
  return sum.finish();
}

}  // namespace tovel::bases
