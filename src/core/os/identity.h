// Which version of a file a name leads to. Other programs (editors, tossers, mailers) work
// in the same directories, so a file the engine read and now wants to rewrite or delete may
// have been replaced, rewritten or removed meanwhile. The engine notes the identity of what
// it read and acts on the name only while the name still leads to that.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/os/status.h"

namespace tovel::os {

// Device and inode tell the file; size and last write time (nanoseconds) tell its version.
// A rewrite of the same length within one tick of the kernel's file clock (a few
// milliseconds) keeps the same time, so such a rewrite can go unseen; any change of length,
// any later write and any replacement of the file under the name is seen.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;  // since 1970 UTC

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the entry `path` names, without following a final symbolic link (a link
// has its own identity, so a file replaced by a link counts as changed). nullopt when there
// is no such entry or it cannot be examined. File::identity() gives it for an open file.
std::optional<FileIdentity> file_identity(const std::string& path);

// Ok while `path` still names the entry `expected` describes. kChanged when it names
// another file, the file was written to, or the name is gone; kOther (errno) when the entry
// cannot be examined.
Result check_unchanged(const std::string& path, const FileIdentity& expected);

// Deletes `path` only while it still names the file `expected` describes. kNotFound when the
// name is gone; kChanged when it names another file or the file was written to (left in
// place); kOther otherwise. Between the check and the unlink there is a window of a few
// system calls in which another process could still replace the file: it narrows the race,
// it cannot close it (Linux has no "unlink if this inode").
Result remove_file_if_unchanged(const std::string& path, const FileIdentity& expected);

}  // namespace tovel::os
