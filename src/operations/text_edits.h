// Edits of the current message's line list by content: lines deleted by a test, text
// replaced, kludge lines removed by name, the body removed; and the checksum of the text.
//
// Every edit works on logical lines: a line longer than a piece is tested and replaced
// whole (its pieces joined, its line end taken off), and it goes back as continuation
// pieces of at most 255 bytes, only the last ending the line. Nothing is cut, and no line
// is split apart or joined to another.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression.h"
#include "message/text.h"

namespace tovel::operations {

// A test of one logical line, its pieces joined and its line end removed.
using LineTest = std::function<bool(std::string_view line)>;

// Removes the first logical line that `test` takes (every one with `all`), with all its
// pieces; kludge lines are tested too. True when a line was removed.
bool delete_matching_lines(message::LineList& lines, const LineTest& test, bool all);

// One replacement. Plain form: a line is changed while text_match(rest of the line,
// search, relaxed) holds, and the first occurrence of `search` in the rest (compared with
// case) is replaced: in the exact form only a line equal to the search, whole. Expression
// form: the first match of `expr` in the rest is replaced. An empty search (and an empty
// match) replaces nothing of the text: an empty match only puts the replacement there.
struct Substitution {
  std::string search;
  const Expression* expr = nullptr;  // the expression form when set
  std::string replacement;
  bool relaxed = false;
};

// Replaces in the logical lines in order: without `all` only the first occurrence in the
// first line that has one; with it every occurrence in every line. A changed line ends
// with "\r" ("\r\n" when it ended so). True when something was replaced.
bool substitute(message::LineList& lines, const Substitution& s, bool all);

// The first word of a line: up to the first blank, tab or line end.
std::string_view first_word(std::string_view line);

// Removes every logical line that starts with a kludge line (SEEN-BY included) and whose
// first word (^A and any colon included) `kill` takes; `kill` empty takes them all. The
// first words of the lines removed, in order.
std::vector<std::string> kill_kludge_lines(message::LineList& lines,
                                           const std::function<bool(std::string_view)>& kill);

// Removes every logical line that does not start with a kludge line (body, area line,
// tearline, origin line); the kludge lines keep their order.
void zap_text(message::LineList& lines);

// The CRC-32 table update over the bytes of every piece in order, from 0 and without the
// final inversion: the checksum of a message that has no file of its own.
std::uint32_t text_crc(const message::LineList& lines);

}  // namespace tovel::operations
