// Directory search and the file-system changes that work on names rather than open files:
// status, creating and removing directories, deleting files, the read-only attribute.
//
// Listings follow one rule everywhere: names are matched without regard to ASCII case with
// DOS wildcards, names beginning with '.' are hidden and never listed, and the result is
// sorted by case-folded name so that "directory order" is the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/status.h"

namespace tovel::os {

// What a status query gives. "Regular" and "directory" are taken without following a
// final symbolic link (see file_stat), so a link is neither.
struct FileStat {
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // last write, seconds since 1970 UTC
  bool is_dir = false;
  bool is_regular = false;
  bool is_link = false;   // a symbolic link itself (only where links are not followed)
  bool readonly = false;  // owner write bit clear
};

struct DirEntry : FileStat {
  std::string name;  // the name in the directory, as stored
};

enum class EntryFilter {
  kFiles,  // regular files
  // Regular files, also under a symbolic link that leads to one (then the entry has the
  // status of the file it leads to): for names the configuration or a script gives, where
  // a link (NODELIST -> nodelist.350) is the sysop's own doing.
  kFilesThroughLinks,
  kDirs,          // directories
  kFilesAndDirs,  // both
  kAll,           // anything, links and special files included
};

// True when `name` matches `pattern` without regard to ASCII case: '*' stands for any run
// of bytes, '?' for one byte, and a pattern ending in ".*" also matches the name without
// the dot ("readme.*" matches "readme", as "*.*" matches every name). An empty pattern
// matches every name.
bool wildcard_match(std::string_view pattern, std::string_view name);

// The visible entries of `dir` ("" is the current directory) that match `pattern` and
// pass `filter`, sorted by case-folded name (raw bytes break ties). Entries are examined
// with lstat. An entry that vanishes while the listing is made is left out. nullopt when
// the directory cannot be opened or read (missing, not a directory, no permission).
[[nodiscard]] std::optional<std::vector<DirEntry>> list_dir(const std::string& dir,
                                                            std::string_view pattern,
                                                            EntryFilter filter);

// The path of an existing entry named `name` in `dir`: the exact name, else the name in
// lower case, else the first (in listing order) entry of the directory whose name equals
// it without regard to case. Only the last component of `name` is looked up without case.
// nullopt when none exists. The returned path is join(dir, real name).
//
// The first two are one status query each. The third reads the directory once and keeps
// what it read for later look-ups in the same directory, kept up to date by watching the
// directory (every entry made, removed or renamed there by any process of this machine);
// a change of the directory that no watch saw (over the network, or without a watch: a
// new modification time) has it read again. So opening hundreds of bases in one directory
// reads it once, and a file made by another program after the read is still found.
std::optional<std::string> find_file_nocase(const std::string& dir, const std::string& name);

// Status of `path` without following a final symbolic link (for files the caller may
// delete, rename or pack); nullopt when there is no such entry or it cannot be examined.
std::optional<FileStat> file_stat(const std::string& path);
// As file_stat, but following symbolic links (for files only read).
std::optional<FileStat> file_stat_follow(const std::string& path);

// Creates one directory (mode 0777 less the umask). kExists when an entry of that name is
// already there, whatever its kind; kNotFound when a parent is missing; else kOther.
Result make_dir(const std::string& path);
// Creates the directory and any missing parents. Ok when it exists as a directory at the
// end (also when it was there already); kExists when an entry on the way is not a
// directory (the caller decides what to do with it); kOther on other failures.
Result make_dirs(const std::string& path);

// Deletes a file (or link) name. kNotFound when it does not exist; kOther otherwise
// (including EISDIR/EPERM for a directory).
Result remove_file(const std::string& path);
// Removes an empty directory. kNotFound when missing; kOther when not empty or not allowed.
Result remove_dir(const std::string& path);

// Creates a new directory inside `parent` named `prefix` followed by six random characters
// (mkdtemp), readable and writable by its owner only, and puts its path in `path`. A prefix
// starting with '.' keeps it out of every listing. kNotFound when the parent is missing.
Result make_private_dir(const std::string& parent, std::string_view prefix, std::string& path);

// Removes the directory `path` and everything below it. Symbolic links are never followed:
// a link is removed as the link it is, whatever it leads to, so nothing outside the tree is
// touched. Directories inside it that deny their owner writing or reading are opened up
// first (the tree's own entries only). kNotFound when there is no such directory; kOther
// (ELOOP) for a tree deeper than 64 levels, or with the errno of the first removal that
// failed (the rest is still tried).
Result remove_tree(const std::string& path);

// Removes (remove_tree) the directories of `parent` whose names start with `prefix` and that
// were last changed more than `older_than_s` seconds ago: the private directories of
// make_private_dir that a run ended by a kill left behind. Directories only, never through
// a link. How many were removed.
std::size_t remove_stale_private_dirs(const std::string& parent, std::string_view prefix,
                                      std::int64_t older_than_s);

// Sets or clears the read-only attribute (the owner write bit). The other mode bits stay.
Result set_readonly(const std::string& path, bool readonly);

namespace testing {

// How many times this process has read a directory (list_dir, and find_file_nocase when
// it has to read one).
std::uint64_t directory_reads();

// Forgets the directories find_file_nocase keeps. With watch false, directories read from
// now on are kept without a watch, as where the system offers none.
void reset_listings(bool watch = true);

}  // namespace testing
}  // namespace tovel::os
