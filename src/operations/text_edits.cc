#include "operations/text_edits.h"

#include "core/crc32.h"
#include "core/log.h"
#include "select/select.h"

namespace tovel::operations {

using message::LineList;

namespace {

struct Line {
  std::size_t begin;  // first piece
  std::size_t end;    // one past the last piece
  std::string text;   // the pieces joined, without the line end
  std::string eol;    // the line end taken off
};

Line line_at(const LineList& lines, std::size_t i) {
  Line l{i, message::line_end(lines, i), message::logical_line(lines, i), {}};
  std::size_t keep = l.text.find_last_not_of("\r\n");
  keep = keep == std::string::npos ? 0 : keep + 1;
  l.eol = l.text.substr(keep);
  l.text.resize(keep);
  return l;
}

void erase(LineList& lines, std::size_t begin, std::size_t end) {
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(begin),
              lines.begin() + static_cast<std::ptrdiff_t>(end));
}

// Puts `text` in place of the pieces [begin, end): the index one past the new pieces.
std::size_t replace_line(LineList& lines, const Line& l, const std::string& text) {
  // The line ends with "\r", and keeps the "\n" of a "\r\n" end.
  LineList pieces = message::split_text(text + (l.eol.ends_with("\r\n") ? "\r\n" : "\r"));
  erase(lines, l.begin, l.end);
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(l.begin), pieces.begin(), pieces.end());
  return l.begin + pieces.size();
}

// Where the next replacement in `rest` goes, or nullopt when the line has no more.
struct Found {
  std::size_t pos;
  std::size_t length;
};

std::optional<Found> next_plain(const Substitution& s, std::string_view rest) {
  if (rest.empty() || s.search.empty() || !select::text_match(rest, s.search, s.relaxed)) {
    return std::nullopt;
  }
  if (log_wanted(4)) {
    logf(4, "SubstText, `%s' found in `%s'\n", s.search.c_str(), std::string(rest).c_str());
  }
  std::size_t pos = rest.find(s.search);
  if (pos == std::string_view::npos) return std::nullopt;  // found only without case
  return Found{pos, s.search.size()};
}

std::optional<Found> next_match(const Substitution& s, std::string_view rest, bool not_bol) {
  if (rest.empty()) return std::nullopt;
  auto m = s.expr->find(rest, not_bol);
  if (!m) return std::nullopt;
  return Found{m->begin, m->length};
}

// The line with its replacements, or nullopt when nothing in it was replaced.
std::optional<std::string> replaced_line(const Substitution& s, std::string_view text, bool all) {
  std::string out;
  std::string_view rest = text;
  bool replaced = false;
  for (;;) {
    std::optional<Found> f =
        s.expr != nullptr ? next_match(s, rest, rest.data() != text.data()) : next_plain(s, rest);
    if (!f) break;
    out.append(rest.substr(0, f->pos));
    out += s.replacement;
    std::size_t after = f->pos + f->length;
    // An empty match takes the byte after it along, so that the scan goes forward.
    if (f->length == 0 && after < rest.size()) out += rest[after++];
    rest.remove_prefix(after);
    replaced = true;
    if (!all) break;
  }
  if (!replaced) return std::nullopt;
  out.append(rest);
  if (s.expr == nullptr && log_wanted(4)) logf(4, "SubstText, new string:`%s'\n", out.c_str());
  return out;
}

}  // namespace

bool delete_matching_lines(LineList& lines, const LineTest& test, bool all) {
  bool removed = false;
  for (std::size_t i = 0; i < lines.size();) {
    Line l = line_at(lines, i);
    if (!test(l.text)) {
      i = l.end;
      continue;
    }
    erase(lines, l.begin, l.end);
    removed = true;
    if (!all) break;
  }
  return removed;
}

bool substitute(LineList& lines, const Substitution& s, bool all) {
  bool replaced = false;
  for (std::size_t i = 0; i < lines.size();) {
    Line l = line_at(lines, i);
    std::optional<std::string> text = replaced_line(s, l.text, all);
    if (!text) {
      i = l.end;
      continue;
    }
    i = replace_line(lines, l, *text);
    replaced = true;
    if (!all) break;
  }
  return replaced;
}

std::string_view first_word(std::string_view line) {
  return line.substr(0, line.find_first_of(" \t\r\n"));
}

std::vector<std::string> kill_kludge_lines(LineList& lines,
                                           const std::function<bool(std::string_view)>& kill) {
  std::vector<std::string> killed;
  LineList kept;
  kept.reserve(lines.size());
  for (std::size_t i = 0, e = 0; i < lines.size(); i = e) {
    e = message::line_end(lines, i);
    if (message::is_kludge_line(lines[i])) {
      // A first word may run on into the next piece of a long line.
      std::string word(first_word(e == i + 1 ? lines[i] : message::logical_line(lines, i)));
      if (!kill || kill(word)) {
        killed.push_back(std::move(word));
        continue;
      }
    }
    for (std::size_t p = i; p < e; ++p) kept.push_back(std::move(lines[p]));
  }
  lines = std::move(kept);
  return killed;
}

void zap_text(LineList& lines) {
  LineList kept;
  for (std::size_t i = 0, e = 0; i < lines.size(); i = e) {
    e = message::line_end(lines, i);
    if (!message::is_kludge_line(lines[i])) continue;
    for (std::size_t p = i; p < e; ++p) kept.push_back(std::move(lines[p]));
  }
  lines = std::move(kept);
}

std::uint32_t text_crc(const LineList& lines) {
  std::uint32_t crc = 0;
  for (const message::TextLine& piece : lines) crc = crc32_update(crc, piece.data(), piece.size());
  return crc;
}

}  // namespace tovel::operations
