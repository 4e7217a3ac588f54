/*
 * Cuts configuration text into lines and words and turns words into numbers and switches, keeping
 * no state between calls. split_lines returns views into the caller's text, which must outlive
 * them, while get_word shortens an owned line, so repeated calls walk through it until one returns
 * false.
 */
#include "config/text_helpers.h"

#include <climits>

namespace tovel::config {
bool get_word(std::string& line, std::string& word) {
  std::string_view rest = line;
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && !is_blank(rest[end])) ++end;
  // rest points into line, so the word is copied out before line is overwritten; the two arguments
  // must be different strings.
  word.assign(rest.substr(0, end));
  line = trim_blanks(rest.substr(end));
  return !word.empty();
}

std::string strip_eol(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

bool is_abs_path(std::string_view text) {
  return !text.empty() && text.front() == '/';
}

int parse_decimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at INT_MAX + 1 keeps long digit runs from overflowing, yet still lets a
    // minus sign reach INT_MIN exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

std::optional<bool> parse_switch(std::string_view text, std::string_view on, std::string_view off) {
  if (iequals(text, on)) return true;
  if (iequals(text, off)) return false;
  return std::nullopt;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // After a final line end start equals the size, so no empty line is added.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace tovel::config
