#include "support/dupes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "config/settings.h"
#include "core/crc32.h"
#include "core/fatal.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/msg.h"
#include "message/text.h"
#include "support/rexx_functions.h"

namespace tovel::support {
namespace {

// Longest escaped tag kept whole in a file name; with "-%08x" and ".dup" a name stays far
// below the 255 bytes a directory entry may have.
constexpr std::size_t kNameTagMax = 200;
// A .dup file larger than this is not read: it would hold millions of fingerprints, which
// no limit a sysop sets comes near (100,000 records are under 5 MB).
constexpr std::uint64_t kDupeFileMax = std::uint64_t{256} << 20;

char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower_case(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool plain_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

[[noreturn]] void open_failed(const std::string& path, const os::Result& why) {
  show_errorf("%s\n", why.text().c_str());
  fatalf("is_dupe: error opening dupebase file : `%s'\n", path.c_str());
}

[[noreturn]] void read_failed(const std::string& path, const std::string& why) {
  show_errorf("%s\n", why.c_str());
  fatalf("is_dupe: error reading dupebase file : `%s'\n", path.c_str());
}

// The .dup file of a tag: the one already there when its name differs only in case (a
// base carried over from a system that kept the tag's case), else the name we make.
std::string base_path_for(const config::Settings& settings, std::string_view tag) {
  const std::string dir = settings.dupe_base_path.value_or("");
  const std::string name = dupe_file_name(tag);
  if (auto existing = os::find_file_nocase(dir, name)) return *existing;
  return os::join(dir, name);
}

// Reads the whole file, creating it when missing. Any failure ends the run: no message can
// cause one, since the name is ours; it is the directory or the disk that is wrong.
std::vector<DupeRecord> read_base_file(const std::string& path) {
  if (os::path_too_long(path)) open_failed(path, os::Result::from_errno(ENAMETOOLONG));
  auto opened = os::open_file(path, {os::Access::kReadWrite, os::Disposition::kCreateOrOpen,
                                     os::Sharing::kDenyNone, os::Links::kRefuse});
  if (!opened.ok()) open_failed(path, opened.result);
  if (os::Result r = opened.file.check_size(kDupeFileMax); !r.ok()) read_failed(path, r.text());
  std::string bytes;
  char buf[64 * 1024];
  for (;;) {
    auto got = opened.file.read(buf, sizeof buf);
    if (!got) read_failed(path, std::strerror(errno != 0 ? errno : EIO));
    if (*got == 0) break;
    bytes.append(buf, *got);
  }
  DupeFileContent content = decode_dupe_file(byte_span(bytes));
  if (content.partial_bytes != 0) {
    logf(0, "is_dupe: dupebase file `%s' ends with a partial record (%zu bytes), left out\n",
         path.c_str(), content.partial_bytes);
  }
  return std::move(content.records);
}

DupeBase& find_or_open(RunState& r, std::string_view tag) {
  DupeState& s = r.get<DupeState>();
  const config::Settings& settings = config::settings(r);
  std::string folded = lower_case(tag);
  for (auto& base : s.bases) {
    if (base->tag == folded) return *base;
  }
  std::string path = base_path_for(settings, folded);
  auto base = std::make_unique<DupeBase>(
      DupeBase{folded, path, DupeRing(read_base_file(path), s.seed), false});
  auto max_open = static_cast<std::size_t>(std::max(settings.dupes_max_open, 1));
  while (s.bases.size() >= max_open) {
    (void)flush_db(r, *s.bases.front());
    s.bases.erase(s.bases.begin());
  }
  s.bases.push_back(std::move(base));
  return *s.bases.back();
}

void release(RunState& r) {
  release_dupe_bases(r);
}

}  // namespace

void install_dupes(RunState& r) {
  DupeState& s = r.states.make<DupeState>();
  std::random_device entropy;
  s.seed = (std::uint64_t{entropy()} << 32) ^ entropy();
  r.hooks.on_release(ReleaseStage::kDupeBase, &release);
}

std::string dupe_file_name(std::string_view tag) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string lower = lower_case(tag);
  std::string name;
  bool cut = false;
  for (std::size_t i = 0; i < lower.size() && !cut; ++i) {
    const char c = lower[i];
    const bool plain = plain_name_byte(c) && !(i == 0 && c == '.');
    const std::size_t width = plain ? 1 : 3;
    if (name.size() + width > kNameTagMax) {
      cut = true;
    } else if (plain) {
      name += c;
    } else {
      const auto b = static_cast<unsigned char>(c);
      name += {'%', kHex[b >> 4], kHex[b & 0xF]};
    }
  }
  if (cut) name += strprintf("-%08x", crc32(lower));
  return name + ".dup";
}

std::string dupe_file_path(const config::Settings& settings, std::string_view tag) {
  return os::join(settings.dupe_base_path.value_or(""), dupe_file_name(tag));
}

std::optional<std::string> echo_tag_of(const message::Current& m) {
  auto tag = message::area_tag(m.MsgText);
  if (tag && tag->empty()) return std::nullopt;
  return tag;
}

DupeKeys dupe_keys(const message::MsgHeader& h) {
  DupeKeys k;
  k.msgid_crc = dupe_checksum({h.msgid});
  k.header_crc = dupe_checksum({message::format_addr(h.dest), message::format_addr(h.orig),
                                h.from_name, h.to_name, h.date, h.subject});
  return k;
}

bool is_dupe(RunState& r, std::string_view tag, std::uint32_t header_crc, std::uint32_t msgid_crc,
             std::string_view msgid) {
  const config::Settings& settings = config::settings(r);
  DupeBase& base = find_or_open(r, tag);
  DupeRecord rec = DupeRecord::make(header_crc, msgid_crc, msgid);
  if (base.records.contains(rec)) return true;
  base.records.add(rec, static_cast<std::size_t>(std::max(settings.dupes_max_msg, 1)));
  base.changed = true;
  return false;
}

bool flush_db(RunState& r, DupeBase& base) {
  if (!base.changed) return true;
  auto report = [&](const char* what, const os::Result& why) {
    show_errorf("%s\n", why.text().c_str());
    std::string text =
        strprintf("flush_db: error %s dupebase file : `%s'\n", what, base.path.c_str());
    show_error(text);
    log_msg(0, text);
    note_trouble(r, Trouble::kWriteFailed);
    return false;
  };
  os::AtomicWriter w;
  if (os::Result r = w.open(base.path); !r.ok()) return report("opening", r);
  if (os::Result r = w.write(encode_dupe_file(base.records.in_order())); !r.ok()) {
    return report("writing", r);
  }
  if (os::Result r = w.commit(); !r.ok()) return report("writing", r);
  base.changed = false;
  return true;
}

void release_dupe_bases(RunState& r) {
  DupeState& s = r.get<DupeState>();
  for (auto& base : s.bases) (void)flush_db(r, *base);
  s.bases.clear();
}

}  // namespace tovel::support

namespace tovel {

// IsDupe(): "1" when the current echomail message was seen before in its area's duplicate
// base; "0" for a new one (now recorded), for netmail and without a message.
void rx_is_dupe(RexxCall& call) {
  call.need_args(0);
  const message::Current& m = message::current(call.state());
  std::optional<std::string> tag;
  if (m.CurMsgNum != 0) tag = support::echo_tag_of(m);
  if (!tag) {
    call.set_result_bool(false);
    return;
  }
  support::DupeKeys keys = support::dupe_keys(m.CurMsg);
  call.set_result_bool(
      support::is_dupe(call.state(), *tag, keys.header_crc, keys.msgid_crc, m.CurMsg.msgid));
}

}  // namespace tovel
