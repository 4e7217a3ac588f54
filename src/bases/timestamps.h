// The timestamp file: the time of the newest message each area had when it was last
// scanned, so that a scan sees only what is new since then. No other program reads it.
//
// The file is a sequence of 24-byte units, no header. A tag of at most 19 bytes has one
// plain record, the layout the file has always had:
//
//   OFFSET SIZE FIELD
//        0   20 area tag, NUL-terminated and NUL-padded
//       20    4 timestamp (unsigned, little-endian), in the count of the area's kind
//
// A longer tag (area tags are kept whole, and many echo tags are longer) has an extended
// record: a head unit, then the tag in units of 23 bytes:
//
//   OFFSET SIZE FIELD
//        0    1 0x01, the mark of an extended record
//        1    1 length of the tag in bytes (1 to 255)
//        2   18 zero
//       20    4 timestamp
//   and ceil(length / 23) units of
//        0    1 0x01
//        1   23 the next 23 bytes of the tag, NUL-padded in the last unit
//
// A reader that knows only plain records stays in step, since every unit is 24 bytes, and
// finds no area in the units of an extended record: their tag fields begin with 0x01,
// which no tag in a plain record does (a tag beginning with that byte is always written
// extended). An earlier version kept only the first 19 bytes of a long tag, in a plain
// record; the writer still puts that record before the extended one wherever no other
// area shares those bytes, and the reader takes such a record for its long tag only when
// the file has no extended record of it (see apply_timestamps).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/os/file.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {
struct TsEntry;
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

// One record of the file, plain or extended.
struct TimestampRecord {
  static constexpr std::size_t kUnit = 24;         // every record is a whole number of these
  static constexpr std::size_t kPlainTagMax = 19;  // the longest tag of a plain record
  static constexpr std::size_t kTagMax = 255;      // the longest tag of an extended record
  static constexpr std::uint8_t kExtendedMark = 0x01;
  static constexpr std::size_t kTagPerUnit = 23;

  std::string tag;
  std::uint32_t ts = 0;
  bool extended = false;  // read from (or to be written as) an extended record

  // The record at the start of `bytes` and, through *size, how many bytes it took.
  static Decoded<TimestampRecord> decode(ByteSpan bytes, std::size_t* size = nullptr);
  // The bytes of the record: a plain one when `extended` is false and the tag fits (a tag
  // longer than kTagMax is cut there).
  std::vector<std::uint8_t> encode() const;
  bool operator==(const TimestampRecord&) const = default;

  // Does this tag need an extended record?
  static bool needs_extended(std::string_view tag);
};

// The records of an entire tslist, in list order: a plain record for a tag that fits, an
// extended one for any other, led by the plain record of its first 19 bytes where no other
// entry begins with the same 19 bytes (what an earlier version reads).
std::vector<TimestampRecord> timestamp_records(const std::vector<config::TsEntry>& tslist);

// Puts the records read from a file into the tslist of the run `r`, each under the tag it
// belongs to: its own, or, for a plain record of exactly 19 bytes that names no area, the
// one longer tag of the tslist that begins with those bytes, unless the file also holds an
// extended record of a tag beginning with them (then the plain one is the copy written for
// earlier versions) or several tags do. Logged at level 4 as "read_tsfile: set_tlist: ...".
void apply_timestamps(RunState& r, const std::vector<TimestampRecord>& records);

// An open timestamp file, locked against other runs from the scan to the closing of the
// area. The file is rewritten through a temporary file and a rename.
class TimestampFile {
 public:
  // Opens (creating when missing) and locks the file; nullopt with a log line when it
  // cannot be opened or another process holds it. A name that is a symbolic link (the
  // sysop's) stands for the file it leads to: that file is read, locked and replaced, in
  // its own directory, and the link stays.
  // *busy tells "another process holds it" apart from other failures.
  static std::optional<TimestampFile> open(const std::string& path, bool* busy = nullptr);
  // The records, in file order (a short or damaged tail is logged and left out).
  const std::vector<TimestampRecord>& records() const { return records_; }
  // Replaces the file's content with these records; false (logged) leaves it as it was.
  bool write(const std::vector<TimestampRecord>& records);

 private:
  std::string path_;
  os::File lock_;
  std::vector<TimestampRecord> records_;
};

}  // namespace tovel::bases
