#include "nodelist/lines.h"

#include <algorithm>
#include <cstring>

#include "core/ascii.h"
#include "core/crc32.h"

namespace tovel::nodelist {
namespace {

// Large enough for most nets at once, small enough that a look-up reads little more than
// its net.
constexpr std::size_t kChunk = 16 * 1024;
constexpr char kDosEof = '\x1A';

// The first CR, LF or 0x1A at or after `from`, or npos: three vectorised searches, each
// bounded by what the one before found.
std::size_t line_end(const std::string& buf, std::size_t from) {
  if (from >= buf.size()) return std::string::npos;
  const char* start = buf.data() + from;
  std::size_t n = buf.size() - from;
  for (char c : {'\n', '\r', kDosEof}) {
    if (const void* hit = std::memchr(start, c, n)) {
      n = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
    }
  }
  return n == buf.size() - from ? std::string::npos : from + n;
}

Kind kind_of(std::string_view keyword) {
  if (keyword.empty()) return Kind::kNode;
  if (istarts_with(keyword, "Poi")) return Kind::kPoint;
  char first = ascii_upper(keyword[0]);
  if (first == 'H') {
    char third = keyword.size() > 2 ? ascii_upper(keyword[2]) : '\0';
    if (third == 'S') return Kind::kHost;
    if (third == 'B') return Kind::kHub;
    if (third == 'L') return Kind::kHold;
    return Kind::kOther;
  }
  switch (first) {
    case 'Z':
      return Kind::kZone;
    case 'R':
      return Kind::kRegion;
    case 'P':
      return Kind::kPvt;
    case 'D':
      return Kind::kDown;
    default:
      return Kind::kOther;
  }
}

// Digits and '-' only, and at least one of them.
bool number_field(std::string_view field) {
  if (field.empty()) return false;
  for (char c : field) {
    if (c != '-' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// The value of a field of at most 5 characters: an optional leading '-', then digits; any
// later '-' ends the number.
std::int32_t number_value(std::string_view field) {
  bool negative = !field.empty() && field.front() == '-';
  std::int32_t v = 0;
  for (std::size_t i = negative ? 1 : 0; i < field.size() && field[i] != '-'; ++i) {
    v = v * 10 + (field[i] - '0');
  }
  return negative ? -v : v;
}

}  // namespace

LineReader::LineReader(os::File& file, std::uint64_t offset, std::uint32_t* crc)
    : file_(file), crc_(crc), base_(offset), at_(offset) {}

bool LineReader::fill() {
  if (eof_ || failed_) return false;
  if (pos_ > 0) {
    buf_.erase(0, pos_);
    base_ += pos_;
    pos_ = 0;
  }
  std::size_t old = buf_.size();
  buf_.resize(old + kChunk);
  auto n = file_.pread(buf_.data() + old, kChunk, at_);
  if (!n) {
    buf_.resize(old);
    failed_ = true;
    return false;
  }
  buf_.resize(old + *n);
  at_ += *n;
  if (crc_ != nullptr) *crc_ = crc32_update(*crc_, buf_.data() + old, *n);
  if (*n == 0) eof_ = true;
  return *n != 0;
}

void LineReader::drain() {
  std::string rest(kChunk, '\0');
  while (!eof_ && !failed_) {
    auto n = file_.pread(rest.data(), rest.size(), at_);
    if (!n) {
      failed_ = true;
    } else if (*n == 0) {
      eof_ = true;
    } else {
      at_ += *n;
      *crc_ = crc32_update(*crc_, rest.data(), *n);
    }
  }
}

bool LineReader::next(std::string_view& line, std::uint64_t& offset) {
  if (stopped_) return false;
  std::size_t seen = 0;  // bytes of this line already searched for its end
  bool cut = false;      // a line longer than kMaxKept: its start is in head_
  std::uint64_t start = 0;
  for (;;) {
    std::size_t end = line_end(buf_, pos_ + seen);
    // A CR as the last byte read may be the first half of a CR LF.
    bool need_more = end == std::string::npos || (buf_[end] == '\r' && end + 1 == buf_.size());
    if (need_more && !eof_ && !failed_) {
      std::size_t searched = (end == std::string::npos ? buf_.size() : end) - pos_;
      if (!cut && searched > kMaxKept) {
        cut = true;
        start = base_ + pos_;
        head_.assign(buf_, pos_, kMaxKept);
      }
      if (cut) {
        // What was searched is dropped; the search goes on from where it stopped.
        pos_ += searched;
        seen = 0;
      } else {
        // fill() keeps pos_ at the start of this line, so what was searched stays searched.
        seen = searched;
      }
      fill();
      continue;
    }
    if (failed_) return false;
    if (end == std::string::npos) {
      if (!cut && pos_ >= buf_.size()) return false;
      end = buf_.size();
    }
    if (cut) {
      line = head_;
      offset = start;
    } else {
      line = std::string_view(buf_).substr(pos_, std::min(end - pos_, kMaxKept));
      offset = base_ + pos_;
    }
    if (end < buf_.size() && buf_[end] == kDosEof) {
      // What follows is not nodelist text; it still counts for the checksum.
      stopped_ = true;
      if (crc_ != nullptr) drain();
      return !line.empty();
    }
    std::size_t after = end;
    if (after < buf_.size()) {
      after += (buf_[after] == '\r' && after + 1 < buf_.size() && buf_[after + 1] == '\n') ? 2 : 1;
    }
    pos_ = after;
    return true;
  }
}

LineClass parse_line(std::string_view line, ParsedLine& out) {
  if (line.size() < 2 || line.front() == ';') return LineClass::kSkip;
  std::size_t c1 = line.find(',');
  std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return LineClass::kSyntax;
  std::string_view keyword = line.substr(0, std::min<std::size_t>(c1, 3));
  std::string_view number = line.substr(c1 + 1, std::min<std::size_t>(c2 - c1 - 1, 5));
  out.kind = kind_of(keyword);
  out.numeric = number_field(number);
  out.number = out.numeric ? number_value(number) : 0;
  return LineClass::kLine;
}

}  // namespace tovel::nodelist
