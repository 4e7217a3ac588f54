// dobinkout: the intermediate files of a BINK area moved into the mailer's outbound.
#include <algorithm>
#include <array>

#include "bases/dispatch.h"
#include "bases/outbound/busy.h"
#include "bases/outbound/itx.h"
#include "bases/outbound/outbound.h"
#include "bases/pkt/pkt_file.h"
#include "bases/pkt/pkt_header.h"
#include "bases/toss.h"
#include "config/areas.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run_state.h"

namespace tovel::bases::outbound {
namespace {

using message::FtnAddress;
using pkt::PktHeader;

constexpr std::size_t kMaxAttachFile = std::size_t{16} << 20;

// Why the outbound packet open as `f` (of `size` bytes) cannot take more messages: not a
// packet header of type 2, or not ended by the two zero bytes; empty when it can.
std::string packet_fault(os::File& f, std::uint64_t size) {
  if (size < PktHeader::kSize + pkt::kPacketEndSize) {
    return "too short for a packet (" + std::to_string(size) + " bytes)";
  }
  std::array<std::uint8_t, PktHeader::kSize> head{};
  auto n = f.pread(head.data(), head.size(), 0);
  if (!n || *n != head.size()) return "header cannot be read";
  auto h = PktHeader::decode(ByteSpan(head.data(), head.size()));
  if (!h.ok()) return h.error;
  std::array<std::uint8_t, pkt::kPacketEndSize> tail{};
  n = f.pread(tail.data(), tail.size(), size - tail.size());
  if (!n || *n != tail.size()) return "end cannot be read";
  if (tail[0] != 0 || tail[1] != 0) return "packet grunged: it does not end with its terminator";
  return {};
}

// Writes `out` at `at` of the open file that was `size` bytes long, synced and closed. A
// failure cuts the file back to what it was (`end`: the bytes it ended with, written again)
// or removes a file that was empty.
os::Result write_back_or_cut(os::File& f, const std::string& path, std::uint64_t size,
                             std::uint64_t at, const std::vector<std::uint8_t>& out, ByteSpan end) {
  os::Result w = f.pwrite(out.data(), out.size(), at);
  if (w.ok()) w = f.sync();
  if (w.ok()) w = f.close();
  if (w.ok()) return w;
  if (f.is_open()) {
    if (!f.truncate(size).ok() || (!end.empty() && !f.pwrite(end.data(), end.size(), at).ok()) ||
        !f.sync().ok()) {
      logf(0, "dobinkout: could not cut `%s' back to %llu bytes\n", path.c_str(),
           static_cast<unsigned long long>(size));
    }
    (void)f.close();
  }
  if (size == 0) (void)os::remove_file(path);
  return w;
}

class Builder {
 public:
  Builder(RunState& r, const config::AreaDef& def)
      : r_(r),
        def_(def),
        layout_(layout_of(def)),
        dir_(itx_dir(def.path)),
        held_(files_of_toss(r.get<BasesState>())) {}

  void packets() {
    for (const std::string& path : files("*.?ip")) {
      check_interrupt();
      logf(1, "Outbound handling: %s\n", path.c_str());
      if (left_for_toss(path)) continue;
      auto bytes = os::read_whole_file(path, pkt::kMaxPacketSize, os::Sharing::kDenyWriters);
      if (!bytes) {
        trouble("read_pkt: error reading *.?IP file: `%s'\n", path);
        continue;
      }
      auto p = decode_itx_packet(byte_span(*bytes));
      if (!p.ok()) {
        logf(0, "read_pkt: error: `%s': %s\n", path.c_str(), p.error.c_str());
        note_trouble(r_, Trouble::kMailLeft);
        continue;
      }
      ++r_.msgs_read;
      const FtnAddress dest = p->header.destination();
      auto base = base_name(r_, dest, def_, Dirs::kMake);
      if (!base) {
        note_trouble(r_, Trouble::kMailLeft);
        continue;
      }
      const std::string target = packet_name(layout_, *base, letter_of(path));
      if (!take(*base, dest, "Skipping busy system: %s\n")) continue;
      if (p->messages == 0 || append_packet(byte_span(*bytes), target)) {
        logf(1, " Packet from %s to %s  added to %s\n",
             message::format_addr(p->header.origin()).c_str(), message::format_addr(dest).c_str(),
             target.c_str());
        con_out(".");
        consumed(path, "dobinkout: error deleting *.?IP file: `%s'\n");
      }
      drop_busy_flag(r_, busy_flag_name(layout_, *base));
    }
  }

