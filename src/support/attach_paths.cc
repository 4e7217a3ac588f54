// adjust_subj: the paths of the files a file-attach subject names, looked up in the
// directories the sysop gives.
//
// The words of the subject were written on another system. Only their file-name part is
// ever looked up, and only as one entry of a given directory: a word cannot reach a
// directory above or beside it ("..", "../x", "\etc\x" all come down to a bare name or to
// no name), cannot name a directory, a link or a device (only a regular file counts), and
// hidden names (our own temporary files among them) are never candidates.
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "support/files.h"

namespace tovel::support {
namespace {

bool may_be_looked_up(const std::string& name) {
  return !name.empty() && name.front() != '.';
}

// The path of the regular file `name` in the first directory of `dirs` that has one.
std::optional<std::string> find_attached(const std::string& name,
                                         const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    const std::string candidate = os::join(dir, name);
    std::optional<std::string> found = os::find_file_nocase(dir, name);
    std::optional<os::FileStat> st;
    if (found) st = os::file_stat(*found);
    const bool ok = st && st->is_regular;
    logf(4, "adjust_subj: looking for `%s'... %s\n", printable(candidate).c_str(),
         ok ? " ok" : "not found");
    if (ok) return found;
  }
  return std::nullopt;
}

bool fits_a_subject(const std::string& path) {
  return path.size() <= kAttachSubjectMax && path.find_first_of(" \t") == std::string::npos;
}

// The word as the subject is to carry it; clears `all_found` when its file was not found.
std::string adjust_word(const std::string& word, const std::vector<std::string>& dirs,
                        bool& all_found) {
  if (dirs.empty()) {
    all_found = false;
    return word;
  }
  const std::string name = os::file_part_any_sep(word);
  std::optional<std::string> found;
  if (may_be_looked_up(name)) {
    found = find_attached(name, dirs);
  } else {
    logf(4, "adjust_subj: `%s' names no file, not looked for\n", printable(word).c_str());
  }
  if (!found) {
    all_found = false;
    return name.empty() ? word : name;  // "C:\DIR\" has no file name to keep
  }
  if (!fits_a_subject(*found)) {
    logf(0, "adjust_subj: path `%s' does not fit a subject, `%s' left as it was\n",
         printable(*found).c_str(), printable(word).c_str());
    all_found = false;
    return word;
  }
  return *found;
}

}  // namespace

AdjustedSubject adjust_subj(std::string_view subject, const std::vector<std::string>& dirs) {
  AdjustedSubject out;
  std::string current;
  for (const std::string& word : split_words(subject)) {
    const std::string adjusted = adjust_word(word, dirs, out.all_found);
    if (current.empty()) {
      current = adjusted;
    } else if (current.size() + 1 + adjusted.size() <= kAttachSubjectMax) {
      current += ' ' + adjusted;
    } else {
      out.subjects.push_back(std::move(current));
      current = adjusted;
    }
  }
  out.subjects.push_back(std::move(current));
  return out;
}

}  // namespace tovel::support
