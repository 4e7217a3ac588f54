// The exported entries of the REXX functions and the rows of the registration table.
//
// The interpreter calls an external function through a C symbol of its own, found by name
// when a script registers the library as a module. Each such entry is a thin trampoline,
// made with TOVEL_REXX_ENTRY where the function table is assembled, into one shared
// boundary (rexx.cc) that builds the call, runs the typed handler and turns every escaping
// error into the abort path. The signature is spelled here without the interpreter's
// header, which only core includes; rexx.cc checks that it is the interpreter's own.
#pragma once

#include <span>

#include "core/export.h"
#include "core/rexx_call.h"

struct RXSTRING_type;  // the interpreter's counted string (RXSTRING)

namespace tovel {

// The interpreter's external-function signature (RexxFunctionHandler).
using RexxEntry = unsigned long(const char* name, unsigned long argc, RXSTRING_type* argv,
                                const char* queue, RXSTRING_type* result);

// The one protected boundary behind every entry: runs `handler` on the call and copies its
// result back. Nothing is thrown out of it; an error ends the run through the abort path.
unsigned long call_rexx_function(RexxHandler handler, const char* name, unsigned long argc,
                                 RXSTRING_type* argv, RXSTRING_type* result);

// One row of the registration table: the name a script calls, the entry that serves it, and
// the entry's exported name (the name a registration by module looks the entry up by).
struct RexxRegistration {
  const char* rexx_name;
  RexxEntry* entry;
  const char* export_name;
};

using RexxTable = std::span<const RexxRegistration>;

}  // namespace tovel

// Defines the exported entry `export_name`, which runs `handler`.
#define TOVEL_REXX_ENTRY(export_name, handler)                                            \
  extern "C" TOVEL_EXPORT unsigned long export_name(const char* name, unsigned long argc, \
                                                    RXSTRING_type* argv, const char*,     \
                                                    RXSTRING_type* result) {              \
    return ::tovel::call_rexx_function(handler, name, argc, argv, result);                \
  }