  // Attach files (`request` false) or request files.
  void lists(bool request) {
    for (const std::string& path : files(request ? "*.ir" : "*.?if")) {
      check_interrupt();
      logf(1, "Outbound handling %s\n", path.c_str());
      if (left_for_toss(path)) continue;
      auto bytes = os::read_whole_file(path, kMaxAttachFile, os::Sharing::kDenyWriters);
      if (!bytes) {
        trouble("get_attach_info: error reading *.?IF file: `%s'\n", path);
        continue;
      }
      auto info = decode_attach_info(byte_span(*bytes));
      if (!info.ok()) {
        logf(0, "get_attach_info: error reading *.?IF file: `%s': %s\n", path.c_str(),
             info.error.c_str());
        note_trouble(r_, Trouble::kMailLeft);
        continue;
      }
      ++r_.msgs_read;
      auto base = base_name(r_, info->dest, def_, Dirs::kMake);
      if (!base) {
        note_trouble(r_, Trouble::kMailLeft);
        continue;
      }
      const std::string target =
          request ? request_name(layout_, *base) : flow_name(layout_, *base, letter_of(path));
      if (!take(*base, info->dest, "skipping busy system: %s\n")) continue;
      if (info->lines.empty() || append_lines(info->lines, target)) {
        logf(1, " %s to : %s,   added to: %s\n", request ? "FREQ" : "attach",
             message::format_addr(info->dest).c_str(), target.c_str());
        show_progress(request, info->lines);
        consumed(path, request ? "dobinkout: error deleting *.IR file: `%s'\n"
                               : "dobinkout: error deleting *.?IF file: `%s'\n");
      }
      drop_busy_flag(r_, busy_flag_name(layout_, *base));
    }
  }

 private:
  std::vector<std::string> files(const char* pattern) const {
    std::vector<std::string> out;
    auto list = os::list_dir(dir_, pattern, os::EntryFilter::kFiles);
    if (!list) {
      logf(4, "dobinkout: no intermediate directory `%s'\n", dir_.c_str());
      return out;
    }
    for (const os::DirEntry& e : *list) out.push_back(os::join(dir_, e.name));
    return out;
  }

  static char letter_of(const std::string& path) {
    std::size_t dot = path.rfind('.');
    return dot == std::string::npos || dot + 1 >= path.size() ? 'o' : path[dot + 1];
  }

  // A file the toss under way wrote to stays until that packet is saved: taken into the
  // outbound now, a cut-short toss could no longer take it back.
  bool left_for_toss(const std::string& path) const {
    if (std::find(held_.begin(), held_.end(), path) == held_.end()) return false;
    logf(2, "dobinkout: `%s' left until the packet in memory is saved\n", path.c_str());
    return true;
  }

  bool take(const std::string& base, const FtnAddress& dest, const char* busy_line) {
    switch (take_busy_flag(r_, busy_flag_name(layout_, base))) {
      case Take::kTaken:
        return true;
      case Take::kBusy:
        logf(1, busy_line, message::format_addr(dest).c_str());
        break;
      case Take::kFailed:
        break;
    }
    note_trouble(r_, Trouble::kMailLeft);
    return false;
  }

  void trouble(const char* fmt, const std::string& path) {
    logf(0, fmt, path.c_str());
    note_trouble(r_, Trouble::kMailLeft);
  }

  void consumed(const std::string& path, const char* fmt) {
    ++r_.msgs_written;
    os::Result rm = os::remove_file(path);
    if (rm.ok()) return;
    logf(0, fmt, path.c_str());
    note_trouble(r_, Trouble::kWriteFailed);
  }

  void show_progress(bool request, const std::vector<std::string>& lines) {
    if (request) {
      for (std::size_t i = 0; i < lines.size(); ++i) con_out("R");
    } else if (!lines.empty()) {
      char c = lines.front().front();
      con_out("%c", c == '#' || c == '^' ? c : 'A');
    }
  }

