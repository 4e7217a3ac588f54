/*
 * Reads the net/node entries of SEEN-BY and PATH lines and rebuilds these lines for a message that
 * is sent on. Words cuts a line into words, parse_trail_word checks each one, and read_entries
 * fills in the net, which its caller holds so that it can last over several lines. forward_trail
 * takes both kinds of line out of the text while it copies the rest, then builds the new lines and
 * inserts them at a position noted during the copy. The writers expect entries that are already
 * sorted and distinct.
 */
#include "message/seen_by.h"

#include <algorithm>
#include <charconv>

#include "message/vocab.h"

namespace tovel::message {
namespace {

constexpr std::string_view kSeenBy = "SEEN-BY";
constexpr std::string_view kPath = "\x01PATH";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_line_end(char c) {
  return c == '\r' || c == '\n';
}

// Does `piece` start with `name` as a whole word?
bool starts_with_word(std::string_view piece, std::string_view name) {
  // The character after the name decides: "^APATHFINDER:" begins with the name but goes on with F,
  // so it is refused.
  if (!piece.starts_with(name)) return false;
  if (piece.size() == name.size()) return true;
  char c = piece[name.size()];
  return c == ':' || is_blank(c) || is_line_end(c);
}

std::optional<std::uint32_t> number(std::string_view s) {
  // Five digits at most keep the value at 99999 or below, so the sum cannot overflow.
  if (s.empty() || s.size() > 5) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return v;
}

// The words of a SEEN-BY or PATH line after its name and the colon, line end left out.
class Words {
 public:
  // The line must be at least name_size long, or substr throws; callers test the line's name
  // first. The words are views into the line, so its buffer must not change while they are read.
  Words(std::string_view line, std::size_t name_size) : rest_(line.substr(name_size)) {
    // One colon is taken off; a second one stays in its word, which then fails to parse.
    if (!rest_.empty() && rest_.front() == ':') rest_.remove_prefix(1);
  }
  bool next(std::string_view& word) {
    auto sep = [](char c) { return is_blank(c) || is_line_end(c); };
    while (!rest_.empty() && sep(rest_.front())) rest_.remove_prefix(1);
    if (rest_.empty()) return false;
    std::size_t end = 0;
    while (end < rest_.size() && !sep(rest_[end])) ++end;
    word = rest_.substr(0, end);
    rest_.remove_prefix(end);
    return true;
  }

