/*
 * Gathers outgoing mail in intermediate files and reads those files back in full. A name comes
 * first, from get_oip_name, whose cache in OutboundState gives later mail of the same kind the
 * same file; then append_itx writes the bytes at once, or queue_itx leaves them with an
 * AppendQueue. An append is described by one payload (file, length before and after, CRC), which
 * append_itx puts in the toss journal before it touches the file, so that undo_itx_append can cut
 * exactly those bytes off again. The two decoders take a whole file or fail with a reason.
 */
#include "bases/outbound/itx.h"

#include <algorithm>

#include "bases/dispatch.h"
#include "bases/journal.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run.h"
#include "core/run_state.h"

namespace tovel::bases::outbound {
namespace {

using message::FtnAddress;

// Bounds the search for a free name: when this many serials are all taken, the caller gets no name
// instead of looping on.
constexpr int kNameTries = 100;

// Flavour 'c' with kind 'p' gives "cip"; a request file gives "ir" whatever the letter, as it
// carries no flavour.
std::string extension(char letter, char kind) {
  if (kind == kRequestKind) return "ir";
  std::string ext;
  ext += letter;
  ext += 'i';
  ext += kind;
  return ext;
}

// Only looks for a free name and creates nothing: the file appears when append_itx or queue_itx
// first opens it.
std::optional<std::string> make_new_oip_name(RunState& r, const std::string& dir,
                                             const std::string& ext) {
  for (int attempt = 1; attempt <= kNameTries; ++attempt) {
    std::string name = strprintf("%08x.%s", unique_serial(r), ext.c_str());
    if (!os::path_exists(os::join(dir, name))) return name;
  }
  logf(6, "make_new_oip_name: get new name from %dth attempt\n", kNameTries);
  logf(4, "get_oip_name: fail to get a new name\n");
  return std::nullopt;
}

// What the toss journal keeps of an append to an intermediate file: the file, its length
// before and after, and the CRC-32 of the bytes written.
std::vector<std::uint8_t> append_effect(const std::string& path, std::uint64_t at,
                                        const std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> payload;
  ByteWriter w(payload);
  journal_put_text(w, path);
  w.u64(at);
  w.u64(at + out.size());
  w.u32(region_crc(out));
  return payload;
}

// The payload of append_effect in decoded form; `at` is also the length the file had before the
// append.
struct AppendRecord {
  std::string path;
  std::uint64_t at = 0, after = 0;
  std::uint32_t crc = 0;
};

// Reads the fields in the order append_effect writes them. Bytes left over, or an `after` below
// `at`, make the record damaged; the second check also keeps `after - at` from wrapping in
// undo_itx_append.
std::optional<AppendRecord> read_append_effect(ByteSpan payload) {
  AppendRecord a;
  ByteReader rd(payload);
  journal_get_text(rd, a.path);
  rd.u64(a.at);
  rd.u64(a.after);
  rd.u32(a.crc);
  if (!rd.ok() || rd.remaining() != 0 || a.after < a.at) return std::nullopt;
  return a;
}

// The cast matters where char is signed: a byte such as 0xE9 would be negative there and count as
// a control byte, so paths with 8-bit characters would be refused.
bool has_control_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

// The slashes at the end go first, so that "/out/" gives "/out.itx", a sibling of the area
// directory and not an entry inside it.
std::string itx_dir(const std::string& area_path) {
  std::string dir = area_path.empty() ? "." : area_path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir + ".itx";
}

std::optional<std::string> get_oip_name(RunState& r, const FtnAddress& dest, const FtnAddress& own,
                                        char letter, char kind, const std::string& dir) {
  if (kind != kPacketKind && kind != kAttachKind && kind != kRequestKind) {
    fatal("get_oip_name: internal error #5534 (mode is not `P' or `F' or zero)\n");
  }
  // With the letter cleared before the lookup, requests of different flavours match one cache
  // entry and share one file.
  if (kind == kRequestKind) letter = 0;
  auto& names = r.get<OutboundState>().names;
  for (const OipName& n : names) {
    if (message::addr_equal(n.dest, dest) && message::addr_equal(n.own, own) &&
        iequals(n.dir, dir) && n.letter == letter && n.kind == kind) {
      logf(4, "get_oip_name: get name from cache, `%s'\n", n.name.c_str());
      return n.name;
    }
  }
  auto name = make_new_oip_name(r, dir, extension(letter, kind));
  if (!name) return std::nullopt;
  // Added only once a name was found, so a failed search leaves the cache as it was and the next
  // call tries again.
  names.push_back({dest, own, dir, letter, kind, *name});
  logf(4, "get_oip_name: add new name to cache, `%s'\n", name->c_str());
  return name;
}

// The record decode_attach_info reads first; the field order here and there must stay the same,
// and together the four fields must fill kDestinationSize.
std::vector<std::uint8_t> encode_destination(const FtnAddress& a) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  w.u16(a.zone);
  w.u16(a.net);
  w.u16(a.node);
  w.u16(a.point);
  return out;
}

Decoded<AttachInfo> decode_attach_info(ByteSpan bytes) {
  AttachInfo info;
  ByteReader rd(bytes);
  rd.u16(info.dest.zone);
  rd.u16(info.dest.net);
  rd.u16(info.dest.node);
  rd.u16(info.dest.point);
  // This must come before the text is cut out below: with fewer than 8 bytes, the subtraction of
  // kDestinationSize would wrap to a huge length.
  if (!rd.ok()) {
    return Decoded<AttachInfo>::failure("short destination (" + std::to_string(bytes.size()) +
                                        " bytes)");
  }
  if (message::is_wildcard(info.dest)) {
    return Decoded<AttachInfo>::failure("destination " + message::format_addr(info.dest) +
                                        " is no single system");
  }
  std::string_view text(reinterpret_cast<const char*>(bytes.data()) + kDestinationSize,
                        bytes.size() - kDestinationSize);
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      return Decoded<AttachInfo>::failure("line " + std::to_string(info.lines.size() + 1) +
                                          " cut short");
    }
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || has_control_byte(line)) {
      return Decoded<AttachInfo>::failure("line " + std::to_string(info.lines.size() + 1) +
                                          (line.empty() ? " empty" : " holds a control byte"));
    }
    info.lines.emplace_back(line);
    text.remove_prefix(end + 1);
  }
  return info;
}

