// The main configuration file: its reader, the defaults set before every read, the keyword
// table, and the directory helpers that every part writing into directories uses.
//
// Every error in the file ends the run: its message goes to standard error (and, where the
// message says so, to the log) and FatalError is thrown.
//
// The reader works in the run state it is handed: the keywords set its switches and
// settings, and the DATA-block and area plug-ins get it in their turn.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovel {
struct RunState;
}

namespace tovel::config {

// Resets the switches of the run state (debug level, chat, busy flags, echomail touching,
// regular expressions, main address) and the configuration settings to their defaults, and
// runs the defaults hooks of the other subsystems. The log file name and SHARING are kept.
void config_defaults(RunState& r);

// Reads the configuration file `name` (tried as home + name, then as given) and, through
// $include lines, the files it names, into the run `r`. A missing file, main or included,
// is not an error: it is logged and the defaults stay. The new bases its area lines name
// are made at the end, once everything was read without error.
void read_config(RunState& r, const std::string& name);

// Runs one keyword with its argument as a configuration line would, for scripts
// (DefKeyWord). Messages start with `prefix`. A keyword that is not in the table or has no
// handler of its own (DATA, #END#, TIMEZONE) is a fatal error, shown and logged.
void define_keyword(RunState& r, std::string_view keyword, const std::string& value,
                    const std::string& prefix);

// Checks that `path` names an existing directory and rewrites it in its stored form
// ('/' at the end, a leading "./" removed). An empty path is accepted unchanged. False, with
// `path` untouched, when there is no such directory.
bool normalize_dir(std::string& path);

// A directory named in the configuration: home + path first, then the path alone, each
// checked whole by normalize_dir (a path too long for the system is not found rather than
// cut). `who`, when given, names the handler in a level-4 log line for each try.
std::optional<std::string> find_dir(const RunState& r, const std::string& path,
                                    const char* who = nullptr);

// Makes sure the directory `name` exists, creating it (not its parents) when needed. A file
// or link standing where the directory must be is renamed aside to "<name>.<serial>.bad"
// (a serial of the run `r`) and logged; nothing is deleted. A directory that cannot be made
// is a fatal error.
void fix_path(RunState& r, const std::string& name);

}  // namespace tovel::config
