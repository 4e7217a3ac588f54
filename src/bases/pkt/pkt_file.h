// Packet files as areas see them: listing the packets of a PKT area, loading one packet in a
// single read, handing out its packed messages one at a time, rebuilding the file from the
// messages kept (through a temporary file renamed over it), appending new messages to the
// packet chosen per pair of packet addresses, and setting bad packets aside.
//
// The machinery works on a PacketFileState and a path, not on an area object, so outbound
// areas use it as it is.
//
// A packet is outside input. A packet is checked whole when it is loaded: every packed
// message must have its 34-byte header of type 2, its names and subject must end with a NUL
// inside their fields (36, 36 and 72 bytes), its text must end with a NUL, and the file must
// end with the two-byte terminator. A packet that fails any of these is set aside as bad,
// whole, before any of its messages is handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bases/area.h"
#include "bases/pkt/pkt_header.h"
#include "config/areas.h"
#include "core/os/identity.h"
#include "message/msg.h"
#include "message/text.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases {
class AppendQueue;
}

namespace tovel::bases::pkt {

// The smallest packet with a message: the header and the three zero bytes that end it (the
// last text's NUL and the packet terminator). A fixed larger minimum would set aside sound
// packets of one short message with empty names, which the engine itself writes when it
// rewrites a packet; the messages are checked one by one anyway.
inline constexpr std::size_t kMinPacketSize = PktHeader::kSize + 3;
// A packet without messages (FTS-0001 allows it): the header and the terminator. A file of
// this length whose last two bytes are not both zero is a packet still being written.
inline constexpr std::size_t kEmptyPacketSize = PktHeader::kSize + kPacketEndSize;
// Larger files are refused before anything is read.
inline constexpr std::uint64_t kMaxPacketSize = std::uint64_t{512} << 20;

struct PacketFileState {
  std::vector<std::string> files;  // full paths, directory order
  long index = -1;                 // current file; -1 until the first is taken
  bool moved_on = false;           // the reader advanced the index past the current file

  PktHeader header;  // of the current file
  bool header_read = false;
  PackedMsg msg;              // the packed message in memory (its text is not kept)
  std::int64_t msg_time = 0;  // its date as read (msg.header.date is its canonical form)
  message::FtnAddress dest;
  message::FtnAddress orig;
  std::string file;            // path of the current file
  std::int64_t file_time = 0;  // its modification time (the date of a type-2.2 header)

  // The whole file as read; the image is [kSize, end) (the terminator left out).
  std::vector<std::uint8_t> data;
  bool loaded = false;
  std::size_t end = 0;                       // end of the image in `data`
  std::size_t start = 0;                     // where the message in memory starts
  std::size_t next = 0;                      // where the next message starts
  std::optional<os::FileIdentity> identity;  // the file as loaded
  std::size_t msg_count = 0;                 // messages in it

  std::vector<std::uint8_t> kept;  // bytes of the messages kept so far
  long count = 0;                  // messages read in the area
  bool flow_file = false;          // a flow file of an outbound area: no header, no terminator

