// The size of a POSIX extended regular expression once the C library has expanded it, and
// a regcomp that refuses patterns too big to be worth the run's memory and time.
//
// The library builds every bounded repetition as that many copies of what it repeats, and
// "x+" as "xx*". So a few characters such as "a{1,30000}" or "a+++++++++++++++++++++"
// compile into millions of states: tens of seconds and gigabytes for regcomp, and as slow
// again for every match against a line of mail. Patterns that a configuration or a script
// supplies go through regcomp_bounded.
#pragma once

#include <regex.h>

#include <cstddef>
#include <string_view>

namespace tovel {

// Largest expansion accepted. Patterns people write count a few dozen; at this size a
// match over a long line still takes well under a second.
inline constexpr std::size_t kRegexSizeMax = 1024;

// Atoms of `pattern` after the library's expansion of repetitions, counted as it builds
// them: a group is the sum of its branches, "{m,n}" makes n copies ("{m,}" m + 1), "+" two,
// "*" and "?" one. Stops counting far above kRegexSizeMax.
std::size_t regex_size(std::string_view pattern);

// regcomp, except that a pattern of more than kRegexSizeMax atoms is refused with
// REG_ESIZE ("Regular expression too big") and *re is left uncompiled, as on any failure.
int regcomp_bounded(regex_t* re, const char* pattern, int flags);

}  // namespace tovel
