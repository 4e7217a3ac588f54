/*
 * Reads meaning out of the names in a mailer's outbound and lists the files waiting there. Two
 * layouts are handled: Binkley, where hexadecimal file and directory names carry the address, and
 * Brake, where it stands in the file name as decimal numbers. The name functions look only at the
 * text of a path, not at the disk. select_bink runs a Listing, which finds the directories, clears
 * stale temporary files from each and then collects the files that match by name and are not
 * empty.
 */
#include "bases/outbound/outbound_files.h"

#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/state.h"
#include "message/vocab.h"

namespace tovel::bases::outbound {

using message::FtnAddress;

namespace {

// Gives -1 for a character that is no hexadecimal digit; callers must test for it before using the
// value.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `text` is exactly `digits` hexadecimal digits: their value.
std::optional<std::uint32_t> hex_exactly(std::string_view text, std::size_t digits) {
  // The exact length rejects short and long names alike, and the callers ask for 3 or 8 digits,
  // which fit 32 bits.
  if (text.size() != digits) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : text) {
    int d = hex_value(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

// A path that ends with '/' gives an empty name, which the number checks below then refuse.
std::string_view last_component(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path without its last component and the '/' before it ("" when there is none, "/"
// for a file in the root).
std::string_view parent_of(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// "0001000a.hut", "00000005.flo": 8 hexadecimal digits, '.', three characters.
std::optional<std::uint32_t> binkley_number(std::string_view name) {
  // Twelve is 8 digits, the dot and 3 characters. The length is tested first, so that name[8]
  // exists when it is read.
  if (name.size() != 12 || name[8] != '.') return std::nullopt;
  return hex_exactly(name.substr(0, 8), 8);
}

// The zone of a zone directory's name: ".%03x" at its end, else (no extension) `main_zone`;
// nullopt for another extension.
std::optional<std::uint16_t> zone_of_dir(std::string_view name, std::uint16_t main_zone) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return main_zone;
  auto zone = hex_exactly(name.substr(dot + 1), 3);
  if (!zone) return std::nullopt;
  // Three digits reach 4095 at most, so nothing is lost in 16 bits.
  return static_cast<std::uint16_t>(*zone);
}

// Four decimal numbers "z.n.f.p", each at most 65535; anything may follow.
std::optional<FtnAddress> four_numbers(std::string_view text) {
  std::uint16_t v[4] = {};
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    std::uint32_t n = 0;
    std::size_t first = at;
    // Stopping at six digits keeps `n` at 999999 or less, so it cannot overflow, yet is enough to
    // see that a number such as 65536 is too large.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 6) {
      n = n * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    }
    if (at == first || n > 65535) return std::nullopt;
    v[i] = static_cast<std::uint16_t>(n);
  }
  return FtnAddress{v[0], v[1], v[2], v[3], ""};
}

// "out.002/0001000a.flo" is zone 2, net 1, node 10: the high 16 bits are the net, the low 16 the
// node. In "out.002/0001000a.pnt/00000005.flo" the directory gives net and node, and the file name
// the point, 5.
std::optional<FtnAddress> parse_binkley(std::string_view path, std::uint16_t main_zone) {
  std::string_view name = last_component(path);
  auto number = binkley_number(name);
  if (!number) return std::nullopt;
  std::string_view dir = parent_of(path);
  std::string_view dir_name = last_component(dir);
  FtnAddress a;
  std::string_view zone_dir = dir_name;
  // A ".pnt" directory without 8 hexadecimal digits is not taken for a node. It is then read as
  // the zone directory, and the path fails there because "pnt" is no hexadecimal number.
  auto node = dir_name.size() == 12 && iequals(dir_name.substr(8), ".pnt")
                  ? binkley_number(dir_name)
                  : std::nullopt;
  if (node) {
    a.net = static_cast<std::uint16_t>(*node >> 16);
    a.node = static_cast<std::uint16_t>(*node & 0xFFFF);
    // A point has 16 bits, so a larger number is refused; the cast would turn 00010005 into point
    // 5.
    if (*number > 0xFFFF) return std::nullopt;
    a.point = static_cast<std::uint16_t>(*number);
    // Below a point directory the zone directory is one level further up.
    zone_dir = last_component(parent_of(dir));
  } else {
    a.net = static_cast<std::uint16_t>(*number >> 16);
    a.node = static_cast<std::uint16_t>(*number & 0xFFFF);
  }
  auto zone = zone_of_dir(zone_dir, main_zone);
  if (!zone) return std::nullopt;
  a.zone = *zone;
  return a;
}

}  // namespace

// Outside the Binkley layout the address starts after the first dot of the file name:
// "name.2.5.10.3.Hold.List" gives 2, 5, 10 and 3. The text before that dot is not returned.
std::optional<FtnAddress> parse_outname(Layout layout, std::string_view path,
                                        std::uint16_t main_zone) {
  if (layout == Layout::kBinkley) return parse_binkley(path, main_zone);
  std::string_view name = last_component(path);
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return four_numbers(name.substr(dot + 1));
}

// True for a flow file, false for a name with some other extension, nullopt for a name without a
// dot. The first of three letters is free, so "hlo" and "flo" both count.
std::optional<bool> flow_kind(std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = name.substr(dot + 1);
  return iequals(ext, "List") || (ext.size() == 3 && iequals(ext.substr(1), "lo"));
}

// For paths known to have an extension, such as those select_bink returns; one without a dot ends
// in a fatal error.
bool is_flo(const std::string& path) {
  auto kind = flow_kind(path);
  if (!kind) fatalf("isFLO panic: `%s'\n", printable(path).c_str());
  logf(10, *kind ? "%s is ?lo\n" : "%s is ?ut\n", path.c_str());
  return *kind;
}

// Zero means that the name states no flavour from the list below. In the Binkley layout the first
// letter of the extension decides: "hut" is hold, while "flo" gives 0.
std::uint16_t outbound_flavour(Layout layout, std::string_view path) {
  std::string_view name = last_component(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  std::string_view word = name.substr(dot + 1);
  if (layout == Layout::kBrake) {
    // "...Hold.List": the word before the extension, when it is a flavour word.
    std::size_t before = dot == 0 ? std::string_view::npos : name.rfind('.', dot - 1);
    // With a single dot there is no word before the extension, and so no flavour.
    if (before == std::string_view::npos) return 0;
    word = name.substr(before + 1, dot - before - 1);
    // The whole word must match, not just its first letter, or another word that starts with 'H'
    // would pass for hold.
    if (word.empty() || !iequals(word, brake_flavour_name(word.front()))) return 0;
  }
  // A name that ends with its dot leaves an empty word; the blank stands in, since front() must
  // not be called on it.
  switch (word.empty() ? ' ' : ascii_upper(word.front())) {
    case 'H':
      return message::kFlavourHold;
    case 'C':
      return message::kFlavourCrash;
    case 'I':
      return message::kFlavourImm;
    case 'D':
      return message::kFlavourDir;
    default:
      return 0;
  }
}

// Files of different flavours for one destination must lead to the same flag, so the flavour is
// cut away: "0001000a.hut" and "0001000a.clo" both become "0001000a". In the Brake layout two
// parts go, as in "name.2.5.10.3.Hold.List". Letters are lowered for Binkley, so that 0001000A and
// 0001000a share a flag.
std::string outbound_busy_flag(Layout layout, std::string_view path) {
  std::string dir(parent_of(path));
  std::string name(last_component(path));
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  if (layout == Layout::kBrake) {
    dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  } else {
    for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return busy_flag_name(layout, os::join(dir, name));
}

// An empty domain is not known, even when a configured system has none.
bool is_known_domain(RunState& r, std::string_view domain) {
  for (const auto& block : config::blocks_of<config::DataType::kSystem>(r)) {
    for (const auto& line : block.lines) {
      if (!domain.empty() && iequals(line.domain, domain)) {
        logf(5, "is_known_domain: known domain `%s'\n", std::string(domain).c_str());
        return true;
      }
    }
  }
  logf(5, "is_known_domain: unknown domain `%s'\n", printable(domain).c_str());
  return false;
}

namespace {

// The listing of one BINK area.
class Listing {
 public:
  Listing(RunState& r, const config::AreaDef& def) : r_(r), def_(def) {}

  // Packets come before flow files within each directory, and each directory is tidied before it
  // is searched. The result is moved out of files_, so one object serves for one call.
  std::vector<std::string> run() {
    if (def_.brake_outbound) {
      tidy(def_.path);
      search(def_.path, "*.Mail");
      search(def_.path, "*.List");
    } else {
      for (const std::string& zone_dir : zone_dirs()) {
        tidy(zone_dir);
        search(zone_dir, "*.?ut");
        search(zone_dir, "*.?lo");
        auto points = os::list_dir(zone_dir, "*.pnt", os::EntryFilter::kDirs);
        // Without a listing of point directories the zone's own files still count, and the next
        // zone follows.
        if (!points) continue;
        for (const os::DirEntry& p : *points) {
          if (!binkley_number(p.name)) continue;
          std::string dir = os::join(zone_dir, p.name);
          tidy(dir);
          search(dir, "*.?ut");
          search(dir, "*.?lo");
        }
      }
    }
    return std::move(files_);
  }

 private:
  // The zone directories of the outbound, in listing order.
  std::vector<std::string> zone_dirs() {
    std::vector<std::string> out;
    std::string dir = def_.path.empty() ? "." : def_.path;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (def_.multi_domain) {
      // The backslashes keep the question marks and the quote after them from being read as a
      // trigraph.
      logf(4, "select_bink: search for zonedir (multid): `%s/*.\?\?\?'\n", dir.c_str());
      auto list = os::list_dir(dir, "*", os::EntryFilter::kDirs);
      if (!list) return out;
      for (const os::DirEntry& e : *list) {
        // Splits at the first dot: "abc.002" is domain "abc", zone 2, and "abc" alone has no zone
        // number. With "abc.def.002" the rest is "def.002", not three digits, so the directory is
        // refused.
        std::size_t dot = e.name.find('.');
        std::string domain = e.name.substr(0, dot);
        bool ok = is_known_domain(r_, domain) &&
                  (dot == std::string::npos || hex_exactly(e.name.substr(dot + 1), 3));
        logf(4,
             ok ? "select_bink: multid, valid mzdir found `%s'\n"
                : "select_bink: multid, not valid mzdir `%s'\n",
             e.name.c_str());
        if (ok) out.push_back(os::join(dir, e.name));
      }
      return out;
    }
    std::string parent = os::dir_name(dir);
    std::string base = os::base_name(dir);
    logf(4, "select_bink: search for zonedir (nomultid): `%s.*'\n", dir.c_str());
    auto list = os::list_dir(parent, base + ".*", os::EntryFilter::kDirs);
    if (!list) {
      logf(0, "select_bink: cannot read directory `%s'\n", parent.c_str());
      return out;
    }
    for (const os::DirEntry& e : *list) {
      std::string_view rest = std::string_view(e.name).substr(base.size());
      // For the base "out", "out" itself and "out.002" are valid. The area's own "out.itx" is not,
      // as "itx" is no hexadecimal number, so intermediate files are not listed as outbound.
      bool valid = rest.empty() || (rest.front() == '.' && hex_exactly(rest.substr(1), 3));
      if (!valid) {
        logf(4, "select_bink: not valid zdir `%s'\n", e.name.c_str());
        continue;
      }
      // An area without a main zone takes only directories that name their zone.
      if (def_.no_main_zone && rest.empty()) {
        logf(4, "select_bink: not nmz-compliant zdir `%s'\n", e.name.c_str());
        continue;
      }
      logf(4, "select_bink: valid zdir found `%s'\n", e.name.c_str());
      out.push_back(os::join(parent, e.name));
    }
    return out;
  }

  // Temporary files of rewrites whose run died go first.
  static void tidy(const std::string& dir) {
    if (auto removed = os::remove_stale_temps(dir); removed && *removed > 0) {
      logf(1, "select_bink: %zu stale temporary file(s) removed from `%s'\n", *removed,
           dir.c_str());
    }
  }

  // Appends to files_ the files of one directory that match one pattern. A directory that cannot
  // be read adds nothing and does not stop the listing.
  void search(const std::string& dir, const char* pattern) {
    logf(4, "search_dir: search for filepattern `%s'\n", os::join(dir, pattern).c_str());
    auto list = os::list_dir(dir, pattern, os::EntryFilter::kFiles);
    if (!list) return;
    for (const os::DirEntry& e : *list) {
      // An empty file holds nothing to send and is passed over.
      if (e.size == 0) continue;
      // The pattern alone would also accept "notes.out"; in the Binkley layout the name must be 8
      // hexadecimal digits as well, or no address could be read from it.
      if (!def_.brake_outbound && !binkley_number(e.name)) continue;
      std::string path = os::join(dir, e.name);
      logf(5, "search_dir: found bink file `%s'\n", path.c_str());
      files_.push_back(std::move(path));
    }
  }

  RunState& r_;
  // Held by reference, so the area definition must outlive the object; select_bink uses it within
  // a single expression.
  const config::AreaDef& def_;
  std::vector<std::string> files_;
};

}  // namespace

std::vector<std::string> select_bink(RunState& r, const config::AreaDef& def) {
  return Listing(r, def).run();
}

}  // namespace tovel::bases::outbound
