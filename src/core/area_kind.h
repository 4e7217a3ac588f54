// The six kinds of message area, numbered as every part of the system numbers them: the
// configuration's lists, the current area, the area facts of the message parse and the
// factories of the area access all index by this one enum.
//
// What differs by kind is one row of kAreaKinds below; the configuration, the area access,
// the operations and the message parse read it instead of naming kinds. A new kind adds its
// enum value and its row here, its folder under bases/ (its factory, and the creation of a
// new base when its areas are bases of files) and one row in the wiring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovel {

enum class AreaKind : std::uint8_t {
  kFido = 0,    // directory of *.msg files
  kSquish = 1,  // Squish base
  kBink = 2,    // mailer outbound directory
  kPkt = 3,     // directory of packets
  kText = 4,    // text file
  kJam = 5,     // JAM base
};

inline constexpr std::size_t kAreaKindCount = 6;

constexpr std::size_t index_of(AreaKind kind) {
  return static_cast<std::size_t>(kind);
}

// What an area line of the kind holds after "path tag".
enum class AreaLineForm : std::uint8_t {
  kMessageArea,   // [system] [echomail]; the path names a directory, or the base of the
                  // kind's base files (made when none of them is there)
  kBinkOutbound,  // SYSTEM and PASSWORDADDRESS blocks, NoMainZone, MultiDomain, BrakeOutbound
  kPacketDir,     // SYSTEM, PASSWORDADDRESS and PKTLENGTH blocks, echomail, b-box or t-box
  kTextFile,      // nothing; the path names a file
};

struct AreaKindTraits {
  AreaKind kind;
  const char* name;     // as log lines name the kind ("squish area `NET'")
  const char* keyword;  // the configuration keyword that defines an area of the kind
  AreaLineForm line;    // what the rest of that line holds
  // Where a look-up by tag tries this kind: 0 first. Tags are unique inside a kind only,
  // so the first kind in this order that has the tag names the area.
  int search_rank;
  // Keeps numbered messages of its own (FIDO, SQUISH, JAM): an add reports "created in",
  // Renumber without a tag renumbers or packs every area of the kind.
  bool stored_base;
  // Packets, or mail on its way out (PKT, BINK): every message read is written back at
  // the next step, and the message carries the packet's addresses.
  bool packet_like;
  // An area of the kind may carry echomail (its definition's echomail flag counts).
  bool echo_capable;
  // Scan reads only what is newer than the area's timestamp (a tslist entry per tag).
  bool timestamped;
  // GetAreaList names the kind's areas.
  bool in_area_list;
  // The files that make up one base, extensions of the base name (empty for kinds whose
  // areas are directories or single files); the first one missing is named when some are.
  std::array<std::string_view, 3> base_files;
  // A message that cannot be read (other than at the end) ends the run: the base is read as
  // a whole, so passing over the damage would take it (and every message after it) for the
  // end of the area. Kinds whose messages are files of their own leave the file out and
  // read on.
  bool read_failure_ends_run;

  // An area of the kind is a base of files (and a new one is made when none is there).
  constexpr bool has_base_files() const { return !base_files[0].empty(); }
};

// One row per kind, in the order of the enum.
// clang-format off
inline constexpr AreaKindTraits kAreaKinds[kAreaKindCount] = {
  // kind               name      keyword       line form                    search rank
  //   stored_base packet_like echo_capable timestamped in_area_list  base_files
  //   read_failure_ends_run
  {AreaKind::kFido,     "fido",   "FIDOAREA",   AreaLineForm::kMessageArea,  0,
       true,       false,      true,        true,       true,         {},
       false},
  {AreaKind::kSquish,   "squish", "SQUISHAREA", AreaLineForm::kMessageArea,  3,
       true,       false,      true,        true,       true,         {".sqd", ".sqi"},
       true},
  {AreaKind::kBink,     "bink",   "BINKAREA",   AreaLineForm::kBinkOutbound, 1,
       false,      true,       false,       false,      true,         {},
       false},
  {AreaKind::kPkt,      "pkt",    "PKTAREA",    AreaLineForm::kPacketDir,    2,
       false,      true,       true,        false,      true,         {},
       false},
  {AreaKind::kText,     "text",   "TEXTAREA",   AreaLineForm::kTextFile,     5,
       false,      false,      false,       false,      false,        {},
       false},
  {AreaKind::kJam,      "JAM",    "JAMAREA",    AreaLineForm::kMessageArea,  4,
       true,       false,      true,        true,       true,         {".jhr", ".jdt", ".jdx"},
       true},
};
// clang-format on

constexpr const AreaKindTraits& kind_traits(AreaKind kind) {
  return kAreaKinds[index_of(kind)];
}

// "fido", "squish", "bink", "pkt", "text", "JAM", as log lines name the kinds.
constexpr const char* kind_name(AreaKind kind) {
  return kind_traits(kind).name;
}

// FIDO, SQUISH and JAM: areas that keep numbered messages of their own.
constexpr bool is_stored_base(AreaKind kind) {
  return kind_traits(kind).stored_base;
}

// Packet and outbound areas: every message read is written back at the next step.
constexpr bool is_packet_kind(AreaKind kind) {
  return kind_traits(kind).packet_like;
}

// Every kind, in the order look-ups by tag try them.
inline constexpr std::array<AreaKind, kAreaKindCount> kSearchOrder = [] {
  std::array<AreaKind, kAreaKindCount> order{};
  for (const AreaKindTraits& t : kAreaKinds) {
    order[static_cast<std::size_t>(t.search_rank)] = t.kind;
  }
  return order;
}();

// The table is complete: every row is filled and stands at its kind's place, the search
// ranks are 0 to kAreaKindCount - 1, once each, names and keywords are unique, and the
// facts of a row agree with each other.
constexpr bool area_kinds_complete() {
  bool ranked[kAreaKindCount] = {};
  for (std::size_t i = 0; i < kAreaKindCount; ++i) {
    const AreaKindTraits& t = kAreaKinds[i];
    if (index_of(t.kind) != i || t.name == nullptr || t.keyword == nullptr) return false;
    if (t.name[0] == '\0' || t.keyword[0] == '\0') return false;
    if (t.search_rank < 0 || static_cast<std::size_t>(t.search_rank) >= kAreaKindCount) {
      return false;
    }
    if (ranked[t.search_rank]) return false;
    ranked[t.search_rank] = true;
    for (std::size_t j = 0; j < i; ++j) {
      if (std::string_view(kAreaKinds[j].name) == t.name) return false;
      if (std::string_view(kAreaKinds[j].keyword) == t.keyword) return false;
    }
    // Base files make sense only for kinds whose area line may name a base; a line that
    // takes the echomail option belongs to a kind that may carry echomail.
    if (t.has_base_files() && t.line != AreaLineForm::kMessageArea) return false;
    // Only a base of files is read as a whole: the messages of other kinds are files (or
    // packets) of their own, one of which can be left out.
    if (t.read_failure_ends_run && !t.has_base_files()) return false;
    bool reads_echomail =
        t.line == AreaLineForm::kMessageArea || t.line == AreaLineForm::kPacketDir;
    if (reads_echomail != t.echo_capable) return false;
  }
  return true;
}
static_assert(area_kinds_complete(), "every area kind needs one complete row in kAreaKinds");

}  // namespace tovel
