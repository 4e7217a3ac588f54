/*
 * Turns received mail archives into packets lying in a target directory. An Extraction carries one
 * archive through two steps: start makes a hidden directory and launches the archiver on it, and
 * finish, valid only after a start that returned true and once the program has ended, moves the
 * packets out, removes the directory and lets settle delete or keep the archive. unpack_archive
 * runs a single pair of these steps, while unpack_dir keeps several archivers going and finishes
 * whichever ends first. Trouble with one archive is logged and counted in the RunState, and the
 * others go on.
 */
#include "outbound/unpack.h"

#include <memory>

#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/os/signals.h"
#include "core/run.h"
#include "core/run_state.h"
#include "outbound/packer.h"

namespace tovel::outbound {
namespace {

// The private directory of one extraction, inside the target: hidden, so neither the
// tossers beside us nor our own listings see it while it is there.
constexpr char kPrivatePrefix[] = ".unpack-";
// Applied twice: given to the archiver as %f, then used to list what it left, so a program that
// ignores the mask still yields only packets.
constexpr char kPacketMask[] = "*.pkt";
constexpr int kFreshNameTries = 100;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

struct Moving {
  int moved = 0;
  int failed = 0;
};

// Moves one packet into the target under its own name or, when that is taken, a fresh
// one; never over another file.
bool move_packet(RunState& r, const std::string& from, const std::string& name,
                 const std::string& target) {
  os::Result res = os::rename_noreplace(from, os::join(target, name));
  // Only a taken name leads to another try; any other error ends the loop at once. A serial of
  // 0x1a2b gives `00001a2b.pkt'.
  for (int i = 0; res.status == os::Status::kExists && i < kFreshNameTries; ++i) {
    std::string fresh = strprintf("%08x.pkt", unique_serial(r));
    res = os::rename_noreplace(from, os::join(target, fresh));
    if (res.ok()) {
      logf(1, "Unpack: `%s' is taken in %s, packet saved as `%s'\n", printable(name).c_str(),
           printable(target).c_str(), fresh.c_str());
    }
  }
  // Also reached when all the fresh names were taken. The packet then goes with the private
  // directory, but settle keeps the archive that holds it.
  if (!res.ok()) {
    logf(0, "Unpack: error moving packet `%s' into %s: %s\n", printable(name).c_str(),
         printable(target).c_str(), res.text().c_str());
  }
  return res.ok();
}

// The regular files named *.pkt (any case) at the top of the private directory; links,
// directories and everything else stay behind.
Moving move_packets(RunState& r, const std::string& work, const std::string& target) {
  Moving m;
  auto entries = os::list_dir(work, kPacketMask, os::EntryFilter::kFiles);
  if (!entries) {
    logf(0, "Unpack: error reading `%s'\n", printable(work).c_str());
    // An unreadable directory counts as one failed move, so settle reports a write failure and not
    // an archive without packets.
    m.failed = 1;
    return m;
  }
  for (const os::DirEntry& e : *entries) {
    if (move_packet(r, os::join(work, e.name), e.name, target)) {
      ++m.moved;
    } else {
      ++m.failed;
    }
  }
  return m;
}

// The outcome line and what is done with the archive.
Unpacked settle(RunState& r, const std::string& archive, std::string line, int rc,
                const Moving& m) {
  const char* why = nullptr;
  std::string text;
  // The status is tested first because finish moves nothing after a failure: both counts are then
  // 0 and would read as an empty archive.
  if (rc != 0) {
    text = strprintf(" - error: packer reported %d\n", rc);
  } else if (m.failed > 0) {
    // With 3 packets moved and 2 failed this says "2 of 5".
    text = strprintf(" - error: %d of %d packets could not be moved out, archive kept\n", m.failed,
                     m.failed + m.moved);
  } else if (m.moved == 0) {
    text = " - error: no packets in the archive, archive kept\n";
  } else {
    why = "ok";
  }
  if (why == nullptr) {
    log_msg(0, line + text);
    con_out("%s", text.c_str());
    note_trouble(r, m.failed > 0 ? Trouble::kWriteFailed : Trouble::kMailLeft);
    return m.failed > 0 ? Unpacked::kPartly : Unpacked::kFailed;
  }
  log_msg(1, line + " - ok\n");
  // The archive goes only after every packet is out. A failed delete is counted as trouble, but
  // the result stays kDone.
  if (os::Result gone = os::remove_file(archive); !gone.ok()) {
    show_errorf("%s: %s\n", printable(archive).c_str(), gone.text().c_str());
    logf(0, "Unpack: error deleting archive `%s': %s\n", printable(archive).c_str(),
         gone.text().c_str());
    note_trouble(r, Trouble::kWriteFailed);
  }
  return Unpacked::kDone;
}

}  // namespace

bool is_arcmail_name(std::string_view name) {
  static constexpr std::string_view kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  // The length, 8 + 1 + 3, is checked first, which keeps the indexing below in range.
  if (name.size() != 12 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (!is_hex(name[i])) return false;
  }
  std::string_view ext = name.substr(9);
  // Refuses `0012ABCD.MO.', whose first two extension letters would otherwise pass as a weekday.
  if (ext.find('.') != std::string_view::npos) return false;
  for (std::string_view day : kDays) {
    if (iequals(ext.substr(0, 2), day)) return true;
  }
  return false;
}

ArchiverCommand extract_command(const ArchiverDef& def, const std::string& archive,
                                const std::string& mask, const std::string& dir) {
  ArchiverCommand c;
  // Read from the configured command, since the filled-in argv no longer shows whether %d was
  // there.
  c.names_dir = has_placeholder(def.extract, 'd');
  c.argv = complete_command(def.extract, {{'f', mask}, {'a', archive}, {'d', dir}});
  return c;
}

std::optional<ArchiverCommand> fetch_arcer(RunState& r, const std::string& archive,
                                           const std::string& mask, const std::string& dir) {
  const ArchiverDef* def = detect_arctype(r, archive);
  if (def == nullptr) {
    logf(0, "fetch_arcer: couldn't detect archive type for `%s'\n", printable(archive).c_str());
    return std::nullopt;
  }
  logf(4, "fetch_arcer: `%s' is %s archive\n", printable(archive).c_str(),
       printable(def->name).c_str());
  return extract_command(*def, archive, mask, dir);
}

Extraction::~Extraction() {
  // The archiver first: its directory goes only once nothing writes into it.
  run_.program = os::Program();
  // work_ is empty after finish or a failed start, so this removes only the directory of an
  // extraction dropped midway.
  if (!work_.empty()) (void)os::remove_tree(work_);
}

bool Extraction::start(RunState& r, const std::string& archive_name,
                       const std::string& target_name) {
  // The archiver may run in the private directory: every name it is given is absolute.
  archive_ = os::make_absolute(archive_name).value_or(archive_name);
  target_ = os::make_absolute(target_name).value_or(target_name);
  clear_leftovers(r, target_, kPrivatePrefix, "Unpack");
  // Being inside the target, the directory normally shares its file system, so packets can leave
  // it by rename.
  if (os::Result made = os::make_private_dir(target_, kPrivatePrefix, work_); !made.ok()) {
    logf(0, "Unpack: error making a directory in %s to unpack `%s' into: %s\n",
         printable(target_).c_str(), printable(archive_).c_str(), made.text().c_str());
    work_.clear();
    note_trouble(r, Trouble::kMailLeft);
    outcome_ = Unpacked::kFailed;
    return false;
  }
  // The command needs the path of the private directory, so that is made first and has to be
  // removed again here when no archiver is found.
  auto cmd = fetch_arcer(r, archive_, kPacketMask, work_);
  if (!cmd) {
    logf(0, "Unpack: error fetching arcer for file `%s'\n", printable(archive_).c_str());
    (void)os::remove_tree(work_);
    work_.clear();
    note_trouble(r, Trouble::kMailLeft);
    outcome_ = Unpacked::kNotArchive;
    return false;
  }
  logf(4, "Unpack: executing: `%s'\n", printable(Command{cmd->argv}.text()).c_str());
  // Kept until finish, so that the lines of archivers running side by side come out whole, each
  // with its own outcome.
  line_ = strprintf("Unpacking archive: %s into workdir: %s", printable(archive_).c_str(),
                    printable(target_).c_str());
  // A command without %d has no other way to learn where to extract, so it is started inside the
  // private directory.
  run_ = start_packer(r, cmd->argv, cmd->names_dir ? std::string() : work_);
  return true;
}

Unpacked Extraction::finish(RunState& r) {
  con_out("%s\n", line_.c_str());
  const int rc = packer_status(run_);
  Moving moved;
  // After a nonzero status nothing is taken out, even if packets are there: they may be
  // incomplete.
  if (rc == 0) moved = move_packets(r, work_, target_);
  if (os::Result gone = os::remove_tree(work_); !gone.ok()) {
    logf(0, "Unpack: error removing `%s': %s\n", printable(work_).c_str(), gone.text().c_str());
    note_trouble(r, Trouble::kWriteFailed);
  }
  work_.clear();
  // line_ is moved away here and work_ is already cleared, so finish can be called only once per
  // start.
  outcome_ = settle(r, archive_, std::move(line_), rc, moved);
  return outcome_;
}

Unpacked unpack_archive(RunState& r, const std::string& archive, const std::string& target) {
  Extraction e;
  if (!e.start(r, archive, target)) return e.outcome();
  os::Program* one[] = {&e.program()};
  (void)os::wait_any(one);
  return e.finish(r);
}

namespace {

// The arcmail archives of `dir` to unpack, in listing order; the others skipped (logged).
std::vector<std::string> archives_of(const std::string& dir, const std::string& prefix) {
  auto entries = os::list_dir(dir, "*", os::EntryFilter::kFiles);
  if (!entries) fatalf("%s can't open dir: `%s'\n", prefix.c_str(), printable(dir).c_str());
  std::vector<std::string> archives;
  for (const os::DirEntry& e : *entries) {
    if (!is_arcmail_name(e.name)) continue;
    std::string path = os::join(dir, e.name);
    // A file that is both empty and read-only is logged as empty.
    if (e.size == 0 || e.readonly) {
      logf(3, "Unpack: skipping %s `%s'\n", e.size == 0 ? "empty" : "read-only",
           printable(path).c_str());
      continue;
    }
    archives.push_back(std::move(path));
  }
  return archives;
}

// An interrupt while archivers run: every one was killed by the wait; each is logged, its
// private directory goes, its archive stays, and the run ends.
void end_interrupted(std::vector<std::unique_ptr<Extraction>>& running) {
  // Called for its logging alone, and before the clear, which destroys the run it reads.
  for (const auto& e : running) (void)packer_status(e->packer());
  running.clear();
  check_interrupt();
}

}  // namespace

void unpack_dir(RunState& r, const std::string& dir, const std::string& target,
                const std::string& prefix) {
  con_out("\n\n");
  con_out("scanning %s\n", printable(dir).c_str());
  // Listed once, before any packet is moved, so files that appear in the directory meanwhile do
  // not affect this call.
  const std::vector<std::string> archives = archives_of(dir, prefix);
  const std::size_t at_once = static_cast<std::size_t>(archivers_at_once());
  // Held by pointer because an Extraction can be neither copied nor moved, while the vector shifts
  // its elements on erase.
  std::vector<std::unique_ptr<Extraction>> running;
  std::size_t next = 0;
  for (;;) {
    // Refills the free places. With five archives and two places, 1 and 2 start; if 2 ends first,
    // it is finished and 3 starts beside 1.
    while (running.size() < at_once && next < archives.size()) {
      check_interrupt();
      auto e = std::make_unique<Extraction>();
      // next advances even when start fails, so such an archive is passed over and its place goes
      // to the following one.
      if (e->start(r, archives[next++], target)) running.push_back(std::move(e));
    }
    if (running.empty()) return;
    std::vector<os::Program*> programs;
    // Rebuilt each round in the order of running, so the index wait_any returns fits both vectors.
    for (const auto& e : running) programs.push_back(&e->program());
    const std::size_t ended = os::wait_any(programs);
    // Tested before finish, so after an interrupt no further packet is moved and no archive
    // deleted.
    if (os::interrupted() != 0) return end_interrupted(running);
    (void)running[ended]->finish(r);
    running.erase(running.begin() + static_cast<std::ptrdiff_t>(ended));
  }
}

}  // namespace tovel::outbound
