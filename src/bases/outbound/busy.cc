/*
 * Works out the path stem of one system's outbound files from its address and the area definition,
 * adds the ending for each kind of file, and guards the stem with a flag file. base_name chooses
 * between two builders by layout, and the functions for packet, flow, request and flag names
 * append to the stem it returns. Flags made here are recorded in BusyState: take_busy_flag adds to
 * it, drop_busy_flag removes from it, and a release hook empties it. install_busy_flags creates
 * that state, so it has to run before a flag is made or dropped.
 */
#include "bases/outbound/busy.h"

#include <algorithm>
#include <vector>

#include "config/config.h"
#include "core/ascii.h"
#include "core/hooks.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {
namespace {

using message::FtnAddress;

// The flags this run made and has not removed yet.
struct BusyState {
  static constexpr const char* kStateName = "busy flags";
  // drop_busy_flag compares these paths as text, so a flag has to be dropped under the spelling it
  // was taken with.
  std::vector<std::string> held;
};

// The zone suffix is glued to the directory name, so "out/" must become "out": otherwise zone 3
// would give "out/.003" in place of "out.003". A lone "/" stays as it is.
std::string without_trailing_slash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The domain of the own address chosen towards `a` (MainAddress's when that has none).
std::string own_domain(RunState& r, const FtnAddress& a, const config::AreaDef& def) {
  std::string domain;
  if (!def.system.empty()) domain = message::match_aka(r, def.system, a).address.domain;
  if (domain.empty()) domain = message::main_address(r).domain;
  return domain;
}

// The refused text goes through printable because a refused domain can hold control bytes.
bool refuse(const char* why, const FtnAddress& a, const std::string& what) {
  logf(0, "outbound: no file names for %s: %s `%s'\n", message::format_addr(a).c_str(), why,
       printable(what).c_str());
  return false;
}

// Hands an acceptable path back unchanged, so a builder can return the result directly or use it
// as a test before it makes a directory.
std::optional<std::string> checked(const FtnAddress& a, std::string path) {
  if (os::path_too_long(path)) {
    refuse("path too long", a, path);
    return std::nullopt;
  }
  return path;
}

// With path "out", main zone 2 and address 3:1/2.7, dir becomes "out.003", point_dir
// "out.003/00010002.pnt" and the result "out.003/00010002.pnt/00000007".
std::optional<std::string> bink_base_name(RunState& r, const FtnAddress& a,
                                          const config::AreaDef& def, Dirs dirs) {
  std::string dir = without_trailing_slash(def.path.empty() ? "." : def.path);
  if (def.multi_domain) {
    std::string domain = own_domain(r, a, def);
    // An empty domain is no error here: the files then lie without a domain directory.
    if (!domain.empty() && !plain_name(domain)) {
      refuse("domain is no directory name", a, domain);
      return std::nullopt;
    }
    if (!domain.empty()) dir = os::join(dir, domain);
  }
  // The suffix comes after the domain, giving "out/othernet.003" and not "out.003/othernet". It is
  // hexadecimal, so zone 16 becomes ".010".
  if (def.no_main_zone || a.zone != message::main_address(r).zone) {
    dir += strprintf(".%03x", a.zone);
  }
  // The length is tested before fix_path runs, so a directory path that is too long is refused
  // without being made.
  if (!checked(a, dir)) return std::nullopt;
  if (dirs == Dirs::kMake) config::fix_path(r, dir);
  std::string node = strprintf("%04x%04x", a.net, a.node);
  if (a.point == 0) return checked(a, os::join(dir, node));
  std::string point_dir = os::join(dir, node + ".pnt");
  if (!checked(a, point_dir)) return std::nullopt;
  if (dirs == Dirs::kMake) config::fix_path(r, point_dir);
  return checked(a, os::join(point_dir, strprintf("%08x", a.point)));
}

std::optional<std::string> brake_base_name(RunState& r, const FtnAddress& a,
                                           const config::AreaDef& def) {
  std::string domain = own_domain(r, a, def);
  // An empty domain is refused here, unlike in the Binkley layout, because the file name starts
  // with it.
  if (!plain_name(domain)) {
    refuse("domain is no file name", a, domain);
    return std::nullopt;
  }
  return checked(a, os::join(def.path, strprintf("%s.%hu.%hu.%hu.%hu", domain.c_str(), a.zone,
                                                 a.net, a.node, a.point)));
}

}  // namespace

Layout layout_of(const config::AreaDef& def) {
  return def.brake_outbound ? Layout::kBrake : Layout::kBinkley;
}

namespace {
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
// The order of the tests is the precedence: Crash and Hold together give 'h'. Packets and flow
// files differ just in the letter for no flavour, which the caller passes as `none`.
char letter_of(std::uint16_t flavour, char none) {
  if (flavour & message::kFlavourHold) return 'h';
  if (flavour & message::kFlavourImm) return 'i';
  if (flavour & message::kFlavourCrash) return 'c';
  if (flavour & message::kFlavourDir) return 'd';
  return none;
}
}  // namespace

char packet_letter(std::uint16_t flavour) {
  return letter_of(flavour, 'o');
}
char attach_letter(std::uint16_t flavour) {
  return letter_of(flavour, 'f');
}

const char* brake_flavour_name(char letter) {
  switch (ascii_upper(letter)) {
    case 'C':
      return "Crash";
    case 'D':
      return "Direct";
    case 'H':
      return "Hold";
    case 'I':
      return "Immediate";
    default:
      return "Normal";
  }
}

bool plain_name(std::string_view name) {
  // The test for empty has to come first, since front() needs at least one character.
  if (name.empty() || name == "." || name == ".." || name.front() == '.') return false;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
  // refused as control bytes.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

std::optional<std::string> base_name(RunState& r, const FtnAddress& a, const config::AreaDef& def,
                                     Dirs dirs) {
  // Wildcard values are stopped before either builder could format them into a name as if they
  // were ordinary numbers.
  if (message::is_wildcard(a)) {
    refuse("a pattern, not a system", a, message::format_addr(a));
    return std::nullopt;
  }
  if (layout_of(def) == Layout::kBrake) return brake_base_name(r, a, def);
  return bink_base_name(r, a, def, dirs);
}

// Letters of either case work in both layouts: 'C' gives "b.cut" or "b.Crash.Mail" for base "b".
std::string packet_name(Layout l, const std::string& base, char letter) {
  if (l == Layout::kBrake) return base + "." + brake_flavour_name(letter) + ".Mail";
  return base + "." + lower(letter) + "ut";
}
std::string flow_name(Layout l, const std::string& base, char letter) {
  if (l == Layout::kBrake) return base + "." + brake_flavour_name(letter) + ".List";
  return base + "." + lower(letter) + "lo";
}
std::string request_name(Layout l, const std::string& base) {
  return base + (l == Layout::kBrake ? ".Request" : ".req");
}
std::string busy_flag_name(Layout l, const std::string& base) {
  return base + (l == Layout::kBrake ? ".Busy" : ".bsy");
}

// --- Busy flags ----------------------------------------------------------------------

Take take_busy_flag(RunState& r, const std::string& flag) {
  // Nothing is recorded on this path, so a later drop_busy_flag for the same name finds no entry
  // and leaves an existing file alone.
  if (r.ignore_bsy) return Take::kTaken;
  auto opened = os::open_file(flag, {os::Access::kWrite, os::Disposition::kCreateExclusive,
                                     os::Sharing::kDenyNone, os::Links::kRefuse});
  if (opened.result.status == os::Status::kExists) return Take::kBusy;
  if (!opened.ok()) {
    logf(0, "busy flag `%s' cannot be made: %s\n", flag.c_str(), opened.result.text().c_str());
    return Take::kFailed;
  }
  // Recorded before the close, so that a flag whose close fails is still removed later.
  r.get<BusyState>().held.push_back(flag);
  if (os::Result c = opened.file.close(); !c.ok()) {
    logf(0, "busy flag `%s': %s\n", flag.c_str(), c.text().c_str());
  }
  return Take::kTaken;
}

void drop_busy_flag(RunState& r, const std::string& flag) {
  auto& held = r.get<BusyState>().held;
  auto it = std::find(held.begin(), held.end(), flag);
  if (it == held.end()) return;
  // The entry goes before the removal is tried, so a flag that cannot be deleted is not tried
  // again by the release hook.
  held.erase(it);
  os::Result removed = os::remove_file(flag);
  // A flag that has already vanished counts as removed, with no retry and no trouble noted.
  if (!removed.ok() && removed.status != os::Status::kNotFound) {
    os::sleep_ms(100);
    removed = os::remove_file(flag);
  }
  if (removed.ok() || removed.status == os::Status::kNotFound) return;
  logf(0, "dobinkout: error deleting *.bsy file: `%s' (%s)\n", flag.c_str(),
       removed.text().c_str());
  note_trouble(r, Trouble::kWriteFailed);
}

bool busy_flag_exists(const std::string& flag) {
  return os::path_exists(flag);
}

void install_busy_flags(RunState& r) {
  r.states.make<BusyState>();
  // The end of a run, the fatal path included, leaves no flag of ours behind.
  r.hooks.on_release(ReleaseStage::kCurrentArea, [](RunState& rs) {
    // The loop runs over a copy because drop_busy_flag erases from the held list, which would
    // invalidate the iterators of a loop over the list itself.
    std::vector<std::string> held = rs.get<BusyState>().held;
    for (const std::string& f : held) drop_busy_flag(rs, f);
  });
}

}  // namespace tovel::bases::outbound
