#include "bases/fido/fido_area.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>

#include "bases/journal.h"
#include "bases/timestamps.h"
#include "core/ascii.h"
#include "core/bytes.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "message/dates.h"

namespace tovel::bases::fido {
namespace {

constexpr int kCreateTries = 100;

// Value of the leading digits (LONG_MAX for numbers beyond it); nullopt when the digits
// are not followed by a dot.
std::optional<long> numbered_name(const std::string& name) {
  std::size_t i = 0;
  long value = 0;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) {
    int digit = name[i] - '0';
    value = value > (LONG_MAX - digit) / 10 ? LONG_MAX : value * 10 + digit;
    ++i;
  }
  if (i == 0 || i >= name.size() || name[i] != '.') return std::nullopt;
  return value;
}

// The significant digits of a numbered name: numbers of any length compare by their count,
// then as text.
std::string_view number_digits(std::string_view name) {
  std::size_t end = 0;
  while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
  std::size_t start = 0;
  while (start + 1 < end && name[start] == '0') ++start;
  return name.substr(start, end - start);
}

bool number_order(const FidoEntry& a, const FidoEntry& b) {
  std::string_view x = number_digits(a.name), y = number_digits(b.name);
  if (x.size() != y.size()) return x.size() < y.size();
  return x < y;
}

Highwater* cached(FidoState& s, const std::string& tag) {
  for (auto& h : s.highwater) {
    if (iequals(h.tag, tag)) return &h;
  }
  return nullptr;
}

std::string msg_name(const std::string& dir, long n, const std::string& ext) {
  return os::join(dir, std::to_string(n) + "." + ext);
}

// Writes a new file under exactly this name; kExists when the name is taken. The file is
// written whole beside it (a hidden temporary) and then given the name, never over another
// file, so a reader never sees half a message and a kill leaves no half-written one under
// a message number. `before_write` is asked just before the name is given.
os::Result write_new_file(const std::string& path, const std::string& bytes,
                          const BeforeWrite& before_write) {
  os::AtomicWriter w;
  os::Result r = w.open(path);
  if (r.ok()) r = w.write(bytes);
  if (!r.ok()) return r;
  if (before_write && !before_write(path, bytes)) return os::Result::from_errno(EIO);
  return w.commit(os::AtomicWriter::Replace::kNo);
}

// Rewrites the 16-bit last-read entries equal to `number` with `previous`. A file that
// cannot be read or written is logged and left as it is.
void fix_lastread(const std::string& dir, long number, long previous) {
  auto path = os::find_file_nocase(dir, "lastread");
  if (!path) return;
  auto opened = os::open_file(
      *path, {os::Access::kReadWrite, os::Disposition::kOpenExisting, os::Sharing::kDenyWriters});
  if (!opened.ok()) {
    logf(0, "kill_fido_msg: can't update last-read file `%s': %s\n", path->c_str(),
         opened.result.text().c_str());
    return;
  }
  auto size = opened.file.size();
  if (!size || *size == 0 || *size > (1u << 20)) {
    logf(0, "kill_fido_msg: last-read file `%s' left alone: unexpected size\n", path->c_str());
    return;
  }
  std::string bytes(*size, '\0');
  auto got = opened.file.pread(bytes.data(), bytes.size(), 0);
  if (!got || *got != bytes.size()) {
    logf(0, "kill_fido_msg: can't read last-read file `%s'\n", path->c_str());
    return;
  }
  bool changed = false;
  auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
  for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    if (load_le16(p + i) == static_cast<std::uint16_t>(number)) {
      store_le16(p + i, static_cast<std::uint16_t>(previous));
      changed = true;
    }
  }
  if (!changed) return;
  if (!opened.file.pwrite(bytes.data(), bytes.size(), 0).ok()) {
    logf(0, "kill_fido_msg: can't write last-read file `%s'\n", path->c_str());
  }
}

}  // namespace

