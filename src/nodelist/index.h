// Building the index files of a NODELIST line and telling whether they are up to date.
//
// Both files are written under hidden temporary names beside the nodelist and renamed into
// place, the index first and the file table last. A run that looks up while another one
// rebuilds sees the old pair, or the new index with the old file table; the look-up checks
// the file table and the line it is sent to, so it never trusts a mismatched pair, and a
// crash between the two renames leaves a file table that no longer matches: the next check
// rebuilds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/data_lines.h"
#include "nodelist/records.h"

namespace tovel::nodelist {

struct FileStats {
  int zones = 0, regions = 0, hosts = 0, hubs = 0, nodes = 0;
  int pvt = 0, hold = 0, down = 0;
};

// What one nodelist file contributes to an index.
struct ScannedFile {
  std::vector<NodeIdxRecord> records;
  std::uint32_t crc = 0;
  FileStats stats;
};

// Reads the nodelist file `path` whole: the Zone, Region and Host lines as records of file
// number `file_index`, and the CRC-32 of every byte. nullopt (logged at level 0) when it
// cannot be opened or read, or is too large for 32-bit offsets.
std::optional<ScannedFile> scan_nodelist(const std::string& path, std::uint8_t file_index);

// "<path>nodeidx.<ext>" and "<path>nodeinc.<ext>".
std::string idx_name(const config::NodelistLine& line);
std::string inc_name(const config::NodelistLine& line);

// Writes both index files of `line` anew from `files` (names in line.path). `scans` may hold
// files already read (by the check), by position. False (logged) on any failure; the index
// files in place are then the previous ones, or a new index with the previous file table.
bool ndl_build(const config::NodelistLine& line, const std::vector<std::string>& files,
               std::vector<std::optional<ScannedFile>> scans = {});

// The check made while the configuration is read: the file table must list `files` in
// order with their current checksums, and the index must be the one those files give.
// Rebuilds when not. False when the rebuild failed.
bool check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files);

}  // namespace tovel::nodelist
