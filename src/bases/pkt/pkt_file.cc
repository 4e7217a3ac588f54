/*
 * Finds Fidonet type 2 packet files, takes messages out of them one by one and appends messages to
 * outgoing packets. select_pkt lists the candidates; read_pkt fills a PacketFileState once
 * check_packet has walked the whole image, and read_pkt_msg then moves that state's start and next
 * over one message after another. What the caller collects in kept, plus the bytes not read yet,
 * is laid out by plan_update_pkt and written back by apply_update_pkt. write_pkt_msg picks a
 * packet through the names cached in PktState and appends to it directly or through an
 * AppendQueue. A direct append goes to the toss journal first, and take_back_append undoes one
 * from such a record.
 */
#include "bases/pkt/pkt_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bases/append_queue.h"
#include "bases/dispatch.h"
#include "bases/journal.h"
#include "bases/timestamps.h"
#include "bases/toss.h"
#include "config/data_blocks.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/dates.h"

namespace tovel::bases::pkt {

using message::FtnAddress;

// Drops the image together with the offsets into it, so that read_pkt_msg answers End and
// plan_update_pkt finds no unread rest. Bytes collected in kept are lost here too: an update that
// needs them has to be planned before the next read_pkt or load_flow_file on the same state, since
// both begin with this call.
void PacketFileState::unload() {
  data.clear();
  data.shrink_to_fit();
  loaded = false;
  end = start = next = 0;
  identity.reset();
  kept.clear();
}

// --- Listing -----------------------------------------------------------------------------

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Exactly 8 hexadecimal digits and ".pkt", without regard to case.
bool is_packet_name(std::string_view name) {
  // Eight digits and a four-character extension make 12: `0a1b2c3d.PKT' passes, `mail.pkt' does
  // not. The length is tested first because substr(8) throws on a name shorter than 8 characters.
  if (name.size() != 12 || !iequals(name.substr(8), ".pkt")) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!is_hex(name[i])) return false;
  }
  return true;
}

// Does the text read as four numbers "z.n.f.p" (anything may follow)?
bool reads_as_address(const std::string& text) {
  // `2.5030.100.0.Hold' converts four fields and passes; `2.5030.100' converts three and fails.
  // The numbers are thrown away: a packet's addresses come from its header, not from the directory
  // it lies in.
  unsigned short z, n, f, p;
  return std::sscanf(text.c_str(), "%hu.%hu.%hu.%hu", &z, &n, &f, &p) == 4;
}

// Adds to `out` without clearing it, so select_pkt can gather many boxes into one list. A
// directory that cannot be read is logged and adds nothing, which lets the scan go on with the
// next box.
void collect_packets(const std::string& dir, std::vector<std::string>& out) {
  auto entries = os::list_dir(dir, "*.pkt", os::EntryFilter::kFiles);
  if (!entries) {
    logf(0, "select_pkt: cannot read directory `%s'\n", dir.c_str());
    return;
  }
  for (const auto& e : *entries) {
    // The pattern given to list_dir asks only for the extension; this test also demands the eight
    // hexadecimal digits.
    if (!is_packet_name(e.name)) continue;
    std::string path = os::join(dir, e.name);
    logf(4, "select_pkt: found pktfile `%s'\n", path.c_str());
    out.push_back(std::move(path));
  }
}

}  // namespace

// Without file boxes the packets lie in `dir` itself. With them only its subdirectories are
// searched, one level deep, and a packet lying directly in `dir` is not listed. An unreadable
// `dir` gives an empty list, which the caller can tell from a directory without packets only by
// the log.
std::vector<std::string> select_pkt(PktState& names, const std::string& dir, config::FileBox box) {
  // With the cache empty, find_name has no match in this state, so the next message for an address
  // pair gets a new packet name instead of being added to a packet named before this scan.
  names.names.clear();
  logf(5, "select_pkt: scanning %s\n", dir.c_str());
  std::vector<std::string> files;
  if (auto removed = os::remove_stale_temps(dir); removed && *removed > 0) {
    logf(1, "select_pkt: %zu stale temporary file(s) removed from `%s'\n", *removed, dir.c_str());
  }
  if (box == config::FileBox::kNone) {
    collect_packets(dir, files);
    return files;
  }
  auto dirs = os::list_dir(dir, "*", os::EntryFilter::kDirs);
  if (!dirs) {
    logf(0, "select_pkt: cannot read directory `%s'\n", dir.c_str());
    return files;
  }
  for (const auto& d : *dirs) {
    std::string name = d.name;
    // A b-box name has the domain in front: `fidonet.2.5030.100.0.Hold' is cut after its first dot
    // to `2.5030.100.0.Hold', which reads as an address. A name without a dot cannot be a b-box.
    // The other kind of box begins with the zone and is tested as it stands.
    if (box == config::FileBox::kBBox) {
      std::size_t dot = name.find('.');
      if (dot == std::string::npos) continue;
      name = name.substr(dot + 1);
    }
    if (!reads_as_address(name)) continue;
    // Joined from d.name, not from `name`, which may have lost its domain above.
    std::string sub = os::join(dir, d.name);
    (void)os::remove_stale_temps(sub);
    collect_packets(sub, files);
  }
  return files;
}

// --- Loading -----------------------------------------------------------------------------

namespace {

// Whole seconds from the nanoseconds of the identity: 1700000000500000000 gives 1700000000. An
// unknown identity gives 0.
std::int64_t seconds_of(const std::optional<os::FileIdentity>& identity) {
  return identity ? identity->mtime_ns / 1000000000 : 0;
}

// Needs s.header to be set already. Both readers call it only after the header has decoded, so
// header_read stays false after a failed read.
void take_addresses(PacketFileState& s, const std::string& path) {
  s.dest = s.header.destination();
  s.orig = s.header.origin();
  s.header_read = true;
  logf(1, "Opening %s Pkt `%s'  from %s to %s\n", format_name(s.header.format()), path.c_str(),
       message::format_addr(s.orig).c_str(), message::format_addr(s.dest).c_str());
}

// A file that is gone or locked is an ordinary event while a mailer works in the same directory,
// so those two are left out of the log. The caller still gets them as the result.
AreaResult open_failure(const std::string& path, const os::Result& r, bool say) {
  if (say && r.status != os::Status::kNotFound && !r.busy()) {
    logf(0, "read_pkt: error opening  file: `%s' (%s)\n", path.c_str(), r.text().c_str());
  }
  return AreaResult::from(r, path);
}

// `fmt` goes to logf as the format with the path as its one argument, so it must hold exactly one
// %s. The reason follows on a line of its own. With `say` false nothing is logged, but the result
// is Corrupt all the same.
AreaResult bad(const std::string& path, const char* fmt, const std::string& why, bool say = true) {
  if (say) {
    logf(0, fmt, path.c_str());
    logf(0, "read_pkt: `%s': %s\n", path.c_str(), why.c_str());
  }
  return AreaResult::Corrupt(path, why);
}

// Finds the NUL of a field of at most `width` bytes (NUL included) from `pos`, never past
// `end`. Moves pos past it. *cut_off: no NUL because the bytes ran out before `width`
// (a text, which has no limit of its own, passes one more than the bytes left).
bool skip_field(const std::uint8_t* p, std::size_t& pos, std::size_t end, std::size_t width,
                bool* cut_off) {
  // With a width of 36, 10 bytes left and no NUL among them count as cut off, because the NUL may
  // still be to come. With 50 bytes left and no NUL in the first 36 the field is too long, and no
  // later writing could mend that. When the search fails, pos stays where it was.
  std::size_t avail = std::min(end - pos, width);
  const void* nul = std::memchr(p + pos, 0, avail);
  if (nul == nullptr) {
    *cut_off = end - pos < width;
    return false;
  }
  pos = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - p) + 1;
  return true;
}

