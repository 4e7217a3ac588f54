// The timestamp file: one 24-byte record per area that has a stored timestamp, so that a
// scan sees only what is new since the last one.
//
//   OFFSET SIZE FIELD
//        0   20 area tag, NUL-terminated and NUL-padded
//       20    4 timestamp (unsigned, little-endian), in the count of the area's kind
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/os/file.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {

// A time (seconds since 1970 UTC) in the local count that *.msg timestamps use: the run's
// UTC offset added. Update times and file times are compared in it.
std::uint32_t local_seconds(RunState& r, std::int64_t utc);
std::uint32_t local_seconds(int utc_hours, std::int64_t utc);

// Seconds from a file's last write (`mtime`, seconds since 1970 UTC) to now, when that is
// less than `settle`: its writer may still be at work. A time ahead of the clock by less
// than `settle` counts as now (a writer on a machine whose clock runs ahead); a time
// further off either way, or a `settle` of 0, gives nullopt.
std::optional<std::int64_t> still_settling(std::int64_t mtime, int settle);

struct TimestampRecord {
  static constexpr std::size_t kSize = 24;
  std::string tag;  // at most 19 bytes
  std::uint32_t ts = 0;

  static Decoded<TimestampRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const TimestampRecord&) const = default;

  // The table above in code, for reading and writing alike (see core/bytes.h).
  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.text(20, r.tag);
    io.u32(r.ts);
  }
};

// An open timestamp file, locked against other runs from the scan to the closing of the
// area. The file is rewritten through a temporary file and a rename.
class TimestampFile {
 public:
  // Opens (creating when missing) and locks the file; nullopt with a log line when it
  // cannot be opened or another process holds it.
  // *busy tells "another process holds it" apart from other failures.
  static std::optional<TimestampFile> open(const std::string& path, bool* busy = nullptr);
  // The records, in file order (a short tail is logged and left out).
  const std::vector<TimestampRecord>& records() const { return records_; }
  // Replaces the file's content with these records; false (logged) leaves it as it was.
  bool write(const std::vector<TimestampRecord>& records);

 private:
  std::string path_;
  os::File lock_;
  std::vector<TimestampRecord> records_;
};

}  // namespace tovel::bases
