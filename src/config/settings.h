// The settings of the main configuration file that belong to no other subsystem: the
// directories the other parts write into, the duplicate-base limits, the archiver file and
// the sharing switch. They live in the configuration state of the run; settings(r) is the
// short way to them. The switches shared with the command line (debug, chat, busy flags, echomail
// touching, regular expressions) and the main address live in RunState itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovel {
struct RunState;
}

namespace tovel::config {

struct Settings {
  // Normalised directories ("" or ending with '/'); empty until configured.
  std::string template_path;  // TEMPLATEPATH
  std::string flag_dir;       // FLAGDIR
  // None until configured; cleared again by free_config.
  std::optional<std::string> timestamp_path;  // TIMESTAMPPATH
  std::optional<std::string> dupe_base_path;  // DUPEBASEPATH

  int dupes_max_open = 15;  // DUPESMAXOPEN: most duplicate files open at once
  int dupes_max_msg = 100;  // DUPESMAXMSG: most messages kept per duplicate file

  // MAXMSGSIZE: the largest message file read, in bytes; a bigger one is skipped (logged)
  // and left as it is, so no file can exhaust memory.
  std::uint64_t max_msg_size = 16u << 20;

  // PKTSETTLE: seconds a packet that does not end as a packet has to be finished by its
  // writer. One written to more recently is left for the next run; an older one is set
  // aside as bad. 0: set aside at once.
  int pkt_settle = 60;
  // MSGSETTLE: seconds a *.msg file must have been left alone before it is rewritten. A
  // younger one is read and handled, but its write-back is left for a later run, so a
  // writer still at work never loses the rest of its message. 0: always written back.
  int msg_settle = 5;
  // LOCKWAIT (given in seconds): how long an add to a Squish or JAM base tries again for the
  // base's lock while another program holds it. A base still held then takes no mail for
  // the rest of the run. 0: tried once.
  int lock_wait_ms = 3000;

  // ARCHIVERTIMELIMIT (given in seconds): how long an archiver may run. One still running
  // then is killed and its archive left where it was (a damaged or hostile archive must not
  // hold the run for ever).
  int archiver_time_limit = 600;

  // COMPRESSFILE: the archiver definition file, read only when the keyword is given.
  std::string compress_file = "compress.cfg";

  // SHARING: recorded only. The defaults leave it alone: it keeps the last value read.
  bool sharing = false;
};

// The settings of the run `r`.
Settings& settings(RunState& r);

}  // namespace tovel::config