// A header with no message after it decodes well, with a count of 0. One bad message fails the
// whole file, so a caller gets no partial count.
Decoded<ItxPacket> decode_itx_packet(ByteSpan bytes) {
  auto header = pkt::PktHeader::decode(bytes);
  if (!header.ok()) return Decoded<ItxPacket>::failure(header.error);
  ItxPacket p{*header, 0};
  if (message::is_wildcard(p.header.destination())) {
    return Decoded<ItxPacket>::failure(
        "destination " + message::format_addr(p.header.destination()) + " is no single system");
  }
  std::size_t at = pkt::PktHeader::kSize;
  while (at < bytes.size()) {
    std::size_t used = 0;
    auto m = pkt::PackedMsg::decode(bytes.subspan(at), &used);
    if (!m.ok()) {
      return Decoded<ItxPacket>::failure(
          strprintf("message %zu at offset %zu: %s", p.messages + 1, at, m.error.c_str()));
    }
    at += used;
    ++p.messages;
  }
  return p;
}

// The length is taken while the file is open with sharing denied, and that same length serves as
// write position, journal record and point to cut back to. For example, 100 bytes for an empty
// file with a 58-byte `first` are recorded as 0 to 158; the next 100 bytes as 158 to 258.
AreaResult append_itx(RunState& r, const std::string& path, ByteSpan first, ByteSpan bytes,
                      bool* created) {
  *created = false;
  auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                     os::Sharing::kDenyAll, os::Links::kRefuse});
  if (!opened.ok()) return AreaResult::from(opened.result, path);
  os::File& f = opened.file;
  auto size = f.size();
  if (!size) return AreaResult::Failed(path, "length unknown");
  std::vector<std::uint8_t> out;
  if (*size == 0) out.assign(first.begin(), first.end());
  out.insert(out.end(), bytes.begin(), bytes.end());
  // A toss under way writes down first what it is about to write.
  if (!record_effect(r, EffectKind::kOutboundAppend, append_effect(path, *size, out))) {
    return AreaResult::Failed(path, "not written: the toss journal could not be written");
  }
  // Synced before success is reported, since callers may drop their own copy after that. Each step
  // runs only if the one before it worked, so `w` keeps the first error.
  os::Result w = f.pwrite(out.data(), out.size(), *size);
  if (w.ok()) w = f.sync();
  if (w.ok()) w = f.close();
  if (!w.ok()) {
    // Back to the file as it was: what it held for the destination stays deliverable.
    if (f.is_open() && !f.truncate(*size).ok()) {
      logf(0, "append: could not cut `%s' back to %llu bytes\n", path.c_str(),
           static_cast<unsigned long long>(*size));
    }
    (void)f.close();
    if (*size == 0) (void)os::remove_file(path);
    return AreaResult::from(w, path);
  }
  *created = *size == 0;
  return AreaResult::Ok();
}

