// Area definitions: the six area keywords, the echo-area keywords ECHOAREA and BADAREA, the
// lists that hold what they define, the look-ups by tag that the message bases use, and the
// per-area timestamps (tslist).
//
// Every area kind keeps its own list in definition order; tags are unique inside a kind but
// not across kinds, and the look-ups search the kinds in a fixed order (kSearchOrder of the
// kind table: FIDO, BINK, PKT, SQUISH, JAM, TEXT), the first match winning. Tags are
// compared without regard to case.
// The lists live in the configuration state and are emptied by free_config. Every function
// works on the lists of the run it is handed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/area_kind.h"
#include "core/ascii.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {

// Tags are kept and compared whole, whatever their length (the timestamp file too keeps
// them whole).
inline constexpr std::size_t kAreaTagMax = 255;

enum class FileBox { kNone = 0, kBBox = 1, kTBox = 2 };

// One defined area. Fields a kind does not use stay empty, false or kNone.
struct AreaDef {
  std::string tag;  // upper case, at most kAreaTagMax
  // FIDO, BINK, PKT: directory ending with '/' (or empty: the current directory);
  // SQUISH, JAM: base file name without extension; TEXT: full file name.
  std::string path;
  std::string system;                 // SYSTEM block tag (not TEXT), or empty
  bool echomail = false;              // FIDO, SQUISH, JAM, PKT
  std::string password_block;         // BINK, PKT: PASSWORDADDRESS block tag, or empty
  bool no_main_zone = false;          // BINK
  bool multi_domain = false;          // BINK
  bool brake_outbound = false;        // BINK: the outbound has the Brake mailer's layout
  std::string pkt_length_block;       // PKT: PKTLENGTH block tag, or empty
  FileBox file_box = FileBox::kNone;  // PKT
};

// How the messages of an echo area are stored; numbered as the system numbers them.
enum class EchoType { kJam = 1, kSquish = 2, kMsg = 3, kPass = 4 };

// One ECHOAREA or BADAREA line.
struct EchoArea {
  std::string tag;  // as written, at most kAreaTagMax
  EchoType type = EchoType::kMsg;
  std::vector<message::FtnAddress> links;  // the reverse of their order on the line
  bool bad = false;                        // defined by BADAREA
};

// A timestamp of tslist: the whole tag and the stored timestamp, in the count the area's
// kind uses (0 until set).
struct TsEntry {
  std::string tag;
  std::uint32_t ts = 0;
};

// Hash and equality of tags compared without regard to case; a look-up takes a
// std::string_view as it is.
struct TagHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view tag) const {
    std::size_t h = 14695981039346656037ull;  // FNV-1a over the upper-cased bytes
    for (char c : tag) {
      h ^= static_cast<unsigned char>(ascii_upper(c));
      h *= 1099511628211ull;
    }
    return h;
  }
};
struct TagEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return iequals(a, b); }
};

// A base an area line names with files missing, checked and waiting to be made once the
// whole configuration has been read (create_new_bases).
struct NewBase {
  AreaKind kind;
  std::string base;           // path without extension
  std::string first_missing;  // the first of its files that is missing, for messages
  std::string prefix;         // the line that named it
};

// Where a tag stands in each kind's list (indexed by AreaKind), -1 where that kind has no
// area with the tag.
using TagPositions = std::array<int, kAreaKindCount>;

// Everything the area and echo-area lines build; one object in the run state.
struct AreaLists {
  std::array<std::vector<AreaDef>, kAreaKindCount> by_kind;  // indexed by AreaKind
  std::vector<EchoArea> echo_areas;                          // newest first
  std::vector<TsEntry> tslist;     // one per tag of a timestamped kind, definition order
  bool bad_area_defined = false;   // a BADAREA line was read (cleared by the defaults)
  std::vector<NewBase> new_bases;  // checked, to be made by create_new_bases
  // The look-ups' index of by_kind: kept by store_area, emptied with the lists.
  std::unordered_map<std::string, TagPositions, TagHash, TagEqual> by_tag;
};

// The area lists of the run `r`.
AreaLists& areas(RunState& r);

// --- Definition handlers ------------------------------------------------------------------
// Each takes the run to define the area in, the rest of its keyword line and the line's
// message prefix. Every error is fatal (shown, logged, FatalError thrown).

