#include "bases/text/text_area.h"

#include <memory>

#include "bases/area.h"
#include "bases/busy_base.h"
#include "bases/dispatch.h"
#include "core/ascii.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "message/text.h"

namespace tovel::bases::text {

namespace {

struct PathParts {
  std::string dir;   // up to and including the last '/'
  std::string base;  // the name before its last '.'
  std::string ext;   // after it; empty without one
};

PathParts split(const std::string& path) {
  PathParts p{os::dir_name(path), os::base_name(path), {}};
  std::size_t dot = p.base.rfind('.');
  if (dot != std::string::npos) {
    p.ext = p.base.substr(dot + 1);
    p.base.resize(dot);
  }
  return p;
}

std::string address_name(const std::string& dir, const message::FtnAddress& a) {
  return dir + strprintf("%hu_%hu.%hu", a.net, a.node, a.point);
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// One past the highest "<n>.<ext>" in `dir`.
long next_number(const PathParts& p) {
  long high = 0;
  auto list = os::list_dir(p.dir, p.ext.empty() ? "*" : "*." + p.ext, os::EntryFilter::kFiles);
  if (!list) return 1;
  for (const os::DirEntry& e : *list) {
    PathParts n = split(e.name);
    if (!iequals(n.ext, p.ext) || !all_digits(n.base)) continue;
    high = std::max(high, std::stol(n.base));
  }
  return high + 1;
}

// Appends `bytes` to `file` (opened with `how`), synced; a write that fails is cut back, so
// the file holds the whole text or none of it. A file another process holds is tried
// again for up to `wait_ms`.
os::Result append(const std::string& file, const std::string& bytes, os::Disposition how,
                  int wait_ms) {
  if (os::path_too_long(file)) return os::Result::from_errno(ENAMETOOLONG);
  const os::OpenMode mode{os::Access::kReadWrite, how, os::Sharing::kDenyAll, os::Links::kFollow};
  os::OpenResult opened = os::open_file(file, mode);
  for (int waited = 0; opened.result.busy() && waited < wait_ms; waited += 100) {
    os::sleep_ms(100);
    opened = os::open_file(file, mode);
  }
  if (!opened.ok()) return opened.result;
  os::File& f = opened.file;
  auto size = f.size();
  if (!size) return os::Result::from_errno(EIO);
  os::Result w = f.pwrite(bytes.data(), bytes.size(), *size);
  if (w.ok()) w = f.sync();
  if (!w.ok()) (void)f.truncate(*size);
  os::Result c = f.close();
  return w.ok() ? c : w;
}

class TextArea final : public Area {
 public:
  TextArea(RunState& r, AreaKind kind, const config::AreaDef& def) : Area(kind, def), run_(r) {}

  // Never read: nothing to list, nothing to hand out.
  AreaResult select(std::uint32_t, long* count) override {
    *count = 0;
    return AreaResult::Ok();
  }
  AreaResult read_next(message::Current&, const std::string&) override { return AreaResult::End(); }
  AreaResult update(message::Current&) override {
    return AreaResult::NotFound(path(), "text areas hold no messages to write back");
  }
  AreaResult kill(const message::Current&) override {
    return AreaResult::NotFound(path(), "text areas hold no messages to delete");
  }

  AreaResult add(const message::MsgHeader& header, const message::LineList& lines, long* number,
                 std::string* written, const AddOptions&) override {
    const std::string bytes = text_bytes(lines);
    const int wait = BusyBase::lock_wait_ms(run_);
    std::string file;
    os::Result r;
    if (auto name = text_file_name(path(), header)) {
      file = *name;
      r = append(file, bytes, os::Disposition::kCreateOrOpen, wait);
    } else {
      // A number of its own, never one another writer took meanwhile.
      PathParts p = split(path());
      long n = next_number(p);
      for (int tries = 0; tries < 1000; ++tries, ++n) {
        file = p.dir + std::to_string(n) + (p.ext.empty() ? "" : "." + p.ext);
        r = append(file, bytes, os::Disposition::kCreateExclusive, wait);
        if (r.status != os::Status::kExists) break;
      }
    }
    if (!r.ok()) {
      show_error(r.text() + "\n");
      logf(0, "add_msg: error opening textarea file : `%s'\n", file.c_str());
      return AreaResult::from(r, file);
    }
    logf(1, "   written to file: `%s'  in Area : %s\n", file.c_str(), tag().c_str());
    *written = file;
    *number = 1;
    return AreaResult::Ok();
  }

  AreaResult pack() override { return AreaResult::Ok(); }
  AreaResult close() override { return AreaResult::Ok(); }

 private:
  RunState& run_;
};

std::unique_ptr<Area> open_text(RunState& r, AreaKind kind, const config::AreaDef& def) {
  return std::make_unique<TextArea>(r, kind, def);
}

}  // namespace

std::optional<std::string> text_file_name(const std::string& path, const message::MsgHeader& h) {
  PathParts p = split(path);
  if (p.base == "#") return std::nullopt;
  if (p.base == ">") return address_name(p.dir, h.dest);
  if (p.base == "<") return address_name(p.dir, h.orig);
  return path;
}

std::string text_bytes(const message::LineList& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size();) {
    const std::size_t end = message::line_end(lines, i);
    const std::string& first = lines[i];
    const bool kludge =
        (!first.empty() && first.front() == '\x01') || first.rfind("SEEN-BY", 0) == 0;
    for (std::size_t j = i; j < end && !kludge; ++j) {
      out += lines[j];
      if (!lines[j].empty() && lines[j].back() == '\r') out += '\n';
    }
    i = end;
  }
  return out;
}

void install(RunState& r) {
  set_factory(r, AreaKind::kText, &open_text);
}

}  // namespace tovel::bases::text