// Ignores the third argument, as the length before an append is `at` itself.
std::vector<std::uint8_t> itx_append_payload(const std::string& path, std::uint64_t at,
                                             std::uint64_t, const std::vector<std::uint8_t>& out) {
  return append_effect(path, at, out);
}

// Opens the file only on its first add; later adds go straight to the queue, so *created can be
// true only for the first one. A full queue still accepts files it already holds, and a new file
// is then written at once by append_itx.
AreaResult queue_itx(RunState& r, AppendQueue& queue, const std::string& path, ByteSpan first,
                     ByteSpan bytes, bool* created) {
  *created = false;
  if (!queue.holds(path)) {
    if (queue.full()) return append_itx(r, path, first, bytes, created);
    auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                       os::Sharing::kDenyAll, os::Links::kRefuse});
    if (!opened.ok()) return AreaResult::from(opened.result, path);
    auto size = opened.file.size();
    if (!size) return AreaResult::Failed(path, "length unknown");
    *created = *size == 0;
    queue.hold(path, std::move(opened.file), *size, first);
  }
  queue.add(path, bytes, message_in_toss(r));
  return AreaResult::Ok();
}

// Decides by the file's present length. Take an append from 158 to 258: a length of 158 to 258 is
// cut back to 158, which also covers a write that stopped halfway, while 300 or 100 means that
// something else changed the file, and nothing is cut.
std::optional<Undo> undo_itx_append(RunState&, const EffectRecord& e, bool check_only) {
  auto a = read_append_effect(e.payload);
  if (!a) return undo_outcome(AreaResult::Corrupt({}, "damaged intermediate-append record"), false);
  auto opened = os::open_file(a->path, {os::Access::kReadWrite, os::Disposition::kOpenExisting,
                                        os::Sharing::kDenyAll, os::Links::kRefuse});
  if (!opened.ok() && opened.result.status == os::Status::kNotFound) {
    // Never made, or already moved into the outbound.
    return undo_outcome(AreaResult::Ok(), a->at != 0 || check_only);
  }
  if (!opened.ok()) return undo_outcome(AreaResult::from(opened.result, a->path), false);
  os::File& f = opened.file;
  auto size = f.size();
  if (!size) return undo_outcome(AreaResult::Failed(a->path, "length unknown"), false);
  // A check ends here, before any step that would change the file.
  if (check_only) return undo_outcome(AreaResult::Ok(), *size >= a->after);
  if (*size > a->after || *size < a->at) {
    // Changed by another program since: the bytes stay where they still stand as written.
    auto crc = file_region_crc(f, a->at, a->after - a->at);
    bool stays = crc && *crc == a->crc;
    logf(0,
         "take_back: intermediate file `%s' changed after a cut-short toss wrote to it: "
         "%s\n",
         a->path.c_str(), stays ? "its messages stay there" : "left as it is");
    return undo_outcome(AreaResult::Ok(), stays);
  }
  os::Result r;
  // An append at 0 filled an empty file, so the file is removed, not left behind with no header or
  // destination in it.
  if (a->at == 0) {
    (void)f.close();
    r = os::remove_file(a->path);
  } else {
    r = f.truncate(a->at);
    if (r.ok()) r = f.sync();
  }
  if (!r.ok()) return undo_outcome(AreaResult::from(r, a->path), false);
  logf(1, "take_back: intermediate file `%s': what a cut-short toss appended is taken back\n",
       a->path.c_str());
  return Undo::kBack;
}

// Joins the appends already in the journal with the files still held in queues. A path can appear
// more than once, as each journaled append adds its own, and a record that cannot be read is left
// out.
std::vector<std::string> files_of_toss(const BasesState& s) {
  std::vector<std::string> out;
  for (const EffectRecord& e : s.group.effects) {
    if (e.kind != EffectKind::kOutboundAppend) continue;
    if (auto a = read_append_effect(e.payload)) out.push_back(a->path);
  }
  for (const auto& d : s.destinations) {
    if (d->kind() != AreaKind::kBink) continue;
    auto held = d->held_files();
    out.insert(out.end(), held.begin(), held.end());
  }
  return out;
}

}  // namespace tovel::bases::outbound
