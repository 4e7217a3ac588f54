#include "core/expression.h"

#include "core/regex_size.h"

namespace tovel {
namespace {
constexpr std::size_t kErrorTextMax = 100;
}  // namespace

void Expression::Free::operator()(regex_t* re) const {
  regfree(re);
  delete re;
}

std::optional<Expression> Expression::compile(const std::string& text, int extra_flags,
                                              std::string* error) {
  auto re = std::make_unique<regex_t>();
  int rc = regcomp_bounded(re.get(), text.c_str(), REG_EXTENDED | extra_flags);
  if (rc != 0) {
    char buf[kErrorTextMax + 1];
    regerror(rc, re.get(), buf, sizeof buf);
    if (error != nullptr) *error = buf;
    return std::nullopt;  // regcomp leaves nothing to free on failure
  }
  return Expression(std::unique_ptr<regex_t, Free>(re.release()));
}

bool Expression::search(std::string_view text) const {
  std::string copy(text.substr(0, text.find('\0')));
  return regexec(re_.get(), copy.c_str(), 0, nullptr, 0) == 0;
}

std::optional<Expression::Match> Expression::find(std::string_view text, bool not_bol) const {
  std::string copy(text.substr(0, text.find('\0')));
  regmatch_t m{};
  if (regexec(re_.get(), copy.c_str(), 1, &m, not_bol ? REG_NOTBOL : 0) != 0 || m.rm_so < 0) {
    return std::nullopt;
  }
  return Match{static_cast<std::size_t>(m.rm_so), static_cast<std::size_t>(m.rm_eo - m.rm_so)};
}

}  // namespace tovel
