// Unpack(inbound [, workdir]). Each argument is "@path DIR" (a directory) or the tag of a
// PATH block (its directories); the second sets the work directory, which later calls
// keep using until another is given.
#include "config/data_blocks.h"
#include "config/text_helpers.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "outbound/rexx_functions.h"
#include "outbound/unpack.h"

namespace tovel {
namespace {

constexpr std::size_t kMaxInbounds = 20;

// True when `word` is "@path" or a beginning of it, without regard to case.
bool is_path_word(std::string_view word) {
  return !word.empty() && word.size() <= 5 && istarts_with("@path", word);
}

// The directories an argument names, made absolute against the home directory. A direct
// path that is no directory is fatal; a block's missing directories are logged and left
// out.
std::vector<std::string> named_dirs(RexxCall& call, std::size_t i) {
  RunState& r = call.state();
  const std::string prefix = call.prefix();
  std::string named = call.whole_arg(i, os::kMaxPathLength, kArgTrim | kArgExpand);
  std::string rest = named, word;
  config::get_word(rest, word);
  std::vector<std::string> dirs;
  if (is_path_word(unquote(word))) {
    logf(4, "Unpack, 1) direct path: `%s'\n", printable(rest).c_str());
    if (rest.empty()) fatalf("%s syntax: `%s'\n", prefix.c_str(), printable(named).c_str());
    std::string dir = os::join(r.home, unquote(rest));
    if (!os::is_directory(dir)) {
      fatalf("%s Path not found : `%s'\n", prefix.c_str(), printable(dir).c_str());
    }
    dirs.push_back(std::move(dir));
    return dirs;
  }
  const auto* block = config::find_block<config::DataType::kPath>(r, named);
  if (block == nullptr) return dirs;
  for (const std::string& line : block->lines) {
    std::string dir = os::join(r.home, line);
    if (os::is_directory(dir)) {
      dirs.push_back(std::move(dir));
    } else {
      logf(0, "%s Path not found : `%s'\n", prefix.c_str(), printable(dir).c_str());
    }
  }
  return dirs;
}

}  // namespace

void rx_unpack(RexxCall& call) {
  call.need_args_range(1, 2);
  RunState& r = call.state();
  outbound::ArchiverState& s = outbound::archiver_state(r);
  if (s.archivers.empty()) {
    fatalf("%s compress configuration not defined\n", call.prefix().c_str());
  }
  std::vector<std::string> inbound = named_dirs(call, 0);
  if (inbound.size() > kMaxInbounds) {
    logf(0, "%s only the first %zu of %zu directories are unpacked\n", call.prefix().c_str(),
         kMaxInbounds, inbound.size());
    inbound.resize(kMaxInbounds);
  }
  if (call.has(1)) {
    std::vector<std::string> work = named_dirs(call, 1);
    if (!work.empty()) s.work_dir = work.front();
  }
  for (const std::string& dir : inbound) {
    outbound::unpack_dir(r, dir, s.work_dir.empty() ? dir : s.work_dir, call.prefix());
  }
}

}  // namespace tovel
