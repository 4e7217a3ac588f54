// File-system queries and changes. Paths are byte strings with '/' separators.
#pragma once

#include <string>

namespace tovel::os {

// True when a directory entry of any kind exists at path (symbolic links not followed).
bool path_exists(const std::string& path);
// True for a directory (links followed).
bool is_directory(const std::string& path);
// True for a regular file (links followed: scripts and configuration may be links).
bool is_regular_file(const std::string& path);

}  // namespace tovel::os