// Walks every message of the image [begin, end): the offset and reason of the first fault.
// *cut_off: the fault is that the bytes end inside a message, as they do in a packet whose
// writer has not finished it (anything else, a wrong type or an overlong field, is damage).
// *messages: the whole messages walked.
std::optional<std::string> check_image(const std::vector<std::uint8_t>& data, std::size_t begin,
                                       std::size_t end, bool* cut_off, std::size_t* messages) {
  // `end` must leave the packet terminator out: its two zero bytes would otherwise look like the
  // start of one more message and be reported as a cut-off header. Fields are walked in their
  // order in the packed message: to-name, from-name, subject, text.
  const std::uint8_t* p = data.data();
  std::size_t pos = begin;
  *cut_off = false;
  *messages = 0;
  while (pos < end) {
    std::size_t at = pos;
    // Tested before the type is read, so that p[pos + 1] and the jump over the fixed header stay
    // inside the image.
    if (end - pos < PackedMsgHeader::kSize) {
      *cut_off = true;
      return strprintf("message at offset %zu: %zu bytes left, less than a message header", at,
                       end - pos);
    }
    // Put together byte by byte, low byte first, so the bytes 02 00 give 2 whatever the byte order
    // of the machine.
    std::uint16_t type = static_cast<std::uint16_t>(p[pos] | (p[pos + 1] << 8));
    if (type != PackedMsgHeader::kType) {
      return strprintf("message at offset %zu: type %u, not 2", at, type);
    }
    pos += PackedMsgHeader::kSize;
    if (!skip_field(p, pos, end, message::kNameMax + 1, cut_off)) {
      return strprintf("message at offset %zu: to-name without its end", at);
    }
    if (!skip_field(p, pos, end, message::kNameMax + 1, cut_off)) {
      return strprintf("message at offset %zu: from-name without its end", at);
    }
    if (!skip_field(p, pos, end, message::kSubjectMax + 1, cut_off)) {
      return strprintf("message at offset %zu: subject without its end", at);
    }
    if (!skip_field(p, pos, end, end - pos + 1, cut_off)) {
      return strprintf("message at offset %zu: text without its end", at);
    }
    // Counted only after its text has ended; a fault therefore leaves the count at the whole
    // messages in front of it.
    ++*messages;
  }
  return std::nullopt;
}

// What the bytes of a packet file are: a whole packet (its header, the end of its image,
// its number of messages), one that stops short of its end as a packet does while its
// writer is at work, or a damaged one; for the last two the line of the log and the reason.
struct PacketShape {
  // stops_short and damaged fill this struct by position, so a field added or moved here has to be
  // matched in both. log_line points at a string literal and is null for a whole packet; it is a
  // format that takes the path, as bad() expects.
  enum class Kind { kWhole, kCutOff, kDamaged };
  Kind kind = Kind::kWhole;
  const char* log_line = nullptr;
  std::string why;
  PktHeader header;
  std::size_t end = 0;
  std::size_t messages = 0;
};

PacketShape stops_short(const char* log_line, std::string why) {
  return {PacketShape::Kind::kCutOff, log_line, std::move(why), {}, 0, 0};
}

PacketShape damaged(const char* log_line, std::string why) {
  return {PacketShape::Kind::kDamaged, log_line, std::move(why), {}, 0, 0};
}

// Tells damage from an unfinished file, because read_pkt treats them differently: a damaged packet
// is bad at once, one that stops short may be left for a later run. The order of the tests below
// settles which of the two is reported when both could apply.
PacketShape check_packet(const std::vector<std::uint8_t>& data) {
  static constexpr const char* kLength = "read_pkt error: incorrect length of file: `%s'\n";
  static constexpr const char* kGrunged = "read_pkt error: grunged pkt/?ut file: `%s'\n";
  const std::size_t size = data.size();
  // The header and the terminator alone: a packet without messages.
  const bool empty = size == kEmptyPacketSize && data[size - 1] == 0 && data[size - 2] == 0;
  // A packet without messages is shorter than the minimum and has to be let through here. Anything
  // else this short may be a file whose writer has just begun, so it counts as cut off, not as
  // damaged.
  if (size < kMinPacketSize && !empty) {
    return stops_short(kLength, strprintf("%zu bytes, less than %zu", size, kMinPacketSize));
  }
  auto h = PktHeader::decode(data);
  if (!h.ok()) return damaged("read_pkt error: `%s' is no type 2 pkt file\n", h.error);
  PacketShape shape;
  shape.header = *h;
  shape.end = PktHeader::kSize;
  // There are no messages to walk, and the test for three zeros below does not suit a packet that
  // has no message text. `end` stays at the end of the header and the count at 0.
  if (empty) return shape;
  // Three zeros: the NUL that ends the last text, then the two bytes of the terminator. A file of
  // 1000 bytes that ends so has its image end at 998; otherwise the walk goes to the last byte, as
  // there is no terminator to leave out.
  const bool terminated = data[size - 1] == 0 && data[size - 2] == 0 && data[size - 3] == 0;
  const std::size_t end = terminated ? size - kPacketEndSize : size;
  bool cut = false;
  std::size_t messages = 0;
  auto why = check_image(data, PktHeader::kSize, end, &cut, &messages);
  // A wrong type or an overlong field cannot come right by waiting, so it is damage even when the
  // terminator is missing too.
  if (why && !cut) return damaged(kGrunged, *why);
  // Reached also when the walk found no fault: a file can break off exactly between two messages.
  // Without its terminator it is still not whole.
  if (!terminated) {
    return stops_short(kGrunged,
                       "the file does not end with a message end and the packet terminator");
  }
  if (why) return stops_short(kGrunged, *why);
  shape.end = end;
  shape.messages = messages;
  return shape;
}

