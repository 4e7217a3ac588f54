// Byte helpers for the binary records this system reads and writes (stored-message headers,
// packets, Squish and JAM bases, nodelist indexes, duplicate bases).
//
// Every multi-byte integer in those files is stored least-significant byte first, whatever
// the machine's own order; records are read and written field by field with these helpers,
// never by laying a struct over the bytes.
//
// Fixed-width text fields hold their text NUL-padded; a field may be full (no NUL at all),
// so a reader stops at the first NUL or at the width, whichever comes first.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovel {

using ByteSpan = std::span<const std::uint8_t>;

inline std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Span forms for records whose size was checked once: offset + width must lie inside.
inline std::uint16_t load_le16(ByteSpan s, std::size_t offset) {
  assert(offset + 2 <= s.size());
  return load_le16(s.data() + offset);
}
inline std::uint32_t load_le32(ByteSpan s, std::size_t offset) {
  assert(offset + 4 <= s.size());
  return load_le32(s.data() + offset);
}
inline void store_le16(std::span<std::uint8_t> s, std::size_t offset, std::uint16_t v) {
  assert(offset + 2 <= s.size());
  store_le16(s.data() + offset, v);
}
inline void store_le32(std::span<std::uint8_t> s, std::size_t offset, std::uint32_t v) {
  assert(offset + 4 <= s.size());
  store_le32(s.data() + offset, v);
}

// The text of a fixed-width field: up to the first NUL, at most `width` bytes.
inline std::string load_fixed_text(const std::uint8_t* p, std::size_t width) {
  if (width == 0) return {};
  const void* nul = std::memchr(p, 0, width);
  std::size_t n = nul ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) : width;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// Writes `text` into a field of `width` bytes that always ends with a NUL: at most
// width - 1 bytes of text, the rest NUL. A zero width writes nothing.
inline void store_fixed_text(std::uint8_t* p, std::size_t width, std::string_view text) {
  if (width == 0) return;
  std::size_t n = std::min(text.size(), width - 1);
  if (n != 0) std::memcpy(p, text.data(), n);
  std::memset(p + n, 0, width - n);
}

// Writes `text` into a field of `width` bytes that may be full: at most width bytes of
// text, NUL-padded when shorter (for fields that other systems read as "up to width").
inline void store_fixed_text_full(std::uint8_t* p, std::size_t width, std::string_view text) {
  if (width == 0) return;
  std::size_t n = std::min(text.size(), width);
  if (n != 0) std::memcpy(p, text.data(), n);
  std::memset(p + n, 0, width - n);
}

// Reads fields one after the other from bytes that came from another system. A read that
// would pass the end fails, leaves its output alone and marks the reader failed; later
// reads fail too, so a decoder may read a whole record and test ok() once.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}
  explicit ByteReader(std::string_view data)
      : data_(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  bool get_u8(std::uint8_t& out) {
    if (!take(1)) return false;
    out = data_[pos_ - 1];
    return true;
  }
  bool get_u16(std::uint16_t& out) {
    if (!take(2)) return false;
    out = load_le16(data_.data() + pos_ - 2);
    return true;
  }
  bool get_u32(std::uint32_t& out) {
    if (!take(4)) return false;
    out = load_le32(data_.data() + pos_ - 4);
    return true;
  }
  // A fixed-width text field (see load_fixed_text); consumes all `width` bytes.
  bool get_text(std::size_t width, std::string& out) {
    if (!take(width)) return false;
    out = load_fixed_text(data_.data() + pos_ - width, width);
    return true;
  }
  // A NUL-terminated text of at most `max_len` bytes before its NUL; consumes the NUL.
  // Fails when no NUL comes within max_len + 1 bytes or before the end.
  bool get_zstring(std::size_t max_len, std::string& out) {
    if (!ok_) return false;
    std::size_t left = data_.size() - pos_;
    std::size_t limit = max_len < left ? max_len + 1 : left;
    const void* nul = limit == 0 ? nullptr : std::memchr(here(), 0, limit);
    if (nul == nullptr) return ok_ = false;
    std::size_t n = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - here());
    out.assign(reinterpret_cast<const char*>(here()), n);
    pos_ += n + 1;
    return true;
  }
  // `n` raw bytes (a view into the reader's data).
  bool get_bytes(std::size_t n, ByteSpan& out) {
    if (!take(n)) return false;
    out = data_.subspan(pos_ - n, n);
    return true;
  }
  bool skip(std::size_t n) { return take(n); }

 private:
  const std::uint8_t* here() const { return data_.data() + pos_; }
  bool take(std::size_t n) {
    if (!ok_ || n > data_.size() - pos_) return ok_ = false;
    pos_ += n;
    return true;
  }

  ByteSpan data_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Appends fields to a byte buffer, the writing twin of ByteReader.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void put_u8(std::uint8_t v) { out_.push_back(v); }
  void put_u16(std::uint16_t v) { store_le16(grow(2), v); }
  void put_u32(std::uint32_t v) { store_le32(grow(4), v); }
  // Fixed-width field ending with a NUL (see store_fixed_text).
  void put_text(std::size_t width, std::string_view text) {
    store_fixed_text(grow(width), width, text);
  }
  // Fixed-width field that may be full (see store_fixed_text_full).
  void put_text_full(std::size_t width, std::string_view text) {
    store_fixed_text_full(grow(width), width, text);
  }
  // The text and one NUL.
  void put_zstring(std::string_view text) {
    out_.insert(out_.end(), text.begin(), text.end());
    out_.push_back(0);
  }
  void put_bytes(ByteSpan bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

 private:
  std::uint8_t* grow(std::size_t n) {
    out_.resize(out_.size() + n);
    return out_.data() + out_.size() - n;
  }

  std::vector<std::uint8_t>& out_;
};

}  // namespace tovel
