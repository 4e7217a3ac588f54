// The binding to the REXX interpreter (Regina, through its SAA interface): registration of
// a function table, running scripts, and (rexx_entry.h) the one protected boundary every
// external function passes through.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/rexx_entry.h"

namespace tovel {

// Registers every row of `table` in order, through the module ("tovel") when by_module,
// else directly with each row's entry. False after the first failure (logged); the names
// registered so far stay registered.
[[nodiscard]] bool register_functions(RexxTable table, bool by_module);
void deregister_functions(RexxTable table);

// The interpreter runs a call of an unknown function as a shell command unless told
// otherwise; we want REXX error 43 at the calling line instead. Given the user's
// REGINA_OPTIONS, returns the value it must take for that, or nullopt when it is to stay as
// it is (it already names EXT_COMMANDS_AS_FUNCS or NOEXT_COMMANDS_AS_FUNCS: the user's
// choice wins).
std::optional<std::string> interpreter_options(const std::optional<std::string>& user);
// Applies interpreter_options to the environment. The interpreter reads it when it starts a
// script, so it holds for every script started after this call.
void set_interpreter_options();

// Makes the first interpreter call of the process, after which the interpreter's own
// signal handlers are in place (ours are installed after it, to chain to them).
void prime_interpreter();

// Splits a script argument string at commas; empty pieces are dropped.
std::vector<std::string> split_script_args(std::string_view list);

// Runs one script. Returns the interpreter's code: 0 when it ran, -4 when it was halted,
// another value when it could not run. An empty path gives -3 without calling it.
long run_script(const std::string& path, const std::optional<std::string>& args);

}  // namespace tovel
