// Fido stored-message areas: a directory of "<number>.msg" files, each a 190-byte header
// followed by the message text. Listing new messages for a scan, reading one, writing new
// and changed ones, deleting with the last-read fix-up, message numbers, renumbering.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bases/area.h"
#include "bases/fido/fido_header.h"
#include "core/os/identity.h"
#include "message/text.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::fido {

// The next free message number of each area a run has added to (tag, number).
struct Highwater {
  std::string tag;
  long next;
};

struct FidoState {
  static constexpr const char* kStateName = "fido area";
  std::vector<Highwater> highwater;
};

// Makes the state and the FIDO factory of the area access.
void install(RunState& r);

struct FidoEntry {
  std::string name;  // file name as found in the directory
  std::uint32_t ts;  // last-write time as local seconds
  long number;       // value of the leading digits of the name
};

// The numbered *.msg files of `dir` (any case), in ascending number order; with
// `newer_than`, only files whose local last-write time (`utc_hours`: the run's UTC
// offset) is strictly greater.
std::vector<FidoEntry> list_fido_files(const std::string& dir,
                                       std::optional<std::uint32_t> newer_than, int utc_hours);

struct FidoMessage {
  FidoHeader header;
  message::LineList lines;
  // The file as it was read: a rewrite or deletion goes ahead only while the name still
  // holds this file.
  std::optional<os::FileIdentity> identity;
};

// Reads one message file into *out (denying other writers while it is read). The text is
// the bytes after the header up to the first NUL. The date is checked and rewritten in the
// canonical form; an unreadable one becomes the time of reading. A file that cannot be
// opened has the status of the open (logged); one shorter than a header is corrupt (logged
// with the file's name); one larger than `max_size` bytes (MAXMSGSIZE, logged) or that
// cannot be read whole failed.
AreaResult read_fido_msg(const std::string& path, std::uint64_t max_size, FidoMessage* out);

// The bytes of a message file: header, text, one NUL.
std::string fido_file_bytes(const FidoHeader& header, const message::LineList& lines);

// Writes a new message into the area directory under the next free number (created
// exclusively, never over another file; the numbers handed out are kept in `s`). The number
// to *number, the path written to *written; a failure is logged. Each file is written
// beside the area under a hidden name and then renamed to its number, never over another
// file. `before_write`, when given, is told the path and the bytes just before the rename;
// when it says no, nothing is written (failed).
using BeforeWrite = std::function<bool(const std::string& path, const std::string& bytes)>;
AreaResult create_fido_msg(FidoState& s, const std::string& tag, const std::string& dir,
                           const FidoHeader& header, const message::LineList& lines, long* number,
                           std::string* written, const BeforeWrite& before_write = {});
// Takes back a message file written for a toss that was not committed (`payload`: the
// path, its length, its CRC-32): removed while it holds exactly what was written; one
// another program wrote or changed is left.
AreaResult take_back_fido_file(ByteSpan payload);
// The journal payload of a message file about to be written.
std::vector<std::uint8_t> fido_effect(const std::string& path, const std::string& bytes);

// Rewrites an existing message file through a temporary file renamed over it. A failure
// (logged) leaves the file as it was.
// With `expected`, the rewrite is dropped (logged at level 0, failed) when the file under
// the name is no longer the one read; on success *expected becomes the new file's identity.
AreaResult update_fido_file(const std::string& path, const FidoHeader& header,
                            const message::LineList& lines,
                            std::optional<os::FileIdentity>* expected = nullptr);

// Deletes the message file `name` of `dir` and moves last-read pointers that point at
// `number` to `previous`. A failure (the file could not be deleted) is logged.
// With `expected`, a file that is no longer the one read is left alone (logged, failed).
AreaResult kill_fido_file(const std::string& dir, const std::string& name, long number,
                          long previous,
                          const std::optional<os::FileIdentity>& expected = std::nullopt);

// The next message number for the area: cached per tag in `s` for the run, re-checked on
// disk.
long get_highwater(FidoState& s, const std::string& tag, const std::string& dir,
                   const std::string& ext);
// One more than the highest leading number of the "*.<ext>" files of `dir` (1 when none).
long get_max_msg(const std::string& dir, const std::string& ext);

// Renames the numbered messages of the area to 1.msg .. n.msg in their order, never over an
// existing file. The count of messages.
long renumber_fido_area(const std::string& tag, const std::string& dir);

}  // namespace tovel::bases::fido
