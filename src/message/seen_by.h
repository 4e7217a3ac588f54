// SEEN-BY and PATH lines of echomail: the systems a message has reached and the way it
// came. SEEN-BY lines come from other systems and are read with distrust: a word that is
// no entry is left out, never guessed at.
//
// Both kinds of line name systems two-dimensionally, net/node: a zone or point written in
// an entry is dropped, and an entry that is a bare node takes the net of the entry before
// it ("SEEN-BY: 5020/1 2 9999 5021/7" names 5020/1, 5020/2, 5020/9999 and 5021/7).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "message/text.h"

namespace tovel::message {

// Longest SEEN-BY or PATH line a node writes, the ^A of PATH counted and the line end not.
inline constexpr std::size_t kTrailLineMax = 79;

struct NetNode {
  std::uint32_t net = 0;
  std::uint32_t node = 0;
  friend auto operator<=>(const NetNode&, const NetNode&) = default;
};

// One word of a SEEN-BY or PATH line: "[zone:][net/]node[.point]", each number of 1 to 5
// digits; nullopt for any other word. `net` is empty for a bare node.
struct TrailWord {
  std::optional<std::uint32_t> net;
  std::uint32_t node = 0;
};
std::optional<TrailWord> parse_trail_word(std::string_view word);

// A piece that starts a SEEN-BY line ("SEEN-BY" as a word, compared with case).
bool is_seen_by_line(std::string_view piece);
// A piece that starts a PATH line ("^APATH" as a word, compared with case).
bool is_path_line(std::string_view piece);

// The SEEN-BY entries of `text`, in the order of its lines, each once. Words that are no
// entry, and a bare node with no net before it, are left out.
std::vector<NetNode> seen_by_entries(const LineList& text);

// `entries` as "net/node net/node ...". With `max`, only the entries that fit whole.
std::string format_entries(std::span<const NetNode> entries, std::size_t max = std::string::npos);

// What a node that sends a message on adds to it: the systems in SEEN-BY (itself and the
// links it sends to) and, when it has one, its own entry at the end of PATH.
struct Forwarding {
  std::vector<NetNode> seen_by;
  std::optional<NetNode> path;
};

// `text` as the node of `f` sends it on, made in one pass over its lines:
//  - SEEN-BY: the entries the text holds plus those of `f`, each once, sorted by net and
//    node, the net written once per run of the same net, each line at most kTrailLineMax
//    characters (a new line writes its first net again); words that are no entry are
//    dropped. The new lines stand where the first SEEN-BY line stood, or, without one
//    (or without an entry left to write), before the first PATH, Via or Recv line (after
//    the origin line), or at the end.
//  - PATH: the lines as they came, moved right after the SEEN-BY lines, with f.path added
//    to the last one (its net left out when it is the net of the line's last entry), or as
//    a line of its own when the last one would grow past kTrailLineMax or there is none;
//    nothing added when it is the last line's last entry already.
// Every other line keeps its pieces byte for byte and its place.
LineList forward_trail(const LineList& text, const Forwarding& f);

}  // namespace tovel::message
