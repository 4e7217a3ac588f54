// TEXT areas: files that message texts are appended to (reports, archives of netmail), in
// CR LF as DOS-born tools read them. Never read: a scan lists nothing.
//
// The area's path names the file, or a family of files by its base name:
//   logs/report.txt   every message appended to that file
//   arch/#.txt        each message a file of its own: 1.txt, 2.txt, ... (the next number
//                     after the highest in the directory, made exclusively)
//   arch/>.msg        one file per destination: "<net>_<node>.<point>" of the message's
//                     destination in arch/ (the extension of the path is not used)
//   arch/<.msg        the same from the origin
#pragma once

#include <optional>
#include <string>

#include "message/address.h"
#include "message/msg.h"

namespace tovel {
struct RunState;
}

namespace tovel::bases::text {

// Installs the TEXT kind.
void install(RunState& r);

// The file of the TEXT area `path` for the message `h`: the path itself, or the one an
// address gives (">", "<"). nullopt for "#" (numbered: text_file_number chooses).
std::optional<std::string> text_file_name(const std::string& path, const message::MsgHeader& h);

// The bytes a message's lines give: every line that is not a kludge (0x01 first) or a
// SEEN-BY line, as stored, each line ended by CR followed by LF.
std::string text_bytes(const message::LineList& lines);

}  // namespace tovel::bases::text
