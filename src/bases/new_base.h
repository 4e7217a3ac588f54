// The files of a new, empty message base, and of one whose making was cut short.
//
// Every file is created exclusively: a name that another program took in the meantime is
// never truncated, and the creation fails instead. An empty file is created under its own
// name (it is whole the moment it exists); a file with a header is written beside its name
// and renamed into place only while the name is still free, so no reader ever sees a
// half-written header. The file with the header is made last: its presence says the base
// is complete. A run killed at any point thus leaves no base, a base with some of its empty
// files (and perhaps a hidden temporary beside them), or a whole one; the next run makes
// the files that are missing. Many bases made together are made so one after another,
// except that the files with a header are synced together and their directory once, after
// the renames. Failures are fatal ("<who>: error creating <path>" or
// "<who>: error wriing <path>"); the files made before the failure are removed again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/os/file.h"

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

// The same for many bases of one kind, made together: every base is checked first, and
// when one would not be made its index is returned and nothing is made; else nullopt, all
// made. The files with a header are written beside their names and started to the disk
// before the first of them is synced, so that their syncs share the disk's work, and each
// directory is synced once when all are in place: the new names are durable before this
// returns.
[[nodiscard]] std::optional<std::size_t> make_bases_files(const char* who,
                                                          std::span<const std::string> bases,
                                                          std::span<const BaseFile> files,
                                                          bool check_only = false);

// The files being made for bases, one base after another: each base's files are given,
// then end_base(). A base's file with a header is its last one and is put in place by
// commit() (or by itself when many wait); until then the base is not complete.
class NewBaseFiles {
 public:
  // `who` starts the error messages (the creating operation's name).
  explicit NewBaseFiles(const char* who) : who_(who) {}
  NewBaseFiles(const NewBaseFiles&) = delete;
  NewBaseFiles& operator=(const NewBaseFiles&) = delete;
  // Removes the files of every base not complete (its empty files, its temporary).
  ~NewBaseFiles();

  // An empty file of the base.
  void make_empty(const std::string& path);
  // The base's file holding exactly `bytes`: written to its temporary and started to disk.
  void make_with(const std::string& path, std::span<const std::uint8_t> bytes);
  // The files given since the last end_base() are one base. Without a file with a header,
  // it is complete now.
  void end_base();

  // Puts every waiting file with a header in place (synced, renamed while the name is still
  // free), then syncs each directory once: every base given is complete and durable.
  void commit();

 private:
  struct Base {
    std::vector<std::string> empties;
    std::string header_path;
    std::unique_ptr<os::AtomicWriter> header;
  };
  // At most so many files open, waiting for their syncs.
  static constexpr std::size_t kWaitingMost = 64;

  [[noreturn]] void fail(const char* what, const std::string& path, const std::string& why);
  void put_in_place();

  const char* who_;
  Base current_;
  std::vector<Base> waiting_;
  std::vector<std::string> dirs_;
};

}  // namespace tovel::bases
