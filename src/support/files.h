// Plain file operations of scripts: the files and directories their arguments name,
// deleting and creating files (KillFile, Createfile), appending text to a file
// (WriteString's writing), and the repair of file-attach subjects (adjust_subj).
//
// An argument names its files directly after a keyword ("@files a.flg b.flg", "@path /in")
// or is the tag of a FILES or PATH block. File names come from the sysop's configuration and
// scripts; the words of a file-attach subject come from other systems, so adjust_subj only
// ever looks for a bare file name inside the directories it is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/status.h"

namespace tovel {
struct RunState;
class RexxCall;
}  // namespace tovel

namespace tovel::support {

// The rest of `what` after its first word when that word is a leading part of `keyword`
// ("@f", "@FILES" for "@files"; compared without regard to case), trimmed; nullopt when
// the argument is a block tag.
std::optional<std::string> direct_names(std::string_view what, std::string_view keyword);


// Argument `i` of `call`, trimmed and macro-expanded (unquoted too with `unquote`), never
// cut: missing, longer than the longest path or holding a NUL byte is the fatal
// "<prefix> argument invalid or missing".
std::string name_arg(const RexxCall& call, std::size_t i, bool unquote = false);

// The names of every line of the FILES block `tag` that are not excluded ("!"), each
// macro-expanded; nullopt when there is no such block.
std::optional<std::vector<std::string>> block_file_names(RunState& r, std::string_view tag);

// Deletes a regular file, or a symbolic link itself (never what it leads to). Anything
// else (a directory, a FIFO, a device) is refused with kNotRegular, a missing name is
// kNotFound.
os::Result kill_file(const std::string& path);
// Creates an empty file, exclusively: kExists when the name is taken.
os::Result create_file(const std::string& path);
// Appends `bytes` to the file at `path`, created when missing. `opened` tells whether the
// open succeeded, so a caller can tell a file it could not open from a failed write.
os::Result append_to_file(const std::string& path, std::string_view bytes, bool* opened);

// Longest subject a file-attach message can carry.
inline constexpr std::size_t kAttachSubjectMax = 71;

struct AdjustedSubject {
  // At least one; each at most kAttachSubjectMax unless one word alone is longer (a word of
  // a longer subject than a file attach carries, kept whole).
  std::vector<std::string> subjects;
  bool all_found = true;  // every word was found in a directory
};

// The subject of a file-attach message with each word replaced by the path of its file in
// the first of `dirs` that holds a regular file of that name (looked up without regard to
// case). A word's file name is its part after the last '/' or '\'; a name that is empty or
// begins with '.' ("." and ".." too) is never looked up. A word not found is cut to its
// file name (with no directories, or without a file name, "C:\DIR\", it stays as
// written); a found path that a subject cannot carry (longer than kAttachSubjectMax, or
// with a blank) leaves the word as written. Either way all_found is false. The words are
// joined with single blanks into subjects of at most kAttachSubjectMax characters, a word
// that does not fit starting the next one.
AdjustedSubject adjust_subj(std::string_view subject, const std::vector<std::string>& dirs);

}  // namespace tovel::support
