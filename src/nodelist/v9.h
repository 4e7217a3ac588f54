// Version 9 nodelists: the nodelist files of a VERSION9 line compiled into one binary
// table, "ver9idx.<ext>" (layout in records.h), with the file table "ver9inc.<ext>" of the
// files it was compiled from (the nodeinc records). A look-up is two binary searches in
// the table held in memory; the nodelist text is never read at look-up time.
//
// Both files are written under hidden temporary names and renamed into place, the table
// first and the file table last: a crash between the two renames leaves a file table that
// no longer matches, and the next check rebuilds.
//
// The compiled file comes from disk and may be cut short, damaged or not ours: it is loaded
// whole and checked record by record against its own image (sizes, every net's node range
// and every hub index inside the node table, both tables in order) before any search; a
// file that fails answers "not found" for its block with a level-0 line naming it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/data_lines.h"
#include "message/lookups.h"
#include "nodelist/records.h"
#include "nodelist/state.h"

namespace tovel::nodelist {

// "<path>ver9idx.<ext>" and "<path>ver9inc.<ext>".
std::string v9_idx_name(const config::NodelistLine& line);
std::string v9_inc_name(const config::NodelistLine& line);

// What compiling the files of one line gave: the two tables as they are written (nets
// sorted, offsets set) and the longest hub list.
struct V9Tables {
  std::vector<V9NetRecord> nets;
  std::vector<V9NodeRecord> nodes;
  std::uint16_t most_hubs = 0;
};

// Compiles nodelist files into the tables, one file after the other; the current zone,
// region, net and hub carry over from one file to the next.
class V9Compiler {
 public:
  // 65535 for a default the line does not give.
  V9Compiler(std::uint16_t default_zone, std::uint16_t default_region)
      : default_zone_(default_zone), default_region_(default_region) {}

  // Reads one nodelist file to its end. A file whose first line (after comments and empty
  // lines) is no Zone line is a segment: it is read as if it began with the Zone line of the
  // default zone and the Region line of the default region, and without both defaults it
  // cannot be compiled. The CRC-32 of the whole file; nullopt (logged at level 0) when it
  // cannot be opened or read, or is such a segment.
  std::optional<std::uint32_t> compile_file(const std::string& path);

  // One line of nodelist text (without its line end).
  void line(std::string_view text);

  // The tables, the last net closed; nullopt (logged) when they do not fit the format
  // (a net of more than 65535 records, a file past 32-bit offsets).
  std::optional<V9Tables> finish();

 private:
  struct Net {
    V9NetRecord rec;
    std::uint32_t first = 0;  // index of its first node record
  };

  void new_net(std::uint16_t net, std::uint16_t zone, std::uint16_t region);
  void close_net();
  void add_node(std::uint16_t node);
  void add_hub(std::uint16_t node);

  std::uint16_t default_zone_, default_region_;
  std::vector<Net> nets_;
  std::vector<V9NodeRecord> nodes_;
  std::vector<std::uint16_t> hubs_;  // the hub list of the open net
  std::uint8_t hub_index_ = 0;
  std::uint16_t zone_ = 0, region_ = 0;
  bool open_ = false;       // a net is open
  bool too_large_ = false;  // a net outgrew its 16-bit node count
  std::uint16_t most_hubs_ = 0;
};

// The bytes of a ver9idx file holding `tables`, created at `created`.
std::vector<std::uint8_t> v9_file_bytes(const V9Tables& tables, std::uint32_t created);

// Compiles the files of `line` (names in line.path) and writes both index files anew.
// False (logged) on any failure; the files in place are then the previous ones, or the new
// table with the previous file table.
bool v9_build(const config::NodelistLine& line, const std::vector<std::string>& files);

// The check made while the configuration is read: the file table must list `files` in
// order with their current checksums, and the table must be the one those files compile
// to (its creation time aside). Rebuilds when not, from the same reading of the files.
// False when the rebuild failed.
bool v9_check_and_rebuild(const config::NodelistLine& line, const std::vector<std::string>& files);

// A ver9idx file loaded and checked.
class V9Image {
 public:
  // The image of `bytes`, or why they are none (short, wrong version or magic, a size other
  // than the header says, a net whose node records or a node whose hub lie outside the node
  // table, a table out of order).
  static Decoded<V9Image> load(ByteSpan bytes);

  const V9Header& header() const { return header_; }
  const std::vector<V9NetRecord>& nets() const { return nets_; }
  const std::vector<V9NodeRecord>& nodes() const { return nodes_; }
  // Index in nodes() of net i's first node record.
  std::uint32_t first_node(std::size_t i) const { return first_[i]; }

 private:
  V9Header header_;
  std::vector<V9NetRecord> nets_;
  std::vector<V9NodeRecord> nodes_;
  std::vector<std::uint32_t> first_;
};

// What v9_search gives: code 0 found, 1 found under a net number that several zones use
// (zone 0 asked for any), -1 no such net (or no image, or net 0), -2 the net without the
// node; when found, the net's zone and region and the node's hub (0 for none).
struct V9Found {
  int code = -1;
  std::uint16_t zone = 0, region = 0, hub = 0;
};

V9Found v9_search(const V9Image* image, std::uint16_t zone, std::uint16_t net, std::uint16_t node);

// Where a VERSION9 block of run `r` lists `addr` (zone, net and node; zone 0 is any zone):
// the hub, and the zone and region of its net. An inactive block lists nothing. The images
// are kept in memory between look-ups and loaded again when the file has changed, which is
// asked of the disk at most every NodelistState::v9_recheck_ms.
std::optional<message::NodeListing> is_v9_listed(RunState& r, const Version9Block& block,
                                                 const message::FtnAddress& addr);

// Forgets the image of `path` (after a build), or every image.
void forget_v9_images(NodelistState& s, const std::string& path = {});

}  // namespace tovel::nodelist
