// Duplicate detection for echomail: one duplicate base per echo area, a .dup file of the
// fingerprints of the messages seen (support/dupes_record.h), held in memory for the run.
//
// Bases open on first use and stay in a list of at most DUPESMAXOPEN, in order of opening;
// opening one more writes the oldest back and drops it. Everything else reaches the disk
// when the configuration is released (end of run, ReReadConfig, the fatal path), each
// changed base written to a temporary file and renamed over its .dup file.
//
// The echo tag that names a base comes from the message, so it is never used as a path:
// dupe_file_name() makes a file name of it that cannot leave DUPEBASEPATH.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/dupes_ring.h"

namespace tovel {
struct RunState;
}

namespace tovel::message {
struct Current;
struct MsgHeader;
}  // namespace tovel::message

namespace tovel::config {
struct Settings;
}

namespace tovel::support {

struct DupeBase {
  std::string tag;   // the echo tag in lower case (tags are compared without case)
  std::string path;  // its .dup file
  DupeRing records;
  bool changed = false;  // records added since the file was read
};

struct DupeState {
  static constexpr const char* kStateName = "duplicate bases";
  std::vector<std::unique_ptr<DupeBase>> bases;  // in order of opening
  std::uint64_t seed = 0;                        // keys the hash index of every base
};

// Makes the state; releasing the configuration writes every base back.
void install_dupes(RunState& r);

// The .dup file name of an echo tag: the tag in lower case with every byte outside
// [a-z0-9._-] written as "%xx" (two lower-case hex digits) and a leading '.' as "%2e",
// then ".dup". An escaped tag longer than 200 bytes is cut (never inside an escape) and
// followed by "-%08x", the CRC-32 of the whole lower-case tag. A plain tag thus keeps the
// name it always had ("fido.talk.dup"); no tag names a directory, a hidden file or a path.
std::string dupe_file_name(std::string_view tag);
// dupe_file_name joined to DUPEBASEPATH of `settings` (the current directory when not
// configured).
std::string dupe_file_path(const config::Settings& settings, std::string_view tag);

// The echo tag of a message: the "AREA:" line that opens its text after the kludge and
// SEEN-BY lines, trimmed, as GetEchoName gives it; none for netmail or an empty tag.
std::optional<std::string> echo_tag_of(const message::Current& m);

struct DupeKeys {
  std::uint32_t header_crc = 0;
  std::uint32_t msgid_crc = 0;
};
// The two checksums of a fingerprint: over dest, orig (as format_addr writes them), from,
// to, date and subject; and over the MSGID text.
DupeKeys dupe_keys(const message::MsgHeader& h);

// Is the message a duplicate in the base of `tag` of run `r`? A new one is recorded (true:
// seen before, nothing changes). Opens the base on first use; a base file that cannot be
// opened or read ends the run.
bool is_dupe(RunState& r, std::string_view tag, std::uint32_t header_crc, std::uint32_t msgid_crc,
             std::string_view msgid);

// Writes the base's records back (only when it changed). A failure is shown, logged and
// counted as a failed write of the run `r`, and leaves the file as it was; false then.
bool flush_db(RunState& r, DupeBase& base);

// Writes back and drops every open base.
void release_dupe_bases(RunState& r);

}  // namespace tovel::support
