// The records of a Squish base after its header: the frame header (SQHDR) in front of each
// message or free space of the .sqd, the message header (XMSG) that starts a message body,
// and the index record (SQIDX) of the .sqi. Every number is an unsigned little-endian word.
//
// SQHDR, 28 bytes, at the frame offset:
//
//   OFFSET SIZE FIELD
//        0    4 id             always 0xAFAE4453
//        4    4 next_frame     next frame of the same chain (messages or free), 0 = end
//        8    4 prev_frame     previous frame of the same chain, 0 = start
//       12    4 frame_length   bytes available after this header
//       16    4 msg_length     bytes used: 238 + control length + text length
//       20    4 clen           control information length, its NUL included
//       24    2 frame_type     0 message, 1 free, 3 being written
//       26    2 reserved
//
// The frame body: XMSG, the control information (clen bytes, NUL-terminated), the text.
//
// XMSG, 238 bytes:
//
//   OFFSET SIZE FIELD
//        0    4 attr           low word: the FidoNet attributes; 0x00020000 umsgid valid
//        4   36 from           NUL-padded
//       40   36 to
//       76   72 subject
//      148    8 orig           zone, net, node, point (2 bytes each)
//      156    8 dest
//      164    4 date_written   DOS date word, then DOS time word
//      168    4 date_arrived
//      172    2 utc_ofs
//      174    4 replyto
//      178   36 replies        9 words
//      214    4 umsgid
//      218   20 ftsc_date      FTS-0001 date text, may fill all 20 bytes
//
// SQIDX, 12 bytes: ofs (frame offset), umsgid, hash of the to-name (squish_hash).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "message/dates.h"
#include "message/msg.h"
#include "message/text.h"

namespace tovel::bases::squish {

inline constexpr std::uint32_t kFrameId = 0xAFAE4453;
inline constexpr std::uint16_t kFrameMessage = 0;
inline constexpr std::uint16_t kFrameFree = 1;
inline constexpr std::uint16_t kFrameBeingWritten = 3;
inline constexpr std::uint32_t kAttrUid = 0x00020000;
inline constexpr std::uint32_t kDeleted = 0xFFFFFFFF;

struct SqHdr {
  static constexpr std::size_t kSize = 28;

  std::uint32_t id = kFrameId;
  std::uint32_t next_frame = 0;
  std::uint32_t prev_frame = 0;
  std::uint32_t frame_length = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t clen = 0;
  std::uint16_t frame_type = kFrameMessage;
  std::uint16_t reserved = 0;

  static Decoded<SqHdr> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const SqHdr&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.u32(h.id);
    io.u32(h.next_frame);
    io.u32(h.prev_frame);
    io.u32(h.frame_length);
    io.u32(h.msg_length);
    io.u32(h.clen);
    io.u16(h.frame_type);
    io.u16(h.reserved);
  }
};

struct XMsg {
  static constexpr std::size_t kSize = 238;

  std::uint32_t attr = 0;
  std::string from;
  std::string to;
  std::string subject;
  std::array<std::uint16_t, 4> orig{};  // zone, net, node, point
  std::array<std::uint16_t, 4> dest{};
  message::DosStamp date_written;
  message::DosStamp date_arrived;
  std::uint16_t utc_ofs = 0;
  std::uint32_t replyto = 0;
  std::array<std::uint32_t, 9> replies{};
  std::uint32_t umsgid = 0;
  std::string ftsc_date;

  static Decoded<XMsg> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const XMsg&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& x) {
    io.u32(x.attr);
    io.text(36, x.from);
    io.text(36, x.to);
    io.text(72, x.subject);
    for (auto& w : x.orig) io.u16(w);
    for (auto& w : x.dest) io.u16(w);
    io.u16(x.date_written.date);
    io.u16(x.date_written.time);
    io.u16(x.date_arrived.date);
    io.u16(x.date_arrived.time);
    io.u16(x.utc_ofs);
    io.u32(x.replyto);
    for (auto& w : x.replies) io.u32(w);
    io.u32(x.umsgid);
    io.text_full(20, x.ftsc_date);
  }
};

struct SqIdx {
  static constexpr std::size_t kSize = 12;

  std::uint32_t ofs = 0;
  std::uint32_t umsgid = 0;
  std::uint32_t hash = 0;

  // A record in use: the frame offset is not 0 and neither word marks it deleted.
  bool valid() const { return ofs != 0 && ofs != kDeleted && umsgid != kDeleted; }

  static Decoded<SqIdx> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const SqIdx&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u32(r.ofs);
    io.u32(r.umsgid);
    io.u32(r.hash);
  }
};

// The index hash of a to-name: h = (h << 4) + lower-case byte, the top four bits folded
// back in at bit 4, the result without its top bit.
std::uint32_t squish_hash(std::string_view to_name);

// XMSG fields into the current-message record.
void xmsg_to_msg(const XMsg& x, message::MsgHeader& msg);
// The record onto an XMSG: the fields the record does not hold (attribute high word,
// replies, utc offset, umsgid) are kept; date_arrived becomes `arrived`.
void msg_to_xmsg(const message::MsgHeader& msg, std::int64_t arrived, XMsg& x);

// The control information cut into kludge lines: each starts at a 0x01 and ends with "\r";
// a line longer than a piece continues in further pieces. Bytes before the first 0x01
// make a line of their own.
message::LineList ctrl_to_lines(std::string_view ctrl);

// A message body as stored: control information (kludge lines without their line ends,
// concatenated) and text.
struct SqBody {
  std::string ctrl;
  std::string text;
};
// The leading ^A lines of `lines` (not Via lines) go to the control information, FMPT and
// TOPT dropped (the points are in the XMSG); from the first other line on, all is text.
// `echo_tag`: the tag of the echo area the message is stored in (empty for other areas),
// whose AREA line is left out (bases/echo_text.h), so that the kludges after it are
// control information too.
SqBody text_to_sqbase(const message::LineList& lines, std::string_view echo_tag = {});

// The message lines of a stored message: the control lines, then the text lines; TOPT and
// FMPT kludges made from the XMSG points when missing, right after INTL. A message of the
// echo area tagged `echo_tag` opens with its AREA line (bases/echo_text.h) and gets no
// TOPT and FMPT, as a JAM echomail message gets none.
message::LineList sq_message_lines(std::string_view ctrl, std::string_view text, const XMsg& x,
                                   std::string_view echo_tag = {});

}  // namespace tovel::bases::squish
