#include "bases/timestamps.h"

#include "config/areas.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/fs.h"
#include "message/dates.h"

namespace tovel::bases {
namespace {

// Larger than any tslist gives (every tag of 255 bytes, tens of thousands of areas).
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The whole content of the open file, from its start; nullopt on a read error or when it
// is larger than kMaxFileBytes.
std::optional<std::string> read_all(os::File& file) {
  if (!file.check_size(kMaxFileBytes).ok()) return std::nullopt;
  std::string out;
  char buf[16384];
  for (std::uint64_t at = 0;;) {
    auto got = file.pread(buf, sizeof buf, at);
    if (!got) return std::nullopt;
    if (*got == 0) return out;
    out.append(buf, *got);
    at += *got;
  }
}

}  // namespace

std::uint32_t local_seconds(RunState& r, std::int64_t utc) {
  return local_seconds(message::utc_offset(r), utc);
}

std::uint32_t local_seconds(int utc_hours, std::int64_t utc) {
  return static_cast<std::uint32_t>(utc + std::int64_t{utc_hours} * 3600);
}

std::optional<std::int64_t> still_settling(std::int64_t mtime, int settle) {
  std::int64_t age = os::now() - mtime;
  if (age >= settle || age <= -settle) return std::nullopt;
  return age < 0 ? 0 : age;
}

bool TimestampRecord::needs_extended(std::string_view tag) {
  return tag.size() > kPlainTagMax || (!tag.empty() && tag.front() == char(kExtendedMark));
}

Decoded<TimestampRecord> TimestampRecord::decode(ByteSpan bytes, std::size_t* size) {
  auto short_record = [&] {
    std::size_t n = bytes.size();
    return Decoded<TimestampRecord>::failure("short record (" + std::to_string(n) +
                                             (n == 1 ? " byte)" : " bytes)"));
  };
  if (bytes.size() < kUnit) return short_record();
  TimestampRecord rec;
  rec.ts = load_le32(bytes, 20);
  if (bytes[0] != kExtendedMark) {
    rec.tag = load_fixed_text(bytes.data(), kPlainTagMax);
    if (size) *size = kUnit;
    return rec;
  }
  std::size_t length = bytes[1];
  std::size_t units = (length + kTagPerUnit - 1) / kTagPerUnit;
  if (length == 0) return Decoded<TimestampRecord>::failure("extended record without a tag");
  if (bytes.size() < kUnit * (1 + units)) return short_record();
  rec.extended = true;
  for (std::size_t u = 1; u <= units; ++u) {
    ByteSpan unit = bytes.subspan(u * kUnit, kUnit);
    if (unit[0] != kExtendedMark) {
      return Decoded<TimestampRecord>::failure("damaged extended record");
    }
    std::size_t take = std::min(kTagPerUnit, length - rec.tag.size());
    rec.tag.append(reinterpret_cast<const char*>(unit.data() + 1), take);
  }
  if (rec.tag.find('\0') != std::string::npos) {
    return Decoded<TimestampRecord>::failure("damaged extended record");
  }
  if (size) *size = kUnit * (1 + units);
  return rec;
}

std::vector<std::uint8_t> TimestampRecord::encode() const {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  if (!extended && !needs_extended(tag)) {
    w.text(20, tag);
    w.u32(ts);
    return out;
  }
  std::string_view t = std::string_view(tag).substr(0, kTagMax);
  w.u8(kExtendedMark);
  w.u8(static_cast<std::uint8_t>(t.size()));
  w.skip(18);
  w.u32(ts);
  for (std::size_t at = 0; at < t.size(); at += kTagPerUnit) {
    w.u8(kExtendedMark);
    w.text_full(kTagPerUnit, t.substr(at, kTagPerUnit));
  }
  return out;
}

std::vector<TimestampRecord> timestamp_records(const std::vector<config::TsEntry>& tslist) {
  auto head = [](std::string_view tag) { return tag.substr(0, TimestampRecord::kPlainTagMax); };
  std::vector<TimestampRecord> out;
  for (const config::TsEntry& e : tslist) {
    if (!TimestampRecord::needs_extended(e.tag)) {
      out.push_back({e.tag, e.ts, false});
      continue;
    }
    bool head_unique = e.tag.front() != char(TimestampRecord::kExtendedMark);
    for (const config::TsEntry& other : tslist) {
      if (&other != &e && iequals(head(other.tag), head(e.tag))) head_unique = false;
    }
    if (head_unique) out.push_back({std::string(head(e.tag)), e.ts, false});
    out.push_back({e.tag, e.ts, true});
  }
  return out;
}

namespace {

// The one longer tag of the tslist that begins with the 19 bytes `head`, or null.
const config::TsEntry* only_longer_tag(RunState& r, std::string_view head) {
  const config::TsEntry* found = nullptr;
  for (const config::TsEntry& e : config::tslist(r)) {
    if (e.tag.size() <= head.size() || !istarts_with(e.tag, head)) continue;
    if (found != nullptr) return nullptr;
    found = &e;
  }
  return found;
}

// Did the file give an extended record of a tag that begins with `head`?
bool has_extended_of(const std::vector<TimestampRecord>& records, std::string_view head) {
  for (const TimestampRecord& rec : records) {
    if (rec.extended && istarts_with(rec.tag, head)) return true;
  }
  return false;
}

}  // namespace

void apply_timestamps(RunState& r, const std::vector<TimestampRecord>& records) {
  for (const TimestampRecord& rec : records) {
    std::string tag = rec.tag;
    if (!rec.extended && tag.size() == TimestampRecord::kPlainTagMax &&
        !config::has_ts_entry(r, tag)) {
      // What an earlier version wrote for a longer tag, or the copy written for it.
      if (has_extended_of(records, tag)) continue;
      if (const config::TsEntry* e = only_longer_tag(r, tag)) tag = e->tag;
    }
    logf(4, "read_tsfile: set_tlist: area `%s' -> %u\n", printable(tag).c_str(), rec.ts);
    config::set_tlist(r, tag, rec.ts);
  }
}

std::optional<TimestampFile> TimestampFile::open(const std::string& name, bool* busy) {
  // The sysop's link stays a link: the file it leads to is read, locked and replaced.
  auto target = os::link_target(name);
  if (busy) *busy = false;
  if (!target) {
    logf(0, "read_tsfile: can't use timestamp file `%s': a link that cannot be followed\n",
         name.c_str());
    return std::nullopt;
  }
  const std::string& path = *target;
  auto opened = os::open_file(
      path, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen, os::Sharing::kDenyAll});
  if (busy) *busy = opened.result.status == os::Status::kBusy;
  if (!opened.ok()) {
    logf(0, "read_tsfile: can't use timestamp file `%s': %s\n", path.c_str(),
         opened.result.text().c_str());
    return std::nullopt;
  }
  TimestampFile f;
  f.path_ = path;
  auto bytes = read_all(opened.file);
  if (!bytes) {
    logf(0, "read_tsfile: can't read timestamp file `%s'\n", path.c_str());
  } else {
    ByteSpan rest = byte_span(*bytes);
    while (!rest.empty()) {
      std::size_t size = 0;
      auto decoded = TimestampRecord::decode(rest, &size);
      if (!decoded.ok()) {
        logf(0, "read_tsfile: %s: %s\n", path.c_str(), decoded.error.c_str());
        break;
      }
      f.records_.push_back(std::move(*decoded));
      rest = rest.subspan(size);
    }
  }
  f.lock_ = std::move(opened.file);
  return f;
}

bool TimestampFile::write(const std::vector<TimestampRecord>& records) {
  std::string bytes;
  for (const auto& r : records) {
    auto rec = r.encode();
    bytes.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  }
  os::Result r = os::replace_file(path_, bytes);
  if (!r.ok()) {
    logf(0, "reset_gl: can't write timestamp file `%s': %s\n", path_.c_str(), r.text().c_str());
    return false;
  }
  records_ = records;
  return true;
}

}  // namespace tovel::bases
