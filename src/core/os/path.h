// Path texts. Paths are byte strings with '/' as separator; a path is absolute when it
// begins with '/'. These functions only shape text and never touch the file system, except
// make_absolute, which reads the current directory.
//
// Lengths: a path that would not fit PATH_MAX is an error for the caller to report, never
// something to cut: a cut path names another file.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovel::os {

// Longest path the system accepts, in bytes, without the terminating NUL.
inline constexpr std::size_t kMaxPathLength = PATH_MAX - 1;

inline bool path_too_long(std::string_view path) {
  return path.size() > kMaxPathLength;
}

// "directory + name": the name alone when it is absolute or the directory is empty; else
// the directory without its trailing slashes, one '/', and the name.
std::string join(std::string_view dir, std::string_view name);

// Directory text in its stored form: doubled slashes folded, a leading "./" removed, a
// final '/' added. "/" stays "/"; "", "." and "./" become "" (the current directory, which
// join() treats as "no directory").
std::string normalize_dir(std::string_view path);

// The part after the last '/' (the whole text when there is none; "" when it ends in '/').
std::string base_name(std::string_view path);

// The part up to and including the last '/'; "" when there is none.
std::string dir_name(std::string_view path);

// The file-name part of a path written on another system: after the last '/' or '\'.
// For file-attach and file-request subjects and flow-file lines only; our own paths use
// base_name().
std::string file_part_any_sep(std::string_view path);

// The path made absolute against the current directory (an absolute path is returned as
// it is, a leading "./" is dropped). nullopt when the current directory cannot be read or
// the result would be longer than kMaxPathLength.
std::optional<std::string> make_absolute(std::string_view path);

}  // namespace tovel::os
