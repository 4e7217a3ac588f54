// The two index files kept beside every nodelist: "nodeidx.<ext>", the Zone, Region and
// Host lines with the place where each one stands, and "nodeinc.<ext>", the nodelist files
// that index was built from. Both are headerless sequences of fixed-size little-endian
// records.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bytes.h"

namespace tovel::nodelist {

// What an index record marks.
enum class IdxType : std::uint8_t { kZone = 0, kRegion = 1, kHost = 2 };

// One Zone, Region or Host line, in the order the lines stand in the nodelist files.
//
//   OFFSET SIZE FIELD
//        0    1 type        0 Zone, 1 Region, 2 Host
//        1    4 number      the line's number field (signed 32-bit)
//        5    1 file index  1-based position of the nodelist file in nodeinc
//        6    4 offset      byte offset of the start of the line in that file
struct NodeIdxRecord {
  static constexpr std::size_t kSize = 10;

  std::uint8_t type = 0;
  std::uint32_t number = 0;  // the bits of a signed 32-bit value
  std::uint8_t file_index = 0;
  std::uint32_t offset = 0;

  // The record at the start of `bytes`; an error for fewer than kSize bytes. Whether the
  // values make sense (type, file index, offset) is the reader's question.
  static Decoded<NodeIdxRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const NodeIdxRecord&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u8(r.type);
    io.u32(r.number);
    io.u8(r.file_index);
    io.u32(r.offset);
  }
};

// One nodelist file of the index, in the order of the line's templates.
//
//   OFFSET SIZE FIELD
//        0    1 name length  length of the file name (low 8 bits)
//        1   12 name         file name without directory, NUL-padded; not terminated when
//                            it has 12 characters, cut to 12 when it has more
//       13    4 crc          CRC-32 of the whole file when the index was built
struct NodeIncRecord {
  static constexpr std::size_t kSize = 17;
  static constexpr std::size_t kNameWidth = 12;

  std::uint8_t name_length = 0;
  std::string name;  // at most 12 bytes
  std::uint32_t crc = 0;

  // The record for a file of this name and checksum.
  static NodeIncRecord of(const std::string& file_name, std::uint32_t crc);
  // True when the record names `file_name` (without regard to case): the stored bytes are
  // its first 12 and the stored length is its own, so a longer name is known again.
  bool names(const std::string& file_name) const;

  static Decoded<NodeIncRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const NodeIncRecord&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u8(r.name_length);
    io.text_full(kNameWidth, r.name);
    io.u32(r.crc);
  }
};

}  // namespace tovel::nodelist
