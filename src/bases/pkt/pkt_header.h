// The records of a packet (FTS-0001): the 58-byte packet header and the packed message, with
// the make of a new header and the packet-header stem of GetPktHdr / SetPktHdr. Every number
// is little-endian (core/bytes.h).
//
// Headers are read in the three forms other programs write: type 2+ (FSC-0039 / FSC-0048),
// type 2.2 (FSC-0045) and plain type 2 (FTS-0001 alone), each told by its own marks. Every
// header this system makes is type 2+.
//
// A packet file is the packet header, the packed messages one after another, and two zero
// bytes (the packet terminator).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_blocks.h"
#include "core/bytes.h"
#include "message/msg.h"

namespace tovel::bases::pkt {

// What a packet header is, by its marks (PktHeader::format):
//   - type 2+: the capability word has bit 0 set and the word at offset 40 is its
//     byte-swapped copy. Zones, points and the product's high byte and minor revision are
//     read from the fields of the table below;
//   - type 2.2: not type 2+, and the word at offset 16 (the baud of type 2) is 2, the
//     sub-version of 2.2 (PktHeader22). No date; points, zones and domains of its own;
//   - type 2: anything else. FTS-0001 gives only the zones at offsets 34 and 36; the rest
//     after the password is filler and is not read.
enum class PktFormat { kType2, kType2Plus, kType22 };

// The name of a format as the log shows it: "2", "2+", "2.2".
const char* format_name(PktFormat f);

// The same 58 bytes laid out as a type-2.2 header. Every number unsigned 16-bit unless its
// size says otherwise.
//
//   OFFSET SIZE FIELD
//        0    2 origNode
//        2    2 destNode
//        4    2 origPoint
//        6    2 destPoint
//        8    8 reserved (zero)
//       16    2 sub-version, 2
//       18    2 packet version, 2
//       20    2 origNet
//       22    2 destNet
//       24    1 product code
//       25    1 revision
//       26    8 password: text, zero-padded, not necessarily NUL-terminated
//       34    2 origZone
//       36    2 destZone
//       38    8 origDomain: text, zero-padded, not necessarily NUL-terminated
//       46    8 destDomain: likewise
//       54    4 product data (unsigned 32-bit)
struct PktHeader22 {
  static constexpr std::size_t kSize = 58;
  static constexpr std::uint16_t kSubVersion = 2;
  static constexpr std::size_t kDomainSize = 8;

  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t dest_point = 0;
  std::string reserved;
  std::uint16_t sub_version = kSubVersion;
  std::uint16_t pkt_type = 2;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint8_t product = 0;
  std::uint8_t revision = 0;
  std::string password;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_zone = 0;
  std::string orig_domain;
  std::string dest_domain;
  std::uint32_t product_data = 0;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.u16(h.orig_node);
    io.u16(h.dest_node);
    io.u16(h.orig_point);
    io.u16(h.dest_point);
    io.text_full(8, h.reserved);
    io.u16(h.sub_version);
    io.u16(h.pkt_type);
    io.u16(h.orig_net);
    io.u16(h.dest_net);
    io.u8(h.product);
    io.u8(h.revision);
    io.text_full(8, h.password);
    io.u16(h.orig_zone);
    io.u16(h.dest_zone);
    io.text_full(kDomainSize, h.orig_domain);
    io.text_full(kDomainSize, h.dest_domain);
    io.u32(h.product_data);
  }
};

// The packet header as type 2+ lays it out (the other forms are read through format()).
// Every number unsigned 16-bit unless its size says otherwise.
//
//   OFFSET SIZE FIELD
//        0    2 origNode
//        2    2 destNode
//        4    2 year (full year)
//        6    2 month, 0 to 11
//        8    2 day, 1 to 31
//       10    2 hour
//       12    2 minute
//       14    2 second
//       16    2 baud (written 0; in type 2.2 its sub-version, 2)
//       18    2 packet type, always 2
//       20    2 origNet; 65535 in a point's packet (the net is then in auxNet)
//       22    2 destNet
//       24    1 product code, low byte
//       25    1 revision, major
//       26    8 password: text, zero-padded, not necessarily NUL-terminated
//       34    2 QorigZone: origin zone (the type-2 copy)
//       36    2 QdestZone: destination zone (the type-2 copy)
//       38    2 auxNet: the origin net when origNet is 65535
//       40    2 capability word, byte-swapped copy (written 256: bytes 00 01)
//       42    1 product code, high byte
//       43    1 revision, minor
//       44    2 capability word (written 1, bytes 01 00: type 2+)
//       46    2 origZone
//       48    2 destZone
//       50    2 origPoint
//       52    2 destPoint
//       54    4 product data (unsigned 32-bit)
struct PktHeader {
  static constexpr std::size_t kSize = 58;
  static constexpr std::uint16_t kType = 2;
  static constexpr std::uint16_t kPointNet = 65535;  // origNet of a point's packet
  static constexpr std::size_t kPasswordSize = 8;

  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t baud = 0;
  std::uint16_t pkt_type = kType;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint8_t product_low = 0;
  std::uint8_t rev_major = 0;
  std::string password;  // at most 8 bytes, no NUL; never logged
  std::uint16_t qorig_zone = 0;
  std::uint16_t qdest_zone = 0;
  std::uint16_t aux_net = 0;
  std::uint16_t cap_swapped = 0;
  std::uint8_t product_high = 0;
  std::uint8_t rev_minor = 0;
  std::uint16_t cap_word = 0;
  std::uint16_t orig_zone = 0;
  std::uint16_t dest_zone = 0;
  std::uint16_t orig_point = 0;
  std::uint16_t dest_point = 0;
  std::uint32_t product_data = 0;

