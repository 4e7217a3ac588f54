#include "support/globals.h"

#include <regex.h>
#include <strings.h>

#include <vector>

#include "core/expression.h"
#include "core/fatal.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/run_state.h"
#include "message/state.h"
#include "support/rexx_functions.h"

namespace tovel::support {
namespace {

bool same_name(const std::optional<std::string>& a, std::string_view b) {
  return a && a->size() == b.size() && strncasecmp(a->data(), b.data(), b.size()) == 0;
}

void release_run_values(RunState& r) {
  clear_name_caches(r);
  r.global_vars.clear();
  r.fbox_path.reset();
}

}  // namespace

void set_global_var(RunState& r, std::string_view name, std::string_view value) {
  auto& vars = r.global_vars;
  for (auto& v : vars) {
    if (same_name(v.name, name)) {
      v.value = std::string(value);
      return;
    }
  }
  vars.insert(vars.begin(), GlobalVar{std::string(name), std::string(value)});
}

std::optional<std::string> get_global_var(const RunState& r, std::string_view name,
                                          std::size_t limit) {
  for (const auto& v : r.global_vars) {
    if (!same_name(v.name, name)) continue;
    if (!v.value) return std::string();
    return v.value->substr(0, limit);
  }
  return std::nullopt;
}

void unset_global_var(RunState& r, std::string_view name) {
  for (auto& v : r.global_vars) {
    if (same_name(v.name, name)) v = GlobalVar{};
  }
}

void install(RunState& r) {
  r.states.make<SupportState>();
  r.get<message::MessageState>().global_var = &get_global_var;
  r.hooks.on_release(ReleaseStage::kCaches, &release_run_values);
}

void register_name_cache(RunState& r, CacheClearFn fn) {
  r.get<SupportState>().name_caches.push_back(fn);
}

void clear_name_caches(RunState& r) {
  for (CacheClearFn fn : r.get<SupportState>().name_caches) fn(r);
}

SearchResult rx_search(const std::string& text, std::string pattern, int rx_icase) {
  int flags = rx_icase;
  if (!pattern.empty() && pattern.front() == '~') {
    pattern.erase(0, 1);
    flags |= REG_ICASE;
  }
  std::string error;
  auto re = Expression::compile(pattern, flags, &error);
  if (!re) return {false, std::move(error)};
  return {re->search(text), std::nullopt};
}

}  // namespace tovel::support

namespace tovel {

void rx_set_global_var(RexxCall& call) {
  call.need_args(2);
  support::set_global_var(call.state(), call.raw(0).value_or(""), call.raw(1).value_or(""));
}

void rx_get_global_var(RexxCall& call) {
  call.need_args(1);
  auto value = support::get_global_var(call.state(), call.raw(0).value_or(""), std::string::npos);
  call.set_result(value.value_or(""));
}

void rx_un_set_global_var(RexxCall& call) {
  call.need_args(1);
  support::unset_global_var(call.state(), call.raw(0).value_or(""));
}

void rx_set_fbox_path(RexxCall& call) {
  call.need_max_args(1);
  RunState& r = call.state();
  if (call.has(0)) {
    r.fbox_path = *call.raw(0);
  } else {
    r.fbox_path.reset();
  }
}

void rx_clear_caches(RexxCall& call) {
  call.need_args(0);
  support::clear_name_caches(call.state());
}

void rx_rx_search(RexxCall& call) {
  call.need_args(2);
  const unsigned flags = kArgTrim | kArgExpand | kArgUnquote;
  std::string text = call.arg(0, 255, flags);
  std::string pattern = call.arg(1, 255, flags);
  auto result = support::rx_search(text, pattern, call.state().rx_icase);
  if (result.error) {
    fatal(strprintf("%s regular expression syntax : `%s' (%s)\n", call.prefix().c_str(),
                    pattern.c_str(), result.error->c_str()));
  }
  call.set_result_bool(result.matched);
}

}  // namespace tovel
