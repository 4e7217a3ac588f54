// PackPkt: the finished packets of a PKT area handed to the mailer.
//
// For each packet, its destination and the first line of an ADDRESSPACKER block that
// matches it decide the archiver (or none), the size limit and the flavour. A packet with
// an archiver is added to today's arcmail archive of its destination, in a BINK outbound
// (the archive named in the destination's flow file, everything done under its busy flag)
// or in a file box of a PKT area; one without is entered into the flow file as it is.
//
// The packets of one destination go one after another, in the area's order (its archive,
// name cache entry, flow file and busy flag are its own); those of different destinations
// go side by side, up to archivers_at_once() archivers running.
//
// Nothing is lost on the way:
//   - the archiver never works on the archive the mailer sees: it extends a copy in a
//     hidden private directory beside it, which is synced and renamed into place (over the
//     archive only while that is still the file copied; a new archive only under a name
//     that is free, else under the next counting character);
//   - a packet is deleted only when its archiver ended with 0, the archive it wrote exists
//     and its length or time changed, the archive is in place, its flow line (for a new
//     archive) is written, and the packet is still the file that was packed;
//   - otherwise the packet stays for a later call, with a level-0 line saying why.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/data_blocks.h"
#include "message/address.h"

namespace tovel {
struct RunState;
}

namespace tovel::config {
struct AreaDef;
}

namespace tovel::outbound {

// The archives chosen in this run, one per destination and directory, until ClearCaches or
// the end of the configuration.
struct ArcNameCacheEntry {
  message::FtnAddress dest;
  std::string dir;   // normalised, ending with '/'
  std::string name;  // without the directory
};

struct PackState {
  static constexpr const char* kStateName = "arcmail names";
  std::vector<ArcNameCacheEntry> names;
};

// Makes the state and enters the name cache in ClearCaches and in the release of the
// configuration.
void install_pack_pkt(RunState& r);

using PackerBlock = config::BlockOf<config::DataType::kAddressPacker>;

// Packs the packets of the PKT area `pkts` for the outbound `out`: a BINK area, or a PKT
// area with a file box (`file_box`). `block` may be null; with `nomove` the archives of a
// BINK outbound are made in the PKT area's directory. `now` is the time whose local date
// and weekday name the archives.
void pack_pkt(RunState& r, const config::AreaDef& pkts, const config::AreaDef& out, bool file_box,
              const PackerBlock* block, bool nomove, std::int64_t now);

// Whether `name` is an arcmail name of the system whose names begin with `stem`
// ("%08x.<weekday>"; the weekday is not compared).
bool is_own_arcmail(std::string_view name, std::string_view stem);

// The archive a flow file's `text` names last for the system of `stem` in `dir` (absolute,
// ending with '/') that is of the weekday of `now`: its file name, from a line that is the
// directory and the name, with or without a '^' or '#' before it. Lines the mailer marked
// as sent ('~') and lines of other directories or names are passed over.
std::optional<std::string> last_arc_in_flow(std::string_view text, const std::string& dir,
                                            const std::string& stem, std::int64_t now);

// What became of a line for a flow file.
enum class FlowAdd { kAdded, kPresent, kFailed };

// Appends `line` (ended with LF here) to the flow file `flow`, made when missing. A packet
// line is not added again when the file holds it already (prefixes and line ends left out
// of the comparison). A file whose last line has no end gets one first. A failure is
// logged and counted; the file is cut back to what it was.
FlowAdd update_flo(RunState& r, const std::string& flow, const std::string& line, bool packet_line);

}  // namespace tovel::outbound
