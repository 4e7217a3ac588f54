// The Squish base header (_sqbase): the first 256 bytes of a base's .sqd file. Every number
// is an unsigned little-endian word; a frame offset of 0 means no such frame.
//
//   OFFSET SIZE FIELD
//        0    2 len              size of this header, 256
//        2    2 reserved
//        4    4 num_msg          number of messages
//        8    4 high_msg         highest message number
//       12    4 skip_msg
//       16    4 high_water
//       20    4 uid              unique id the next message gets
//       24   80 base name
//      104    4 begin_frame      first message frame
//      108    4 last_frame       last message frame
//      112    4 free_frame       first free frame
//      116    4 last_free_frame  last free frame
//      120    4 end_frame        end of the used file: new frames go here
//      124    4 max_msg          most messages kept, 0 = no limit
//      128    2 keep_days
//      130    2 sz_sqhdr         size of a frame header, 28
//      132  124 reserved
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.h"

namespace tovel::bases::squish {

// Size of a frame header (SQHDR).
inline constexpr std::uint16_t kFrameHeaderSize = 28;

struct SqBase {
  static constexpr std::size_t kSize = 256;

  std::uint16_t len = kSize;
  std::uint16_t reserved = 0;
  std::uint32_t num_msg = 0;
  std::uint32_t high_msg = 0;
  std::uint32_t skip_msg = 0;
  std::uint32_t high_water = 0;
  std::uint32_t uid = 0;
  std::array<std::uint8_t, 80> base_name{};
  std::uint32_t begin_frame = 0;
  std::uint32_t last_frame = 0;
  std::uint32_t free_frame = 0;
  std::uint32_t last_free_frame = 0;
  std::uint32_t end_frame = 0;
  std::uint32_t max_msg = 0;
  std::uint16_t keep_days = 0;
  std::uint16_t sz_sqhdr = 0;
  std::array<std::uint8_t, 124> reserved_tail{};

  // The header of a new, empty base: no messages, the first unique id 1, frames to start
  // right after the header.
  static SqBase empty();

  // Every field as stored, from the start of `bytes`; an error when fewer than kSize bytes
  // are given. Whether the values make sense is the reader's question.
  static Decoded<SqBase> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const SqBase&) const = default;

  // The table above in code, for reading and writing alike (see core/bytes.h).
  template <typename IO, typename Self>
  static void fields(IO& io, Self& b) {
    io.u16(b.len);
    io.u16(b.reserved);
    io.u32(b.num_msg);
    io.u32(b.high_msg);
    io.u32(b.skip_msg);
    io.u32(b.high_water);
    io.u32(b.uid);
    io.bytes(b.base_name);
    io.u32(b.begin_frame);
    io.u32(b.last_frame);
    io.u32(b.free_frame);
    io.u32(b.last_free_frame);
    io.u32(b.end_frame);
    io.u32(b.max_msg);
    io.u16(b.keep_days);
    io.u16(b.sz_sqhdr);
    io.bytes(b.reserved_tail);
  }
};

}  // namespace tovel::bases::squish
