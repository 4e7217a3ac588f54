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
#include <functional>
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

// What reading one nodelist file gave, besides its index records.
struct FileScan {
  std::uint32_t crc = 0;
  FileStats stats;
};

// Takes the index records of a file as they are read; false stops the reading (the index
// could not be written).
using RecordSink = std::function<bool(const NodeIdxRecord&)>;

// Reads the nodelist file `path` once, from start to end, in bounded memory: every Zone,
// Region and Host line goes to `sink` as a record of file number `file_index`, and every
// byte into the CRC-32. nullopt (logged at level 0) when it cannot be opened or read, is
// too large for 32-bit offsets, or the sink stopped.
std::optional<FileScan> scan_nodelist(const std::string& path, std::uint8_t file_index,
                                      const RecordSink& sink);

// What a check of index files has found: nothing yet, or the first reason they are stale
// (logged as it is found; the later ones are not looked for).
struct Staleness {
  bool stale = false;
  void found(int level, const std::string& why);
};

// The record of file table `table` (read from `inc`) for the i-th file found, checked by
// name; nullopt when the table has no such record or names another file (stale, with the
// reason). `who` begins the log lines: "ndl" or "v9".
std::optional<NodeIncRecord> table_record(const char* who, const std::string& inc, ByteSpan table,
                                          std::size_t i, const std::string& file, Staleness& check);
// After the last of `files` files: a table with more records is stale too.
void check_table_end(const char* who, const std::string& inc, ByteSpan table, std::size_t files,
                     Staleness& check);

// "<path>nodeidx.<ext>" and "<path>nodeinc.<ext>".
std::string idx_name(const config::NodelistLine& line);
std::string inc_name(const config::NodelistLine& line);

// Writes both index files of `line` anew from `files` (names in line.path), reading each
// file once. False (logged) on any failure; the index files in place are then the previous
// ones, or a new index with the previous file table.
bool ndl_build(const config::NodelistLine& line, const std::vector<std::string>& files);

// The check made while the configuration is read: the file table must list `files` in
// order with their current checksums, and the index must be the one those files give.
// Rebuilds when not. Each nodelist file is read once, for the check and the rebuild
// together, and memory stays bounded whatever the size of the nodelists and of their
// index: the index being made is compared with the one in place as it is made, and
// written out only from the first difference on. False when the rebuild failed.
bool check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files);

}  // namespace tovel::nodelist
