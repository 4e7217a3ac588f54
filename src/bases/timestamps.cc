#include "bases/timestamps.h"

#include "core/log.h"
#include "core/os/clock.h"
#include "message/dates.h"

namespace tovel::bases {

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

Decoded<TimestampRecord> TimestampRecord::decode(ByteSpan bytes) {
  return decode_record<TimestampRecord>(bytes, "record");
}

std::array<std::uint8_t, TimestampRecord::kSize> TimestampRecord::encode() const {
  return encode_record(*this);
}

std::optional<TimestampFile> TimestampFile::open(const std::string& path, bool* busy) {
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
  std::array<std::uint8_t, TimestampRecord::kSize> rec{};
  for (;;) {
    auto got = opened.file.read(rec.data(), rec.size());
    if (!got || *got == 0) break;
    auto decoded = TimestampRecord::decode(ByteSpan(rec.data(), *got));
    if (!decoded.ok()) {
      logf(0, "read_tsfile: %s: %s\n", path.c_str(), decoded.error.c_str());
      break;
    }
    f.records_.push_back(std::move(*decoded));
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