// The whole file `path` into `data` (one read), with its identity. The open's failure, a
// file too long to be a packet (corrupt) or a read failure; logged only when `say`.
AreaResult read_packet_file(const std::string& path, std::vector<std::uint8_t>& data,
                            std::optional<os::FileIdentity>& identity, bool say) {
  // Writers are kept out while the file is open, so the bytes read and the identity taken belong
  // to one state of the file. That identity is what later rewrites and removals are compared with.
  auto opened = os::open_file(path, {os::Access::kRead, os::Disposition::kOpenExisting,
                                     os::Sharing::kDenyWriters, os::Links::kRefuse});
  if (!opened.ok()) return open_failure(path, opened.result, say);
  os::File& f = opened.file;
  auto size = f.size();
  if (!size) return AreaResult::Failed(path, "length unknown");
  // Refused before the buffer is made, so an oversized file does not cost its length in memory.
  if (*size > kMaxPacketSize) {
    return bad(path, "read_pkt error: incorrect length of file: `%s'\n",
               strprintf("%llu bytes, more than a packet may hold",
                         static_cast<unsigned long long>(*size)),
               say);
  }
  data.resize(static_cast<std::size_t>(*size));
  auto n = f.read(data.data(), data.size());
  if (!n) {
    if (say) logf(0, "read_pkt: error reading pkt/?ut file: `%s'\n", path.c_str());
    return AreaResult::Failed(path, "read error");
  }
  data.resize(*n);  // the file may have shrunk since its length was taken
  // Taken from the open file rather than from the path, where another file may stand by now.
  identity = f.identity();
  (void)f.close();
  return AreaResult::Ok();
}

// A packet that ends before its end (too short, no terminator, a message cut off) may be
// one its writer has not finished: while it was written to within PKTSETTLE seconds it is
// left for the next run (busy: neither read nor set aside). Older, it is bad.
AreaResult unfinished(const std::string& path, const std::optional<os::FileIdentity>& identity,
                      int settle, const char* fmt, const std::string& why) {
  // Without an identity the age is unknown, and the file is treated as bad straight away. With
  // `settle` at 60, a file written to 20 seconds ago would come back Busy, and one from an hour
  // ago Corrupt.
  if (identity) {
    if (auto age = still_settling(seconds_of(identity), settle)) {
      logf(1,
           "read_pkt: `%s' is not a whole packet yet (%s), written to %llds ago: left for the next "
           "run\n",
           path.c_str(), why.c_str(), static_cast<long long>(*age));
      return AreaResult::Busy(path, "not a whole packet yet: " + why);
    }
  }
  return bad(path, fmt, why);
}

}  // namespace

// Reads the header alone and leaves the image, the offsets and `loaded` as they are, so it does
// not prepare the state for read_pkt_msg. The messages are not checked: success here does not mean
// that read_pkt will accept the file.
AreaResult read_pkt_header(const std::string& path, PacketFileState& s) {
  s.header_read = false;
  auto opened = os::open_file(path, {os::Access::kRead, os::Disposition::kOpenExisting,
                                     os::Sharing::kDenyWriters, os::Links::kRefuse});
  if (!opened.ok()) return open_failure(path, opened.result, true);
  std::array<std::uint8_t, PktHeader::kSize> raw{};
  auto n = opened.file.read(raw.data(), raw.size());
  // A file shorter than the header gives a short read, not an error, so the count has to be
  // checked as well.
  if (!n || *n < raw.size()) {
    return bad(path, "read_pkt: error reading pkt/?ut file: `%s'\n", "short packet header");
  }
  auto h = PktHeader::decode(raw);
  if (!h.ok()) return bad(path, "read_pkt error: `%s' is no type 2 pkt file\n", h.error);
  s.header = *h;
  s.file = path;
  s.file_time = seconds_of(opened.file.identity());
  take_addresses(s, path);
  return AreaResult::Ok();
}

// The old image is dropped before the file is opened, so a failure leaves the state unloaded, not
// holding the previous packet. The new values are stored only after the whole image has passed
// check_packet. `settle` is how many seconds an incomplete file may still count as being written.
AreaResult read_pkt(const std::string& path, PacketFileState& s, int settle) {
  s.unload();
  s.header_read = false;
  std::vector<std::uint8_t> data;
  std::optional<os::FileIdentity> identity;
  if (AreaResult r = read_packet_file(path, data, identity, true); !r.ok()) return r;
  PacketShape shape = check_packet(data);
  if (shape.kind == PacketShape::Kind::kDamaged) return bad(path, shape.log_line, shape.why);
  if (shape.kind == PacketShape::Kind::kCutOff) {
    return unfinished(path, identity, settle, shape.log_line, shape.why);
  }
  s.header = shape.header;
  s.file = path;
  s.file_time = seconds_of(identity);
  take_addresses(s, path);
  // Moved only now because `data` is still needed for the checks above. s.end leaves the
  // terminator out, so read_pkt_msg stops right behind the last message.
  s.data = std::move(data);
  s.end = shape.end;
  s.start = s.next = PktHeader::kSize;
  s.identity = identity;
  s.msg_count = shape.messages;
  s.loaded = true;
  return AreaResult::Ok();
}

// A flow file has neither packet header nor terminator, so nothing is checked or decoded: the
// image runs from byte 0 to the last byte. flow_file tells plan_update_pkt to leave both out when
// it writes the file back.
AreaResult load_flow_file(const std::string& path, PacketFileState& s) {
  s.unload();
  std::vector<std::uint8_t> data;
  std::optional<os::FileIdentity> identity;
  if (AreaResult r = read_packet_file(path, data, identity, true); !r.ok()) return r;
  s.file = path;
  s.file_time = seconds_of(identity);
  s.data = std::move(data);
  s.end = s.data.size();
  s.start = s.next = 0;
  s.identity = identity;
  s.msg_count = 0;
  s.flow_file = true;
  s.loaded = true;
  return AreaResult::Ok();
}

// Files that cannot be read, are cut off or are damaged count as nothing and are not logged by
// these helpers. Only whole packets add their messages, so the sum can be lower than what the
// files hold.
long count_pkt_messages(const std::vector<std::string>& files) {
  long count = 0;
  std::vector<std::uint8_t> data;  // one buffer for every file
  for (const auto& path : files) {
    std::optional<os::FileIdentity> identity;
    if (!read_packet_file(path, data, identity, false).ok()) continue;
    PacketShape shape = check_packet(data);
    if (shape.kind == PacketShape::Kind::kWhole) count += static_cast<long>(shape.messages);
  }
  return count;
}

// On success start and next enclose the packed bytes of the message just read, data[start, next),
// and s.msg holds its fields. End is returned when nothing is loaded or next has reached end. If
// decoding fails the offsets do not move, so another call meets the same message again.
AreaResult read_pkt_msg(PacketFileState& s, message::LineList& lines) {
  if (!s.loaded || s.next >= s.end) return AreaResult::End();
  std::size_t used = 0;
  ByteSpan rest(s.data.data() + s.next, s.end - s.next);
  std::string_view text;  // split where it lies in the packet's bytes
  auto m = PackedMsg::decode(rest, &used, &text);
  if (!m.ok()) {
    logf(0, "read_pkt_msg error:  message grunged in file `%s'\n", s.file.c_str());
    return AreaResult::from(m, s.file);
  }
  std::int64_t t = message::parse_msg_date(m->header.date);
  // 0 is the parser's sign for a date it cannot read. The current time takes its place and the
  // message is kept.
  if (t == 0) {
    logf(0, "read_pkt_msg error: invalid date `%s', set current\n",
         printable(m->header.date).c_str());
    t = os::now();
  }
  // Written back in the standard form even when the date was valid, so the header text and
  // msg_time agree.
  m->header.date = message::format_fts_date(t);
  s.msg_time = t;
  message::split_text_into(text, lines);
  s.msg = std::move(*m);
  s.start = s.next;
  s.next += used;
  return AreaResult::Ok();
}

