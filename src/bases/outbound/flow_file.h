// Flow files (".?lo", Brake ".List") read as areas: one message per entry, the file rebuilt
// from the bytes of the entries that stay.
//
// A flow file is text, one entry a line: a file path, optionally preceded by '^' (delete
// the file after sending) or '#' (truncate it after sending). A line ends at CR LF, CR, LF
// or a NUL byte (stepped over as a line end), and is read whole whatever its length. Lines
// that name no file give no message and are kept byte for byte where they stand: empty or
// blank lines, and those the mailer marked as sent ('~' first), which it relies on until
// it removes the file. An entry left unchanged is kept byte for byte, line end included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "bases/pkt/pkt_file.h"
#include "core/bytes.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::outbound {

// One line of a flow file: [start, text_end) its text, [text_end, next) its line end.
struct FlowLine {
  std::size_t start = 0;
  std::size_t text_end = 0;
  std::size_t next = 0;
};
// The line that starts at `from` (below data.size()); next is always past from.
FlowLine flow_line_at(ByteSpan data, std::size_t from);

// What an entry asks of the mailer.
struct FlowEntry {
  std::string path;                // the file, as written
  std::uint16_t kludge_flags = 0;  // KFS for '^', TFS for '#'
};
// The entry of a line's text; nullopt for a line that names no file.
std::optional<FlowEntry> flow_entry(std::string_view text);
// The entries of a flow file.
std::size_t count_flow_entries(ByteSpan data);

// Loads the flow file `path` into `s` (pkt::load_flow_file) with its number of entries.
AreaResult read_flo(const std::string& path, pkt::PacketFileState& s);

// Moves the loaded flow file on to its next entry: the lines before it that give no
// message go to the kept image, [start, next) becomes the entry's line. nullopt when no
// entry is left (the position then stays where the last entry ended).
std::optional<FlowEntry> next_flow_entry(pkt::PacketFileState& s);

// The message of an entry of the flow file for `s.dest` (own address `s.orig`) of flavour
// `flavour`, as the outbound gives it to scripts: a file attach from this program to the
// Sysop whose subject is the path, with the kludges of new netmail and the own Via line,
// and no body. Dummyattach: sending it again writes the flow line only.
void flo_to_cur(RunState& r, const pkt::PacketFileState& s, const FlowEntry& e,
                std::uint16_t flavour, message::Current& m);

}  // namespace tovel::bases::outbound
