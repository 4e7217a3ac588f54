// What the configuration files share among themselves: the keyword table, the error form
// of configuration lines, and the installed plug-ins.
#pragma once

#include <string>
#include <string_view>

#include "config/plug_ins.h"

namespace tovel::config {

// A configuration error shown on standard error only (after a bell), without a log line;
// then FatalError ends the run.
[[noreturn]] void config_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "<prefix> syntax: `<text>'", shown only.
[[noreturn]] void syntax_error(const std::string& prefix, std::string_view text);

// Runs one keyword with its (trimmed) argument; `prefix` starts every message.
using KeywordHandler = void (*)(const std::string& arg, const std::string& prefix);

struct Keyword {
  const char* name;
  KeywordHandler handler;  // null: DATA and #END# (the reader's own), TIMEZONE (none)
};

// The table entry of `name` (compared without regard to case), or null.
const Keyword* find_keyword(std::string_view name);

// The installed plug-ins; the defaults stand in where none is installed.
const DataBlockHandlers& data_block_handlers();
AreaHandler area_handler(AreaKeyword keyword);
EchoAreaHandler echo_area_handler();
ArchiverFileReader archiver_file_reader();

}  // namespace tovel::config