// A packed message header carries only net and node. Both addresses are reset first, so that no
// zone or point of an earlier message stays in `h`; the caller has to find those elsewhere.
void packed_to_msg(const PackedMsg& p, message::MsgHeader& h, std::int64_t time) {
  h.dest = FtnAddress{};
  h.orig = FtnAddress{};
  h.dest.net = p.header.dest_net;
  h.dest.node = p.header.dest_node;
  h.orig.net = p.header.orig_net;
  h.orig.node = p.header.orig_node;
  h.attr = p.header.attr;
  h.to_name = p.to_name;
  h.from_name = p.from_name;
  h.subject = p.subject;
  h.date = p.header.date;
  // (Reading the date again costs a time-zone look-up per message.)
  h.msg_time = time != 0 ? time : message::parse_fts_date(h.date);
}

std::string attached_names(std::string_view subject) {
  std::string out;
  std::size_t at = 0;
  while (at < subject.size()) {
    std::size_t end = subject.find(' ', at);
    if (end == std::string_view::npos) end = subject.size();
    std::string_view word = subject.substr(at, end - at);
    std::size_t cut = word.find_last_of("\\/");
    // A word that is all directory (C:\DIR\ with nothing after) stays as written.
    if (cut != std::string_view::npos && cut + 1 < word.size()) word.remove_prefix(cut + 1);
    out.append(word);
    if (end < subject.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

// The text is not filled in here; write_pkt_msg joins it from the lines. The origin is
// orig_before_origin when that has a zone, and orig otherwise.
PackedMsg msg_to_packed(const message::MsgHeader& h) {
  PackedMsg p;
  const FtnAddress& orig = h.orig_before_origin.zone != 0 ? h.orig_before_origin : h.orig;
  p.header.orig_net = orig.net;
  p.header.orig_node = orig.node;
  p.header.dest_net = h.dest.net;
  p.header.dest_node = h.dest.node;
  p.header.attr = h.attr;
  p.header.cost = 0;
  // Cut so that the date and its closing NUL fit into kDateMax bytes.
  p.header.date = h.date.substr(0, message::kDateMax - 1);
  p.to_name = h.to_name;
  p.from_name = h.from_name;
  p.subject = h.subject;
  // The directories in an attachment's subject mean something only on this system, so just the
  // file names go into the packet.
  if (h.attr & message::kAttrFile) p.subject = attached_names(p.subject);
  return p;
}

// --- Rewriting ---------------------------------------------------------------------------

PacketRewrite plan_update_pkt(const std::string& path, const PacketFileState& s, bool new_file) {
  // Decides what has to happen to the file without touching the disk; apply_update_pkt carries it
  // out. The identity goes along so that the later step can tell whether the file is still the one
  // that was read.
  PacketRewrite w;
  w.path = path;
  w.identity = s.identity;
  w.new_file = new_file;
  w.flow_file = s.flow_file;
  // Messages not read yet are carried over unchanged: with next at 500 and end at 800, 300 bytes
  // follow the kept ones.
  std::size_t rest = s.loaded && s.next < s.end ? s.end - s.next : 0;
  // Nothing kept and nothing unread means that only a header and a terminator would remain, so the
  // packet is deleted. Flow files and new files are left out of this: an empty flow file is
  // written as an empty file.
  if (s.kept.empty() && rest == 0 && !s.flow_file && !new_file) {
    w.what = PacketRewrite::What::kDelete;
    return w;
  }
  const std::size_t image = s.flow_file ? 0 : PktHeader::kSize;
  // If every message read so far was kept, the kept bytes and the header add up to exactly next.
  // Equal lengths alone prove nothing, as a message may have been altered in place or the header
  // changed, so both are compared with the image as well.
  if (!new_file && s.loaded && s.kept.size() + image == s.next) {
    // Nothing dropped or changed: the file already holds exactly this.
    auto h = s.header.encode();
    if ((s.flow_file || std::equal(h.begin(), h.end(), s.data.begin())) &&
        std::equal(s.kept.begin(), s.kept.end(), s.data.begin() + image)) {
      w.what = PacketRewrite::What::kUnchanged;
      return w;
    }
  }
  w.what = PacketRewrite::What::kRewrite;
  std::vector<std::uint8_t>& out = w.bytes;
  out.reserve(PktHeader::kSize + s.kept.size() + rest + kPacketEndSize);
  if (!s.flow_file) {
    auto h = s.header.encode();
    out.insert(out.end(), h.begin(), h.end());
  }
  // Kept messages come first and the unread rest behind them, which preserves their order in the
  // packet. The rest ends at s.end, before the old terminator, so a new one has to be added.
  out.insert(out.end(), s.kept.begin(), s.kept.end());
  if (rest > 0) out.insert(out.end(), s.data.begin() + s.next, s.data.begin() + s.end);
  if (!s.flow_file) out.insert(out.end(), kPacketEndSize, 0);
  return w;
}

// Carries out a plan and reports failures through note_trouble as well as in the result. A file
// that another process changed after it was read is neither deleted nor overwritten when the plan
// holds an identity; that case counts as mail left over, not as a failed write.
AreaResult apply_update_pkt(RunState& rs, const PacketRewrite& w) {
  const std::string& path = w.path;
  logf(4, "update_pkt: end of pkt/?ut, updating the original file `%s'\n", path.c_str());
  if (w.what == PacketRewrite::What::kUnchanged) {
    logf(4, "update_pkt: `%s' unchanged\n", path.c_str());
    return AreaResult::Ok();
  }
  if (w.what == PacketRewrite::What::kDelete) {
    logf(4, "update_pkt: kill empty file `%s'\n", path.c_str());
    // Only the packet that was read goes: one another process wrote to or put in its place
    // meanwhile holds mail nobody has read.
    os::Result r =
        w.identity ? os::remove_file_if_unchanged(path, *w.identity) : os::remove_file(path);
    if (r.status == os::Status::kChanged) {
      logf(0, "update_pkt: `%s' changed by another process since it was read: left as it is\n",
           path.c_str());
      note_trouble(rs, Trouble::kMailLeft);
      return AreaResult::from(r, path);
    }
    // A packet that is already gone is the outcome wanted here, so kNotFound is success.
    if (!r.ok() && r.status != os::Status::kNotFound) {
      logf(0, "update_pkt: error deleting `%s': %s\n", path.c_str(), r.text().c_str());
      note_trouble(rs, Trouble::kWriteFailed);
      return AreaResult::from(r, path);
    }
    return AreaResult::Ok();
  }
  if (w.flow_file && w.bytes.empty() && !w.new_file && !os::file_stat(path)) {
    // Sent and removed by the mailer meanwhile: nothing to make again.
    logf(4, "update_pkt: `%s' is gone, nothing left to write\n", path.c_str());
    return AreaResult::Ok();
  }
  // The new contents are written in full before commit puts them under the real name, so a failed
  // write leaves the old file in place.
  os::AtomicWriter aw;
  os::Result r = aw.open(path);
  if (r.ok()) r = aw.write(w.bytes.data(), w.bytes.size());
  if (r.ok()) {
    if (w.new_file || !os::file_stat(path)) {
      // A copy, or a file another process took away meanwhile: never over another file.
      r = aw.commit(os::AtomicWriter::Replace::kNo);
    } else if (w.identity) {
      // The identity is compared as part of the commit: bytes added by another process since the
      // read would otherwise be lost under this version.
      r = aw.commit_if_unchanged(*w.identity);
    } else {
      r = aw.commit();
    }
  }
  if (!r.ok()) {
    logf(0, "update_pkt: error writing pkt/?ut file `%s': %s\n", path.c_str(), r.text().c_str());
    // Replaced by another process meanwhile: what it holds now stays for a later scan.
    note_trouble(rs, r.status == os::Status::kChanged ? Trouble::kMailLeft : Trouble::kWriteFailed);
    return AreaResult::from(r, path);
  }
  return AreaResult::Ok();
}

AreaResult update_pkt(RunState& rs, const std::string& path, const PacketFileState& s,
                      bool new_file) {
  return apply_update_pkt(rs, plan_update_pkt(path, s, new_file));
}

// --- Adding ------------------------------------------------------------------------------

std::uint32_t get_maxpktsz(RunState& r, const std::string& tag, const FtnAddress& dest) {
  // Returns 0 for `no limit', which is also the answer for an area without a length block, an
  // unknown block or an address that no line matches. Lines are tried in order and the first match
  // decides, even if its length is 0 or less, so narrow patterns have to stand before wide ones.
  const config::AreaDef* def = config::find_area(r, AreaKind::kPkt, tag);
  if (def == nullptr || def->pkt_length_block.empty()) return 0;
  logf(5, "get_maxpktsz: got pktlentag: `%s'\n", def->pkt_length_block.c_str());
  const auto* block = config::find_block<config::DataType::kPktLength>(r, def->pkt_length_block);
  if (block == nullptr) return 0;
  for (const auto& line : block->lines) {
    if (message::comp_aadrs(r, dest, line.pattern)) {
      if (line.length <= 0) return 0;
      // Clamped instead of cut down to 32 bits: 4294967296 would otherwise turn into 0 and mean no
      // limit.
      return line.length > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<std::uint32_t>(line.length);
    }
  }
  return 0;
}

// Gives a name that select_pkt accepts: serial 0x1a2b becomes `00001a2b.pkt'. The name is not
// reserved, so another process may take it before the file is opened; write_pkt_msg creates it
// exclusively for that reason and asks again when it is taken.
std::optional<std::string> new_pkt_name(RunState& r, const std::string& dir) {
  for (int i = 0; i < 100; ++i) {
    std::string name = strprintf("%08x.pkt", unique_serial(r));
    if (!os::file_stat(os::join(dir, name))) return name;
  }
  logf(4, "get_pkt_name: fail to get a new name\n");
  return std::nullopt;
}

namespace {

// An entry is one open-ended packet per directory, destination and origin. The pointer leads into
// names.names and may dangle once an entry is added, so it is looked up again and not kept.
PacketName* find_name(PktState& names, const PacketFileState& s, const std::string& dir) {
  for (auto& e : names.names) {
    if (e.dir == dir && message::addr_equal(e.dest, s.dest) &&
        message::addr_equal(e.orig, s.orig)) {
      return &e;
    }
  }
  return nullptr;
}

}  // namespace

// Chooses the packet for a message of msg_len bytes and counts that length at once, before
// anything is written. The caller is expected to write the message to the name it gets. A new
// cache entry starts with created false, which makes write_pkt_msg create the file instead of
// opening it.
std::optional<std::string> get_pkt_name(RunState& r, const std::string& tag,
                                        const PacketFileState& s, const std::string& dir,
                                        std::uint32_t msg_len) {
  PktState& names = r.get<PktState>();
  std::uint32_t max = get_maxpktsz(r, tag, s.dest);
  logf(4, "get_pkt_name: max length for %s = %lu\n", message::format_addr(s.dest).c_str(),
       static_cast<unsigned long>(max));
  if (PacketName* e = find_name(names, s, dir)) {
    logf(4, "get_pkt_name: curmsg len = %lu, curpkt len = %lu, maxlen = %lu\n",
         static_cast<unsigned long>(msg_len), static_cast<unsigned long>(e->length),
         static_cast<unsigned long>(max));
    // With a limit of 100000 and 95000 counted, a message of 4000 gives 99000 and stays; one of
    // 6000 gives 101000 and starts a new packet. The sum is made in 64 bits so that it cannot wrap
    // round and look small. A message larger than the limit by itself still gets a packet, as a
    // new name is not tested again.
    if (max != 0 && std::uint64_t{e->length} + msg_len > max) {
      auto name = new_pkt_name(r, dir);
      if (!name) return std::nullopt;
      logf(4, "get_pkt_name: file too long, assign new name `%s'\n", name->c_str());
      // The entry is reused for the new packet, so the full one drops out of the cache and
      // receives nothing more through it. created goes back to false because no file has this name
      // yet.
      e->name = *name;
      e->length = msg_len + static_cast<std::uint32_t>(PktHeader::kSize);
      e->created = false;
      return e->name;
    }
    logf(4, "get_pkt_name: get name from cache, `%s'\n", e->name.c_str());
    // Without a limit the length is never compared, so it is not kept up to date either.
    if (max != 0) e->length += msg_len;
    return e->name;
  }
  auto name = new_pkt_name(r, dir);
  if (!name) return std::nullopt;
  PacketName e{s.dest,
               s.orig,
               *name,
               dir,
               msg_len + (max != 0 ? static_cast<std::uint32_t>(PktHeader::kSize) : 0u),
               false};
  logf(4, "get_pkt_name: add new name to cache, `%s', len=%lu\n", name->c_str(),
       static_cast<unsigned long>(e.length));
  names.names.push_back(std::move(e));
  return name;
}

namespace {

// More than one bit may be set; the first match in this order wins, so Immediate goes before
// Crash, and Crash before Direct and Hold. None of these bits gives Normal.
const char* flavour_name(std::uint16_t flavour) {
  if (flavour & message::kFlavourImm) return "Immediate";
  if (flavour & message::kFlavourCrash) return "Crash";
  if (flavour & message::kFlavourDir) return "Direct";
  if (flavour & message::kFlavourHold) return "Hold";
  return "Normal";
}

// The domain of a b-box name. It comes from the configuration: it must stay one plain name
// component.
std::string box_domain(std::string_view domain) {
  // An empty domain, one with a leading dot such as `..', or one with a slash would lead outside
  // the area's directory or make an unusable name, so `fidonet' stands in for it.
  if (domain.empty() || domain.front() == '.' || domain.find('/') != std::string_view::npos) {
    return "fidonet";
  }
  return std::string(domain);
}

// The directory packets of the area go to for this state and flavour; nullopt (logged)
// when a file box cannot be made.
std::optional<std::string> packet_dir(RunState& rs, const config::AreaDef& def,
                                      const PacketFileState& s, std::uint16_t flavour) {
  if (def.file_box == config::FileBox::kNone) return def.path;
  return file_box_dir(rs, def, s.dest, flavour);
}

// What the toss journal keeps of an append: the packet, where the new bytes go, its length
// before and after, and their CRC-32.
struct AppendRecord {
  // before is 0 when the append created the packet. For an append of 300 bytes to a packet of
  // 1000: at 998, before 1000, after 1300, since the old terminator is overwritten and a new one
  // written behind the message.
  std::string path;
  std::uint64_t at = 0, before = 0, after = 0;
  std::uint32_t crc = 0;
};

}  // namespace

// read_append_record reads these fields back in the same order and widths, so the two have to
// change together. `out` must be exactly what will be written at `at`, header and terminator
// included, because both the end offset and the CRC are taken from it.
std::vector<std::uint8_t> append_effect(const std::string& path, std::uint64_t at,
                                        std::uint64_t before,
                                        const std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> payload;
  ByteWriter w(payload);
  journal_put_text(w, path);
  w.u64(at);
  w.u64(before);
  w.u64(at + out.size());
  w.u32(region_crc(out));
  return payload;
}

namespace {

// The length of the open packet appended to: 0 for a new one, else one that ends as a
// packet does (its terminator), or its failure.
AreaResult packet_length(os::File& f, const std::string& path, std::uint64_t* length) {
  auto size = f.size();
  if (!size) {
    logf(0, "write_pkt_msg: seek error in `%s'\n", path.c_str());
    return AreaResult::Failed(path, "length unknown");
  }
  // Size 0 is a file just created and passes with length 0. Anything else must have room for a
  // header and a terminator and end in two zeros, since the append overwrites those last two bytes
  // and would destroy data in any other file.
  if (*size != 0) {
    std::array<std::uint8_t, kPacketEndSize> tail{};
    auto n = *size < PktHeader::kSize + kPacketEndSize
                 ? std::nullopt
                 : f.pread(tail.data(), tail.size(), *size - kPacketEndSize);
    if (!n || *n != kPacketEndSize || tail[0] != 0 || tail[1] != 0) {
      logf(0, "write_pkt_msg: `%s' does not end as a packet; not written to\n", path.c_str());
      return AreaResult::Corrupt(path, "does not end as a packet");
    }
  }
  *length = *size;
  return AreaResult::Ok();
}

// Appends `bytes` (a packed message) to the open packet, started with `header` when empty.
// A failure cuts the file back to its earlier length and terminator.
AreaResult append_message(RunState& rs, os::File& f, const std::string& path,
                          const PktHeader& header, std::vector<std::uint8_t>& bytes) {
  // Writes header if needed, message and terminator in a single pwrite, then syncs. For a packet
  // of 1000 bytes and a message of 300, 302 bytes go to offset 998 and the file ends at 1300.
  std::uint64_t length = 0;
  if (AreaResult r = packet_length(f, path, &length); !r.ok()) return r;
  std::uint64_t at = 0;
  std::vector<std::uint8_t> out;
  if (length == 0) {
    auto h = header.encode();
    out.assign(h.begin(), h.end());
  } else {
    at = length - kPacketEndSize;
  }
  out.insert(out.end(), bytes.begin(), bytes.end());
  out.insert(out.end(), kPacketEndSize, 0);
  // A toss under way writes down first what it is about to write.
  if (!record_effect(rs, EffectKind::kPacketAppend, append_effect(path, at, length, out))) {
    return AreaResult::Failed(path, "not written: the toss journal could not be written");
  }
  os::Result r = f.pwrite(out.data(), out.size(), at);
  if (r.ok()) r = f.sync();
  if (!r.ok()) {
    logf(0, "write_pkt_msg: error writing pktfile (msg) `%s': %s\n", path.c_str(),
         r.text().c_str());
    // Back to the packet as it was: earlier messages stay readable.
    static constexpr std::uint8_t kEnd[kPacketEndSize] = {0, 0};
    // Cutting to the old length is not enough, because the first bytes written replaced the old
    // terminator; for a packet of 1000 the zeros go back to offset 998. A new packet is cut to 0
    // bytes, which write_pkt_msg then recognises and removes.
    if (!f.truncate(length).ok() ||
        (length > 0 && !f.pwrite(kEnd, kPacketEndSize, length - kPacketEndSize).ok())) {
      logf(0, "write_pkt_msg: could not cut `%s' back to %llu bytes\n", path.c_str(),
           static_cast<unsigned long long>(length));
    }
    return AreaResult::from(r, path);
  }
  return AreaResult::Ok();
}

}  // namespace

// A configured fixed path is taken as it is, the same for every address and flavour. Otherwise the
// name is built from the address, as in `fidonet.2.5030.100.0.Crash' for a b-box or
// `2.5030.100.0.H' for the other kind, where only Hold leaves a mark. select_pkt parses these
// names, so the two must agree. The directory exists when a path is returned.
std::optional<std::string> file_box_dir(RunState& rs, const config::AreaDef& def,
                                        const FtnAddress& d, std::uint16_t flavour) {
  std::string dir;
  const auto& fixed = rs.fbox_path;
  if (fixed && !fixed->empty()) {
    dir = *fixed;
  } else {
    std::string box;
    if (def.file_box == config::FileBox::kBBox) {
      const message::AkaMatch aka = message::match_aka(rs, config::area_system(rs, def.tag), d);
      std::string domain = box_domain(aka.address.domain);
      box = strprintf("%s.%hu.%hu.%hu.%hu.%s", domain.c_str(), d.zone, d.net, d.node, d.point,
                      flavour_name(flavour));
    } else {
      box = strprintf("%hu.%hu.%hu.%hu%s", d.zone, d.net, d.node, d.point,
                      (flavour & message::kFlavourHold) ? ".H" : "");
    }
    dir = os::join(def.path, box);
  }
  os::Result r = os::make_dirs(dir);
  if (!r.ok()) {
    logf(0, "write_pkt_msg: cannot make the file box `%s': %s\n", dir.c_str(), r.text().c_str());
    return std::nullopt;
  }
  return dir;
}

// Encodes s.msg with the text from `lines` and puts it into a packet for s.dest and s.orig. With a
// queue the message may only be held when Ok comes back, and a write failure can show up later,
// when the queue is written. `written` is set only on success.
AreaResult write_pkt_msg(RunState& rs, const std::string& tag, const PacketFileState& s,
                         const message::LineList& lines, std::uint16_t flavour,
                         std::string* written, AppendQueue* queue) {
  const config::AreaDef* def = config::find_area(rs, AreaKind::kPkt, tag);
  if (def == nullptr) {
    logf(0, "write_pkt_msg: no PKT area `%s'\n", tag.c_str());
    return AreaResult::NotFound({}, "no PKT area " + tag);
  }
  auto dir = packet_dir(rs, *def, s, flavour);
  if (!dir) return AreaResult::Failed(def->path, "cannot make the file box");
  std::vector<std::uint8_t> bytes;
  // Works on a copy, so s.msg keeps its own type and text for the next destination.
  PackedMsg m = s.msg;
  m.header.msg_type = PackedMsgHeader::kType;
  m.text = message::join_text(lines);
  m.encode_to(bytes);
  auto msg_len = static_cast<std::uint32_t>(std::min<std::size_t>(bytes.size() + 4, 0xFFFFFFFFu));

  auto name = get_pkt_name(rs, tag, s, *dir, msg_len);
  if (!name) return AreaResult::Failed(*dir, "no new packet name");
  // The queue already has this packet open, and opening it a second time with kDenyAll would run
  // into that lock, so the message is just added to it.
  if (queue != nullptr && queue->holds(os::join(*dir, *name))) {
    std::string path = os::join(*dir, *name);
    queue->add(path, bytes, message_in_toss(rs));
    if (written) *written = path;
    return AreaResult::Ok();
  }
  // A queue that holds as many packets as it may: this one is written at once.
  if (queue != nullptr && queue->full()) queue = nullptr;
  bool fresh = false;  // a fresh name replaces the cached one
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = os::join(*dir, *name);
    PacketName* entry = find_name(rs.get<PktState>(), s, *dir);
    // Only a packet that this cache has already opened under this name may be appended to. Any
    // other name must be created exclusively, so that a file of another program that happens to
    // have it is left alone.
    bool ours = entry != nullptr && entry->name == *name && entry->created;
    os::OpenMode mode{os::Access::kReadWrite,
                      ours ? os::Disposition::kOpenExisting : os::Disposition::kCreateExclusive,
                      os::Sharing::kDenyAll, os::Links::kRefuse};
    auto opened = os::open_file(path, mode);
    if (!opened.ok() && ours && opened.result.status == os::Status::kNotFound) {
      // The mailer took the packet meanwhile: start it again under the same name.
      mode.disposition = os::Disposition::kCreateExclusive;
      opened = os::open_file(path, mode);
    }
    if (!opened.ok()) {
      // A locked or already existing file is no reason to give up: the message goes to a packet
      // with another name. Other errors, such as missing rights, would meet the next name too and
      // end the call.
      if (opened.result.busy()) {
        logf(0, "pkt file locked by another process: `%s'\n", path.c_str());
      } else if (opened.result.status != os::Status::kExists) {
        logf(0, "write_pkt_msg: error opening pkt file : `%s' (%s)\n", path.c_str(),
             opened.result.text().c_str());
        return AreaResult::from(opened.result, path);
      }
      auto other = new_pkt_name(rs, *dir);
      if (!other) return AreaResult::Failed(*dir, "no new packet name");
      name = other;
      fresh = true;
      // The cache follows the change of name, so later messages for the same addresses join this
      // packet, and the length starts over with a header and this message.
      if (entry != nullptr) {
        entry->name = *name;
        entry->created = false;
        entry->length = msg_len + static_cast<std::uint32_t>(PktHeader::kSize);
      }
      continue;
    }
    (void)fresh;
    // Set as soon as the file is open, so that the next message appends to it. If the file is
    // removed again after a failed write, the kNotFound branch above starts it anew.
    if (entry != nullptr) entry->created = true;
    if (queue != nullptr) {
      // Held for the group: written once at its end.
      std::uint64_t length = 0;
      AreaResult r = packet_length(opened.file, path, &length);
      if (!r.ok()) {
        (void)opened.file.close();
        return r;
      }
      // The header goes along because an empty packet has to be started with it. From here on the
      // queue owns the open file.
      auto h = s.header.encode();
      queue->hold(path, std::move(opened.file), length, ByteSpan(h.data(), h.size()));
      queue->add(path, bytes, message_in_toss(rs));
      if (written) *written = path;
      return AreaResult::Ok();
    }
    AreaResult r = append_message(rs, opened.file, path, s.header, bytes);
    // Closed whatever the append gave, as the removal below goes by the path. A close that fails
    // after a good append still makes the whole call fail, because data may be lost at that point.
    os::Result c = opened.file.close();
    if (r.ok() && !c.ok()) {
      logf(0, "write_pkt_msg: error writing pktfile (msg) `%s': %s\n", path.c_str(),
           c.text().c_str());
      r = AreaResult::from(c, path);
    }
    if (!r.ok()) {
      // A packet this call started and could not fill is of no use to anybody.
      auto st = os::file_stat(path);
      if (st && st->size == 0) (void)os::remove_file(path);
      return r;
    }
    if (written) *written = path;
    return AreaResult::Ok();
  }
  logf(0, "write_pkt_msg: no packet file could be opened in `%s'\n", dir->c_str());
  return AreaResult::Failed(*dir, "no packet file could be opened");
}

// Cuts the given messages out of the file as it stands now, leaving alone whatever others have
// added since. `leaving` is taken by value because it is sorted here: ascending starts let one
// pass copy the gaps. With 500-700 and 800-900 leaving a file of 1000, the output is 0-500,
// 700-800 and 900-1000. A file that no longer exists counts as done.
AreaResult subtract_pkt(RunState& rs, const std::string& path, std::vector<MsgRange> leaving) {
  std::sort(leaving.begin(), leaving.end(),
            [](const MsgRange& x, const MsgRange& y) { return x.start < y.start; });
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::vector<std::uint8_t> data;
    std::optional<os::FileIdentity> identity;
    AreaResult r = read_packet_file(path, data, identity, true);
    if (r.status == AreaStatus::kNotFound) return AreaResult::Ok();
    if (!r.ok()) return r;
    std::vector<std::uint8_t> out;
    out.reserve(data.size());
    std::uint64_t pos = 0;
    std::size_t removed = 0;
    // Copied per attempt: a range known by its start alone gets its end and sum from the bytes
    // just read, and these must not carry over to the next attempt, when the file may differ.
    for (MsgRange m : leaving) {
      if (m.next == 0 && m.start < data.size()) {
        // Known by its start alone: the packed message standing there.
        std::size_t used = 0;
        auto msg = PackedMsg::decode(ByteSpan(data.data() + m.start, data.size() - m.start), &used);
        if (!msg.ok()) continue;
        m.next = m.start + used;
        m.sum = region_crc(ByteSpan(data.data() + m.start, used));
      }
      // Skips duplicates and overlaps, which start before the last removed byte, and ranges that
      // reach beyond the file. Without this the copying below would go backwards or read past the
      // data.
      if (m.start < pos || m.next < m.start || m.next > data.size()) continue;
      ByteSpan bytes(data.data() + m.start, m.next - m.start);
      // The sum shows that the same message still stands at these offsets. If the file was
      // rewritten meanwhile, other mail may lie there, and it is kept.
      if (region_crc(bytes) != m.sum) continue;
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                 data.begin() + static_cast<std::ptrdiff_t>(m.start));
      pos = m.next;
      ++removed;
    }
    if (removed == 0) {
      logf(1, "subtract_pkt: `%s' holds none of the messages tossed out of it: left as it is\n",
           path.c_str());
      return AreaResult::Ok();
    }
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
    os::Result w;
    // Only header and terminator are left, so the file is removed instead of being written as a
    // packet without messages.
    const bool empty = out.size() == PktHeader::kSize + kPacketEndSize &&
                       out[out.size() - 1] == 0 && out[out.size() - 2] == 0;
    // Without an identity there is no way to notice a change made by others, so the file is not
    // rewritten at all.
    if (!identity) {
      w = os::Result::from_errno(EIO);
    } else if (empty) {
      w = os::remove_file_if_unchanged(path, *identity);
    } else {
      os::AtomicWriter aw;
      w = aw.open(path);
      if (w.ok()) w = aw.write(out.data(), out.size());
      if (w.ok()) w = aw.commit_if_unchanged(*identity);
    }
    if (w.status == os::Status::kChanged) continue;  // changed again: read it anew
    if (!w.ok()) {
      logf(0, "subtract_pkt: error rewriting `%s': %s\n", path.c_str(), w.text().c_str());
      note_trouble(rs, Trouble::kWriteFailed);
      return AreaResult::from(w, path);
    }
    logf(1,
         "subtract_pkt: `%s': the %zu messages tossed out of it taken out of what it holds "
         "now\n",
         path.c_str(), removed);
    return AreaResult::Ok();
  }
  logf(0,
       "subtract_pkt: `%s' keeps changing: left as it is; what was tossed out of it may be "
       "tossed again\n",
       path.c_str());
  note_trouble(rs, Trouble::kMailLeft);
  return AreaResult::Failed(path, "changing");
}

