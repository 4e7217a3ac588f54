// Reading nodelist text: the line reader shared by the index build and the look-up, and
// what the first two fields of a line say.
//
// Nodelists come from other systems: lines end with CR LF, LF or a CR alone, the file may
// end with a DOS end-of-file byte (0x1A), and a line may be of any length. A line is always
// read to its end, so the tail of a long line is never taken for a line of its own; of a
// line longer than kMaxKept bytes only the first kMaxKept are kept (all that a look-up or
// the index needs, and memory stays bounded whatever the file holds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/os/file.h"

namespace tovel::nodelist {

// The lines of an open nodelist file from a byte offset on.
class LineReader {
 public:
  static constexpr std::size_t kMaxKept = 64 * 1024;

  // Reads `file` from `offset`. With a non-null `crc`, every byte read from there to the
  // end of the file is fed into that register (crc32_update).
  LineReader(os::File& file, std::uint64_t offset, std::uint32_t* crc = nullptr);

  // The next line without its line end (at most its first kMaxKept bytes), valid until the
  // next call, and the offset of its first byte. False at the end of the file (a 0x1A byte ends the
  // last line and the text) or on a read error (failed() then tells).
  bool next(std::string_view& line, std::uint64_t& offset);
  bool failed() const { return failed_; }

 private:
  // Reads more bytes; false at the end of the file or on an error.
  bool fill();
  // Feeds the rest of the file into the checksum without keeping it.
  void drain();

  os::File& file_;
  std::uint32_t* crc_;
  std::string buf_;
  std::string head_;        // the kept start of a line longer than kMaxKept
  std::size_t pos_ = 0;     // next unread byte of buf_
  std::uint64_t base_ = 0;  // file offset of buf_[0]
  std::uint64_t at_ = 0;    // file offset of the next read
  bool eof_ = false;        // nothing more to read from the file
  bool stopped_ = false;    // the text ended at a 0x1A byte
  bool failed_ = false;
};

// The kind of a nodelist line, from its keyword.
enum class Kind {
  kNode,  // empty keyword
  kZone,
  kRegion,
  kHost,
  kHub,
  kPvt,
  kPoint,  // a point under the node before it (point lists of the "Point" form)
  kHold,
  kDown,
  kOther,
};

struct ParsedLine {
  Kind kind = Kind::kOther;
  bool numeric = false;  // the number field holds only digits and '-'
  std::int32_t number = 0;
};

enum class LineClass {
  kSkip,    // comment (';'), shorter than 2 bytes
  kSyntax,  // fewer than two commas
  kLine,
};

// Classifies a line and reads its keyword (cut to 3 characters, compared without regard to
// case) and its number field (cut to 5 characters).
LineClass parse_line(std::string_view line, ParsedLine& out);

}  // namespace tovel::nodelist
