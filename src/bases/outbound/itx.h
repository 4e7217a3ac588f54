// The intermediate files of a BINK area. Mail added to the area is not written into the
// mailer's outbound while scripts run: it collects in the area's ITX directory (the area
// directory with ".itx" appended: /var/spool/out -> /var/spool/out.itx), which no mailer
// reads, and the outbound builder moves it over later under the destination's busy flag.
//
//   NAME                 CONTENT
//   %08x.<l>ip           an open type-2+ packet: the 58-byte header, then packed messages
//                        one after the other, no terminator
//   %08x.<l>if           attach information: the destination, then one line per file:
//                        an optional '^' or '#', the path, LF
//   %08x.ir              request information: the destination, then one name per line, LF
//
// <l> is the flavour letter (busy.h). The destination of an attach or request file, written
// when the file is made:
//
//   OFFSET SIZE FIELD
//        0    2 zone
//        2    2 net
//        4    2 node
//        6    2 point
//
// All messages for one destination, own address and flavour in one run go into one file:
// the name cache keeps the name chosen for each, until ClearCaches or the end of the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bases/append_queue.h"
#include "bases/area.h"
#include "bases/pkt/pkt_header.h"
#include "bases/toss.h"
#include "core/bytes.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::outbound {

// Kinds of intermediate file: the second letter after the flavour letter ("cip", "hif"),
// or none for a request file ("ir").
inline constexpr char kPacketKind = 'p';
inline constexpr char kAttachKind = 'f';
inline constexpr char kRequestKind = 0;

struct OipName {
  message::FtnAddress dest;
  message::FtnAddress own;
  std::string dir;
  char letter = 0;
  char kind = 0;
  std::string name;
};

struct OutboundState {
  static constexpr const char* kStateName = "outbound areas";
  std::vector<OipName> names;  // the name cache
};

// The ITX directory of a BINK area directory (ending with '/' or empty).
std::string itx_dir(const std::string& area_path);

// The name (no directory) of the intermediate file for this destination, own address,
// flavour letter and kind in `dir`: the cached one, else a new "%08x.<ext>" (a serial of
// the run) that no file in `dir` has, added to the cache. nullopt (logged) after 100
// names in use. A kind other than those above is an internal error that ends the run.
std::optional<std::string> get_oip_name(RunState& r, const message::FtnAddress& dest,
                                        const message::FtnAddress& own, char letter, char kind,
                                        const std::string& dir);

// The destination record of attach and request files.
inline constexpr std::size_t kDestinationSize = 8;
std::vector<std::uint8_t> encode_destination(const message::FtnAddress& a);

// An attach or request file as read back. Lines are kept without their line end.
struct AttachInfo {
  message::FtnAddress dest;
  std::vector<std::string> lines;
};
// Errors: fewer than 8 bytes, an empty line, a line holding a byte below 0x20 (a line end
// other than LF or CR LF), a last line without its end, a destination with wildcard values.
Decoded<AttachInfo> decode_attach_info(ByteSpan bytes);

// An intermediate packet as read back: its header and where its messages lie.
struct ItxPacket {
  pkt::PktHeader header;
  std::size_t messages = 0;  // packed messages after the header, each whole
};
// Errors: the header's (short, not type 2), a destination with wildcard values, a packed
// message that does not decode (with its number and offset), bytes left after the last.
Decoded<ItxPacket> decode_itx_packet(ByteSpan bytes);

// Appends `bytes` to the intermediate file `path`, made when missing; a file that is empty
// first gets `first`. While a toss is under way the append is journaled before it is made
// (so a cut-short toss takes it back). Synced. A failure is logged and cuts the file back
// to its length before (a file this call made and left empty is removed). *created: the
// file was empty before.
AreaResult append_itx(RunState& r, const std::string& path, ByteSpan first, ByteSpan bytes,
                      bool* created);

// append_itx for mail moved out of a packet being tossed: the file is held in `queue` from
// its first add (opened and locked) and written once at the end of the toss group, its
// append journaled then. A queue that holds as many files as it may: append_itx.
AreaResult queue_itx(RunState& r, AppendQueue& queue, const std::string& path, ByteSpan first,
                     ByteSpan bytes, bool* created);
// The payload of the toss journal's record of an append of `out` at `at` to the intermediate
// file `path` (what undo_itx_append reads); `size` is `at`.
std::vector<std::uint8_t> itx_append_payload(const std::string& path, std::uint64_t at,
                                             std::uint64_t size,
                                             const std::vector<std::uint8_t>& out);

// Takes back an append of append_itx that the toss journal recorded (see bases/toss.h).
std::optional<Undo> undo_itx_append(RunState& r, const EffectRecord& e, bool check_only);

// The paths of the intermediate files the toss group under way wrote to (not committed yet)
// or holds to write at its end: the builder leaves them until the group ends.
std::vector<std::string> files_of_toss(const BasesState& s);

}  // namespace tovel::bases::outbound