namespace {
// Counterpart of append_effect. Bytes missing or left over make the record invalid, and after must
// not lie before at, because take_back_append subtracts the two without a sign.
std::optional<AppendRecord> read_append_record(ByteSpan payload) {
  AppendRecord a;
  ByteReader rd(payload);
  journal_get_text(rd, a.path);
  rd.u64(a.at);
  rd.u64(a.before);
  rd.u64(a.after);
  rd.u32(a.crc);
  if (!rd.ok() || rd.remaining() != 0 || a.after < a.at) return std::nullopt;
  return a;
}
}  // namespace

// Gathers paths from the toss under way, the packets of the group, the append records of its
// effects and the files held by packet destinations. One path may appear more than once.
std::vector<std::string> packets_of_toss(RunState& r) {
  std::vector<std::string> out;
  const BasesState& s = r.get<BasesState>();
  if (s.toss) out.push_back(s.toss->file);
  for (const PacketToss& t : s.group.packets) out.push_back(t.file);
  for (const EffectRecord& e : s.group.effects) {
    if (e.kind != EffectKind::kPacketAppend) continue;
    if (auto a = read_append_record(e.payload)) out.push_back(a->path);
  }
  for (const auto& d : s.destinations) {
    if (d->kind() != AreaKind::kPkt) continue;
    auto held = d->held_files();
    out.insert(out.end(), held.begin(), held.end());
  }
  return out;
}

