// The small text formats shared by the DATA line readers and by the direct data of Select:
// ages, lengths, number words, the "#" directory word of FILES and FILEAGE, and the
// regular expression of a line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/expression.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// Longest age word.
inline constexpr std::size_t kAgeWordMax = 9;

// "D", "D:M", "D:" or ":M": D days and M minutes, each written with digits and '-' only and
// each may be empty; the value is D * 86400 + M * 60 seconds. A longer word than
// kAgeWordMax, a second ':' or any other byte gives nullopt.
std::optional<std::int64_t> parse_age(std::string_view word);

// Digits (and '-') with an optional suffix 'k' (times 1024) or 'm' (times 1048576), either
// case. A leading '-' makes the value negative; digits stop at the next '-'. nullopt for
// anything else, and for a value that does not fit 64 bits.
std::optional<std::int64_t> parse_length(std::string_view word);

// True for a non-empty word of digits and '-' only.
bool is_number_word(std::string_view word);

// The directory of a FILES or FILEAGE directory word (one beginning with '#'): "#" alone is
// the flag directory of the run (FLAGDIR, possibly empty), "#<dir>" that directory in its
// stored form. nullopt when that directory does not exist.
std::optional<std::string> directory_word(RunState& r, std::string_view word);

// The expression of a line's text while regular expressions are on in the run (USEREGEXP,
// with the RXIGNORECASE flag), else nullopt. A syntax error is fatal:
// "<prefix> regular expression syntax : `<text>' (<error>)", followed by a line feed when
// `newline` is set.
std::optional<Expression> line_expression(const RunState& r, const std::string& text,
                                          const std::string& prefix, bool newline = false);

}  // namespace tovel::config
