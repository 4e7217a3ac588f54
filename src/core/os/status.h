// The outcome of a file-system call. Callers need to tell "not there", "already there" and
// "held by another process" apart from other failures (a busy base is skipped, a taken name
// is retried with the next one), so those three have their own values; everything else is
// kOther with the errno the system gave.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace tovel::os {

enum class Status {
  kOk,
  kNotFound,  // the file or a directory of its path does not exist
  kExists,    // exclusive creation or a rename that must not replace found the name taken
  kBusy,      // a lock or sharing mode of another open file (any process) is in the way
  kOther,     // any other failure; `error` holds the errno
};

struct [[nodiscard]] Result {
  Status status = Status::kOk;
  int error = 0;  // errno of the failed call (0 for kOk)

  bool ok() const { return status == Status::kOk; }
  bool busy() const { return status == Status::kBusy; }

  // The system's text for the failure ("in use by another process" for kBusy); empty on
  // success.
  std::string text() const {
    if (status == Status::kOk) return {};
    if (status == Status::kBusy) return "in use by another process";
    return std::strerror(error != 0 ? error : EIO);
  }

  static Result success() { return {}; }
  static Result busy_result() { return {Status::kBusy, EAGAIN}; }
  // ENOENT and ENOTDIR are kNotFound, EEXIST is kExists, the rest kOther.
  static Result from_errno(int err) {
    if (err == ENOENT || err == ENOTDIR) return {Status::kNotFound, err};
    if (err == EEXIST) return {Status::kExists, err};
    return {Status::kOther, err};
  }
};

}  // namespace tovel::os