// Undoes one journaled append, or with check_only just tells whether its bytes are there. *stays
// tells the caller that the appended messages count as delivered and must not be written again.
// Several appends to one packet have to be undone newest first: taken oldest first, the file would
// be longer than that record's end and look changed by others.
AreaResult take_back_append(ByteSpan payload, bool check_only, bool* stays) {
  *stays = false;
  auto rec = read_append_record(payload);
  if (!rec) return AreaResult::Corrupt({}, "damaged packet-append record");
  const AppendRecord& a = *rec;
  auto opened = os::open_file(a.path, {os::Access::kReadWrite, os::Disposition::kOpenExisting,
                                       os::Sharing::kDenyAll, os::Links::kRefuse});
  if (!opened.ok() && opened.result.status == os::Status::kNotFound) {
    // Never made, or taken by the mailer: what it held went on its way.
    *stays = a.before != 0 || check_only;
    return AreaResult::Ok();
  }
  if (!opened.ok()) return AreaResult::from(opened.result, a.path);
  os::File& f = opened.file;
  auto size = f.size();
  if (!size) return AreaResult::Failed(a.path, "length unknown");
  // Judged by length only; the file is not altered and its CRC is not computed.
  if (check_only) {
    *stays = *size >= a.after;
    return AreaResult::Ok();
  }
  // For a record of at 998 and after 1300, a size of 1150 is a write that broke off and can be cut
  // back. A size of 1600 or 500 shows that someone else has changed the file, so it is not cut;
  // the CRC of the recorded region tells whether the messages are still in it.
  if (*size > a.after || *size < a.at) {
    auto crc = file_region_crc(f, a.at, a.after - a.at);
    *stays = crc && *crc == a.crc;
    logf(0,
         "take_back: packet `%s' was changed by another program after a cut-short toss wrote "
         "to it: %s\n",
         a.path.c_str(), *stays ? "its messages stay there" : "left as it is");
    return AreaResult::Ok();
  }
  os::Result r;
  // Before 0 means that this append made the packet, so the whole file goes. Otherwise it is cut
  // at 998 in the example, and two zeros bring it back to the 1000 bytes it had.
  if (a.before == 0) {
    (void)f.close();
    r = os::remove_file(a.path);
  } else {
    static constexpr std::uint8_t kEnd[kPacketEndSize] = {0, 0};
    r = f.truncate(a.at);
    if (r.ok()) r = f.pwrite(kEnd, kPacketEndSize, a.at);
    if (r.ok()) r = f.sync();
  }
  if (!r.ok()) return AreaResult::from(r, a.path);
  logf(1, "take_back: packet `%s': what a cut-short toss appended is taken back\n", a.path.c_str());
  return AreaResult::Ok();
}

