/*
 * Checks and converts the arguments of one call for its handler. Conversion runs in a fixed order,
 * trim, expand, unquote, so blanks inside quotes survive the trimming and quotes that an expansion
 * puts around the text are removed too. A broken rule leaves through fatal with the function's
 * prefix.
 */
#include "core/rexx_call.h"

#include "core/fatal.h"
#include "core/run_state.h"

namespace tovel {

void RexxCall::need_args(std::size_t n) const {
  if (argc() != n) fatal(prefix() + " argument count\n");
}

void RexxCall::need_args_range(std::size_t lo, std::size_t hi) const {
  if (argc() < lo || argc() > hi) fatal(prefix() + " argument count\n");
}

void RexxCall::need_max_args(std::size_t n) const {
  if (argc() > n) fatal(prefix() + " argument count\n");
}

const std::optional<std::string>& RexxCall::raw(std::size_t i) const {
  // Returned by reference, so the empty value must outlive the call.
  static const std::optional<std::string> kNone;
  return i < args_.size() ? args_[i] : kNone;
}

std::string RexxCall::arg(std::size_t i, std::size_t limit, unsigned flags) const {
  if (!has(i)) return {};
  // The cut comes before trimming, so leading blanks use up the limit: "  abc" with limit 3 gives
  // "a".
  std::string value = args_[i]->substr(0, limit);
  if (flags & kArgTrim) value = trim_blanks(value);
  if (flags & kArgExpand) value = expand_arg(*state_, value, limit);
  if (flags & kArgUnquote) value = unquote(value);
  return value;
}

std::string RexxCall::whole_arg(std::size_t i, std::size_t limit, unsigned flags) const {
  if (!has(i)) return {};
  std::string value = *args_[i];
  if (flags & kArgTrim) value = trim_blanks(value);
  if (flags & kArgExpand) value = expand_arg(*state_, value, limit);
  if (flags & kArgUnquote) value = unquote(value);
  // Tested after conversion, so blanks that were trimmed do not count against the limit.
  if (value.size() > limit || value.find('\0') != std::string::npos) {
    fatal(prefix() + " argument invalid\n");
  }
  return value;
}

std::string trim_blanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string unquote(std::string_view s) {
  // The length test keeps a lone quote from serving as both ends of a pair.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s.remove_prefix(1);
    s.remove_suffix(1);
  }
  return std::string(s);
}

std::string expand_arg(RunState& r, std::string_view text, std::size_t limit) {
  return r.arg_expander(r, text, limit);
}

}  // namespace tovel
