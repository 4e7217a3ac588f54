// Unpacking received arcmail. Every archive is extracted into a fresh private directory
// (a hidden one inside the target), and only the packets it yields are moved out, each
// under a name that takes no other file's place: whatever an archive from another system
// holds (members named ../x, absolute paths, links, devices, directories) stays in the
// private directory and goes with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outbound/archivers.h"

namespace tovel {
struct RunState;
}

namespace tovel::outbound {

// True for an arcmail name: exactly 8 hexadecimal digits before the first '.', then an
// extension of exactly 3 characters whose first two are a weekday's (SU MO TU WE TH FR SA,
// any case): 0012abcd.mo0, 0012ABCD.THU.
bool is_arcmail_name(std::string_view name);

// The extract command of an archive: its argv, and whether the command names the target
// directory (%d); without it the program runs with the target as its current directory.
struct ArchiverCommand {
  const ArchiverDef* archiver = nullptr;
  std::vector<std::string> argv;
  bool names_dir = false;
};

// The Extract command of `def` for `archive`, with `mask` for %f and `dir` for %d.
ArchiverCommand extract_command(const ArchiverDef& def, const std::string& archive,
                                const std::string& mask, const std::string& dir);

// detect_arctype and extract_command together; nullopt, logged at level 0, when the
// archive's archiver is not recognised.
std::optional<ArchiverCommand> fetch_arcer(RunState& r, const std::string& archive,
                                           const std::string& mask, const std::string& dir);

// What became of one archive.
enum class Unpacked {
  kDone,        // packets moved out, the archive deleted
  kNotArchive,  // no archiver recognised it; left in place
  kFailed,      // the archiver failed, was killed, or yielded no packet; left in place
  kPartly,      // some packets could not be moved out; the archive is left too
};

// Unpacks `archive` into the directory `target`. The archive is deleted only when its
// archiver ended with 0 and every packet it yielded (at least one) was moved into the
// target; a packet whose name is taken there gets a fresh "%08x.pkt" name. Logs the
// "Unpacking archive" line with its outcome.
Unpacked unpack_archive(RunState& r, const std::string& archive, const std::string& target);

// Unpacks every arcmail archive of `dir` (regular files with an arcmail name, not empty,
// not read-only) into `target`. A directory that cannot be listed is fatal, with `prefix`.
void unpack_dir(RunState& r, const std::string& dir, const std::string& target,
                const std::string& prefix);

}  // namespace tovel::outbound
