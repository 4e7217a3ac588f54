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
#include "outbound/packer.h"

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

// One archive being unpacked: its private directory in the target and its archiver. The
// directory goes with the object, the archiver (killed if still running) before it.
class Extraction {
 public:
  Extraction() = default;
  Extraction(const Extraction&) = delete;
  Extraction& operator=(const Extraction&) = delete;
  ~Extraction();

  // Makes the private directory and starts the archiver of `archive` on it. False, logged
  // and counted, when it did not get that far; outcome() then tells why.
  bool start(RunState& r, const std::string& archive, const std::string& target);
  // Once the archiver has ended: moves the packets out, removes the private directory, logs
  // and shows the "Unpacking archive" line with its outcome, and deletes the archive or
  // leaves it, as unpack_archive does.
  Unpacked finish(RunState& r);

  os::Program& program() { return run_.program; }
  const PackerRun& packer() const { return run_; }
  Unpacked outcome() const { return outcome_; }

 private:
  std::string archive_, target_, work_, line_;
  PackerRun run_;
  Unpacked outcome_ = Unpacked::kFailed;
};

// Unpacks `archive` into the directory `target`. The archive is deleted only when its
// archiver ended with 0 and every packet it yielded (at least one) was moved into the
// target; a packet whose name is taken there gets a fresh "%08x.pkt" name. Logs the
// "Unpacking archive" line with its outcome.
Unpacked unpack_archive(RunState& r, const std::string& archive, const std::string& target);

// Unpacks every arcmail archive of `dir` (regular files with an arcmail name, not empty,
// not read-only) into `target`, up to archivers_at_once() of them side by side, each into
// a private directory of its own; each archive is finished (its packets moved out, its line
// logged) when its archiver ends. A signal asking the run to end kills them all, removes
// their directories, keeps their archives and ends the run. A directory that cannot be
// listed is fatal, with `prefix`.
void unpack_dir(RunState& r, const std::string& dir, const std::string& target,
                const std::string& prefix);

}  // namespace tovel::outbound
