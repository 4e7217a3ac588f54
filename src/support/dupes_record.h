// The record of a duplicate base (.dup file): the fingerprint of one echomail message seen.
// A .dup file has no header; it is a run of these records, oldest first.
//
//   OFFSET SIZE FIELD
//        0    4 header checksum (unsigned, little-endian): over dest, orig, from, to, date
//              and subject, see dupe_keys
//        4    4 MSGID checksum (unsigned, little-endian): over the whole MSGID text
//        8   40 MSGID text: its first 39 bytes, NUL-padded; the last byte is always NUL
//
// The checksums are CRC-32 registers started at all ones and left without the final
// complement, as the bases written by earlier versions hold them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace tovel::support {

inline constexpr std::size_t kDupeMsgidMax = 39;

struct DupeRecord {
  static constexpr std::size_t kSize = 48;
  std::uint32_t header_crc = 0;
  std::uint32_t msgid_crc = 0;
  // The MSGID text as stored: at most 39 bytes of text, then NULs to the end.
  std::array<std::uint8_t, 40> msgid{};

  // A record for a message: its two checksums and the first 39 bytes of its MSGID (the
  // text ends at a NUL, as the stored field does).
  static DupeRecord make(std::uint32_t header_crc, std::uint32_t msgid_crc, std::string_view msgid);
  // Reads a record written by any program: the text field is taken up to its first NUL
  // and at most 39 bytes, and whatever followed is written back as NULs, so two records
  // for the same message compare equal byte for byte.
  static Decoded<DupeRecord> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  std::string msgid_text() const;
  bool operator==(const DupeRecord&) const = default;

  // The table above in code, for reading and writing alike (see core/bytes.h).
  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u32(r.header_crc);
    io.u32(r.msgid_crc);
    io.bytes(r.msgid);
  }
};

// The records of a whole .dup file, oldest first. A file whose length is not a multiple of
// the record size ends with a partial record; it is left out and its length given, so the
// reader can say so.
struct DupeFileContent {
  std::vector<DupeRecord> records;
  std::size_t partial_bytes = 0;
};
DupeFileContent decode_dupe_file(ByteSpan bytes);
// The bytes of a .dup file holding `records` in this order.
std::string encode_dupe_file(const std::vector<DupeRecord>& records);

// The checksum the fingerprints use over a chain of texts: CRC-32 started at all ones and
// without the final complement; each text counts up to its first NUL, as the texts of
// stored headers do.
std::uint32_t dupe_checksum(std::initializer_list<std::string_view> texts);

}  // namespace tovel::support
