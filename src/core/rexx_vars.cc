// Variables of the calling script through the interpreter's variable pool. Only valid while
// a script is running and only from its thread: every caller is an external function.
#define INCL_REXXSAA
#include <rexxsaa.h>

#include <cstring>

#include "core/fatal.h"
#include "core/log.h"
#include "core/rexx_call.h"

namespace tovel {
namespace {

// RXSHV_NEWV is not among these bits: setting a variable that did not exist before reports it, and
// that is a success.
constexpr unsigned kPoolFailure = RXSHV_BADN | RXSHV_MEMFL | RXSHV_BADF | RXSHV_NOAVL;

std::string element_name(std::string_view base, std::size_t index) {
  std::string name(base);
  // The dot is added only when missing, so the bases "FOO" and "FOO." both give "FOO.3" for index
  // 3.
  if (name.empty() || name.back() != '.') name += '.';
  return name + std::to_string(index);
}

// Fetches a variable, letting the interpreter allocate the value.
std::optional<std::string> fetch(const std::string& name, unsigned char code, bool log_errors) {
  SHVBLOCK b{};
  b.shvcode = code;
  b.shvname.strptr = const_cast<char*>(name.data());
  b.shvname.strlength = name.size();
  b.shvvalue.strptr = nullptr;
  b.shvvalue.strlength = 0;
  APIRET rc = RexxVariablePool(&b);
  std::optional<std::string> value;
  // An unset variable sets RXSHV_NEWV in shvret, so the test for zero yields nullopt instead of
  // the variable's default value, which is its own name.
  if (rc == 0 && b.shvret == 0 && b.shvvalue.strptr != nullptr) {
    value.emplace(b.shvvalue.strptr, b.shvvalue.strlength);
  } else if (log_errors) {
    logf(3, "get_stem_string error: RexxVariablePool returned %d\n", static_cast<int>(rc));
  }
  // Freed whether or not the value was used, because a fetch that counts as failed here can still
  // have allocated one.
  if (b.shvvalue.strptr != nullptr) RexxFreeMemory(b.shvvalue.strptr);
  return value;
}

// Sets base.index with the direct set operation, so the name is used unchanged. The
// message for a name the interpreter refuses, else nullopt.
std::optional<std::string> store(std::string_view base, std::size_t index, std::string_view value) {
  std::string name = element_name(base, index);
  // The request block takes non-const pointers, hence the copy; it lives until the pool call has
  // returned.
  std::string val(value);
  SHVBLOCK b{};
  b.shvcode = RXSHV_SET;
  b.shvname.strptr = name.data();
  b.shvname.strlength = name.size();
  b.shvvalue.strptr = val.data();
  b.shvvalue.strlength = val.size();
  APIRET rc = RexxVariablePool(&b);
  if ((rc | b.shvret) & kPoolFailure) return "could register stem var: `" + name + "'\n";
  return std::nullopt;
}

}  // namespace

bool set_stem_var(std::string_view base, std::size_t index, std::string_view value) {
  if (base.empty()) return false;
  if (auto refused = store(base, index, value)) {
    show_error(*refused);
    log_msg(0, *refused);
    return false;
  }
  return true;
}

// The count is written last: two values are stored as base.1, base.2, then base.0 = "2". If an
// element is refused, the earlier ones stay set and base.0 is not touched.
bool set_stem_list(std::string_view base, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!set_stem_var(base, i + 1, values[i])) return false;
  }
  return set_stem_var(base, 0, std::to_string(values.size()));
}

void set_stem_list_or_fatal(std::string_view base, const std::vector<std::string>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Calls store rather than set_stem_var, which would show and log the message before fatal gets
    // it.
    if (auto refused = store(base, i + 1, values[i])) fatal(*refused);
  }
  if (auto refused = store(base, 0, std::to_string(values.size()))) fatal(*refused);
}

std::optional<std::string> get_stem_var(std::string_view base, std::size_t index) {
  if (base.empty()) {
    log_msg(4, "get_shvar: illegal basename\n");
    return std::nullopt;
  }
  return fetch(element_name(base, index), RXSHV_SYFET, true);
}

// Unlike get_stem_var, this logs nothing when the fetch gives no value.
std::optional<std::string> get_var(std::string_view name) {
  return fetch(std::string(name), RXSHV_SYFET, false);
}

std::vector<std::pair<std::string, std::string>> enumerate_vars() {
  std::vector<std::pair<std::string, std::string>> vars;
  // Each RXSHV_NEXTV request moves the interpreter's own cursor on by one variable, so the loop
  // runs until RXSHV_LVAR reports the end or the pool fails. The block starts zeroed every time,
  // which makes the interpreter allocate the name and value that are freed below.
  for (;;) {
    SHVBLOCK b{};
    b.shvcode = RXSHV_NEXTV;
    APIRET rc = RexxVariablePool(&b);
    if (b.shvret & RXSHV_LVAR || b.shvname.strptr == nullptr || (rc & kPoolFailure)) {
      if (b.shvname.strptr) RexxFreeMemory(b.shvname.strptr);
      if (b.shvvalue.strptr) RexxFreeMemory(b.shvvalue.strptr);
      break;
    }
    vars.emplace_back(std::string(b.shvname.strptr, b.shvname.strlength),
                      b.shvvalue.strptr ? std::string(b.shvvalue.strptr, b.shvvalue.strlength)
                                        : std::string());
    RexxFreeMemory(b.shvname.strptr);
    if (b.shvvalue.strptr) RexxFreeMemory(b.shvvalue.strptr);
  }
  return vars;
}

}  // namespace tovel
