// File-system queries and changes. Paths are byte strings with '/' separators.
#pragma once

#include <optional>
#include <string>

namespace tovel::os {

// True when a directory entry of any kind exists at path (symbolic links not followed).
bool path_exists(const std::string& path);
// True for a directory (links followed).
bool is_directory(const std::string& path);
// True for a regular file (links followed: scripts and configuration may be links).
bool is_regular_file(const std::string& path);

// The absolute path of what `path` leads to, every symbolic link and "." or ".." on the
// way resolved (realpath); nullopt when it does not exist or cannot be resolved. For
// checking that a name from outside input lies inside an allowed directory.
std::optional<std::string> real_path(const std::string& path);

// The name a file that is replaced through `path` must be written under: `path` itself
// unless its last component is a symbolic link, else the name that link (and any links
// it leads to in turn) leads to, a relative target taken from the directory of its link.
// A link may lead to a name that does not exist yet. nullopt when a link cannot be read or
// the chain goes on for more than 40 links (a loop). For files the configuration or a
// script names: a rewrite through the link keeps the link and replaces what it leads to,
// in the directory of that file.
std::optional<std::string> link_target(const std::string& path);

}  // namespace tovel::os
