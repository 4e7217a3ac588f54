// The index files kept beside every nodelist: "nodeidx.<ext>", the Zone, Region and Host
// lines with the place where each one stands, and "nodeinc.<ext>" (or "ver9inc.<ext>"), the
// nodelist files an index was built from. Both are headerless sequences of fixed-size
// little-endian records. The compiled version 9 index, "ver9idx.<ext>", is a header, a net
// table and a node table (below).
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

// --- the compiled version 9 index ----------------------------------------------------------
//
// "ver9idx.<ext>": a V9Header, then the net table (V9NetRecord each, sorted by net number
// and, for equal nets, by zone), then the node table (V9NodeRecord each). Every net's node
// records are sorted by node number and followed at once by its hub list: one node record
// per Hub line of the net, in the order of the lines, whose node is the hub's number and
// whose hub index is its own 1-based position. A node's hub index (0 for none) points into
// the list of its own net.

inline constexpr std::uint16_t kV9Version = 1;
inline constexpr std::uint32_t kV9Magic = 0xB9060796;

//   OFFSET SIZE FIELD
//        0    2 version     1
//        2    4 magic       0xB9060796
//        6    4 net count   records of the net table
//       10    4 node count  records of the node table, hub lists included
//       14    2 most hubs   the longest hub list of one net
//       16    4 created     seconds since 1970
//       20   44 reserved    zero
struct V9Header {
  static constexpr std::size_t kSize = 64;
  static constexpr std::size_t kCreatedAt = 16;  // the one field a rebuild may change alone

  std::uint16_t version = kV9Version;
  std::uint32_t magic = kV9Magic;
  std::uint32_t net_count = 0;
  std::uint32_t node_count = 0;
  std::uint16_t most_hubs = 0;
  std::uint32_t created = 0;

  // An error for fewer than kSize bytes, another version or another magic.
  static Decoded<V9Header> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const V9Header&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u16(r.version);
    io.u32(r.magic);
    io.u32(r.net_count);
    io.u32(r.node_count);
    io.u16(r.most_hubs);
    io.u32(r.created);
    io.skip(44);
  }
};

// One net: a Host line, or the net of a Region line (the region's number) or of a Zone line
// (the zone's number).
//
//   OFFSET SIZE FIELD
//        0    2 net         net number
//        2    2 zone        zone of the net
//        4    2 region      region of the net (the zone's number for a Zone line's net)
//        6    2 node count  node records of the net, its hub list not counted
//        8    4 offset      byte offset in the file of the net's first node record
struct V9NetRecord {
  static constexpr std::size_t kSize = 12;

  std::uint16_t net = 0;
  std::uint16_t zone = 0;
  std::uint16_t region = 0;
  std::uint16_t node_count = 0;
  std::uint32_t offset = 0;

  static Decoded<V9NetRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const V9NetRecord&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u16(r.net);
    io.u16(r.zone);
    io.u16(r.region);
    io.u16(r.node_count);
    io.u32(r.offset);
  }
};

// One node of a net, or one entry of its hub list.
//
//   OFFSET SIZE FIELD
//        0    2 node        node number
//        2    1 hub index   0: no hub; else the 1-based position in the net's hub list
struct V9NodeRecord {
  static constexpr std::size_t kSize = 3;

  std::uint16_t node = 0;
  std::uint8_t hub_index = 0;

  static Decoded<V9NodeRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const V9NodeRecord&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u16(r.node);
    io.u8(r.hub_index);
  }
};

}  // namespace tovel::nodelist