  // The messages of the intermediate packet `itx` appended to the outbound packet
  // `target`, made with the intermediate packet's header when there is none. A target that
  // is no sound packet is set aside and started again.
  bool append_packet(ByteSpan itx, const std::string& target) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      auto opened = os::open_file(target, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                           os::Sharing::kDenyAll, os::Links::kRefuse});
      if (!opened.ok()) {
        logf(0, "dobinkout: error opening *.OUT file: `%s': %s\n", target.c_str(),
             opened.result.text().c_str());
        note_trouble(r_, Trouble::kMailLeft);
        return false;
      }
      os::File& f = opened.file;
      auto size = f.size();
      if (!size) {
        logf(0, "dobinkout: lseek error in `%s'\n", target.c_str());
        note_trouble(r_, Trouble::kMailLeft);
        return false;
      }
      if (*size != 0) {
        if (std::string fault = packet_fault(f, *size); !fault.empty()) {
          (void)f.close();
          logf(0, "dobinkout: error in `%s': %s\n", target.c_str(), fault.c_str());
          auto aside = pkt::rename_bad(r_, target);
          if (!aside) return false;
          logf(0, "dobinkout: pkt file `%s' grunged, renaming to `%s'\n", target.c_str(),
               aside->c_str());
          continue;
        }
      }
      std::vector<std::uint8_t> out;
      std::uint64_t at = 0;
      if (*size == 0) {
        out.assign(itx.begin(), itx.end());
      } else {
        at = *size - pkt::kPacketEndSize;
        out.assign(itx.begin() + PktHeader::kSize, itx.end());
      }
      out.insert(out.end(), pkt::kPacketEndSize, 0);
      static constexpr std::uint8_t kEnd[pkt::kPacketEndSize] = {0, 0};
      os::Result w = write_back_or_cut(f, target, *size, at, out,
                                       *size == 0 ? ByteSpan() : ByteSpan(kEnd, sizeof kEnd));
      if (!w.ok()) {
        logf(0, "dobinkout: error writing *.OUT file: `%s': %s\n", target.c_str(),
             w.text().c_str());
        note_trouble(r_, Trouble::kWriteFailed);
        return false;
      }
      return true;
    }
    return false;
  }

  // The lines appended to the flow or request file `target`, each ended with LF. A file
  // whose last line has no end gets one first, so the lines never run together.
  bool append_lines(const std::vector<std::string>& lines, const std::string& target) {
    auto opened = os::open_file(target, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                         os::Sharing::kDenyAll, os::Links::kRefuse});
    if (!opened.ok()) {
      logf(0, "dobinkFLO: error opening *.?LO file: `%s': %s\n", target.c_str(),
           opened.result.text().c_str());
      note_trouble(r_, Trouble::kMailLeft);
      return false;
    }
    os::File& f = opened.file;
    auto size = f.size();
    std::string text;
    if (size && *size > 0) {
      char last = 0;
      auto n = f.pread(&last, 1, *size - 1);
      if (!n || *n != 1 || (last != '\n' && last != '\r')) text = "\n";
    }
    for (const std::string& l : lines) text += l + "\n";
    std::vector<std::uint8_t> out(text.begin(), text.end());
    os::Result w =
        size ? write_back_or_cut(f, target, *size, *size, out, {}) : os::Result::from_errno(EIO);
    if (!w.ok()) {
      logf(0, "dobinkFLO: error writing *.?LO file: `%s': %s\n", target.c_str(), w.text().c_str());
      note_trouble(r_, Trouble::kWriteFailed);
      return false;
    }
    return true;
  }

  RunState& r_;
  const config::AreaDef& def_;
  Layout layout_;
  std::string dir_;
  std::vector<std::string> held_;
};

}  // namespace

void dobinkout(RunState& r, const std::string& tag, const std::string& prefix) {
  const config::AreaDef* def = config::find_area(r, AreaKind::kBink, tag);
  if (def == nullptr) fatalf("%s binkarea undefined: `%s'\n", prefix.c_str(), tag.c_str());
  // The packets tossed so far are committed first, so that what they filed here goes out
  // now; only what the packet still in memory wrote waits for its save.
  if (!r.get<BasesState>().toss) end_group(r);
  Builder b(r, *def);
  b.packets();
  b.lists(false);
  b.lists(true);
}

}  // namespace tovel::bases::outbound
