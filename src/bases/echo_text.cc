#include "bases/echo_text.h"

#include <algorithm>
#include <string>

#include "core/ascii.h"

namespace tovel::bases {
namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first line from `i` on that is no kludge or SEEN-BY line.
std::size_t past_kludges(const message::LineList& lines, std::size_t i) {
  while (i < lines.size() && message::is_kludge_line(lines[i])) i = message::line_end(lines, i);
  return i;
}

// The AREA line after the leading kludge and SEEN-BY lines, and its tag trimmed; an empty
// range when the first other line is none.
PieceRange area_line(const message::LineList& lines, std::string* tag) {
  const std::size_t i = past_kludges(lines, 0);
  if (i >= lines.size() || !message::is_area_line(lines[i])) return {};
  const std::size_t end = message::line_end(lines, i);
  // A line of one piece (any AREA line but a freak) is looked at in place.
  std::string joined;
  if (end != i + 1) joined = message::logical_line(lines, i);
  std::string_view t = std::string_view(end == i + 1 ? lines[i] : joined).substr(5);
  while (!t.empty() && blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && blank(t.back())) t.remove_suffix(1);
  tag->assign(t);
  return {i, end};
}

bool one_word(std::string_view tag) {
  return !tag.empty() && std::none_of(tag.begin(), tag.end(), blank);
}

}  // namespace

PieceRange own_area_line(const message::LineList& lines, std::string_view tag) {
  if (tag.empty()) return {};
  std::string found;
  PieceRange r = area_line(lines, &found);
  if (r.empty() || !iequals(found, tag)) return {};
  // Another AREA line behind it (mail given a new one in front of its own) would be taken
  // for the message's once this one is gone: both stay, as they came.
  const std::size_t next = past_kludges(lines, r.end);
  if (next < lines.size() && message::is_area_line(lines[next])) return {};
  return r;
}

message::LineList without_own_area_line(const message::LineList& lines, std::string_view tag) {
  PieceRange skip = own_area_line(lines, tag);
  if (skip.empty()) return lines;
  message::LineList out;
  out.reserve(lines.size() - (skip.end - skip.begin));
  out.insert(out.end(), lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(skip.begin));
  out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(skip.end), lines.end());
  return out;
}

void give_area_line(message::LineList& lines, std::string_view tag) {
  if (tag.empty()) return;
  std::string found;
  PieceRange r = area_line(lines, &found);
  if (r.empty() || !one_word(found)) {
    lines.insert(lines.begin(), "AREA:" + std::string(tag) + "\r");
    return;
  }
  if (r.begin == 0) return;
  auto first = lines.begin();
  std::rotate(first, first + static_cast<std::ptrdiff_t>(r.begin),
              first + static_cast<std::ptrdiff_t>(r.end));
  // The line was the last of the text: it ends now, so that the kludges start a line.
  const std::size_t last = r.end - r.begin - 1;
  if (!message::line_ends_at(lines, last)) {
    if (lines[last].size() < message::kTextLineMax) {
      lines[last] += '\r';
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, "\r");
    }
  }
}

}  // namespace tovel::bases
