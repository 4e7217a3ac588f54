#include "bases/new_base.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"

namespace tovel::bases {
namespace {

constexpr os::OpenMode kCreateNew{os::Access::kWrite, os::Disposition::kCreateExclusive,
                                  os::Sharing::kDenyNone};

// The file of `base` with this extension, found without regard to case; nullopt when none.
std::optional<std::string> find_base_file(const std::string& base, std::string_view ext) {
  std::string dir = os::dir_name(base);
  return os::find_file_nocase(dir.empty() ? "." : dir, os::base_name(base) + std::string(ext));
}

// Does the file found at `path` hold no more than a new base's file?
bool holds_nothing_more(const std::string& path, const BaseFile& f) {
  std::size_t most = f.is_new ? f.content.size() : 0;
  auto bytes = os::read_whole_file(path, most);
  if (!bytes) return false;
  return f.is_new ? f.is_new(byte_span(*bytes)) : bytes->empty();
}

}  // namespace

bool make_base_files(const char* who, const std::string& base, std::span<const BaseFile> files,
                     bool check_only) {
  return !make_bases_files(who, std::span(&base, 1), files, check_only);
}

std::optional<std::size_t> make_bases_files(const char* who, std::span<const std::string> bases,
                                            std::span<const BaseFile> files, bool check_only) {
  struct Plan {
    std::vector<const BaseFile*> missing;
    std::string missing_names;
    bool any_there = false;
  };
  std::vector<Plan> plans(bases.size());
  for (std::size_t i = 0; i < bases.size(); ++i) {
    Plan& p = plans[i];
    for (const BaseFile& f : files) {
      auto found = find_base_file(bases[i], f.ext);
      if (!found) {
        p.missing.push_back(&f);
        if (!f.kept_as_found)
          p.missing_names += (p.missing_names.empty() ? "" : " ") + std::string(f.ext);
        continue;
      }
      if (f.kept_as_found) continue;
      if (!holds_nothing_more(*found, f)) return i;
      p.any_there = true;
    }
  }
  if (check_only) return std::nullopt;
  std::vector<std::string> cleaned;
  NewBaseFiles made(who);
  for (std::size_t i = 0; i < bases.size(); ++i) {
    const std::string& base = bases[i];
    if (plans[i].any_there) {
      logf(1, "%s: base `%s' was left half made (%s missing): completed\n", who, base.c_str(),
           plans[i].missing_names.c_str());
      std::string dir = os::dir_name(base);
      if (std::find(cleaned.begin(), cleaned.end(), dir) == cleaned.end()) {
        (void)os::remove_stale_temps(dir.empty() ? "." : dir);
        cleaned.push_back(dir);
      }
    }
    for (const BaseFile* f : plans[i].missing) {
      std::string path = base + std::string(f->ext);
      if (f->content.empty()) {
        made.make_empty(path);
      } else {
        made.make_with(path, f->content);
      }
    }
    made.end_base();
  }
  made.commit();
  return std::nullopt;
}

NewBaseFiles::~NewBaseFiles() {
  // Only files this object made and nobody has written to since; the temporaries go with
  // their writers.
  auto remove = [](const Base& b) {
    for (const std::string& path : b.empties) {
      auto st = os::file_stat(path);
      if (st && st->is_regular && st->size == 0) (void)os::remove_file(path);
    }
  };
  remove(current_);
  for (const Base& b : waiting_) remove(b);
}

void NewBaseFiles::fail(const char* what, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", printable(path).c_str(), why.c_str());
  fatalf("%s: error %s %s\n", who_, what, path.c_str());
}

void NewBaseFiles::make_empty(const std::string& path) {
  os::OpenResult opened = os::open_file(path, kCreateNew);
  if (!opened.ok()) fail("creating", path, opened.result.text());
  current_.empties.push_back(path);
  os::Result closed = opened.file.close();
  if (!closed.ok()) fail("creating", path, closed.text());
}

void NewBaseFiles::make_with(const std::string& path, std::span<const std::uint8_t> bytes) {
  auto writer = std::make_unique<os::AtomicWriter>();
  os::Result r = writer->open(path);
  if (!r.ok()) fail("creating", path, r.text());
  r = writer->write(bytes.data(), bytes.size());
  if (!r.ok()) fail("wriing", path, r.text());
  writer->file().start_writeback();
  current_.header_path = path;
  current_.header = std::move(writer);
}

void NewBaseFiles::end_base() {
  if (current_.empties.empty() && !current_.header) return;
  std::string dir = os::dir_name(current_.header_path.empty()
                                     ? (current_.empties.empty() ? "" : current_.empties.back())
                                     : current_.header_path);
  if (std::find(dirs_.begin(), dirs_.end(), dir) == dirs_.end()) dirs_.push_back(dir);
  if (current_.header) waiting_.push_back(std::move(current_));
  current_ = Base{};
  if (waiting_.size() >= kWaitingMost) put_in_place();
}

void NewBaseFiles::put_in_place() {
  // The headers are synced all at once, then renamed into place one by one.
  std::vector<os::AtomicWriter*> headers;
  for (Base& b : waiting_) headers.push_back(b.header.get());
  os::sync_writers(headers);
  while (!waiting_.empty()) {
    Base& b = waiting_.front();
    os::Result r =
        b.header->commit(os::AtomicWriter::Replace::kNo, os::AtomicWriter::NameSync::kByCaller);
    if (r.status == os::Status::kExists) fail("creating", b.header_path, r.text());
    if (!r.ok()) fail("wriing", b.header_path, r.text());
    waiting_.erase(waiting_.begin());  // complete: its files stay
  }
}

void NewBaseFiles::commit() {
  end_base();
  put_in_place();
  for (const std::string& dir : dirs_) (void)os::sync_directory(dir);
  dirs_.clear();
}

}  // namespace tovel::bases
