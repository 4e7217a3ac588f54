// writeOIP: a message added to a BINK area, written into the area's intermediate files.
#include "bases/dispatch.h"
#include "bases/outbound/attach.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/itx.h"
#include "bases/outbound/outbound.h"
#include "bases/pkt/pkt_file.h"
#include "bases/pkt/pkt_header.h"
#include "config/areas.h"
#include "config/config.h"
#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {
namespace {

using message::FtnAddress;
using message::MsgHeader;

// Whether the attach words of `h` came from another system: it is the message in memory
// being filed with the subject it was read with (not one the script made or gave a
// subject of its own), and it was read from a packet or an outbound packet, or lacks
// Local. An entry of the outbound's own flow files is no mail: the line the mailer was
// already to send, taken at its word.
bool from_outside(RunState& r, const MsgHeader& h) {
  const message::Current& m = message::current(r);
  if (m.CurMsgNum == 0 || h.subject != m.OldMsg.subject) return false;
  const Area* area = current_area(r);
  if (area != nullptr && area->message_made_by_kind()) return false;
  if (area != nullptr && is_packet_kind(area->kind())) return true;
  return (m.OldMsg.attr & message::kAttrLocal) == 0;
}

std::vector<std::string> attach_dirs(RunState& r) {
  const auto* block = config::find_block<config::DataType::kPath>(r, kAttachDirsTag);
  return block ? block->lines : std::vector<std::string>{};
}

std::string join_words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return message::cut_field(out, message::kSubjectMax);
}

struct Target {
  const FtnAddress& dest;  // where the message goes next
  const FtnAddress& own;   // the own address towards it
  const std::string& dir;  // the ITX directory
};

// Appends the lines to the attach or request file for the target; its path to *path.
bool write_lines(RunState& r, const Target& t, char letter, char kind,
                 const std::vector<std::string>& lines, const char* fn, std::string* path) {
  auto name = get_oip_name(r, t.dest, t.own, letter, kind, t.dir);
  if (!name) return false;
  *path = os::join(t.dir, *name);
  std::string text;
  for (const std::string& l : lines) {
    logf(1, "   %s : %s\n", kind == kAttachKind ? "FIF" : "IR", printable(l).c_str());
    text += l + "\n";
  }
  bool created = false;
  AreaResult w = append_itx(r, *path, encode_destination(t.dest), byte_span(text), &created);
  if (!w.ok()) {
    logf(0, "%s: error writing target file `%s': %s\n", fn, path->c_str(), w.reason.c_str());
    return false;
  }
  if (created) {
    logf(1, "   %s created for %s\n", path->c_str(), message::format_addr(t.dest).c_str());
  }
  return true;
}

// The attach lines of `h`; the subject of `h` becomes the names of the files attached, and
// FileAttached is cleared when none is left.
bool write_fif(RunState& r, const Target& t, MsgHeader& h, std::string* written) {
  const bool outside = from_outside(r, h);
  const char* prefix = (h.kludge_flags & message::kFlagKfs)   ? "^"
                       : (h.kludge_flags & message::kFlagTfs) ? "#"
                                                              : "";
  AttachLines a = vet_attaches(h.subject, outside ? "" : prefix, outside,
                               outside ? attach_dirs(r) : std::vector<std::string>{});
  if (a.lines.empty()) {
    logf(0, "writeOIP: no file left to attach, FileAttached cleared\n");
    h.attr &= ~message::kAttrFile;
    return true;
  }
  if (!write_lines(r, t, attach_letter(h.flavour), kAttachKind, a.lines, "write_FIF", written)) {
    return false;
  }
  h.subject = join_words(a.names);
  return true;
}

AreaResult write_packet(RunState& r, const Target& t, const std::string& tag, const MsgHeader& h,
                        const message::LineList& lines, std::string* written, AppendQueue* queue) {
  auto name = get_oip_name(r, t.dest, t.own, packet_letter(h.flavour), kPacketKind, t.dir);
  if (!name) return AreaResult::Failed(t.dir, "no new intermediate name");
  std::string path = os::join(t.dir, *name);
  auto header = pkt::make_pkt_header(r, h, t.own, tag).encode();
  pkt::PackedMsg p = pkt::msg_to_packed(h);
  p.text = message::join_text(lines);
  std::vector<std::uint8_t> bytes;
  p.encode_to(bytes);
  bool created = false;
  const ByteSpan first(header.data(), header.size());
  AreaResult w = queue != nullptr ? queue_itx(r, *queue, path, first, bytes, &created)
                                  : append_itx(r, path, first, bytes, &created);
  if (!w.ok()) {
    logf(0, "writeOIP: error writing target file `%s': %s\n", path.c_str(), w.reason.c_str());
    return w;
  }
  if (created)
    logf(1, "   %s created for %s\n", path.c_str(), message::format_addr(t.dest).c_str());
  logf(1, "   written to Bundle %s\n", to_upper(tag).c_str());
  *written = path;
  return AreaResult::Ok();
}

}  // namespace

AreaResult write_oip(RunState& r, const std::string& tag, const MsgHeader& header,
                     const message::LineList& lines, std::string* written, AppendQueue* queue) {
  const config::AreaDef* def = config::find_area(r, AreaKind::kBink, tag);
  if (def == nullptr) return AreaResult::NotFound({}, "no BINK area " + tag);
  const FtnAddress& dest = header.route_to;
  if (message::is_wildcard(dest)) {
    logf(0, "writeOIP: error: `%s' is a pattern, not a system: not filed\n",
         message::format_addr(dest).c_str());
    return AreaResult::Failed({}, "destination " + message::format_addr(dest) + " is a pattern");
  }
  const FtnAddress own = message::match_aka(r, def->system, dest).address;
  const std::string dir = itx_dir(def->path);
  if (os::path_too_long(os::join(dir, "00000000.xxx"))) {
    logf(0, "writeOIP: error: path too long: `%s'\n", dir.c_str());
    return AreaResult::Failed(dir, "path too long");
  }
  config::fix_path(r, dir);
  const Target t{dest, own, dir};
  MsgHeader h = header;  // the packed message carries the attached files' names only
  if ((h.attr & message::kAttrFile) && !(h.int_flags & message::kIntIgnoreattach)) {
    if (!write_fif(r, t, h, written)) return AreaResult::Failed(dir, "attach not written");
  }
  if (h.attr & message::kAttrRequest) {
    std::vector<std::string> req = vet_requests(h.subject);
    if (!req.empty() && !write_lines(r, t, 0, kRequestKind, req, "write_IR", written)) {
      return AreaResult::Failed(dir, "request not written");
    }
  }
  if (h.int_flags & message::kIntDummyattach) return AreaResult::Ok();
  return write_packet(r, t, tag, h, lines, written, queue);
}

}  // namespace tovel::bases::outbound
