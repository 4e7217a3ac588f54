// A compiled regular expression: POSIX extended syntax, optionally blind to case, of a
// bounded size (core/regex_size.h). DATA lines of the text types and LOGINCLUDE/LOGEXCLUDE
// entries keep one when regular expressions were on as they were read.
#pragma once

#include <regex.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tovel {

class Expression {
 public:
  // Compiles `text` with REG_EXTENDED plus `extra_flags` (0 or REG_ICASE). On failure
  // nullopt, and *error holds the library's message cut to 100 characters.
  static std::optional<Expression> compile(const std::string& text, int extra_flags,
                                           std::string* error);

  // True when the expression finds a match anywhere in `text`. A NUL byte ends the text.
  bool search(std::string_view text) const;

  // Where the first match in `text` begins and how long it is; nullopt when there is none.
  // A NUL byte ends the text. With `not_bol` the start of `text` is not the start of a
  // line ("^" does not match there): the text is the rest of one already searched.
  struct Match {
    std::size_t begin;
    std::size_t length;
  };
  std::optional<Match> find(std::string_view text, bool not_bol = false) const;

 private:
  struct Free {
    void operator()(regex_t* re) const;
  };
  explicit Expression(std::unique_ptr<regex_t, Free> re) : re_(std::move(re)) {}

  std::unique_ptr<regex_t, Free> re_;
};

}  // namespace tovel
