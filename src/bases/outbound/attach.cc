/*
 * Splits a message subject into words and turns the accepted ones into flow-file lines or request
 * lines. Both public functions go through words_of and has_control_byte and log a bad word through
 * refused, so one refusal does not stop the words after it. For attaches from outside,
 * allowed_file looks for a candidate in one directory after another, and inside decides on its
 * real path. Nothing is kept between calls.
 */
#include "bases/outbound/attach.h"

#include <algorithm>
#include <optional>

#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/fs.h"
#include "core/os/path.h"

namespace tovel::bases::outbound {
namespace {

// Only the space character separates words: a tab stays in its word, which is then refused for its
// control byte. Runs of spaces give no empty words, and allowed_file counts on that when it calls
// word.front().
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

bool has_control_byte(std::string_view s) {
  // Without the cast, a byte of 0x80 or more is negative where char is signed and would count as
  // below 0x20.
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

void refused(const char* what, const std::string& word, const char* why) {
  logf(0, "writeOIP: %s `%s' refused: %s\n", what, printable(word).c_str(), why);
}

// The real path of `candidate` when it is a regular file inside the real directory `dir`.
std::optional<std::string> inside(const std::string& candidate, const std::string& dir) {
  auto real = os::real_path(candidate);
  auto real_dir = os::real_path(dir);
  if (!real || !real_dir || !os::is_regular_file(*real)) return std::nullopt;
  // The closing slash keeps sibling names out: for /srv/in the root is "/srv/in/", so
  // /srv/inbox/a.zip does not match.
  std::string root = *real_dir == "/" ? "/" : *real_dir + "/";
  if (real->size() <= root.size() || real->compare(0, root.size(), root) != 0) return std::nullopt;
  return real;
}

// The file an attach word from another system names, inside an allowed directory.
std::optional<std::string> allowed_file(const std::string& word,
                                        const std::vector<std::string>& dirs) {
  for (const std::string& dir : dirs) {
    if (dir.empty()) continue;
    std::optional<std::string> candidate;
    if (word.front() == '/') {
      candidate = word;
    } else {
      // Written on another system: only its file name means anything here.
      std::string name = os::file_part_any_sep(word);
      // The name does not depend on the directory, so an empty one ends the whole search.
      if (name.empty()) return std::nullopt;
      candidate = os::find_file_nocase(dir, name);
    }
    if (!candidate) continue;
    if (auto real = inside(*candidate, dir)) return real;
  }
  return std::nullopt;
}

}  // namespace

AttachLines vet_attaches(std::string_view subject, std::string_view prefix, bool from_outside,
                         const std::vector<std::string>& allowed_dirs) {
  // lines and names grow together, one of each per accepted word, so equal indexes belong to the
  // same file.
  AttachLines out;
  for (const std::string& word : words_of(subject)) {
    if (has_control_byte(word)) {
      refused("attach", word, "control byte in the name");
      continue;
    }
    if (!from_outside) {
      out.lines.push_back(std::string(prefix) + word);
      out.names.push_back(os::file_part_any_sep(word));
      continue;
    }
    auto file = allowed_file(word, allowed_dirs);
    if (!file) {
      refused("attach", word, "from another system, and no file in the ATTACHDIRS directories");
      continue;
    }
    out.lines.push_back(*file);
    out.names.push_back(os::base_name(*file));
  }
  return out;
}

std::vector<std::string> vet_requests(std::string_view subject) {
  std::vector<std::string> out;
  for (const std::string& word : words_of(subject)) {
    if (has_control_byte(word)) {
      refused("request", word, "control byte in the name");
      continue;
    }
    out.push_back(word);
  }
  return out;
}

}  // namespace tovel::bases::outbound
