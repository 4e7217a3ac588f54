// The outcome of a file-system call. Callers need to tell "not there", "already there" and
// "held by another process" apart from other failures (a busy base is skipped, a taken name
// is retried with the next one), so those three have their own values. Two more name the
// refusals that guard shared directories: a name in data or configuration that leads to
// something other than a regular file (a FIFO, a device, a directory, a link where none may
// be), and a file that another process changed after it was read. Everything else is kOther
// with the errno the system gave.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace tovel::os {

enum class Status {
  kOk,
  kNotFound,    // the file or a directory of its path does not exist
  kExists,      // exclusive creation or a rename that must not replace found the name taken
  kBusy,        // a lock or sharing mode of another open file (any process) is in the way
  kNotRegular,  // the name is not a regular file (FIFO, device, socket, directory, refused link)
  kChanged,     // the file is no longer the one that was read (replaced, written to, removed)
  kOther,       // any other failure; `error` holds the errno
};

struct [[nodiscard]] Result {
  Status status = Status::kOk;
  int error = 0;  // errno of the failed call (0 for kOk)

  bool ok() const { return status == Status::kOk; }
  bool busy() const { return status == Status::kBusy; }

  // The system's text for the failure ("in use by another process" for kBusy, "not a
  // regular file", "changed by another process"); empty on success.
  std::string text() const {
    switch (status) {
      case Status::kOk:
        return {};
      case Status::kBusy:
        return "in use by another process";
      case Status::kNotRegular:
        return "not a regular file";
      case Status::kChanged:
        return "changed by another process";
      default:
        return std::strerror(error != 0 ? error : EIO);
    }
  }

  static Result success() { return {}; }
  static Result busy_result() { return {Status::kBusy, EAGAIN}; }
  static Result not_regular() { return {Status::kNotRegular, EINVAL}; }
  static Result changed() { return {Status::kChanged, ESTALE}; }
  // ENOENT and ENOTDIR are kNotFound, EEXIST is kExists, the rest kOther.
  static Result from_errno(int err) {
    if (err == ENOENT || err == ENOTDIR) return {Status::kNotFound, err};
    if (err == EEXIST) return {Status::kExists, err};
    return {Status::kOther, err};
  }
};

}  // namespace tovel::os
