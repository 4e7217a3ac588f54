// The two expansion engines. Both work on a list of segments: plain text, which later
// scanning may expand, and literal values of built-in macros, which it never looks into.
#include "message/macros.h"

#include <algorithm>
#include <vector>

#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/env.h"
#include "core/run_state.h"
#include "message/rexx_functions.h"
#include "message/state.h"

namespace tovel::message {
namespace {

constexpr std::size_t kMax = 255;
constexpr int kLoopGuard = 257;
// Bounds of work and size that no configuration, environment or global variable can push
// an expansion past: values that refer to each other, or grow each time they are scanned,
// stop expanding there with a log line instead of spinning or exhausting memory.
constexpr int kWorkMax = 4096;                   // references resolved in one expansion
constexpr std::size_t kUnboundedMax = 1u << 20;  // bytes of an unbounded expansion
constexpr int kUnboundedWorkMax = 65536;         // references resolved in one of those

struct Segment {
  std::string text;
  bool literal = false;
};
using Segments = std::vector<Segment>;

std::string joined(const Segments& segs) {
  std::string out;
  for (const auto& s : segs) out += s.text;
  return out;
}

// A resolved reference: the value, and whether it is a built-in's (never scanned again).
struct Resolved {
  std::string value;
  bool literal;
};

std::optional<Resolved> builtin_or_global(RunState& r, std::string_view name, Engine engine,
                                          std::size_t limit) {
  if (auto v = macro_value(r, name, engine)) return Resolved{std::move(*v), true};
  if (auto v = r.get<MessageState>().global_var(r, name, limit)) {
    return Resolved{std::move(*v), false};
  }
  return std::nullopt;
}

// --- expand_macros: at most 255 characters --------------------------------------------

class BoundedResult {
 public:
  explicit BoundedResult(const std::string& original) : original_(original) {}
  // Appends; false (with the log line) when the result had to be cut.
  bool append(std::string_view piece, bool literal) {
    if (cut_) return false;
    std::size_t room = kMax - size_;
    if (piece.size() > room) {
      push(piece.substr(0, room), literal);
      logf(3, "expanded string for `%s' too long, truncated\n", original_.c_str());
      cut_ = true;
      return false;
    }
    push(piece, literal);
    return true;
  }
  bool cut() const { return cut_; }
  Segments take() { return std::move(segs_); }