 private:
  std::string_view rest_;
};

// Reads the entries of words, a bare node taking the net before it (kept in `net` from one
// line to the next). The last word's entry, nullopt when it is none.
template <typename Each>
std::optional<NetNode> read_entries(Words words, std::optional<std::uint32_t>& net, Each each) {
  std::optional<NetNode> last;
  std::string_view w;
  while (words.next(w)) {
    // Cleared for each word, so that a line ending in junk reports no last entry and
    // add_path_lines then writes the net in full.
    last.reset();
    auto t = parse_trail_word(w);
    if (!t) continue;
    // A word that fails to parse leaves the net alone: in "5020/1 x 2" the 2 still becomes 5020/2.
    if (t->net) net = t->net;
    if (!net) continue;
    last = NetNode{*net, t->node};
    each(*last);
  }
  return last;
}

// The logical line of pieces [i, end): the piece itself when it is alone, else joined in `buf`.
std::string_view line_text(const LineList& text, std::size_t i, std::size_t end, std::string& buf) {
  // The view points into `text` or `buf`, so it holds only until either is changed.
  if (end == i + 1) return text[i];
  buf.clear();
  for (; i < end; ++i) buf += text[i];
  return buf;
}

// Trailing blanks go as well, so that one blank joins the next entry and the length check counts
// no padding.
std::string_view without_line_end(std::string_view s) {
  while (!s.empty() && (is_line_end(s.back()) || is_blank(s.back()))) s.remove_suffix(1);
  return s;
}

void append_number(std::string& out, std::uint32_t v) {
  // The largest 32-bit value has 10 digits, so to_chars has room.
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_entry(std::string& out, const NetNode& e) {
  append_number(out, e.net);
  out += '/';
  append_number(out, e.node);
}

// The SEEN-BY lines of sorted, distinct entries.
void add_seen_by_lines(LineList& out, const std::vector<NetNode>& entries) {
  if (entries.empty()) return;
  std::string line(kSeenBy);
  line += ':';
  std::string word;
  bool first = true;
  std::uint32_t net = 0;
  for (const NetNode& e : entries) {
    word.clear();
    if (first || e.net != net) {
      append_entry(word, e);
    } else {
      append_number(word, e.node);
    }
    // The 1 is the blank before the word. A line of 76 characters takes "99" (76 + 1 + 2 = 79),
    // but "999" would make 80 and starts a new line. The first entry is never wrapped, so no line
    // is left with the name alone.
    if (!first && line.size() + 1 + word.size() > kTrailLineMax) {
      out.push_back(line + '\r');
      line.assign(kSeenBy);
      line += ':';
      word.clear();
      append_entry(word, e);
    }
    line += ' ';
    line += word;
    first = false;
    net = e.net;
  }
  out.push_back(line + '\r');
}

// Copies the pieces [i, end) of `text` to `out` as a whole line.
void copy_line(LineList& out, const LineList& text, std::size_t i, std::size_t end) {
  out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
             text.begin() + static_cast<std::ptrdiff_t>(end));
  // The source's last line may have no line end, and the next line pushed would run into it.
  end_last_line(out);
}

// One logical line as piece indexes into the source text, `end` not included.
struct Range {
  std::size_t begin, end;
};

// The PATH lines of `text` (their pieces in `paths`) after the node's own entry was added.
void add_path_lines(LineList& out, const LineList& text, const std::vector<Range>& paths,
                    const std::optional<NetNode>& own) {
  // The last PATH line is held back only when there is an own entry that may be added to it.
  const std::size_t kept = own && !paths.empty() ? paths.size() - 1 : paths.size();
  for (std::size_t k = 0; k < kept; ++k) copy_line(out, text, paths[k].begin, paths[k].end);
  if (!own) return;
  std::string own_entry;
  append_entry(own_entry, *own);
  if (paths.empty()) {
    out.push_back(std::string(kPath) + ": " + own_entry + '\r');
    return;
  }
  const Range last = paths.back();
  std::string buf;
  std::string_view line = without_line_end(line_text(text, last.begin, last.end, buf));
  // Starts empty, so the net of an earlier PATH line does not count for this one.
  std::optional<std::uint32_t> net;
  std::optional<NetNode> last_entry = read_entries(Words(line, kPath.size()), net, [](auto) {});
  // `own` is set here, so a line without a last entry never compares equal.
  if (last_entry == own) {
    copy_line(out, text, last.begin, last.end);
    return;
  }
  std::string word;
  if (last_entry && last_entry->net == own->net) {
    append_number(word, own->node);
  } else {
    word = own_entry;
  }
  // A line of 75 characters takes "999" (75 + 1 + 3 = 79); "9999" would make 80, so the line is
  // copied as it is and the entry gets its own line with the net.
  if (line.size() + 1 + word.size() > kTrailLineMax) {
    copy_line(out, text, last.begin, last.end);
    out.push_back(std::string(kPath) + ": " + own_entry + '\r');
    return;
  }
  std::string grown(line);
  grown += ' ';
  grown += word;
  grown += '\r';
  out.push_back(std::move(grown));
}

}  // namespace

// Cuts off the zone at the first colon, then the point at the first dot, then splits at the first
// slash. Zone and point are dropped but must be numbers: "2:5020/1.5" gives 5020/1, while
// "2:5020/3.x" is refused. Surplus separators stay in a part that number() rejects, as in "1/2/3",
// where the node would be "2/3".
std::optional<TrailWord> parse_trail_word(std::string_view w) {
  if (std::size_t colon = w.find(':'); colon != std::string_view::npos) {
    if (!number(w.substr(0, colon))) return std::nullopt;
    w.remove_prefix(colon + 1);
  }
  if (std::size_t dot = w.find('.'); dot != std::string_view::npos) {
    if (!number(w.substr(dot + 1))) return std::nullopt;
    w = w.substr(0, dot);
  }
  TrailWord t;
  if (std::size_t slash = w.find('/'); slash != std::string_view::npos) {
    t.net = number(w.substr(0, slash));
    // An empty net, as in "/7", is an error and not a bare node.
    if (!t.net) return std::nullopt;
    w.remove_prefix(slash + 1);
  }
  auto node = number(w);
  if (!node) return std::nullopt;
  t.node = *node;
  return t;
}

bool is_seen_by_line(std::string_view piece) {
  return starts_with_word(piece, kSeenBy);
}

bool is_path_line(std::string_view piece) {
  return starts_with_word(piece, kPath);
}

std::vector<NetNode> seen_by_entries(const LineList& text) {
  std::vector<NetNode> all;
  // Lives across lines, so a SEEN-BY line may open with a bare node of the net last read.
  std::optional<std::uint32_t> net;
  std::string buf;
  for (std::size_t i = 0, end = 0; i < text.size(); i = end) {
    end = line_end(text, i);
    if (!is_seen_by_line(text[i])) continue;
    Words words(line_text(text, i, end, buf), kSeenBy.size());
    read_entries(words, net, [&](const NetNode& e) { all.push_back(e); });
  }
  // Each entry once, where it first stands.
  std::vector<NetNode> distinct = all;
  // The sorted copy serves as an index: each entry's position in it selects a flag in `taken`, and
  // the walk over `all` keeps the order of reading. Every entry searched for is there, since
  // `distinct` was made from `all`.
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<bool> taken(distinct.size());
  std::vector<NetNode> out;
  out.reserve(distinct.size());
  for (const NetNode& e : all) {
    auto at = static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), e) -
                                       distinct.begin());
    if (taken[at]) continue;
    taken[at] = true;
    out.push_back(e);
  }
  return out;
}

