// The records of a JAM base after its header information block (jam_hdr_info.h): the
// message header with its subfields (.jhr), the index record (.jdx) and the last-read record
// (.jlr). Numbers are unsigned little-endian words.
//
// Message header, at HdrOffset in the .jhr, followed by SubfieldLen bytes of subfields:
//
//   OFFSET SIZE FIELD
//        0    4 Signature      "JAM" and a NUL
//        4    2 Revision       1
//        6    2 ReservedWord
//        8    4 SubfieldLen    bytes of subfields after this header
//       12    4 TimesRead
//       16    4 MSGIDcrc       jam_crc of the MSGID value, 0xFFFFFFFF: none
//       20    4 REPLYcrc       jam_crc of the REPLY value, 0xFFFFFFFF: none
//       24    4 ReplyTo        number of the message this one answers
//       28    4 Reply1st       number of the first answer
//       32    4 ReplyNext      number of the next answer to the same message
//       36    4 DateWritten    local-time seconds since 1970
//       40    4 DateReceived
//       44    4 DateProcessed
//       48    4 MessageNumber
//       52    4 Attribute      kJamMsg* bits
//       56    4 Attribute2
//       60    4 TxtOffset      start of the text in the .jdt
//       64    4 TxtLen         bytes of text (no NUL stored)
//       68    4 PasswordCRC    0xFFFFFFFF: none
//       72    4 Cost
//
// Subfield: LoID (2), HiID (2), DatLen (4), then DatLen bytes of data, no NUL.
//
// Index record, at (MessageNumber - BaseMsgNum) x 8 in the .jdx:
//
//   OFFSET SIZE FIELD
//        0    4 ToCRC          jam_crc of the receiver's name; 0xFFFFFFFF with HdrOffset
//        4    4 HdrOffset      0xFFFFFFFF: the message was deleted
//
// Last-read record, one per user in the .jlr:
//
//   OFFSET SIZE FIELD
//        0    4 UserCRC
//        4    4 UserID
//        8    4 LastReadMsg
//       12    4 HighReadMsg
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bases/jam/jam_hdr_info.h"
#include "core/bytes.h"

namespace tovel::bases::jam {

inline constexpr std::uint32_t kJamNone = 0xFFFFFFFFu;

// Attribute bits.
inline constexpr std::uint32_t kJamMsgLocal = 0x00000001;
inline constexpr std::uint32_t kJamMsgInTransit = 0x00000002;
inline constexpr std::uint32_t kJamMsgPrivate = 0x00000004;
inline constexpr std::uint32_t kJamMsgRead = 0x00000008;
inline constexpr std::uint32_t kJamMsgSent = 0x00000010;
inline constexpr std::uint32_t kJamMsgKillSent = 0x00000020;
inline constexpr std::uint32_t kJamMsgHold = 0x00000080;
inline constexpr std::uint32_t kJamMsgCrash = 0x00000100;
inline constexpr std::uint32_t kJamMsgImmediate = 0x00000200;
inline constexpr std::uint32_t kJamMsgDirect = 0x00000400;
inline constexpr std::uint32_t kJamMsgGate = 0x00000800;
inline constexpr std::uint32_t kJamMsgFileRequest = 0x00001000;
inline constexpr std::uint32_t kJamMsgFileAttach = 0x00002000;
inline constexpr std::uint32_t kJamMsgTruncFile = 0x00004000;
inline constexpr std::uint32_t kJamMsgKillFile = 0x00008000;
inline constexpr std::uint32_t kJamMsgReceiptReq = 0x00010000;
inline constexpr std::uint32_t kJamMsgConfirmReq = 0x00020000;
inline constexpr std::uint32_t kJamMsgOrphan = 0x00040000;
inline constexpr std::uint32_t kJamMsgFpu = 0x00400000;
inline constexpr std::uint32_t kJamMsgTypeLocal = 0x00800000;
inline constexpr std::uint32_t kJamMsgTypeEcho = 0x01000000;
inline constexpr std::uint32_t kJamMsgTypeNet = 0x02000000;
inline constexpr std::uint32_t kJamMsgLocked = 0x40000000;
inline constexpr std::uint32_t kJamMsgDeleted = 0x80000000;

// Subfield identifiers (LoID).
enum JamSubfieldId : std::uint16_t {
  kSfOAddress = 0,
  kSfDAddress = 1,
  kSfSenderName = 2,
  kSfReceiverName = 3,
  kSfMsgId = 4,
  kSfReplyId = 5,
  kSfSubject = 6,
  kSfPid = 7,
  kSfTrace = 8,  // a Via line without "Via " (written by other tossers; read here)
  kSfEnclosedFile = 9,
  kSfFtsKludge = 2000,
  kSfSeenBy2d = 2001,
  kSfPath2d = 2002,
  kSfFlags = 2003,
  kSfTzutcInfo = 2004,  // the TZUTC value (written by other tossers; read here)
};

// The JAM checksum of a name or MSGID: CRC-32 (reflected 0xEDB88320, register from
// 0xFFFFFFFF, not inverted at the end) of the text with ASCII letters lower-cased.
std::uint32_t jam_crc(std::string_view text);

struct JamMsgHeader {
  static constexpr std::size_t kSize = 76;

