// WriteString: lines appended to a text file for a report or another program, in CR LF as
// DOS-born tools read them. Its text may name a stem whose lines it writes, read as the
// texts of new mail are (templates.h), which is why it sits here and not with the other
// file operations below.
#include <optional>
#include <string>

#include "config/data_blocks.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "core/run_state.h"
#include "message/macros.h"
#include "operations/rexx_functions.h"
#include "operations/templates.h"
#include "support/files.h"

namespace tovel::operations {
namespace {

// The file `what` names: the rest after "@files", else the first name (not excluded) of
// the first line of the FILES block whose tag it is.
std::string target_of(RunState& r, const std::string& what, const std::string& prefix) {
  if (std::optional<std::string> direct = support::direct_names(what, "@files")) {
    if (direct->empty()) fatalf("%s syntax: `%s'\n", prefix.c_str(), what.c_str());
    return *direct;
  }
  const auto* block = config::find_block<config::DataType::kFiles>(r, what);
  if (block == nullptr) fatalf("select, no such <Data Files> : `%s'\n", what.c_str());
  if (!block->lines.empty()) {
    for (const config::FileItem& item : block->lines.front()) {
      if (!item.name.empty() && item.name.front() != '!') return item.name;
    }
  }
  fatalf("%s syntax: `%s'\n", prefix.c_str(), what.c_str());
}

bool names_stem(const std::string& text) {
  return !text.empty() && text.front() != '.' && text.back() == '.';
}

// The bytes one call writes for `text` (nullopt: no text given).
std::string bytes_of(RunState& r, const std::optional<std::string>& text) {
  if (!text) return "\r\n";
  if (names_stem(*text)) {
    std::string out;
    for (const std::string& piece : text_from_stem(r, *text, &get_stem_var)) {
      out += piece;
      if (!piece.empty() && piece.back() == '\r') out += '\n';
    }
    return out;
  }
  if (!text->empty() && text->back() == '\\') return text->substr(0, text->size() - 1);
  return *text + "\r\n";
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

void rx_write_string(RexxCall& call) {
  using namespace operations;
  call.need_args_range(1, 2);
  RunState& r = call.state();
  const std::string prefix = call.prefix();
  const std::string what = support::name_arg(call, 0);
  std::optional<std::string> text;
  if (call.has(1)) {
    text = message::expand_macros_unbounded(r, unquote(trim_blanks(*call.raw(1))));
  }
  const std::string target = target_of(r, what, prefix);
  if (os::path_too_long(target)) fatal(prefix + " argument invalid or missing\n");

  bool opened = false;
  const os::Result done = support::append_to_file(target, bytes_of(r, text), &opened);
  if (!opened) {
    show_error(done.text() + "\n");
    fatalf("%s can`t open file `%s'\n", prefix.c_str(), target.c_str());
  }
  if (!done.ok()) {
    // The lines before stay; the script goes on, and the run reports the failure.
    logf(0, "%s error writing file `%s': %s\n", prefix.c_str(), printable(target).c_str(),
         done.text().c_str());
    note_trouble(r, Trouble::kWriteFailed);
  }
}

}  // namespace tovel
