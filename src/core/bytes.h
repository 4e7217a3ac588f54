// Byte helpers for the binary records this system reads and writes (stored-message headers,
// packets, Squish and JAM bases, nodelist indexes, duplicate bases).
//
// Every multi-byte integer in those files is stored least-significant byte first, whatever
// the machine's own order; records are read and written field by field with these helpers,
// never by laying a struct over the bytes.
//
// Fixed-width text fields hold their text NUL-padded. Most end with a NUL that is always
// there (text, at most width - 1 bytes of text); some may be full (text_full, at most
// width bytes). A reader stops at the first NUL or at that limit, whichever comes first.
//
// One codec per record, the same shape for every record (FidoHeader is one):
//
//   - a plain struct with an OFFSET / SIZE / FIELD table in a comment above it and, for a
//     record of fixed size, `static constexpr std::size_t kSize`;
//   - in the struct, `template <typename IO, typename Self> static void fields(IO& io,
//     Self& rec)`: the table in code, the fields in file order with their widths
//     (io.text(36, rec.from_name); io.u16(rec.attr); ...). ByteReader and ByteWriter have
//     the same field functions, so this one list reads (IO = ByteReader) and writes (IO =
//     ByteWriter, Self const); no offset is written anywhere but in the table;
//   - `static Decoded<T> decode(ByteSpan bytes)`, mostly decode_record<T>(bytes, "header")
//     plus a check of the signature or of values that cannot be: the record at the start of
//     bytes of any length. Too few bytes are an error ("short header (12 bytes)"), never a
//     read past the end; the caller that read the file logs the error after its name;
//   - `std::array<std::uint8_t, kSize> encode() const`, mostly encode_record(*this); a
//     record of varying length appends itself to a ByteWriter over a vector instead;
//   - a test that pins the bytes of one known record, and a table of cases that cut or
//     change bytes at known offsets.
//
// Where one field decides another (a length before its data), write the two directions by
// hand, still with ByteReader and ByteWriter, and check the length against remaining().
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

using ByteSpan = std::span<const std::uint8_t>;

