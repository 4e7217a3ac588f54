// The places where the DATA-block, area, base-creation and archiver modules plug into the
// configuration reader. Each is a function pointer in the configuration state
// (config/state.h) that the wiring fills; where a part is not built yet its keyword says so,
// so no line is silently dropped. A plug-in that keeps or reads something of the run is
// handed the run state the reader was given.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/area_kind.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// --- DATA blocks --------------------------------------------------------------------------

struct DataBlockHandlers {
  // True when a block with this tag (compared without regard to case) is already defined.
  // Default: no tag is ever defined.
  bool (*tag_defined)(RunState& r, std::string_view tag) = nullptr;
  // Adds one line (trimmed, macros expanded) to the block `tag` of type `type`, with the
  // line's message prefix. Called for every line between the DATA line and its #END#; the
  // type is first checked here. Default: "<prefix> unknown data type: `<type>'", fatal.
  void (*add_line)(RunState& r, const std::string& type, const std::string& tag,
                   const std::string& line, const std::string& prefix) = nullptr;
  // The line as it may be logged or shown (passwords masked). Default: the first word of
  // the lines of types whose name begins with PASSWORD is replaced by "********".
  std::string (*shown_line)(std::string_view type, std::string_view line) = nullptr;
};

// Installs the handlers; a null member keeps the default for that member.
void set_data_block_handlers(RunState& r, const DataBlockHandlers& handlers);

// The DATA line of a block, as the installed (or default) handler shows it.
std::string shown_data_line(RunState& r, std::string_view type, std::string_view line);

// --- Area definitions ---------------------------------------------------------------------

// Defines one area of `kind` from the rest of its keyword line. Errors are the handler's
// own fatal errors.
using AreaHandler = void (*)(RunState& r, AreaKind kind, const std::string& arg,
                             const std::string& prefix);
// ECHOAREA and BADAREA (bad_area true): false makes the reader report
// "<prefix> error defining echoarea" and end the run.
using EchoAreaHandler = bool (*)(RunState& r, const std::string& arg, const std::string& prefix,
                                 bool bad_area);

// Until a handler is installed, a line of that keyword ends the run with a message naming
// the line and saying that area definitions are not available yet.
void set_area_handler(RunState& r, AreaKind keyword, AreaHandler handler);
void set_echo_area_handler(RunState& r, EchoAreaHandler handler);

// --- New message bases --------------------------------------------------------------------

// What a creator is asked: to make the missing files, or only to tell whether it would
// (nothing is touched). The configuration checks every new base while it reads and makes
// them all once the whole configuration has been read without error.
enum class BaseMaking { kMake, kCheck };

// Makes the missing files of the bases named in `bases` (paths without extension), all of
// one kind: new, empty bases, or the rest of ones whose making was cut short. The index of
// the first base refused, with nothing made, when the files that are there hold more than a
// new base's (messages): such a base is never made again; nullopt when all are made. A
// failure to make a file is fatal and leaves none of its base's files behind. With
// BaseMaking::kCheck it only tells whether it would make them. Every kind whose areas are
// bases of files (base_files in the kind table) fills its slot when its area factory is
// installed; an area line naming a base with files missing goes through here. An empty
// slot of such a kind is an error at start.
using BaseCreator = std::optional<std::size_t> (*)(std::span<const std::string> bases,
                                                   BaseMaking what);
void set_base_creator(RunState& r, AreaKind kind, BaseCreator create);

// --- Archiver definitions -----------------------------------------------------------------

// Reads the archiver definitions from the file COMPRESSFILE named (already checked to
// exist). False makes the reader report "<prefix> error processing compress file" and end
// the run. Until one is installed, COMPRESSFILE ends the run saying that archivers are not
// available yet.
using ArchiverFileReader = bool (*)(RunState& r, const std::string& path);
void set_archiver_file_reader(RunState& r, ArchiverFileReader reader);

}  // namespace tovel::config