  std::array<std::uint8_t, 4> signature = kJamSignature;
  std::uint16_t revision = 1;
  std::uint16_t reserved_word = 0;
  std::uint32_t subfield_len = 0;
  std::uint32_t times_read = 0;
  std::uint32_t msgid_crc = kJamNone;
  std::uint32_t reply_crc = kJamNone;
  std::uint32_t reply_to = 0;
  std::uint32_t reply_1st = 0;
  std::uint32_t reply_next = 0;
  std::uint32_t date_written = 0;
  std::uint32_t date_received = 0;
  std::uint32_t date_processed = 0;
  std::uint32_t message_number = 0;
  std::uint32_t attribute = 0;
  std::uint32_t attribute2 = 0;
  std::uint32_t txt_offset = 0;
  std::uint32_t txt_len = 0;
  std::uint32_t password_crc = kJamNone;
  std::uint32_t cost = 0;

  // Every field as stored. An error when fewer than kSize bytes are given, the signature
  // is not "JAM\0" or the revision is not 1.
  static Decoded<JamMsgHeader> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const JamMsgHeader&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.bytes(h.signature);
    io.u16(h.revision);
    io.u16(h.reserved_word);
    io.u32(h.subfield_len);
    io.u32(h.times_read);
    io.u32(h.msgid_crc);
    io.u32(h.reply_crc);
    io.u32(h.reply_to);
    io.u32(h.reply_1st);
    io.u32(h.reply_next);
    io.u32(h.date_written);
    io.u32(h.date_received);
    io.u32(h.date_processed);
    io.u32(h.message_number);
    io.u32(h.attribute);
    io.u32(h.attribute2);
    io.u32(h.txt_offset);
    io.u32(h.txt_len);
    io.u32(h.password_crc);
    io.u32(h.cost);
  }
};

struct JamIndex {
  static constexpr std::size_t kSize = 8;

  std::uint32_t to_crc = kJamNone;
  std::uint32_t hdr_offset = kJamNone;

  // Both fields all ones: the message was deleted.
  bool deleted() const { return to_crc == kJamNone && hdr_offset == kJamNone; }

  static Decoded<JamIndex> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const JamIndex&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u32(r.to_crc);
    io.u32(r.hdr_offset);
  }
};

struct JamLastRead {
  static constexpr std::size_t kSize = 16;

  std::uint32_t user_crc = 0;
  std::uint32_t user_id = 0;
  std::uint32_t last_read_msg = 0;
  std::uint32_t high_read_msg = 0;

  static Decoded<JamLastRead> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const JamLastRead&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& r) {
    io.u32(r.user_crc);
    io.u32(r.user_id);
    io.u32(r.last_read_msg);
    io.u32(r.high_read_msg);
  }
};

struct JamSubfield {
  std::uint16_t lo_id = 0;
  std::uint16_t hi_id = 0;
  std::string data;
  bool operator==(const JamSubfield&) const = default;
};

// Appends one subfield (HiID 0) to `out`.
void append_subfield(std::vector<std::uint8_t>& out, std::uint16_t lo_id, std::string_view data);

// The subfields in `bytes`, in order. The walk stops at the first subfield whose 8-byte head
// or data runs past the end (what a damaged or cut header leaves); *cut tells whether that
// happened. Never reads past `bytes`.
std::vector<JamSubfield> decode_subfields(ByteSpan bytes, bool* cut = nullptr);

}  // namespace tovel::bases::jam