  // The header at the start of `bytes`. Errors: fewer than kSize bytes ("short packet
  // header (N bytes)") and a packet type other than 2 ("no type 2 packet (type N)").
  static Decoded<PktHeader> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const PktHeader&) const = default;

  // Which of the three forms the header is (PktFormat).
  PktFormat format() const;
  // The bytes read as a type-2.2 header (what they mean when format() is kType22).
  PktHeader22 as_type22() const;

  // The addresses, read as the format says.
  // Type 2+: origin origZone (QorigZone when that is 0), origNet (auxNet when origPoint is
  // not 0 and origNet is 65535), origNode, origPoint; destination destZone (QdestZone when
  // 0), destNet, destNode, destPoint; no domain.
  // Type 2.2: zone, net, node, point and domain of its own fields.
  // Type 2: QorigZone / QdestZone, net and node; point 0, no domain.
  message::FtnAddress origin() const;
  message::FtnAddress destination() const;
  // Whether the header holds a date (a type-2.2 header has none).
  bool has_date() const { return format() != PktFormat::kType22; }
  // The same packet as a type-2+ header: its addresses (a point's net the type-2+ way),
  // date (`file_time`, the file's modification time, for a type-2.2 header), password,
  // product code, revision and product data where the format has them (0 where it has
  // none), baud 0 and the type-2+ marks. What a header this system writes from one it
  // read is made of.
  PktHeader as_type2plus(std::int64_t file_time) const;
  // Writes an origin into its fields: both zone copies, node, point, and the net; a point's
  // net goes to auxNet with origNet 65535, a node's to origNet with auxNet 0.
  void set_origin(const message::FtnAddress& a);
  // Writes a destination into its fields: both zone copies, net, node and point.
  void set_destination(const message::FtnAddress& a);
  // The values every header this system writes carries whatever a script set: baud 0,
  // packet type 2, capability word 1 and its byte-swapped copy 256.
  void force_type2plus();

  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.u16(h.orig_node);
    io.u16(h.dest_node);
    io.u16(h.year);
    io.u16(h.month);
    io.u16(h.day);
    io.u16(h.hour);
    io.u16(h.minute);
    io.u16(h.second);
    io.u16(h.baud);
    io.u16(h.pkt_type);
    io.u16(h.orig_net);
    io.u16(h.dest_net);
    io.u8(h.product_low);
    io.u8(h.rev_major);
    io.text_full(kPasswordSize, h.password);
    io.u16(h.qorig_zone);
    io.u16(h.qdest_zone);
    io.u16(h.aux_net);
    io.u16(h.cap_swapped);
    io.u8(h.product_high);
    io.u8(h.rev_minor);
    io.u16(h.cap_word);
    io.u16(h.orig_zone);
    io.u16(h.dest_zone);
    io.u16(h.orig_point);
    io.u16(h.dest_point);
    io.u32(h.product_data);
  }
};

// The fixed header of a packed message; the texts follow it (PackedMsg).
//
//   OFFSET SIZE FIELD
//        0    2 message type, always 2
//        2    2 origNode
//        4    2 destNode
//        6    2 origNet
//        8    2 destNet
//       10    2 attribute word
//       12    2 cost
//       14   20 date and time text (FTS-0001), NUL-terminated
struct PackedMsgHeader {
  static constexpr std::size_t kSize = 34;
  static constexpr std::uint16_t kType = 2;

  std::uint16_t msg_type = kType;
  std::uint16_t orig_node = 0;
  std::uint16_t dest_node = 0;
  std::uint16_t orig_net = 0;
  std::uint16_t dest_net = 0;
  std::uint16_t attr = 0;
  std::uint16_t cost = 0;
  std::string date;  // at most 19 bytes

  // Errors: fewer than kSize bytes ("short message header (N bytes)") and a message type
  // other than 2 ("message type N, not 2").
  static Decoded<PackedMsgHeader> decode(ByteSpan bytes);
  std::array<std::uint8_t, kSize> encode() const;
  bool operator==(const PackedMsgHeader&) const = default;