// An area of `kind` from the rest of its keyword line, read as the kind's line form (the
// kind table) says.
void define_area(RunState& r, AreaKind kind, const std::string& arg, const std::string& prefix);

// Makes the bases noted while the configuration was read (the rest of a base whose making
// was cut short is completed, logged at level 1), in the order their lines came. Called
// once the whole configuration, includes too, has been read without error, and after a
// line defined by a script. A failure is fatal, naming the line.
void create_new_bases(RunState& r);

// The keyword line of one kind, as tests and fuzz targets write them by hand: the area is
// defined and its new base made at once, as for a line a script defines.
inline void def_fido_area(RunState& r, const std::string& arg, const std::string& prefix) {
  define_area(r, AreaKind::kFido, arg, prefix);
  create_new_bases(r);
}
inline void def_squish_area(RunState& r, const std::string& arg, const std::string& prefix) {
  define_area(r, AreaKind::kSquish, arg, prefix);
  create_new_bases(r);
}
inline void def_jam_area(RunState& r, const std::string& arg, const std::string& prefix) {
  define_area(r, AreaKind::kJam, arg, prefix);
  create_new_bases(r);
}
inline void def_pkt_area(RunState& r, const std::string& arg, const std::string& prefix) {
  define_area(r, AreaKind::kPkt, arg, prefix);
}

// ECHOAREA (bad_area false) and BADAREA. False when the line is refused (the reader then
// reports the echo-area error and ends the run); errors of the area it defines are fatal.
bool def_echo(RunState& r, const std::string& arg, const std::string& prefix, bool bad_area);

// Defines an area of a kind whose line is a message-area line (FIDO, SQUISH, JAM) as its
// keyword line does, from the path word as written and a definition holding the tag and
// options: a directory, or a base of the kind's base files. A base whose directory is
// missing is a fatal error naming the line; one with files missing is checked (a base
// holding messages is never made again: fatal, naming the first file missing) and noted
// for create_new_bases, so nothing is made while the configuration may still be refused.
// The echo areas define their areas through here.
void define_message_area(RunState& r, AreaKind kind, const std::string& path, AreaDef def,
                         const std::string& prefix);

// Stores a definition in its kind's list: a tag the list already holds is replaced in
// place (keeping its position), any other appended. Tags of timestamped kinds (FIDO,
// SQUISH, JAM) get a tslist entry when they have none.
void store_area(RunState& r, AreaKind kind, AreaDef def);

// --- Look-ups by tag ----------------------------------------------------------------------

// The definition of that kind with that tag, or null.
const AreaDef* find_area(RunState& r, AreaKind kind, std::string_view tag);
// The first definition with that tag in the search order, or null.
const AreaDef* find_area(RunState& r, std::string_view tag);

// The kind of the area named `tag`; nullopt when no area has the tag.
std::optional<AreaKind> area_kind(RunState& r, std::string_view tag);
// The area's path; nullopt when the tag is unknown.
std::optional<std::string> area_path(RunState& r, std::string_view tag);
// The SYSTEM block the area names; empty when it names none, for TEXT areas and for
// unknown tags.
std::string area_system(RunState& r, std::string_view tag);
// The echomail flag of the area of that kind; false for unknown tags and for the kinds
// that carry no echomail (BINK, TEXT).
bool is_echo_area(RunState& r, AreaKind kind, std::string_view tag);

// The echo area with that tag (the newest definition), or null.
const EchoArea* find_echo_area(RunState& r, std::string_view tag);

// Tags of the areas of the kinds GetAreaList names (all but TEXT) in the order it gives
// them: the reverse of those lists walked in the search order (FIDO, BINK, PKT, SQUISH,
// JAM), so the last JAM area comes first.
std::vector<std::string> area_tag_list(RunState& r);

// --- tslist -------------------------------------------------------------------------------

// Appends an entry with timestamp 0.
void add_tslist(RunState& r, std::string_view tag);
// Sets the timestamp of the entry with this tag; an unknown tag is logged and ignored.
void set_tlist(RunState& r, std::string_view tag, std::uint32_t ts);
// Whether tslist has an entry with this tag.
bool has_ts_entry(RunState& r, std::string_view tag);
// The entry's timestamp, 0 (logged) when there is none.
std::uint32_t get_ts(RunState& r, std::string_view tag);
// All entries in list order (the records of the timestamp file).
const std::vector<TsEntry>& tslist(RunState& r);

}  // namespace tovel::config