// The bytes of a text read from a file.
inline ByteSpan byte_span(std::string_view bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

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

// What a decoder returns: the record (a decoder may simply return it), or why the bytes
// are not one. The error text says what is wrong but not where the bytes came from; the
// caller adds the file's name.
template <typename T>
struct [[nodiscard]] Decoded {
  Decoded(T value) : record(std::move(value)) {}
  static Decoded failure(std::string why) {
    Decoded d;
    d.error = std::move(why);
    return d;
  }

  bool ok() const { return record.has_value(); }
  T& operator*() { return *record; }
  const T& operator*() const { return *record; }
  T* operator->() { return &*record; }
  const T* operator->() const { return &*record; }

  std::optional<T> record;
  std::string error;  // empty when ok()

 private:
  Decoded() = default;
};

// Reads fields one after the other from bytes that came from another system. A read that
// would pass the end fails, leaves its output alone and marks the reader failed; later
// reads fail too, so a decoder may read a whole record and test ok() once. The field
// functions share their names with ByteWriter's, so that one list of fields serves both.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data) : data_(data) {}
  explicit ByteReader(std::string_view data) : data_(byte_span(data)) {}

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }

  bool u8(std::uint8_t& out) {
    if (!take(1)) return false;
    out = data_[pos_ - 1];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (!take(2)) return false;
    out = load_le16(data_.data() + pos_ - 2);
    return true;
  }
  bool u32(std::uint32_t& out) {
    if (!take(4)) return false;
    out = load_le32(data_.data() + pos_ - 4);
    return true;
  }
  bool u64(std::uint64_t& out) {
    std::uint32_t lo = 0, hi = 0;
    if (!u32(lo) || !u32(hi)) return false;
    out = (std::uint64_t{hi} << 32) | lo;
    return true;
  }
  // A field of `width` bytes whose last byte counts as NUL whatever it holds: at most
  // width - 1 bytes of text. Consumes the whole field.
  bool text(std::size_t width, std::string& out) {
    if (!take(width)) return false;
    out = load_fixed_text(data_.data() + pos_ - width, width == 0 ? 0 : width - 1);
    return true;
  }
  // A field of `width` bytes that may be full: at most width bytes of text.
  bool text_full(std::size_t width, std::string& out) {
    if (!take(width)) return false;
    out = load_fixed_text(data_.data() + pos_ - width, width);
    return true;
  }
  // A NUL-terminated text of at most `max_len` bytes before its NUL; consumes the NUL.
  // Fails when no NUL comes within max_len + 1 bytes or before the end.
  bool zstring(std::size_t max_len, std::string& out) {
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
  // Raw bytes kept as they are (reserved areas, signatures), as many as `out` holds.
  template <std::size_t N>
  bool bytes(std::array<std::uint8_t, N>& out) {
    if (!take(N)) return false;
    std::copy_n(data_.data() + pos_ - N, N, out.begin());
    return true;
  }
  // `n` raw bytes as a view into the reader's data (the data of a length read before).
  bool view(std::size_t n, ByteSpan& out) {
    if (!take(n)) return false;
    out = data_.subspan(pos_ - n, n);
    return true;
  }
  // Bytes nobody reads (ByteWriter writes them as NULs).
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

// Writes fields one after the other, the writing twin of ByteReader: either appended to a
// vector (records of varying length) or into a buffer of fixed size, where a write that
// would pass the end writes nothing and marks the writer failed (an encoder's mistake,
// which encode_record asserts against).
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : vec_(&out) {}
  explicit ByteWriter(std::span<std::uint8_t> out) : fixed_(out) {}

  bool ok() const { return ok_; }
  // Bytes written by this writer so far.
  std::size_t position() const { return pos_; }

  void u8(std::uint8_t v) {
    if (std::uint8_t* p = grow(1)) *p = v;
  }
  void u16(std::uint16_t v) {
    if (std::uint8_t* p = grow(2)) store_le16(p, v);
  }
  void u32(std::uint32_t v) {
    if (std::uint8_t* p = grow(4)) store_le32(p, v);
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v));
    u32(static_cast<std::uint32_t>(v >> 32));
  }
  // A field of `width` bytes that always ends with a NUL (see store_fixed_text).
  void text(std::size_t width, std::string_view value) {
    if (std::uint8_t* p = grow(width)) store_fixed_text(p, width, value);
  }
  // A field of `width` bytes that may be full (see store_fixed_text_full).
  void text_full(std::size_t width, std::string_view value) {
    if (std::uint8_t* p = grow(width)) store_fixed_text_full(p, width, value);
  }
  // At most `max_len` bytes of the text, then one NUL.
  void zstring(std::size_t max_len, std::string_view value) {
    value = value.substr(0, max_len);
    if (std::uint8_t* p = grow(value.size() + 1)) {
      std::copy(value.begin(), value.end(), p);
      p[value.size()] = 0;
    }
  }
  void bytes(ByteSpan value) {
    if (std::uint8_t* p = grow(value.size())) std::copy(value.begin(), value.end(), p);
  }
  // `n` NUL bytes where the reader skips.
  void skip(std::size_t n) {
    if (std::uint8_t* p = grow(n)) std::fill_n(p, n, 0);
  }

 private:
  // Room for `n` more bytes; nullptr when a fixed buffer has not got it.
  std::uint8_t* grow(std::size_t n) {
    if (vec_ != nullptr) {
      vec_->resize(vec_->size() + n);
      pos_ += n;
      return vec_->data() + vec_->size() - n;
    }
    if (!ok_ || n > fixed_.size() - pos_) {
      ok_ = false;
      return nullptr;
    }
    pos_ += n;
    return fixed_.data() + pos_ - n;
  }

  std::vector<std::uint8_t>* vec_ = nullptr;
  std::span<std::uint8_t> fixed_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// The record of type T at the start of `bytes` (more bytes after it are left alone), read
// with T::fields. `what` names the record in the error for a short one.
template <typename T>
Decoded<T> decode_record(ByteSpan bytes, std::string_view what) {
  T rec{};
  ByteReader r(bytes);
  T::fields(r, rec);
  if (!r.ok()) {
    std::size_t n = bytes.size();
    return Decoded<T>::failure("short " + std::string(what) + " (" + std::to_string(n) +
                               (n == 1 ? " byte)" : " bytes)"));
  }
  assert(r.position() == T::kSize);
  return rec;
}

// The kSize bytes of a fixed-size record, written with T::fields.
template <typename T>
std::array<std::uint8_t, T::kSize> encode_record(const T& rec) {
  std::array<std::uint8_t, T::kSize> out{};
  ByteWriter w{std::span<std::uint8_t>(out)};
  T::fields(w, rec);
  assert(w.ok() && w.position() == out.size());
  return out;
}

}  // namespace tovel
