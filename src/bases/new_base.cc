#include "bases/new_base.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"

namespace tovel::bases {
namespace {

constexpr os::OpenMode kCreateNew{os::Access::kWrite, os::Disposition::kCreateExclusive,
                                  os::Sharing::kDenyNone};

}  // namespace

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

void NewBaseFiles::make_empty_unless_present(const std::string& path) {
  if (os::file_stat(path)) return;
  make_empty(path);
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
