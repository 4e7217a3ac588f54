// The JAM header information block: the first 1024 bytes of a base's .jhr file. Numbers
// are unsigned 32-bit little-endian words.
//
//   OFFSET SIZE FIELD
//        0    4 Signature    "JAM" and a NUL
//        4    4 DateCreated  seconds since 1970 when the base was made
//        8    4 ModCounter   raised on every change
//       12    4 ActiveMsgs   live messages
//       16    4 PasswordCRC  0xFFFFFFFF: no password
//       20    4 BaseMsgNum   number of the first index record (a stored 0 reads as 1)
//       24 1000 reserved
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bytes.h"

namespace tovel::bases::jam {

inline constexpr std::array<std::uint8_t, 4> kJamSignature{'J', 'A', 'M', 0};

struct JamHdrInfo {
  static constexpr std::size_t kSize = 1024;

  std::array<std::uint8_t, 4> signature = kJamSignature;
  std::uint32_t date_created = 0;
  std::uint32_t mod_counter = 0;
  std::uint32_t active_msgs = 0;
  std::uint32_t password_crc = 0;
  std::uint32_t base_msg_num = 0;
  std::array<std::uint8_t, 1000> reserved{};

  // The block of a new, empty base made at `created`: no password, numbers from 1.
  static JamHdrInfo empty(std::uint32_t created);

  // Every field as stored, from the start of `bytes`. An error when fewer than kSize bytes
  // are given or the signature is not "JAM\0"; whether the other values make sense is the
  // reader's question.
  static Decoded<JamHdrInfo> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const JamHdrInfo&) const = default;

  // The table above in code, for reading and writing alike (see core/bytes.h).
  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.bytes(h.signature);
    io.u32(h.date_created);
    io.u32(h.mod_counter);
    io.u32(h.active_msgs);
    io.u32(h.password_crc);
    io.u32(h.base_msg_num);
    io.bytes(h.reserved);
  }
};

}  // namespace tovel::bases::jam
