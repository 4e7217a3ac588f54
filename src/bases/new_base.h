// The files of a new, empty message base.
//
// Every file is created exclusively: a name that another program took in the meantime is
// never truncated, and the creation fails instead. A file with a header is written beside
// its name and renamed into place only while the name is still free, so no reader ever
// sees a half-written header. Failures are fatal ("<who>: error creating <path>" or
// "<who>: error wriing <path>"); the files made before the failure are removed again, so
// the next run finds the base missing rather than broken.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovel::bases {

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
  // An empty file, unless a file of that name is already there: then it is left as it is.
  void make_empty_unless_present(const std::string& path);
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
