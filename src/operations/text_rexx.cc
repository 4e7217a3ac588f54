// The REXX functions that edit the text of the current message in place: AddLine,
// AddHeader, DeleteLine, SubstText, KillKludge and ZapText; and GetCRC, its checksum. An
// edit marks the message changed, and the write-back of the area access writes it over
// the original when the next message is read, on Rewind, Scan or at the end of the run.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bases/dispatch.h"
#include "config/data_blocks.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/crc32.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/run_state.h"
#include "message/edit.h"
#include "message/macros.h"
#include "message/msg.h"
#include "operations/rexx_functions.h"
#include "operations/templates.h"
#include "operations/text_edits.h"
#include "select/select.h"

namespace tovel::operations {
namespace {

using config::DataType;
using message::LineList;

constexpr std::size_t kTemplateNameMax = 255;
constexpr std::size_t kDeleteArgMax = 128;
constexpr std::size_t kSubstArgMax = 255;
constexpr std::size_t kKludgeArgMax = 255;
constexpr std::size_t kCrcPiece = 16384;

// The message in memory, or null after the line that says there is none.
message::Current* in_memory(const RexxCall& call, int level = 3) {
  message::Current& m = message::current(call.state());
  if (m.CurMsgNum != 0) return &m;
  logf(level, "%s no active message in memory\n", call.prefix().c_str());
  return nullptr;
}

void mark_changed(message::Current& m) {
  m.CurMsg.int_flags |= message::kIntChanged;
}

config::StemFetch script_stems() {
  return [](std::string_view stem, std::size_t i) { return get_stem_var(stem, i); };
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The line number of argument i: its first three bytes, digits or "-" only, read as a
// number; `fallback` when it is not given.
int line_number(const RexxCall& call, std::size_t i, int fallback) {
  if (!call.has(i)) return fallback;
  std::string_view head = std::string_view(*call.raw(i)).substr(0, 3);
  for (char c : head) {
    if (!is_digit(c) && c != '-') {
      fatalf("%s incorrect lineNo: `%s'\n", call.prefix().c_str(), call.raw(i)->c_str());
    }
  }
  return config::parse_decimal(head);
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// Takes the leading modifier characters of `what` (blanks between them skipped): each
// one found is added to the returned set, in any order.
std::string take_modifiers(std::string& what, std::string_view allowed) {
  std::string seen;
  std::size_t i = 0;
  for (; i < what.size(); ++i) {
    char c = what[i];
    if (c == ' ' || c == '\t') continue;
    if (allowed.find(c) == std::string_view::npos) break;
    seen += c;
  }
  what = trim_blanks(std::string_view(what).substr(i));
  return seen;
}

bool has(std::string_view set, char c) {
  return set.find(c) != std::string_view::npos;
}

// A TEXTSTRING entry against a line: through its expression when it has one.
bool entry_matches(const config::MatchText& entry, std::string_view line, bool relaxed) {
  return entry.expr ? entry.expr->search(line) : select::text_match(line, entry.text, relaxed);
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

using namespace operations;

// AddLine(text [, line]): the text (whole, macros expanded; a name ending in "." is a
// stem whose lines are taken) inserted before body line `line` (default 1).
void rx_add_line(RexxCall& call) {
  if (call.argc() == 0) fatal(call.prefix() + " argument count\n");
  call.set_result(std::string());
  message::Current* m = in_memory(call);
  if (m == nullptr) return;
  if (!call.has(0)) fatal(call.prefix() + " argument invalid or missing\n");
  RunState& r = call.state();
  std::string text = message::expand_macros_unbounded(r, *call.raw(0));
  int n = line_number(call, 1, 1);
  LineList lines =
      text.ends_with('.') ? text_from_stem(r, text, script_stems()) : text_to_lines(text);
  message::insert_lines(m->MsgText, lines, n, message::LineMode::kBody);
  mark_changed(*m);
}

// AddHeader(template [, line]): the lines of a template file inserted before body line
// `line` (default 1; 0 counts as 1).
void rx_add_header(RexxCall& call) {
  if (call.argc() == 0) fatal(call.prefix() + " argument count\n");
  call.set_result(std::string());
  message::Current* m = in_memory(call);
  if (m == nullptr) return;
  if (!call.has(0)) fatal(call.prefix() + " argument invalid or missing\n");
  RunState& r = call.state();
  std::string name = call.arg(0, kTemplateNameMax, kArgTrim | kArgExpand);
  int n = line_number(call, 1, 1);
  std::optional<std::string> path = find_header_template(r, name);
  if (!path) {
    logf(1, "%s template file not found: `%s'\n", call.prefix().c_str(), name.c_str());
    return;
  }
  LineList lines = read_tpl(r, *path, script_stems());
  message::insert_lines(m->MsgText, lines, n == 0 ? 1 : n, message::LineMode::kBody);
  mark_changed(*m);
}

// DeleteLine(what): "-n N" or a plain number deletes body line N; "-s TEXT" or any other
// text deletes the lines a string or a TEXTSTRING block matches.
void rx_delete_line(RexxCall& call) {
  call.need_args(1);
  call.set_result_bool(false);
  message::Current* m = in_memory(call, 2);
  if (m == nullptr) {
    call.set_result(std::string());
    return;
  }
  RunState& r = call.state();
  const std::string what = call.arg(0, kDeleteArgMax, kArgTrim | kArgExpand);
  auto syntax = [&] { fatalf("%s syntax : `%s'\n", call.prefix().c_str(), what.c_str()); };

  std::optional<int> number;
  if (istarts_with(what, "-n")) {
    std::string rest = trim_blanks(std::string_view(what).substr(2));
    if (!all_digits(rest)) syntax();
    number = config::parse_decimal(rest);
  } else if (!what.empty() && what.front() != '-' &&
             what.find_first_not_of("0123456789-") == std::string::npos) {
    number = config::parse_decimal(what);
  }
  if (number) {
    call.set_result_bool(
        message::delete_line(m->MsgText, std::max(*number, 1), message::LineMode::kBody));
    mark_changed(*m);
    return;
  }

  std::string text = what;
  if (istarts_with(text, "-s")) {
    text = trim_blanks(std::string_view(text).substr(2));
    if (text.empty()) syntax();
  }
  std::string mods = take_modifiers(text, "~@+");
  text = unquote(text);
  if (text.empty()) {
    fatalf("%s string to kill empty: `%s'\n", call.prefix().c_str(), what.c_str());
  }
  const bool relaxed = has(mods, '~');
  LineTest test;
  if (has(mods, '@')) {
    test = [&](std::string_view line) { return select::text_match(line, text, relaxed); };
  } else {
    const auto* block = config::find_block<DataType::kTextString>(r, text);
    if (block == nullptr) {
      fatalf("%s no such <Data TextString> : `%s'\n", call.prefix().c_str(), text.c_str());
    }
    test = [block, relaxed](std::string_view line) {
      for (const config::MatchText& entry : block->lines) {
        if (entry_matches(entry, line, relaxed)) return true;
      }
      return false;
    };
  }
  bool removed = delete_matching_lines(m->MsgText, test, has(mods, '+'));
  if (removed) mark_changed(*m);
  call.set_result_bool(removed);
}

// SubstText(search, replacement) or SubstText(block): "~" compares without case and
// within the line, "+" replaces every occurrence.
void rx_subst_text(RexxCall& call) {
  call.need_args_range(1, 2);
  call.set_result(std::string());
  message::Current* m = in_memory(call);
  if (m == nullptr) return;
  for (std::size_t i = 0; i < call.argc(); ++i) {
    if (!call.has(i)) fatal(call.prefix() + " argument invalid or missing\n");
  }
  RunState& r = call.state();
  std::string first = call.arg(0, kSubstArgMax, kArgTrim | kArgExpand);
  std::string mods = take_modifiers(first, "~+");
  const bool relaxed = has(mods, '~');
  const bool all = has(mods, '+');

  std::vector<Substitution> subs;
  if (call.argc() == 2) {
    subs.push_back({unquote(first), nullptr,
                    call.arg(1, kSubstArgMax, kArgTrim | kArgExpand | kArgUnquote), relaxed});
  } else {
    const auto* block = config::find_block<DataType::kTextString>(r, first);
    if (block == nullptr) fatalf("select, no such <Data TextString> : `%s'\n", first.c_str());
    const auto& entries = block->lines;
    for (std::size_t i = 0; i < entries.size(); i += 2) {
      const config::MatchText& search = entries[i];
      std::string replacement = i + 1 < entries.size() ? entries[i + 1].text : std::string();
      subs.push_back(
          {search.text, search.expr ? &*search.expr : nullptr, std::move(replacement), relaxed});
    }
  }
  bool replaced = false;
  for (const Substitution& s : subs) replaced = substitute(m->MsgText, s, all) || replaced;
  if (replaced) mark_changed(*m);
  call.set_result_bool(replaced);
}

// KillKludge([what]): without an argument every kludge line goes; "@kludge NAME..." the
// kludges of those names, "NAME" those a KLUDGE block lists; "!" keeps the named ones and
// removes the others, "~" compares without case and within the word.
void rx_kill_kludge(RexxCall& call) {
  call.need_max_args(1);
  call.set_result(std::string());
  message::Current* m = in_memory(call);
  if (m == nullptr) return;
  std::function<bool(std::string_view)> kill;  // empty: every kludge line
  std::vector<std::string> names;
  std::vector<const Expression*> exprs;
  bool invert = false, relaxed = false;
  if (call.argc() == 1) {
    RunState& r = call.state();
    const std::string what = call.arg(0, kKludgeArgMax, kArgTrim | kArgExpand);
    auto syntax = [&] { fatalf("%s syntax: `%s'\n", call.prefix().c_str(), what.c_str()); };
    std::string rest = what;
    bool direct = false;
    for (; !rest.empty() && has("!~@", rest.front()); rest.erase(0, 1)) {
      bool& flag = rest.front() == '!' ? invert : rest.front() == '~' ? relaxed : direct;
      if (flag) syntax();
      flag = true;
    }
    std::string word;
    config::get_word(rest, word);
    if (direct) {
      logf(4, "kill_kludge: direct kludge: `%s'\n", rest.c_str());
      if (rest.empty()) syntax();
      for (std::string name; config::get_word(rest, name);) names.push_back('\x01' + name);
    } else {
      const auto* block = config::find_block<DataType::kKludge>(r, word);
      if (block == nullptr) {
        fatalf("kill_kludge error:  no such <Data Kludge> : `%s'\n", word.c_str());
      }
      bool use_exprs = !block->lines.empty() && !block->lines.front().empty() &&
                       block->lines.front().front().expr.has_value();
      for (const config::KludgeLine& line : block->lines) {
        for (const config::KludgeItem& item : line) {
          if (use_exprs && item.expr) {
            exprs.push_back(&*item.expr);
          } else {
            names.push_back(item.text);
          }
        }
      }
    }
    kill = [&](std::string_view first) {
      bool match = false;
      for (const Expression* e : exprs) match = match || e->search(first);
      for (const std::string& n : names) match = match || select::text_match(first, n, relaxed);
      return match != invert;
    };
  }
  std::vector<std::string> killed = kill_kludge_lines(m->MsgText, kill);
  for (const std::string& word : killed) {
    logf(4, "kill_kludge: kill this kludge: `%s'\n", word.c_str());
  }
  if (!killed.empty()) mark_changed(*m);
}

// ZapText(): the body goes, the kludge lines stay.
void rx_zap_text(RexxCall& call) {
  call.need_args(0);
  call.set_result(std::string());
  message::Current* m = in_memory(call);
  if (m == nullptr) return;
  zap_text(m->MsgText);
  mark_changed(*m);
}

}  // namespace tovel

namespace tovel::operations {
namespace {

// The CRC-32 of the whole file, read in pieces; 0 (logged) when it cannot be read.
std::uint32_t file_crc(const std::string& path) {
  os::OpenMode mode{os::Access::kRead, os::Disposition::kOpenExisting, os::Sharing::kDenyWriters};
  mode.links = os::Links::kRefuse;
  auto opened = os::open_file(path, mode);
  if (!opened.ok()) {
    logf(0, "crc32 error: can`t open file `%s'\n", path.c_str());
    return 0;
  }
  std::vector<char> buf(kCrcPiece);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    std::optional<std::size_t> got = opened.file.read(buf.data(), buf.size());
    if (!got) {
      logf(0, "crc32 error: can`t read file `%s'\n", path.c_str());
      return 0;
    }
    if (*got == 0) break;
    crc = crc32_update(crc, buf.data(), *got);
  }
  return ~crc;
}

}  // namespace
}  // namespace tovel::operations

namespace tovel {

// GetCRC(): in a FIDO area the CRC-32 of the stored message file, elsewhere the checksum
// of the text in memory; lower-case hexadecimal.
void rx_get_crc(RexxCall& call) {
  call.need_args(0);
  call.set_result(std::string());
  const message::Current& m = message::current(call.state());
  if (m.CurMsgNum == 0) {
    log_msg(3, "getCRC: no active message in memory\n");
    return;
  }
  const bases::Area* area = bases::current_area(call.state());
  std::uint32_t crc = area != nullptr && area->kind() == AreaKind::kFido
                          ? file_crc(area->message_file(m))
                          : text_crc(m.MsgText);
  char hex[9];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(crc));
  call.set_result(std::string(hex));
}

}  // namespace tovel
