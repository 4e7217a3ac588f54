// The files of a mailer's outbound as a BINK area reads them: which files it lists, the
// system each one is for, its flavour, whether it is a packet or a flow file, and the busy
// flag that guards it.
//
// Binkley layout (names read without regard to case, as other programs may write them):
//
//   <outbound>/0001000a.hut              2:1/10 (zone of MainAddress), a hold packet
//   <outbound>.003/0001000a.clo          3:1/10, a crash flow file
//   <outbound>/0001000a.pnt/00000005.flo 2:1/10.5
//   <outbound>/<domain>.003/...          with MultiDomain: the domain's zone directories
//
// The zone is read from the file's own zone directory (the directory that holds it, or the
// one above its point directory): ".%03x" at its end gives the zone, no extension the zone
// of MainAddress. Brake layout: "<domain>.<zone>.<net>.<node>.<point>.<Flavour>.Mail" and
// ".List" files in the outbound directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bases/outbound/busy.h"
#include "config/areas.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::outbound {

// The system the outbound file `path` is for (no domain), read from its names: nullopt
// when they do not read as the layout's names.
std::optional<message::FtnAddress> parse_outname(Layout layout, std::string_view path,
                                                 std::uint16_t main_zone);

// The kind of the outbound file `path` by the extension of its last component: true for a
// flow file ("?lo", Brake "List"), false for a packet; nullopt for a name without '.'.
std::optional<bool> flow_kind(std::string_view path);
// As flow_kind; a name without '.' is the fatal "isFLO panic".
bool is_flo(const std::string& path);

// The flavour bits (message/vocab.h) of an outbound file's name: Binkley by the first
// letter of its extension, Brake by its flavour word. 0 for normal mail.
std::uint16_t outbound_flavour(Layout layout, std::string_view path);

// The busy flag of the outbound file `path`: its base name in lower case (Brake: as
// written, without flavour and extension) with ".bsy" (Brake ".Busy"), the flag the
// mailer and the outbound builder take for the same system.
std::string outbound_busy_flag(Layout layout, std::string_view path);

// Whether some line of some DATA SYSTEM block has `domain` (without regard to case).
bool is_known_domain(RunState& r, std::string_view domain);

// The outbound files of the BINK area `def`, in search order: per zone directory its
// packets, its flow files, then those of each point directory (Brake: every .Mail file,
// then every .List file). Only non-empty regular files with the layout's names are
// listed; temporary files left by dead runs are removed from the directories searched.
std::vector<std::string> select_bink(RunState& r, const config::AreaDef& def);

}  // namespace tovel::bases::outbound
