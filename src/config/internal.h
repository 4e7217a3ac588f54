// What the configuration files share among themselves: the keyword table, the error form
// of configuration lines, and the installed plug-ins.
#pragma once

#include <string>
#include <string_view>

#include "config/plug_ins.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

struct ConfigState;

// A configuration error shown on standard error (after a bell) and logged at level 0 when a
// log is set; then FatalError ends the run. Before any log is set, init_run writes it to
// the default log.
[[noreturn]] void config_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// "<prefix> syntax: `<text>'", shown only.
[[noreturn]] void syntax_error(const std::string& prefix, std::string_view text);

// Runs one keyword with its (trimmed) argument in the run `r`; `prefix` starts every message.
using KeywordHandler = void (*)(RunState& r, const std::string& arg, const std::string& prefix);

struct Keyword {
  const char* name;
  KeywordHandler handler;  // null: DATA and #END# (the reader's own), TIMEZONE (none)
};

// The table entry of `name` (compared without regard to case), or null.
const Keyword* find_keyword(std::string_view name);

// Parts of the configuration subsystem's installation (config/state.cc).
void install_settings(RunState& r);
void install_area_keywords(RunState& r);
void install_area_lists(RunState& r);
void install_data_blocks(RunState& r);

// The masking of PASSWORD* lines that stands in for the DATA-block code's own.
std::string mask_password_line(std::string_view type, std::string_view line);

// The plug-ins installed in a run.
const DataBlockHandlers& data_block_handlers(const ConfigState& s);
AreaHandler area_handler(const ConfigState& s, AreaKind keyword);
BaseCreator base_creator(const ConfigState& s, AreaKind kind);
EchoAreaHandler echo_area_handler(const ConfigState& s);
ArchiverFileReader archiver_file_reader(const ConfigState& s);

}  // namespace tovel::config
