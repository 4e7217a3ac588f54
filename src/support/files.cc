// The files and directories an argument names, deleting, creating and appending, and the
// REXX functions KillFile and Createfile. WriteString, which takes its lines from a stem as the texts of new mail do,
// sits with those among the message operations and writes through append_to_file.
#include "support/files.h"

#include <utility>

#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/macros.h"
#include "support/rexx_functions.h"

namespace tovel::support {

std::optional<std::string> direct_names(std::string_view what, std::string_view keyword) {
  std::string text = trim_blanks(what);
  const std::size_t end = text.find_first_of(" \t");
  const std::string_view word = std::string_view(text).substr(0, end);
  if (word.empty() || word.size() > keyword.size() || !istarts_with(keyword, word)) {
    return std::nullopt;
  }
  return end == std::string::npos ? std::string() : trim_blanks(text.substr(end));
}

std::string name_arg(const RexxCall& call, std::size_t i, bool unquote_it) {
  if (!call.has(i)) fatal(call.prefix() + " argument invalid or missing\n");
  std::string value = trim_blanks(*call.raw(i));
  if (unquote_it) value = unquote(value);
  value = message::expand_macros_unbounded(call.state(), value);
  if (os::path_too_long(value) || value.find('\0') != std::string::npos) {
    fatal(call.prefix() + " argument invalid or missing\n");
  }
  return value;
}

std::optional<std::vector<std::string>> block_file_names(RunState& r, std::string_view tag) {
  const auto* block = config::find_block<config::DataType::kFiles>(r, tag);
  if (block == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (const config::FilesLine& line : block->lines) {
    for (const config::FileItem& item : line) {
      if (!item.name.empty() && item.name.front() != '!') {
        names.push_back(message::expand_macros_unbounded(r, item.name));
      }
    }
  }
  return names;
}

os::Result kill_file(const std::string& path) {
  if (os::path_too_long(path)) return os::Result::from_errno(ENAMETOOLONG);
  const std::optional<os::FileStat> st = os::file_stat(path);
  if (!st) return os::Result::from_errno(ENOENT);
  if (!st->is_regular && !st->is_link) return os::Result::not_regular();
  return os::remove_file(path);
}

os::Result create_file(const std::string& path) {
  if (os::path_too_long(path)) return os::Result::from_errno(ENAMETOOLONG);
  os::OpenMode mode;
  mode.access = os::Access::kWrite;
  mode.disposition = os::Disposition::kCreateExclusive;
  os::OpenResult opened = os::open_file(path, mode);
  if (!opened.ok()) return opened.result;
  return opened.file.close();
}

os::Result append_to_file(const std::string& path, std::string_view bytes, bool* opened) {
  *opened = false;
  if (os::path_too_long(path)) return os::Result::from_errno(ENAMETOOLONG);
  os::OpenMode mode;
  mode.access = os::Access::kAppend;
  mode.disposition = os::Disposition::kCreateOrOpen;
  os::OpenResult file = os::open_file(path, mode);
  if (!file.ok()) return file.result;
  *opened = true;
  os::Result written = file.file.write(bytes);
  os::Result closed = file.file.close();
  return written.ok() ? closed : written;
}

namespace {

// The log texts of one of the two functions.
struct FileOpWords {
  const char* expanded;     // the argument after expansion
  const char* direct;       // names given directly
  const char* no_block;     // fatal: no such FILES block
  const char* done_block;   // success, a name from a block
  const char* done_direct;  // success, a name given directly
  const char* failed;       // failure
  const char* reason;       // the system's text of the failure
  os::Result (*op)(const std::string& path);
};

constexpr FileOpWords kKillWords = {
    "kill_file: blockname or filespecs to kill after all expansions: `%s'\n",
    "kill_file: got filespec directly: `%s'\n",
    "kill_file error:  no such <Data Files> : `%s'\n",
    "kill_file: file `%s' deleted Ok\n",
    "kill_file: file `%s' deleted Ok\n",
    "kill_file: error deleting  file `%s'\n",
    "kill_file: `%s': %s\n",
    &kill_file,
};

constexpr FileOpWords kCreateWords = {
    "CreateFile: blockname or filespecs to create after all expansions: `%s'\n",
    "createfile: got filespec directly: `%s'\n",
    "create_file: no such <Data Files> : `%s'\n",
    "CreateFile: file `%s' created OK\n",
    "CreatelFile: file `%s' created OK\n",
    "CreateFile: error creating  file `%s'\n",
    "CreateFile: `%s': %s\n",
    &create_file,
};

// Applies the operation to every file the argument of `call` names: true when it
// succeeded for each of them (a failure is logged and the next file is tried).
bool on_each_file(RexxCall& call, const FileOpWords& w) {
  call.need_args(1);
  RunState& r = call.state();
  const std::string what = name_arg(call, 0);
  logf(4, w.expanded, printable(what).c_str());
  std::vector<std::string> names;
  const std::optional<std::string> direct = direct_names(what, "@files");
  if (direct) {
    logf(4, w.direct, printable(*direct).c_str());
    if (direct->empty()) fatalf("%s syntax: `%s'\n", call.prefix().c_str(), what.c_str());
    names = split_words(*direct);
  } else if (auto listed = block_file_names(r, what)) {
    names = std::move(*listed);
  } else {
    fatalf(w.no_block, what.c_str());
  }
  bool all = true;
  for (const std::string& name : names) {
    const os::Result done = w.op(name);
    const std::string shown = printable(name);
    if (done.ok()) {
      logf(2, direct ? w.done_direct : w.done_block, shown.c_str());
      continue;
    }
    logf(2, w.failed, shown.c_str());
    logf(4, w.reason, shown.c_str(), done.text().c_str());
    all = false;
  }
  return all;
}

}  // namespace
}  // namespace tovel::support

namespace tovel {

void rx_kill_file(RexxCall& call) {
  call.set_result_bool(support::on_each_file(call, support::kKillWords));
}

void rx_create_file(RexxCall& call) {
  call.set_result_bool(support::on_each_file(call, support::kCreateWords));
}

}  // namespace tovel