std::vector<FidoEntry> list_fido_files(const std::string& dir,
                                       std::optional<std::uint32_t> newer_than, int utc_hours) {
  std::string pattern = os::join(dir, "*.msg");
  logf(4, "select_fido_area: search for pattern `%s'\n", pattern.c_str());
  std::vector<FidoEntry> entries;
  auto listing = os::list_dir(dir, "*.msg", os::EntryFilter::kFiles);
  if (!listing) return entries;
  for (const auto& e : *listing) {
    check_interrupt();
    if (!e.is_regular) continue;
    auto number = numbered_name(e.name);
    if (!number) continue;
    std::uint32_t ts = local_seconds(utc_hours, e.mtime);
    if (newer_than && ts <= *newer_than) continue;
    entries.push_back({e.name, ts, *number});
  }
  std::stable_sort(entries.begin(), entries.end(), &number_order);
  return entries;
}

AreaResult read_fido_msg(const std::string& path, std::uint64_t max_size, FidoMessage* out) {
  os::OpenMode mode{os::Access::kRead, os::Disposition::kOpenExisting, os::Sharing::kDenyWriters};
  mode.links = os::Links::kRefuse;
  auto opened = os::open_file(path, mode);
  if (!opened.ok()) {
    logf(0, "read_fido_msg: `%s': %s\n", path.c_str(), opened.result.text().c_str());
    return AreaResult::from(opened.result, path);
  }
  if (!opened.file.check_size(max_size).ok()) {
    logf(0, "read_fido_msg: `%s' skipped: larger than %llu bytes (MAXMSGSIZE)\n", path.c_str(),
         static_cast<unsigned long long>(max_size));
    return AreaResult::Failed(path, "larger than MAXMSGSIZE");
  }
  std::array<std::uint8_t, FidoHeader::kSize> raw{};
  auto got = opened.file.read(raw.data(), raw.size());
  auto size = opened.file.size();
  if (!got || !size) return AreaResult::Failed(path, "read error");
  auto header = FidoHeader::decode(ByteSpan(raw.data(), *got));
  if (!header.ok()) {
    logf(0, "read_fido_msg error: %s: %s\n", path.c_str(), header.error.c_str());
    return AreaResult::from(header, path);
  }
  FidoMessage msg{std::move(*header), {}, opened.file.identity()};
  std::int64_t t = message::parse_msg_date(msg.header.date);
  if (t == 0) {
    logf(1, "read_fido_msg error: invalid date `%s'\n", msg.header.date.c_str());
    t = os::now();
  }
  msg.header.date = message::format_fts_date(t);
  std::string text(*size - FidoHeader::kSize, '\0');
  auto got_text = opened.file.read(text.data(), text.size());
  if (!got_text || *got_text != text.size()) {
    return AreaResult::Failed(path, "cannot be read whole");
  }
  // The text ends at its first NUL. Bytes after it are what editors and tossers left
  // behind, not text: they are dropped, and a rewrite of the file leaves them out.
  text.resize(std::min(text.find('\0'), text.size()));
  msg.lines = message::split_text(text);
  *out = std::move(msg);
  return AreaResult::Ok();
}

std::string fido_file_bytes(const FidoHeader& header, const message::LineList& lines) {
  auto head = header.encode();
  std::string bytes(reinterpret_cast<const char*>(head.data()), head.size());
  bytes += message::join_text(lines);
  bytes += '\0';
  return bytes;
}

