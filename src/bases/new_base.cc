#include "bases/new_base.h"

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
  std::vector<const BaseFile*> missing;
  std::string missing_names;
  bool any_there = false;
  for (const BaseFile& f : files) {
    auto found = find_base_file(base, f.ext);
    if (!found) {
      missing.push_back(&f);
      if (!f.kept_as_found)
        missing_names += (missing_names.empty() ? "" : " ") + std::string(f.ext);
      continue;
    }
    if (f.kept_as_found) continue;
    if (!holds_nothing_more(*found, f)) return false;
    any_there = true;
  }
  if (check_only) return true;
  if (any_there) {
    logf(1, "%s: base `%s' was left half made (%s missing): completed\n", who, base.c_str(),
         missing_names.c_str());
    std::string dir = os::dir_name(base);
    (void)os::remove_stale_temps(dir.empty() ? "." : dir);
  }
  NewBaseFiles made(who);
  for (const BaseFile* f : missing) {
    std::string path = base + std::string(f->ext);
    if (f->content.empty()) {
      made.make_empty(path);
    } else {
      made.make_with(path, f->content);
    }
  }
  made.keep();
  return true;
}

NewBaseFiles::~NewBaseFiles() {
  // Only files this object made and nobody has written to since.
  for (const std::string& path : made_) {
    auto st = os::file_stat(path);
    if (st && st->is_regular && st->size == 0) (void)os::remove_file(path);
  }
}

void NewBaseFiles::fail(const char* what, const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", printable(path).c_str(), why.c_str());
  fatalf("%s: error %s %s\n", who_, what, path.c_str());
}

void NewBaseFiles::make_empty(const std::string& path) {
  os::OpenResult opened = os::open_file(path, kCreateNew);
  if (!opened.ok()) fail("creating", path, opened.result.text());
  made_.push_back(path);
  os::Result closed = opened.file.close();
  if (!closed.ok()) fail("creating", path, closed.text());
}

void NewBaseFiles::make_with(const std::string& path, std::span<const std::uint8_t> bytes) {
  os::AtomicWriter writer;
  os::Result r = writer.open(path);
  if (!r.ok()) fail("creating", path, r.text());
  r = writer.write(bytes.data(), bytes.size());
  if (r.ok()) r = writer.commit(os::AtomicWriter::Replace::kNo);
  if (r.status == os::Status::kExists) fail("creating", path, r.text());
  if (!r.ok()) fail("wriing", path, r.text());
}

}  // namespace tovel::bases
