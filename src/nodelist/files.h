// Which nodelist files a NODELIST line names, and the checksum of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovel::nodelist {

// At most this many files per line: the index numbers them in one byte, and the file
// table of an index holds one record each.
inline constexpr std::size_t kMaxFilesPerLine = 10;

// The files of a template text (templates separated by blanks), one per template, in
// template order; their names as they stand in `dir`. A template without '.' gets ".???".
// A template whose extension is "???" or begins with '*' asks for the newest of a series:
// among the matching files with an extension of digits and '-' only, the one written last
// wins, and the greater extension number when two were written at the same second.
// Otherwise the first matching file (in listing order) is taken. A template without '.'
// that finds no day file takes a file of its name without any extension (NODELIST, often a
// link to the current day file). A symbolic link to a regular file counts as that file,
// with its date. Names are matched without regard to case. nullopt when some template
// finds no file. All templates are resolved,
// so the caller can tell when there are more than kMaxFilesPerLine.
std::optional<std::vector<std::string>> find_nodelist_files(const std::string& dir,
                                                            const std::string& templates);

}  // namespace tovel::nodelist
