// The archiver list of a run, its place in the configuration reader, and the recognition
// of archives by their ident bytes.
#include "outbound/archivers.h"

#include "config/data_blocks.h"
#include "config/plug_ins.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/run_state.h"

namespace tovel::outbound {
namespace {

bool archiver_defined(RunState& r, std::string_view name) {
  return find_archiver(r, name) != nullptr;
}

void release(RunState& r) {
  archiver_state(r).archivers.clear();
}

// Where the ident of `d` starts in a file of `size` bytes, or -1 when that is before the
// start of the file.
std::int64_t ident_position(const ArchiverDef& d, std::uint64_t size) {
  if (d.ident_offset >= 0) {
    logf(4, "detect_arctype: seeking %ld bytes forward\n", static_cast<long>(d.ident_offset));
    return d.ident_offset;
  }
  logf(4, "detect_arctype: seeking %ld bytes backward\n", static_cast<long>(-d.ident_offset));
  return static_cast<std::int64_t>(size) + d.ident_offset;
}

}  // namespace

ArchiverState& archiver_state(RunState& r) {
  return r.get<ArchiverState>();
}

void install(RunState& r) {
  r.states.make<ArchiverState>();
  config::set_archiver_file_reader(r, &read_compress_cfg);
  config::set_archiver_lookup(r, &archiver_defined);
  r.hooks.on_release(ReleaseStage::kConfigLists, &release);
}

const ArchiverDef* find_archiver(RunState& r, std::string_view name) {
  for (const ArchiverDef& d : archiver_state(r).archivers) {
    if (iequals(d.name, name)) return &d;
  }
  return nullptr;
}

const ArchiverDef* detect_arctype(RunState& r, const std::string& archive) {
  os::OpenResult opened = os::open_file(archive, {});
  if (!opened.ok()) {
    logf(0, "error opening archive `%s'\n", printable(archive).c_str());
    show_errorf("%s: %s\n", printable(archive).c_str(), opened.result.text().c_str());
    return nullptr;
  }
  auto size = opened.file.size();
  if (!size) {
    logf(0, "detect_arctype: seek error\n");
    return nullptr;
  }
  for (const ArchiverDef& d : archiver_state(r).archivers) {
    // An ident that does not fit in the file at its place is no match; the archive may
    // still be a small one of a later archiver.
    std::int64_t at = ident_position(d, *size);
    if (at < 0 || static_cast<std::uint64_t>(at) + d.ident.size() > *size) continue;
    std::string bytes(d.ident.size(), '\0');
    auto got = opened.file.pread(bytes.data(), bytes.size(), static_cast<std::uint64_t>(at));
    if (!got || *got != bytes.size()) {
      logf(0, "detect_arctype: read error\n");
      return nullptr;
    }
    if (bytes == d.ident) return &d;
  }
  return nullptr;
}

}  // namespace tovel::outbound
