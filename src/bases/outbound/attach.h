// Which files a file-attach or file-request message may make the mailer send or ask for.
//
// Each blank-separated word of the subject names one file. A message this system's scripts
// made, or local mail, is taken at its word: the path as written, with '^' (delete after
// sending) or '#' (truncate after sending) from its KFS and TFS flags. A message from
// another system (read from a packet or an outbound, or from any area without the Local
// attribute) must not make the mailer send any local file: a word is honoured only when it
// names a regular file inside one of the directories of the PATH block ATTACHDIRS (links
// resolved; a bare name is looked for in each of them), the flow line gets the file's
// real path, and '^' and '#' are never honoured. A word with a byte below 0x20 is refused
// always, so no line can be slipped into a flow or request file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovel::bases::outbound {

// The tag of the PATH block of directories that attaches from other systems may name.
inline constexpr const char* kAttachDirsTag = "ATTACHDIRS";

struct AttachLines {
  std::vector<std::string> lines;  // flow-file lines, without line ends
  std::vector<std::string> names;  // the file names, for the subject the packet carries
};

// The flow lines of the attach subject `subject`. `prefix`: "^", "#" or "" from the
// message's flags; `from_outside` and `allowed_dirs` as above. Refused words are logged at
// level 0.
AttachLines vet_attaches(std::string_view subject, std::string_view prefix, bool from_outside,
                         const std::vector<std::string>& allowed_dirs);

// The request lines of the request subject `subject` (every word but those refused).
std::vector<std::string> vet_requests(std::string_view subject);

}  // namespace tovel::bases::outbound