AreaResult create_fido_msg(FidoState& s, const std::string& tag, const std::string& dir,
                           const FidoHeader& header, const message::LineList& lines, long* number,
                           std::string* written, const BeforeWrite& before_write) {
  *number = 0;
  const std::string bytes = fido_file_bytes(header, lines);
  long n = get_highwater(s, tag, dir, "msg");
  for (int attempt = 0; attempt < kCreateTries; ++attempt) {
    std::string path = msg_name(dir, n, "msg");
    logf(4, "create_fido_msg: add mail to fido area `%s' : `%s'\n", tag.c_str(), path.c_str());
    os::Result r = write_new_file(path, bytes, before_write);
    if (r.ok()) {
      if (written) *written = path;
      *number = n;
      return AreaResult::Ok();
    }
    if (r.status != os::Status::kExists) {
      logf(0, "write_fido_msg: can`t create file: `%s': %s\n", path.c_str(), r.text().c_str());
      return AreaResult::from(r, path);
    }
    // Another program took the number meanwhile: start again above the highest one.
    n = std::max(get_max_msg(dir, "msg"), n + 1);
    if (Highwater* h = cached(s, tag)) h->next = n + 1;
  }
  logf(0, "create_fido_msg: no free message number in `%s'\n", dir.c_str());
  return AreaResult::Failed(dir, "no free message number");
}

AreaResult update_fido_file(const std::string& path, const FidoHeader& header,
                            const message::LineList& lines,
                            std::optional<os::FileIdentity>* expected) {
  os::AtomicWriter out;
  os::Result r = out.open(path);
  if (r.ok()) r = out.write(fido_file_bytes(header, lines));
  if (!r.ok()) {
    logf(0, "update_msg: error writing tmp file `%s'\n", out.temp_path().c_str());
    return AreaResult::from(r, out.temp_path());
  }
  r = expected && *expected ? out.commit_if_unchanged(**expected)
                            : out.commit(os::AtomicWriter::Replace::kYes);
  if (r.status == os::Status::kChanged) {
    logf(0, "update_msg: `%s' changed by another process since it was read, not written back\n",
         path.c_str());
    return AreaResult::from(r, path);
  }
  if (!r.ok()) {
    logf(0, "update_msg: error renaming tmp file `%s' to '%s'\n", out.temp_path().c_str(),
         path.c_str());
    return AreaResult::from(r, path);
  }
  if (expected) *expected = os::file_identity(path);
  return AreaResult::Ok();
}

AreaResult kill_fido_file(const std::string& dir, const std::string& name, long number,
                          long previous, const std::optional<os::FileIdentity>& expected) {
  std::string path = os::join(dir, name);
  os::Result r = expected ? os::remove_file_if_unchanged(path, *expected) : os::remove_file(path);
  if (r.status == os::Status::kChanged) {
    logf(0, "kill_fido_msg: `%s' changed by another process since it was read, not deleted\n",
         path.c_str());
    return AreaResult::from(r, path);
  }
  if (!r.ok()) {
    logf(4, "kill_fido_msg: error deleting msg file: `%s'\n", path.c_str());
    return AreaResult::from(r, path);
  }
  fix_lastread(dir, number, previous);
  return AreaResult::Ok();
}

long get_max_msg(const std::string& dir, const std::string& ext) {
  logf(4, "get_max_msg: search for pattern `%s'\n", os::join(dir, "*." + ext).c_str());
  long highest = 0;
  if (auto listing = os::list_dir(dir, "*." + ext, os::EntryFilter::kFiles)) {
    for (const auto& e : *listing) {
      std::size_t i = 0;
      long value = 0;
      while (i < e.name.size() && std::isdigit(static_cast<unsigned char>(e.name[i]))) {
        if (value < 100000000) value = value * 10 + (e.name[i] - '0');
        ++i;
      }
      highest = std::max(highest, value);
    }
  }
  return highest + 1;
}

long get_highwater(FidoState& s, const std::string& tag, const std::string& dir,
                   const std::string& ext) {
  if (Highwater* h = cached(s, tag)) {
    long n = h->next++;
    std::string path = msg_name(dir, n, ext);
    logf(4, "get_highwater, got %ld from cache, check `%s'\n", n, path.c_str());
    if (os::file_stat(path)) {
      log_msg(4, "get_highwater, file got from cache exists, re-read\n");
      n = get_max_msg(dir, ext);
      h->next = n + 1;
    }
    return n;
  }
  long n = get_max_msg(dir, ext);
  logf(4, "get_highwater: fetch max msg no directly (%ld)\n", n);
  s.highwater.push_back({tag, n + 1});
  return n;
}

