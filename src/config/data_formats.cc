/*
 * Turns the short words of a line into seconds, bytes, a directory or a compiled expression. Ages
 * and lengths first pass a check of their characters and then share leading_number, which stops at
 * the first non-digit, so the two steps together decide what a word is worth. A bad word comes
 * back as nullopt for the caller to report; a broken expression is fatal here.
 */
#include "config/data_formats.h"

#include <limits>

#include "config/config.h"
#include "config/settings.h"
#include "core/fatal.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kDay = 86400;

bool digits_and_dashes(std::string_view text) {
  return text.find_first_not_of("0123456789-") == std::string_view::npos;
}

// An optional leading '-', then digits up to the first other byte, as atol reads them.
// nullopt when the digits do not fit.
std::optional<std::int64_t> leading_number(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // Tested before the multiplication, so the value cannot overflow: after 922337203685477580 a
    // further 7 still fits, while an 8 gives nullopt.
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

bool is_number_word(std::string_view word) {
  return !word.empty() && digits_and_dashes(word);
}

std::optional<std::int64_t> parse_age(std::string_view word) {
  if (word.empty() || word.size() > kAgeWordMax) return std::nullopt;
  std::size_t colon = word.find(':');
  std::string_view days = word.substr(0, colon);
  // A second ':' stays in `minutes`, where the character check refuses it.
  std::string_view minutes = colon == std::string_view::npos ? "" : word.substr(colon + 1);
  if (!digits_and_dashes(days) || !digits_and_dashes(minutes)) return std::nullopt;
  // At most nine digits in all: the products below cannot overflow.
  return *leading_number(days) * kDay + *leading_number(minutes) * kMinute;
}

std::optional<std::int64_t> parse_length(std::string_view word) {
  std::int64_t factor = 1;
  if (!word.empty()) {
    char last = word.back();
    if (last == 'k' || last == 'K') factor = 1024;
    if (last == 'm' || last == 'M') factor = 1048576;
    if (factor != 1) word.remove_suffix(1);
  }
  if (!is_number_word(word)) return std::nullopt;
  auto value = leading_number(word);
  if (!value) return std::nullopt;
  std::int64_t limit = std::numeric_limits<std::int64_t>::max() / factor;
  // Tested before the product: with 'm' the limit is 8796093022207, and larger counts of either
  // sign are refused.
  if (*value > limit || *value < -limit) return std::nullopt;
  return *value * factor;
}

std::optional<std::string> directory_word(RunState& r, std::string_view word) {
  // The word must hold at least its '#', since substr(1) throws on an empty view.
  std::string dir(word.substr(1));
  if (dir.empty()) return settings(r).flag_dir;
  if (!normalize_dir(dir)) return std::nullopt;
  return dir;
}

std::optional<Expression> line_expression(const RunState& r, const std::string& text,
                                          const std::string& prefix, bool newline) {
  if (!r.use_regexp) return std::nullopt;
  std::string error;
  auto expr = Expression::compile(text, r.rx_icase, &error);
  if (!expr) {
    fatalf("%s regular expression syntax : `%s' (%s)%s", prefix.c_str(), text.c_str(),
           error.c_str(), newline ? "\n" : "");
  }
  return expr;
}

}  // namespace tovel::config