  // Drops the loaded file (the list and position stay).
  void unload();
};

// One entry of the name cache: the packet of this run for a pair of addresses.
struct PacketName {
  message::FtnAddress dest;
  message::FtnAddress orig;
  std::string name;  // "%08x.pkt"
  std::string dir;
  std::uint32_t length = 0;
  bool created = false;  // this run made the file
};

struct PktState {
  static constexpr const char* kStateName = "packet areas";
  std::vector<PacketName> names;
};

// Makes the state and installs the PKT kind.
void install(RunState& r);

// The packet files of a PKT area directory: names of 8 hexadecimal digits and ".pkt" (any
// case), in directory order; with a file-box option, those of the box directories instead.
// The packet names cached in `names` are forgotten: the packets written next are new ones.
std::vector<std::string> select_pkt(PktState& names, const std::string& dir, config::FileBox box);

// Reads the header of `path` into the state (header, addresses, header_read). A file that
// cannot be opened has the status of the open: not found (taken away), busy (another
// process holds it), corrupt (no regular file); a header that is short or not of type 2 is
// corrupt. Every failure but not found and busy is logged.
AreaResult read_pkt_header(const std::string& path, PacketFileState& s);
// Loads the whole packet `path` (one read) and checks it whole; the state's header and
// addresses come from it, the kept image is emptied, the first message is next. Failures as
// read_pkt_header's; a packet that is not one is corrupt, with the offset and the fault as
// the reason. A packet that ends too soon and was written to within `settle` seconds
// (PKTSETTLE) is busy: its writer may not be done with it. A packet without messages (the
// header and the terminator) loads, with nothing to read.
AreaResult read_pkt(const std::string& path, PacketFileState& s, int settle);
// Loads the flow file `path` of an outbound whole (one read), as read_pkt loads a packet:
// the image is the whole file, the first entry is next, flow_file is set. Failures as
// read_pkt_header's open; nothing of the content is checked (any bytes are lines).
AreaResult load_flow_file(const std::string& path, PacketFileState& s);
// The packed messages the packets `files` hold now, as read_pkt would hand them out: one
// that cannot be opened (held by another process, gone), is cut off or is no packet counts
// 0, as the reader then skips it or sets it aside. Each file is read and checked as
// read_pkt does, without a word to the log, and nothing of it is kept.
long count_pkt_messages(const std::vector<std::string>& files);
// The next packed message: s.msg and its text lines; start/next move on. End when the
// loaded packet has no message left (it was checked whole when it was loaded).
AreaResult read_pkt_msg(PacketFileState& s, message::LineList& lines);

// The packed message in memory to a message header, and a header to a packed message.
// `time`: the date already read from p.header.date, or 0 to read it.
void packed_to_msg(const PackedMsg& p, message::MsgHeader& h, std::int64_t time = 0);
PackedMsg msg_to_packed(const message::MsgHeader& h);
// The subject a file attach carries in a packet: each blank-separated word without its
// directory (after its last '/' or backslash); a word that ends in a separator stays whole.
std::string attached_names(std::string_view subject);

// Rewrites `path` from the state: header, kept image, the messages not read yet,
// terminator (a flow file: the kept image and the lines not read yet). With nothing to
// write a packet is deleted; a flow file stays, emptied, unless it is gone already. Goes through a temporary file in
// the same directory, synced and renamed over the file; on any failure the file stays as
// it was and the failure is logged. A file replaced by another process since it was
// loaded is left alone (failed). `new_file`: `path` must not exist (copies). A failure
// counts among the troubles of the run `r`: a file changed by another process as mail left
// (what it holds now is read by a later scan), any other as a failed write.
AreaResult update_pkt(RunState& r, const std::string& path, const PacketFileState& s,
                      bool new_file = false);
// update_pkt in two steps: what the rewrite comes to, worked out from the state (which may
// be let go then), and carrying it out.
struct PacketRewrite {
  enum class What { kUnchanged, kDelete, kRewrite };
  std::string path;
  std::optional<os::FileIdentity> identity;
  What what = What::kUnchanged;
  std::vector<std::uint8_t> bytes;  // kRewrite: the whole new file
  bool new_file = false;
  bool flow_file = false;
};
PacketRewrite plan_update_pkt(const std::string& path, const PacketFileState& s,
                              bool new_file = false);
AreaResult apply_update_pkt(RunState& r, const PacketRewrite& w);

// Appends the state's packed message with `lines` to the packet of the PKT area `tag` for
// the state's pair of addresses (started with the state's header when new). `flavour`
// chooses the b-box name. The path written goes to *written. A failure is logged; a packet
// that fails half-way is cut back to its earlier length. The file-box path, the blocks,
// the name cache and the serials are those of the run `r`. With `queue`, the packet is held
// in it (opened and locked at its first message) and the message waits there for the end
// of the toss group; without, or when the queue holds all the packets it may, the message
// is written and synced at once.
AreaResult write_pkt_msg(RunState& r, const std::string& tag, const PacketFileState& s,
                         const message::LineList& lines, std::uint16_t flavour,
                         std::string* written, AppendQueue* queue = nullptr);
// The payload of the toss journal's record of an append of `out` at `at` to the packet
// `path`, `before` bytes long then (what take_back_append reads).
std::vector<std::uint8_t> append_effect(const std::string& path, std::uint64_t at,
                                        std::uint64_t before, const std::vector<std::uint8_t>& out);

// The file-box directory of the PKT area `def` for mail to `dest` of `flavour` (the
// fixed one of SetFboxPath when set), made when missing; nullopt (logged) when it cannot
// be made.
std::optional<std::string> file_box_dir(RunState& r, const config::AreaDef& def,
                                        const message::FtnAddress& dest, std::uint16_t flavour);

// The packets the toss under way depends on: the one it reads, those of its group not yet
// committed, those they appended to and those held for appends at the group's end. Whatever takes
// packets away (PackPkt) leaves them until the group ends.
std::vector<std::string> packets_of_toss(RunState& r);

// The packet name for the state's pair of addresses in `dir`, from the run's name cache,
// started afresh when the message (of `msg_len` bytes) would make it pass the link's size
// limit.
std::optional<std::string> get_pkt_name(RunState& r, const std::string& tag,
                                        const PacketFileState& s, const std::string& dir,
                                        std::uint32_t msg_len);
// The size limit of the PKT area's PKTLENGTH block for `dest`; 0 = none.
std::uint32_t get_maxpktsz(RunState& r, const std::string& tag, const message::FtnAddress& dest);
// A "%08x.pkt" name (a serial of the run) not in use in `dir`; nullopt after 100 tries.
std::optional<std::string> new_pkt_name(RunState& r, const std::string& dir);

// Rewrites the packet `path` as it is now without the messages of `leaving` that still
// stand in it where and as they were read (each range's bytes with its sum); everything
// else it holds stays, in order: what another process appended, a packet it put in the
// place, the messages that stayed. A packet that holds none of them is left as it is; one
// left with nothing but its header is deleted. Through a temporary file renamed over it,
// while it is still the file read here (tried again when it changes in between). For a
// packet another process changed during its toss, and the next run's finish of a toss
// whose packet was not rewritten. A range known by its start alone (next 0) is the packed
// message standing there.
AreaResult subtract_pkt(RunState& r, const std::string& path, std::vector<MsgRange> leaving);

// Takes back an append the toss journal recorded in `payload` (a toss that was not
// committed): the packet cut back to its length before, or removed when the append made it.
// *stays: the packet is gone with what it held (the mailer took it) or another program has
// changed it since while the bytes are there.
// With `check_only` nothing changes: *stays is false only when the packet is there and
// shorter than what the append wrote.
AreaResult take_back_append(ByteSpan payload, bool check_only, bool* stays);

// Sets a bad file aside: "<name>.bad" (the extension of the last component replaced), or a
// unique "%08x.bad" (a serial of the run) beside it when that is taken; never over another
// file. The new path. Counted in the run: a file set aside, or a failed write when it
// could not be renamed (it stays where it is).
std::optional<std::string> rename_bad(RunState& r, const std::string& path);

}  // namespace tovel::bases::pkt
