#include "core/regex_size.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace tovel {
namespace {

constexpr std::size_t kCap = std::size_t{1} << 40;

std::size_t add(std::size_t a, std::size_t b) {
  return std::min(a + b, kCap);
}
std::size_t mul(std::size_t a, std::size_t b) {
  return (a != 0 && b > kCap / a) ? kCap : std::min(a * b, kCap);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::size_t read_count(std::string_view p, std::size_t& i) {
  std::size_t n = 0;
  for (; i < p.size() && is_digit(p[i]); ++i) n = std::min(n * 10 + (p[i] - '0'), kCap);
  return n;
}

// The copies an interval "{m}", "{m,}", "{m,n}" or "{,n}" starting at p[i] makes, with i
// moved past it; nullopt (i unchanged) when no interval starts there.
std::optional<std::size_t> interval(std::string_view p, std::size_t& i) {
  std::size_t j = i + 1;
  if (j >= p.size() || !(is_digit(p[j]) || p[j] == ',')) return std::nullopt;
  std::size_t low = read_count(p, j);
  std::size_t copies = low;
  if (j < p.size() && p[j] == ',') {
    ++j;
    copies = (j < p.size() && is_digit(p[j])) ? read_count(p, j) : add(low, 1);
  }
  if (j >= p.size() || p[j] != '}') return std::nullopt;
  i = j + 1;
  return std::max(copies, low);
}

// One past the bracket expression starting at p[i] == '['.
std::size_t skip_bracket(std::string_view p, std::size_t i) {
  ++i;
  if (i < p.size() && p[i] == '^') ++i;
  if (i < p.size() && p[i] == ']') ++i;
  while (i < p.size() && p[i] != ']') {
    char kind = i + 1 < p.size() ? p[i + 1] : '\0';
    if (p[i] == '[' && (kind == ':' || kind == '.' || kind == '=')) {
      const char close[] = {kind, ']'};
      std::size_t end = p.find(std::string_view(close, 2), i + 2);
      i = end == std::string_view::npos ? p.size() : end + 2;
    } else {
      ++i;
    }
  }
  return std::min(i + 1, p.size());
}

// A group being read: the atoms before the last one, and the last one, which a following
// repetition applies to.
struct Group {
  std::size_t done = 0;
  std::size_t last = 0;
  void atom(std::size_t size) {
    done = add(done, last);
    last = size;
  }
  std::size_t total() const { return add(done, last); }
};

}  // namespace

std::size_t regex_size(std::string_view p) {
  std::vector<Group> open(1);
  std::size_t i = 0;
  while (i < p.size()) {
    Group& g = open.back();
    char c = p[i];
    if (c == '*' || c == '?' || c == '+') {
      g.last = mul(std::max<std::size_t>(g.last, 1), c == '+' ? 2 : 1);
      ++i;
    } else if (c == '{') {
      std::size_t j = i;
      if (auto copies = interval(p, j)) {
        g.last = mul(std::max<std::size_t>(g.last, 1), *copies);
        i = j;
      } else {
        g.atom(1);
        ++i;
      }
    } else if (c == '|') {
      g.atom(0);
      ++i;
    } else if (c == '(') {
      open.emplace_back();
      ++i;
    } else if (c == ')' && open.size() > 1) {
      std::size_t inner = add(open.back().total(), 1);
      open.pop_back();
      open.back().atom(inner);
      ++i;
    } else if (c == '[') {
      g.atom(1);
      i = skip_bracket(p, i);
    } else {
      g.atom(1);
      i += (c == '\\' && i + 1 < p.size()) ? 2 : 1;
    }
  }
  // Groups left open count as if closed at the end (the library refuses them anyway).
  while (open.size() > 1) {
    std::size_t inner = add(open.back().total(), 1);
    open.pop_back();
    open.back().atom(inner);
  }
  return open.back().total();
}

int regcomp_bounded(regex_t* re, const char* pattern, int flags) {
  if (regex_size(pattern) > kRegexSizeMax) return REG_ESIZE;
  return regcomp(re, pattern, flags);
}

}  // namespace tovel
