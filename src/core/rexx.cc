/*
 * Carries calls across the REXX interpreter's C interface in both directions. For a script's call,
 * call_rexx_function copies the arguments into a RexxCall, runs the handler and hands the result
 * back in the interpreter's own memory. For the engine, run_script turns a comma-separated
 * argument string into counted strings and starts a script with them. register_functions and
 * deregister_functions walk the table that ties the names to those calls.
 */
#define INCL_REXXSAA
#include "core/rexx.h"

#include <rexxsaa.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/fatal.h"
#include "core/log.h"
#include "core/os/env.h"
#include "core/os/signals.h"
#include "core/run_state.h"

namespace tovel {
namespace {

static_assert(std::is_same_v<RexxEntry, RexxFunctionHandler>,
              "the exported entries must have the interpreter's signature");

constexpr const char* kModuleName = "tovel";

}  // namespace

// The one protected boundary between the interpreter and the engine: builds the call,
// runs the typed handler, and turns every escaping error into the abort path. Nothing is
// thrown across the interpreter's frames.
APIRET call_rexx_function(RexxHandler handler, PCSZ name, ULONG argc, PRXSTRING argv,
                          PRXSTRING ret) {
  try {
    check_interrupt();
    std::vector<std::optional<std::string>> args;
    args.reserve(argc);
    for (ULONG i = 0; i < argc; ++i) {
      // A null pointer marks an argument the script left out, as the second in F(a,,b); it is kept
      // as nullopt so that later arguments hold their positions.
      if (argv[i].strptr == nullptr) {
        args.emplace_back(std::nullopt);
      } else {
        args.emplace_back(std::string(argv[i].strptr, argv[i].strlength));
      }
    }
    RexxCall call(run(), name ? name : "", std::move(args));
    handler(call);
    const std::string& result = call.result();
    // The buffer that came in ret is replaced only when the result does not fit. The new block
    // must come from RexxAllocateMemory, because the interpreter frees it; the extra byte keeps
    // the request above zero for an empty result.
    if (result.size() > ret->strlength || ret->strptr == nullptr) {
      char* block = static_cast<char*>(RexxAllocateMemory(result.size() + 1));
      if (block == nullptr) throw std::bad_alloc();
      ret->strptr = block;
    }
    std::memcpy(ret->strptr, result.data(), result.size());
    ret->strlength = result.size();
    return call.incorrect_call() ? 40 : 0;
  } catch (const FatalError&) {
  } catch (const std::bad_alloc&) {
    show_error("out of memory\n");
    log_msg(0, "out of memory\n");
  } catch (const std::exception& e) {
    show_errorf("internal error: %s\n", e.what());
    log_msg(0, strprintf("internal error: %s\n", e.what()));
  } catch (...) {
    show_error("internal error\n");
    log_msg(0, "internal error\n");
  }
  // The catch clauses all end up here, after unwinding has destroyed the arguments and the call.
  // No return value follows, so abort_run must not come back.
  abort_run();
}

bool register_functions(RexxTable table, bool by_module) {
  log_msg(0, "Registering REXX functions\n");
  for (const auto& e : table) {
    // Zero means the name is already registered; dropping it first lets this row take over the
    // name instead of being refused as a duplicate.
    if (RexxQueryFunction(e.rexx_name) == 0) RexxDeregisterFunction(e.rexx_name);
    APIRET rc = by_module ? RexxRegisterFunctionDll(e.rexx_name, kModuleName, e.export_name)
                          : RexxRegisterFunctionExe(e.rexx_name, e.entry);
    if (rc != 0) {
      logf(0, "RegisterREXX: error registering REXX function `%s', err %d\n", e.rexx_name,
           static_cast<int>(rc));
      return false;
    }
    logf(4, "%s, rc=%d\n", e.rexx_name, 0);
  }
  logf(4, "RegisterREXX: total registered: %d functions\n", static_cast<int>(table.size()));
  return true;
}

std::optional<std::string> interpreter_options(const std::optional<std::string>& user) {
  constexpr std::string_view kOption = "NOEXT_COMMANDS_AS_FUNCS";
  std::string text = user.value_or("");
  std::size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t,", pos)) != std::string::npos) {
    // For the last word find_first_of gives npos, which min turns into the end of the text.
    std::size_t end = std::min(text.find_first_of(" \t,", pos), text.size());
    std::string word = text.substr(pos, end - pos);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // substr(2) drops the leading NO, so either form of the option ends the search.
    if (word == kOption || word == kOption.substr(2)) return std::nullopt;
    pos = end;
  }
  if (text.find_first_not_of(" \t,") == std::string::npos) return std::string(kOption);
  return text + " " + std::string(kOption);
}

void set_interpreter_options() {
  auto value = interpreter_options(os::get_env("REGINA_OPTIONS"));
  if (value && !os::set_env("REGINA_OPTIONS", *value)) {
    log_msg(0, "can't set REGINA_OPTIONS: unknown functions may run as commands\n");
  }
}

void prime_interpreter() { RexxQueryFunction("INITTOVEL"); }

void deregister_functions(RexxTable table) {
  log_msg(0, "DeRegistering REXX functions\n");
  for (const auto& e : table) RexxDeregisterFunction(e.rexx_name);
}

std::vector<std::string> split_script_args(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    // In "a,,b" the commas are found at 1 and 2, then the end at 4; the middle piece has comma
    // equal to start and is skipped.
    if (comma > start) out.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  return out;
}

long run_script(const std::string& path, const std::optional<std::string>& args) {
  if (path.empty()) return -3;
  std::vector<std::string> pieces;
  if (args) pieces = split_script_args(*args);
  std::vector<RXSTRING> rxargs(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The counted strings point into pieces, so pieces must stay unchanged until RexxStart
    // returns.
    rxargs[i].strptr = pieces[i].data();
    rxargs[i].strlength = pieces[i].size();
  }
  SHORT rc = 0;
  // The null string makes the interpreter allocate the script's return value, which is freed below
  // unread.
  RXSTRING result{0, nullptr};
  long code = static_cast<long>(RexxStart(static_cast<LONG>(rxargs.size()), rxargs.data(),
                                          path.c_str(), nullptr, "SYSTEM", RXFUNCTION, nullptr,
                                          &rc, &result));
  if (result.strptr != nullptr) RexxFreeMemory(result.strptr);
  return code;
}

}  // namespace tovel
