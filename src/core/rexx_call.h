// One call of a REXX external function, as the typed handlers see it. The binding in
// rexx.cc fills it from the interpreter's argument strings and copies the result back; no
// handler touches the interpreter's types.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovel {

struct RunState;

enum ArgFlag : unsigned {
  kArgRaw = 0,
  kArgTrim = 1u << 0,     // blanks and tabs removed at both ends
  kArgExpand = 1u << 1,   // macros expanded
  kArgUnquote = 1u << 2,  // one pair of surrounding double or single quotes removed
};

// The trampoline reads the run state once and hands it to the handler inside the call, as
// every function of the interpreter's own libraries receives its context; handlers pass
// down what each step needs from it.
class RexxCall {
 public:
  RexxCall(RunState& state, std::string name, std::vector<std::optional<std::string>> args)
      : state_(&state), name_(std::move(name)), args_(std::move(args)) {}

  // The run this call belongs to.
  RunState& state() const { return *state_; }

  // The name as the interpreter passed it (upper case).
  const std::string& name() const { return name_; }
  // "REXX (NAME),": every message of the function starts with it.
  std::string prefix() const { return "REXX (" + name_ + "),"; }

  std::size_t argc() const { return args_.size(); }
  // True when argument i (0-based) was given (an empty string counts as given).
  bool has(std::size_t i) const { return i < args_.size() && args_[i].has_value(); }

  // Argument-count rules; a violation is fatal ("REXX (NAME), argument count").
  void need_args(std::size_t n) const;
  void need_args_range(std::size_t lo, std::size_t hi) const;
  void need_max_args(std::size_t n) const;

  // Argument i cut to `limit` bytes, then trimmed, expanded and unquoted as flags say.
  // An omitted argument is the empty string.
  std::string arg(std::size_t i, std::size_t limit, unsigned flags = kArgTrim) const;
  // Argument i trimmed, expanded and unquoted as flags say, never cut: for names (files,
  // paths), where a cut one would name something else. Longer than `limit` bytes or
  // holding a NUL byte is fatal ("REXX (NAME), argument invalid"). An omitted argument is
  // the empty string.
  std::string whole_arg(std::size_t i, std::size_t limit, unsigned flags = kArgTrim) const;
  // The argument exactly as given (no limit, no conversion); nullopt when omitted.
  const std::optional<std::string>& raw(std::size_t i) const;

  void set_result(std::string value) { result_ = std::move(value); }
  void set_result(long value) { result_ = std::to_string(value); }
  void set_result_bool(bool value) { result_.assign(1, value ? '1' : '0'); }
  const std::string& result() const { return result_; }

  // Non-zero makes the interpreter raise "incorrect call" (used when a stem name is bad).
  void set_incorrect_call() { incorrect_call_ = true; }
  bool incorrect_call() const { return incorrect_call_; }

 private:
  RunState* state_;
  std::string name_;
  std::vector<std::optional<std::string>> args_;
  std::string result_;
  bool incorrect_call_ = false;
};

// Signature of every typed handler.
using RexxHandler = void (*)(RexxCall&);

// One REXX function as the subsystem that implements it lists it: the name a script calls
// and the handler. Each subsystem keeps its rows in its own folder (rexx_functions.h); the
// function table at the top orders them and gives each its exported entry.
struct RexxFunction {
  std::string_view name;
  RexxHandler handler;
};

// Text helpers used by the argument conventions.
std::string trim_blanks(std::string_view s);
std::string unquote(std::string_view s);

// Macro expansion of an argument through the run's expander (the macro engine's).
std::string expand_arg(RunState& r, std::string_view text, std::size_t limit);

// Stem variables of the calling script. Names are used as given (callers pass upper case).
// set_stem_var returns false when the interpreter rejects the name (message already shown).
[[nodiscard]] bool set_stem_var(std::string_view base, std::size_t index, std::string_view value);
// Symbolic fetch of base.index; nullopt when unset or on any failure.
std::optional<std::string> get_stem_var(std::string_view base, std::size_t index);
// Writes base.1 .. base.n and base.0 = n; false when a name is rejected.
[[nodiscard]] bool set_stem_list(std::string_view base, const std::vector<std::string>& values);
// Same, for callers to whom a rejected name ends the run: the message of set_stem_var goes
// through the fatal path.
void set_stem_list_or_fatal(std::string_view base, const std::vector<std::string>& values);
// Every variable visible to the calling script, as (name, value) in the interpreter's order.
std::vector<std::pair<std::string, std::string>> enumerate_vars();
// Direct fetch of a simple variable, nullopt when unset.
std::optional<std::string> get_var(std::string_view name);

}  // namespace tovel
