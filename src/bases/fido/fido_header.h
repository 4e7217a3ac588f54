// The stored-message header of a *.msg file: 190 bytes, every number an unsigned 16-bit
// little-endian word.
//
//   OFFSET SIZE FIELD
//        0   36 from user name, NUL-terminated
//       36   36 to user name
//       72   72 subject
//      144   20 date and time text (FTS-0001)
//      164    2 times read
//      166    2 destination node
//      168    2 origin node
//      170    2 cost
//      172    2 origin net
//      174    2 destination net
//      176    8 zone and point words of other readers (kept as they are)
//      184    2 reply-to number
//      186    2 attribute word
//      188    2 next-reply number
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bytes.h"
#include "message/msg.h"

namespace tovel::bases::fido {

struct FidoHeader {
  static constexpr std::size_t kSize = 190;

  std::string from_name;  // at most 35 bytes
  std::string to_name;    // at most 35 bytes
  std::string subject;    // at most 71 bytes
  std::string date;       // at most 19 bytes
  std::uint16_t times_read = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_node = 0;
  std::uint16_t cost = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::array<std::uint8_t, 8> zone_point{};
  std::uint16_t reply_to = 0;
  std::uint16_t attr = 0;
  std::uint16_t next_reply = 0;

  // The header at the start of `bytes`; the last byte of each text field counts as NUL
  // whatever it holds. An error when fewer than kSize bytes are given.
  static Decoded<FidoHeader> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const FidoHeader&) const = default;

  // The table above in code, for reading and writing alike (see core/bytes.h).
  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.text(36, h.from_name);
    io.text(36, h.to_name);
    io.text(72, h.subject);
    io.text(20, h.date);
    io.u16(h.times_read);
    io.u16(h.dest_node);
    io.u16(h.orig_node);
    io.u16(h.cost);
    io.u16(h.orig_net);
    io.u16(h.dest_net);
    io.bytes(h.zone_point);
    io.u16(h.reply_to);
    io.u16(h.attr);
    io.u16(h.next_reply);
  }
};

// Header fields into the current-message record (zones and points 0: the parse fills them
// from the kludges).
void header_to_msg(const FidoHeader& h, message::MsgHeader& msg);
// The record's fields onto a header; the fields the record does not hold are kept.
void msg_to_header(const message::MsgHeader& msg, FidoHeader& h);

}  // namespace tovel::bases::fido