  template <typename IO, typename Self>
  static void fields(IO& io, Self& h) {
    io.u16(h.msg_type);
    io.u16(h.orig_node);
    io.u16(h.dest_node);
    io.u16(h.orig_net);
    io.u16(h.dest_net);
    io.u16(h.attr);
    io.u16(h.cost);
    io.text(20, h.date);
  }
};

// A packed message: the fixed header, then the to-name, the from-name and the subject, each
// NUL-terminated, then the text ended by a NUL.
//
//   OFFSET   SIZE   FIELD
//        0     34   PackedMsgHeader
//       34   n1+1   to-name and its NUL (at most 35 bytes kept)
//        .   n2+1   from-name and its NUL (at most 35 bytes kept)
//        .   n3+1   subject and its NUL (at most 71 bytes kept)
//        .    t+1   message text and its NUL
struct PackedMsg {
  PackedMsgHeader header;
  std::string to_name;
  std::string from_name;
  std::string subject;
  std::string text;  // the stored text: lines ended by "\r", no NUL

  // The message at the start of `bytes`; `*used` gets the bytes it takes (NUL of the text
  // included). A name longer than its field is cut to it. Errors: a short or bad header,
  // a name or subject without its NUL ("message cut short in its names"), a text without
  // its NUL ("message text without its end"). With `text_in_bytes`, the text is not copied
  // into `text` but shown where it lies in `bytes`.
  static Decoded<PackedMsg> decode(ByteSpan bytes, std::size_t* used,
                                   std::string_view* text_in_bytes = nullptr);
  // Appends the stored form. Names are cut to 35, 35 and 71 bytes, and at a NUL byte; NUL
  // bytes of the text are left out (a packed message cannot hold them: the reader would
  // take the rest of the text for the next message).
  void encode_to(std::vector<std::uint8_t>& out) const;
  bool operator==(const PackedMsg&) const = default;
};

// Bytes that end a packet file.
inline constexpr std::size_t kPacketEndSize = 2;

// Product code and revision written into every new header.
inline constexpr std::uint8_t kProductLow = 0xFE;
inline constexpr std::uint8_t kProductHigh = 0x00;
inline constexpr std::uint8_t kRevMajor = 1;
inline constexpr std::uint8_t kRevMinor = 46;

// The header of a new packet for the message `h` sent from the own address `own`, added to
// the BINK or PKT area `area_tag`: destination from h.route_to, origin from `own`, the
// current local date and time, this system's product code and revision, type 2+, and the
// password of the area's PASSWORDADDRESS block for the destination (all zero without one).
// The blocks are those of the run `r`.
PktHeader make_pkt_header(RunState& r, const message::MsgHeader& h, const message::FtnAddress& own,
                          std::string_view area_tag);

// The password of the first line of the PASSWORDADDRESS block `block` (of the run `r`) whose
// address equals `dest`; nullopt when there is no such line, or no such block (logged at
// level 0).
std::optional<std::string> fetch_passw(RunState& r, std::string_view block,
                                       const message::FtnAddress& dest);

// --- The packet-header stem of GetPktHdr and SetPktHdr --------------------------------
//
//   .0  "10"                       .6  product code low byte, "%x"
//   .1  origin address              .7  revision minor, "%x"
//   .2  destination address         .8  revision major, "%x"
//   .3  date "dd Mon yy  hh:mm:ss"  .9  product data, "%x"
//   .4  password                    .10 name of the packet file
//   .5  product code high byte, "%x"

inline constexpr std::size_t kPktStemElements = 10;

// The stem name as GetPktHdr and SetPktHdr take it: cut to 120 characters, trimmed, macros
// expanded, upper case, ending with ".".
std::string pkt_stem_name(RunState& r, std::string_view text);

// Elements 1 to 10 of the stem for `h` read from `file_name`, modified at `file_time`: the
// values of h.as_type2plus(file_time), so a header of any form gives them (a type-2.2
// header the file's time as its date, 0 for the product fields it does not have).
std::vector<std::string> pkt_header_stem_values(const PktHeader& h, std::string_view file_name,
                                                std::int64_t file_time);

// `base` with the values of the stem `stem` (elements fetched with `fetch`), as SetPktHdr
// reads them: always a type-2+ header (base.as_type2plus with the stem's fields written
// over it). nullopt, logged at level 0 after `prefix`, when element 0 is not 10, an
// address or the date does not read, or an element is missing. A product value that does
// not read as hexadecimal leaves its field as in `base`.
std::optional<PktHeader> read_pkt_header_stem(std::string_view stem, const PktHeader& base,
                                              std::string_view prefix,
                                              const config::StemFetch& fetch);

}  // namespace tovel::bases::pkt