 private:
  void push(std::string_view piece, bool literal) {
    if (piece.empty()) return;
    size_ += piece.size();
    if (!segs_.empty() && segs_.back().literal == literal) {
      segs_.back().text += piece;
    } else {
      segs_.push_back({std::string(piece), literal});
    }
  }
  const std::string& original_;
  Segments segs_;
  std::size_t size_ = 0;
  bool cut_ = false;
};

// "%%NAME%%": built-in macro, else global variable. Values are not scanned in this pass.
void double_percent_pass(RunState& r, const std::string& text, BoundedResult& out) {
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t a = rest.find("%%");
    std::size_t b = a == std::string_view::npos ? a : rest.find("%%", a + 2);
    if (b == std::string_view::npos) {
      out.append(rest, false);
      return;
    }
    std::string name(rest.substr(a + 2, b - a - 2));
    auto value = builtin_or_global(r, name, Engine::kBounded, kMax);
    if (!value) logf(3, "no such macro: `%s'\n", name.c_str());
    bool ok = value
                  ? out.append(rest.substr(0, a), false) && out.append(value->value, value->literal)
                  : out.append(rest.substr(0, b + 2), false);
    if (!ok) return;
    rest.remove_prefix(b + 2);
  }
}

// "%NAME%" over one plain segment. A found environment or global value replaces the
// reference in the remaining text, which is scanned again from its start.
bool single_percent_segment(RunState& r, const std::string& text, BoundedResult& out,
                            const std::string& original) {
  std::string rest = text;
  std::size_t previous = std::string::npos;
  int same = 0;
  for (int work = 0;; ++work) {
    if (work >= kWorkMax) {
      // The text is not shown: it may be a line of a password block.
      log_msg(0, "macro expansion stopped: values refer to each other\n");
      return out.append(rest, false);
    }
    std::size_t a = rest.find('%');
    std::size_t b = a == std::string::npos ? a : rest.find('%', a + 1);
    if (b == std::string::npos) return out.append(rest, false);
    // A remainder that can no longer fit ends the pass through the cut.
    if (a > kMax) return out.append(rest.substr(0, a), false);
    std::string name = rest.substr(a + 1, b - a - 1);
    same = (a == previous) ? same + 1 : 0;
    previous = a;
    std::optional<Resolved> value;
    if (same >= kLoopGuard) {
      logf(2, "recursion level exceeded for a macro in `%s'\n", original.c_str());
      same = 0;
    } else if (!name.empty()) {
      name = to_upper(name);
      if (auto env = os::get_env(name)) {
        value = Resolved{env->substr(0, kMax), false};
      } else {
        logf(3, "no such env: `%s'\n", name.c_str());
        value = builtin_or_global(r, name, Engine::kBounded, kMax);
        if (!value) logf(3, "no such macro: `%s'\n", name.c_str());
      }
    }
    if (!value) {
      if (!out.append(std::string_view(rest).substr(0, b + 1), false)) return false;
      rest.erase(0, b + 1);
      previous = std::string::npos;
    } else if (value->literal) {
      if (!out.append(std::string_view(rest).substr(0, a), false) ||
          !out.append(value->value, true))
        return false;
      rest.erase(0, b + 1);
      previous = std::string::npos;
    } else {
      rest = rest.substr(0, a) + value->value + rest.substr(b + 1);
    }
  }
}

// --- expand_macros_unbounded -----------------------------------------------------------

// How much an unbounded expansion has done so far.
struct Budget {
  std::size_t size = 0;
  int work = 0;
  bool spent = false;
};

// One pass with the delimiter over the plain segments; true when anything was resolved.
// Once the budget is spent, references are left as they stand.
bool unbounded_pass(RunState& r, Segments& segs, std::string_view delim, Budget& budget) {
  bool resolved_any = false;
  Segments out;
  budget.size = 0;
  auto push = [&out, &budget](std::string text, bool literal) {
    if (text.empty()) return;
    budget.size += text.size();
    if (!out.empty() && out.back().literal == literal) {
      out.back().text += text;
    } else {
      out.push_back({std::move(text), literal});
    }
  };
  for (auto& seg : segs) {
    if (seg.literal) {
      push(std::move(seg.text), true);
      continue;
    }
    std::string_view rest = seg.text;
    for (;;) {
      std::size_t a = rest.find(delim);
      std::size_t b = a == std::string_view::npos ? a : rest.find(delim, a + delim.size());
      if (b == std::string_view::npos) {
        push(std::string(rest), false);
        break;
      }
      if (!budget.spent && (budget.work >= kUnboundedWorkMax || budget.size > kUnboundedMax)) {
        logf(0, "macro expansion stopped: the text grows past what can be expanded\n");
        budget.spent = true;
      }
      if (budget.spent) {
        push(std::string(rest), false);
        break;
      }
      ++budget.work;
      std::string name(rest.substr(a + delim.size(), b - a - delim.size()));
      std::optional<Resolved> value;
      if (delim == "%") {
        if (auto env = os::get_env(name)) value = Resolved{*env, false};
      }
      if (!value) value = builtin_or_global(r, name, Engine::kUnbounded, std::string::npos);
      if (value) {
        resolved_any = true;
        push(std::string(rest.substr(0, a)), false);
        push(std::move(value->value), value->literal);
      } else {
        push(std::string(rest.substr(0, b + delim.size())), false);
      }
      rest.remove_prefix(b + delim.size());
    }
  }
  segs = std::move(out);
  return resolved_any;
}

}  // namespace

void expand_macros(RunState& r, std::string& text) {
  if (text.size() > kMax) return;
  const std::string original = text;
  BoundedResult first(original);
  double_percent_pass(r, text, first);
  if (first.cut()) {
    text = joined(first.take());
    return;
  }
  BoundedResult second(original);
  for (const auto& seg : first.take()) {
    bool ok = seg.literal ? second.append(seg.text, true)
                          : single_percent_segment(r, seg.text, second, original);
    if (!ok) break;
  }
  text = joined(second.take());
}

std::string expand_macros_unbounded(RunState& r, std::string_view text) {
  Segments segs{{std::string(text), false}};
  Budget budget;
  int resolving = 0;
  for (int pass = 0; pass < 11; ++pass) {
    if (!unbounded_pass(r, segs, "%", budget)) break;
    ++resolving;
  }
  for (bool first = true; first || resolving < 10; first = false) {
    if (!unbounded_pass(r, segs, "%%", budget)) break;
    ++resolving;
  }
  std::string result = joined(segs);
  if (result.size() > kUnboundedMax) result.resize(kUnboundedMax);
  return result;
}

std::string expand_for_argument(RunState& r, std::string_view text, std::size_t /*limit*/) {
  std::string s(text);
  expand_macros(r, s);
  return s;
}

}  // namespace tovel::message

namespace tovel {

void rx_expand_macro(RexxCall& call) {
  call.need_args(1);
  RunState& r = call.state();
  std::string text = message::expand_macros_unbounded(r, trim_blanks(call.raw(0).value_or("")));
  text = to_upper(text);
  if (auto value = message::macro_value(r, text, message::Engine::kUnbounded)) text = *value;
  call.set_result(text);
}

}  // namespace tovel
