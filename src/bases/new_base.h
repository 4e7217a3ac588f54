// The files of a new, empty message base, and of one whose making was cut short.
//
// Every file is created exclusively: a name that another program took in the meantime is
// never truncated, and the creation fails instead. An empty file is created under its own
// name (it is whole the moment it exists); a file with a header is written beside its name
// and renamed into place only while the name is still free, so no reader ever sees a
// half-written header. The file with the header is made last: its presence says the base
// is complete. A run killed at any point thus leaves no base, a base with some of its empty
// files (and perhaps a hidden temporary beside them), or a whole one; the next run makes
// the files that are missing. Failures are fatal ("<who>: error creating <path>" or
// "<who>: error wriing <path>"); the files made before the failure are removed again.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"

namespace tovel::bases {

// One file of a base, as a new base has it.
struct BaseFile {
  std::string_view ext;               // ".sqd"
  std::vector<std::uint8_t> content;  // in a new base (empty for most files)
  // A file found under the name is kept whatever it holds (a last-read file, which other
  // programs may have made); it does not count as part of the base.
  bool kept_as_found = false;
  // Whether a file found under the name holds exactly what a new base's does (null: it is
  // empty). A file holding anything more (a message, another program's data) makes the
  // base one that is not ours to finish.
  bool (*is_new)(ByteSpan bytes) = nullptr;
};

// Makes the files of `base` (its path without extension) that are missing, in the order
// given (the file that marks the base complete last); files already there are looked for
// without regard to case and kept. When some files of the base were there (its making was
// cut short), the rest is made and a level-1 line says so, and temporaries that dead runs
// left in the directory are removed. False, with nothing made, when a file there holds
// more than a new base's file: a base with messages is never made again. `who` starts the
// log and error lines. With `check_only`, nothing is made or logged: the result tells
// whether the files would be made.
[[nodiscard]] bool make_base_files(const char* who, const std::string& base,
                                   std::span<const BaseFile> files, bool check_only = false);

class NewBaseFiles {
 public:
  // `who` starts the error messages (the creating operation's name).
  explicit NewBaseFiles(const char* who) : who_(who) {}
  NewBaseFiles(const NewBaseFiles&) = delete;
  NewBaseFiles& operator=(const NewBaseFiles&) = delete;
  // Removes the files made so far unless keep() was called.
  ~NewBaseFiles();

  // An empty file.
  void make_empty(const std::string& path);
  // A file holding exactly `bytes`.
  void make_with(const std::string& path, std::span<const std::uint8_t> bytes);

  // The base is complete: its files stay.
  void keep() { made_.clear(); }

 private:
  [[noreturn]] void fail(const char* what, const std::string& path, const std::string& why);

  const char* who_;
  std::vector<std::string> made_;
};

}  // namespace tovel::bases