std::string format_entries(std::span<const NetNode> entries, std::size_t max) {
  std::string out;
  std::string word;
  for (const NetNode& e : entries) {
    word.clear();
    append_entry(word, e);
    // Stops at the first entry that does not fit, even if a later, shorter one would, so the
    // result is a leading part of the list.
    if (out.size() + (out.empty() ? 0 : 1) + word.size() > max) break;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

LineList forward_trail(const LineList& text, const Forwarding& f) {
  LineList out;
  out.reserve(text.size() + 2);
  std::vector<NetNode> seen = f.seen_by;
  std::vector<Range> paths;
  // Both positions count pieces of `out`, not of `text`, because the lines taken out so far do not
  // stand there.
  std::optional<std::size_t> seen_by_at;  // where the first SEEN-BY line stood
  std::optional<std::size_t> trailer_at;  // where the first PATH, Via or Recv line stood
  std::optional<std::uint32_t> net;
  std::string buf;
  for (std::size_t i = 0, end = 0; i < text.size(); i = end) {
    end = line_end(text, i);
    const TextLine& piece = text[i];
    if (is_seen_by_line(piece)) {
      if (!seen_by_at) seen_by_at = out.size();
      Words words(line_text(text, i, end, buf), kSeenBy.size());
      read_entries(words, net, [&](const NetNode& e) { seen.push_back(e); });
      continue;
    }
    if (is_path_line(piece)) {
      if (!trailer_at) trailer_at = out.size();
      paths.push_back({i, end});
      continue;
    }
    if (!trailer_at && !piece.empty() && piece.front() == '\x01' &&
        kludge_kind(piece) == kKludgeMultiple) {
      trailer_at = out.size();
    }
    out.insert(out.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
               text.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // add_seen_by_lines needs this order: it leaves out the net only between neighbours, and repeats
  // must be gone.
  std::sort(seen.begin(), seen.end());
  seen.erase(std::unique(seen.begin(), seen.end()), seen.end());

  LineList trail;
  add_seen_by_lines(trail, seen);
  add_path_lines(trail, text, paths, f.path);
  if (trail.empty()) return out;
  // PATH alone (no SEEN-BY entry left to write) stays where the trailing lines begin.
  if (seen.empty()) seen_by_at.reset();
  std::size_t at = seen_by_at ? *seen_by_at : trailer_at ? *trailer_at : out.size();
  // Lines inserted further up follow a line that another one came after; at the very end the last
  // line may still be open. Closing it can add a piece, so the position is read again.
  if (at == out.size()) {
    end_last_line(out);  // a full last piece gets one of its own
    at = out.size();
  }
  out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), std::make_move_iterator(trail.begin()),
             std::make_move_iterator(trail.end()));
  return out;
}

}  // namespace tovel::message
