// The mailer's side of an outbound: where the files for one system lie (Binkley and Brake
// layouts, zone, domain and point directories, flavour letters) and the busy flags that keep
// the mailer and other copies of this system off them while they are changed.
//
// Binkley names are lower case, as binkd looks for them on Linux: "0159002b.cut",
// "outbound.003/", "0159002b.pnt/00000001.hlo", and the busy flag "0159002b.bsy", the very
// name binkd takes for the same system, so that the two exclude each other. Brake names keep
// their spelling ("fidonet.2.345.67.0.Crash.Mail").
//
// Used by the outbound builder (DoBinkOutbound), by outbound areas read as areas and by the
// arcmail packer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "config/areas.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::outbound {

enum class Layout { kBinkley, kBrake };

// The layout of a BINK area: Brake with its BrakeOutbound option, else Binkley.
Layout layout_of(const config::AreaDef& def);

// The flavour letter of a message's flavour bits (message/vocab.h), lower case; the first
// of HOLD, IMM, CRASH, DIR that is set decides. Packets without any: 'o' (".out"); flow
// files: 'f' (".flo").
char packet_letter(std::uint16_t flavour);
char attach_letter(std::uint16_t flavour);
// The Brake word for a flavour letter of either case: "Crash", "Direct", "Hold",
// "Immediate", any other letter "Normal".
const char* brake_flavour_name(char letter);

// Whether working out a base name makes the directories it lies in (the builder) or only
// looks (isBusy: a directory that is not there means nothing is busy there).
enum class Dirs { kMake, kLookOnly };

// The base name (a path without extension) of the files for `a` in the outbound of the
// BINK area `def`, by the area's layout. Binkley: the area directory, "/<domain>" with
// MultiDomain, ".%03x" for a zone other than MainAddress's (or always with NoMainZone),
// then "%04x%04x", or for a point "%04x%04x.pnt/%08x". With Dirs::kMake the zone and point
// directories are made (config::fix_path: a file in the way is moved aside, a directory
// that cannot be made ends the run). nullopt (logged at level 0) for an address with
// wildcard values, a domain that is no plain directory name, or a path too long.
std::optional<std::string> base_name(RunState& r, const message::FtnAddress& a,
                                     const config::AreaDef& def, Dirs dirs);

// The names of the files of a base name.
//   Binkley: "<base>.<letter>ut", "<base>.<letter>lo", "<base>.req", "<base>.bsy"
//   Brake:   "<base>.<Flavour>.Mail", "<base>.<Flavour>.List", "<base>.Request",
//            "<base>.Busy"
std::string packet_name(Layout l, const std::string& base, char letter);
std::string flow_name(Layout l, const std::string& base, char letter);
std::string request_name(Layout l, const std::string& base);
std::string busy_flag_name(Layout l, const std::string& base);

// True when `name` may stand as one directory or file name built from outside or
// configured text (a domain): not empty, not "." or "..", no leading '.', no '/' and no
// byte below 0x20. Everything made from it stays inside the outbound.
bool plain_name(std::string_view name);

// --- Busy flags ----------------------------------------------------------------------

enum class Take {
  kTaken,   // the flag is ours (or flags are ignored: nothing was made)
  kBusy,    // the flag exists: another process works on that system
  kFailed,  // it could not be made (logged): treat the system as not to be touched
};

// Makes the flag file exclusively (an empty file; a name already there is kBusy). While
// the run ignores busy flags (IgnoreBsy ON, IGNOREBSY) nothing is made and the answer is
// kTaken. Every flag taken is dropped at the latest when the run ends, the fatal path
// included.
[[nodiscard]] Take take_busy_flag(RunState& r, const std::string& flag);
// Removes a flag take_busy_flag made (a flag it did not make is left alone). A removal
// that fails is tried once more after 100 ms, then logged at level 0 and counted as a
// failed write.
void drop_busy_flag(RunState& r, const std::string& flag);
// Whether the flag is there; nothing is made.
bool busy_flag_exists(const std::string& flag);

// Makes the state of the flags held and the hook that drops them when the run ends.
void install_busy_flags(RunState& r);

}  // namespace tovel::bases::outbound