long renumber_fido_area(const std::string& tag, const std::string& dir) {
  auto entries = list_fido_files(dir, std::nullopt, 0);  // only the numbers are used
  if (entries.empty()) return 0;
  std::string title = "Renumbering *.MSG base (" + to_upper(tag) + ") ";
  con_out("%s", printable(title).c_str());
  long width = std::max<long>(1, 66 - static_cast<long>(title.size()));
  long step = std::max<long>(1, static_cast<long>(entries.size()) / width);
  // Numbers are handed out in order, each message taking the lowest free number above the
  // one before it and below its own: a taken number (another program's file, a directory)
  // is skipped, never written over, and a message that cannot move keeps its number, so
  // the order of the messages never changes.
  long next = 1, renamed = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    check_interrupt();
    const FidoEntry& e = entries[i];
    long final_number = e.number;
    for (; next < e.number; ++next) {
      os::Result r =
          os::rename_noreplace(os::join(dir, e.name), os::join(dir, std::to_string(next) + ".msg"));
      if (r.ok()) {
        final_number = next;
        ++renamed;
        break;
      }
      if (r.status != os::Status::kExists) {
        logf(0, "Fido area: %s.  can't renumber `%s': %s\n", tag.c_str(), e.name.c_str(),
             r.text().c_str());
        break;
      }
    }
    next = std::max(next, final_number + 1);
    if ((static_cast<long>(i) + 1) % step == 0) con_out(".");
  }
  con_out(" done.\n");
  logf(1, "Fido area: %s.  %ld messages renumbered\n", tag.c_str(), renamed);
  return renamed;
}

}  // namespace tovel::bases::fido

namespace tovel::bases::fido {

std::vector<std::uint8_t> fido_effect(const std::string& path, const std::string& bytes) {
  std::vector<std::uint8_t> out;
  ByteWriter w(out);
  journal_put_text(w, path);
  w.u64(bytes.size());
  w.u32(region_crc(byte_span(bytes)));
  return out;
}

AreaResult take_back_fido_file(ByteSpan payload) {
  ByteReader rd(payload);
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  journal_get_text(rd, path);
  rd.u64(size);
  rd.u32(crc);
  if (!rd.ok() || rd.remaining() != 0) return AreaResult::Corrupt({}, "damaged message-file record");
  // The file appears whole under its name, so it is ours while it holds exactly what was
  // written; anything else is another program's (a number taken meanwhile) or changed by
  // one since.
  auto opened = os::open_file(path, {os::Access::kRead, os::Disposition::kOpenExisting,
                                     os::Sharing::kDenyNone, os::Links::kRefuse});
  if (!opened.ok() && opened.result.status == os::Status::kNotFound) return AreaResult::Ok();
  if (!opened.ok()) return AreaResult::from(opened.result, path);
  auto size_now = opened.file.size();
  std::optional<std::uint32_t> crc_now;
  if (size_now && *size_now == size) crc_now = file_region_crc(opened.file, 0, size);
  auto id = opened.file.identity();
  (void)opened.file.close();
  const bool ours = size_now && id && crc_now && *crc_now == crc;
  if (!ours) {
    logf(0, "take_back: `%s' was changed by another program after a cut-short toss wrote it: "
            "left\n", path.c_str());
    return AreaResult::Ok();
  }
  os::Result gone = os::remove_file_if_unchanged(path, *id);
  if (!gone.ok() && gone.status != os::Status::kNotFound) return AreaResult::from(gone, path);
  logf(1, "take_back: `%s', written by a cut-short toss, removed\n", path.c_str());
  return AreaResult::Ok();
}

}  // namespace tovel::bases::fido