// --- Bad files ---------------------------------------------------------------------------

std::optional<std::string> rename_bad(RunState& rs, const std::string& path) {
  // `0a1b2c3d.pkt' becomes `0a1b2c3d.bad', a name is_packet_name refuses, so later scans pass it
  // by. A name whose only dot comes first keeps it all: `.pkt' gives `.pkt.bad'.
  std::string dir = os::dir_name(path);
  std::string name = os::base_name(path);
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string target = os::join(dir, stem + ".bad");
  os::Result r = os::rename_noreplace(path, target);
  // An earlier bad file is not overwritten: when the name is taken, up to 100 serial names are
  // tried. Any error other than kExists ends the loop at once, since another name would not help.
  for (int i = 0; i < 100 && r.status == os::Status::kExists; ++i) {
    target = os::join(dir, strprintf("%08x.bad", unique_serial(rs)));
    r = os::rename_noreplace(path, target);
  }
  if (!r.ok()) {
    logf(0, "rename_bad: cannot set `%s' aside: %s\n", path.c_str(), r.text().c_str());
    note_trouble(rs, Trouble::kWriteFailed);
    return std::nullopt;
  }
  logf(0, "rename_bad: bad file `%s' set aside as `%s'\n", path.c_str(), target.c_str());
  // Noted even though the rename worked, because a file set aside holds mail that was not
  // processed.
  note_trouble(rs, Trouble::kSetAside);
  return target;
}

}  // namespace tovel::bases::pkt
