// File-attach subjects as other systems send them, looked up by adjust_subj in two
// directories of a fixed tree. Beside the directories lie a file, a directory and a link a
// word must never reach. Properties: every word of the result is a word of the subject,
// its file-name part, or the path of a regular file directly inside one of the two
// directories; the words keep their order; each subject fits 71 characters whenever the
// subject did; all_found holds only when every word became a path.
#include <string>
#include <vector>

#include "core/ascii.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "fuzz_util.h"
#include "support/files.h"

namespace {

using tovel::support::adjust_subj;
using tovel::split_words;

tovel::fuzz::ScratchDir* scratch = nullptr;
std::vector<std::string> dirs;

// A path inside one of the directories, naming a regular file there.
bool is_found_path(const std::string& word) {
  for (const std::string& d : dirs) {
    if (!word.starts_with(d)) continue;
    const std::string name = word.substr(d.size());
    if (name.empty() || name.find('/') != std::string::npos || name.front() == '.') continue;
    auto st = tovel::os::file_stat(word);
    if (st && st->is_regular) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch = tovel::fuzz::start_with_scratch();
  const std::string root = scratch->path();
  tovel::os::make_dir(root + "in").ok();
  tovel::os::make_dir(root + "in2").ok();
  tovel::os::make_dir(root + "in/sub").ok();
  for (const char* f : {"in/file1.zip", "in/FILE2.ZIP", "in2/file3.arj", "in2/file1.zip",
                        "in/.hidden", "outside.zip"}) {
    scratch->write(f, "x");
  }
  dirs = {root + "in/", root + "in2/"};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tovel::fuzz::fresh_run(scratch->path());
  const std::string subject(tovel::fuzz::as_text(data, size));
  const tovel::support::AdjustedSubject got = adjust_subj(subject, dirs);
  FUZZ_CHECK(!got.subjects.empty());

  const std::vector<std::string> in = split_words(subject);
  std::vector<std::string> out;
  for (const std::string& s : got.subjects) {
    if (subject.size() <= tovel::support::kAttachSubjectMax) {
      FUZZ_CHECK(s.size() <= tovel::support::kAttachSubjectMax);
    }
    for (std::string& w : split_words(s)) out.push_back(std::move(w));
  }
  FUZZ_CHECK(out.size() <= in.size());
  bool all_paths = out.size() == in.size();
  std::size_t next = 0;  // each result word comes from a later subject word than the last
  for (const std::string& w : out) {
    const bool found = is_found_path(w);
    bool matched = false;
    while (next < in.size() && !matched) {
      const std::string& word = in[next++];
      const std::string part = tovel::os::file_part_any_sep(word);
      matched = w == word || w == part || (found && tovel::iequals(tovel::os::base_name(w), part));
    }
    FUZZ_CHECK(matched);
    if (!found) all_paths = false;
    if (found) FUZZ_CHECK(w.size() <= tovel::support::kAttachSubjectMax);
  }
  if (got.all_found) FUZZ_CHECK(all_paths);
  return 0;
}
