// Text helpers shared by the configuration readers (main file, DATA blocks, area lines,
// archiver file). Words are separated by blanks and tabs; keyword and switch names are
// compared without regard to ASCII case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ascii.h"      // iequals, istarts_with
#include "core/rexx_call.h"  // trim_blanks, unquote

namespace tovel::config {

using tovel::trim_blanks;
using tovel::unquote;

inline bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Moves the first word of `line` into `word` and leaves in `line` the rest, trimmed at
// both ends. False only when `line` held nothing but blanks (then both end up empty).
bool get_word(std::string& line, std::string& word);

// The text without its trailing carriage returns and line feeds.
std::string strip_eol(std::string_view text);

// True for a path that begins with '/'.
bool is_abs_path(std::string_view text);

// The leading decimal number of the text, as C's atoi reads it but without its undefined
// cases: an optional sign, then digits; no number gives 0, and a value out of range is
// held at INT_MIN or INT_MAX.
int parse_decimal(std::string_view text);

// "ON"/"OFF" (or "YES"/"NO": the words given) without regard to case; nullopt otherwise.
std::optional<bool> parse_switch(std::string_view text, std::string_view on, std::string_view off);

// The lines of a text file. A line ends at LF, at CR LF or at a CR alone; the line ends are
// not part of the lines. A last line without a line end counts; an empty text has none.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace tovel::config
