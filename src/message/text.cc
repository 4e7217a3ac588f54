// Splitting stored text into pieces, joining it back, and reading the start of a line.
#include "message/text.h"

#include <algorithm>

#include "core/ascii.h"

namespace tovel::message {
namespace {

// Cuts stored message text into pieces of bounded size, joins them again and answers questions
// about lines made of several pieces. The splitting loop decides where pieces end; the line
// functions find the ends again from the bytes alone, since no marker is stored with a piece.
// Appending first closes the last line, then splits the new text. The kludge functions look at one
// piece at a time and match its first word against the shared kludge table.
constexpr char kKludgeChar = '\x01';

bool ends_with_cr(std::string_view s) {
  return (!s.empty() && s.back() == '\r') || (s.size() >= 2 && s.substr(s.size() - 2) == "\r\n");
}

// A name ends where the text ends or at a separator, so that REPLYADDR or REPLYTO is
// never read as REPLY with a cut-off value.
bool ends_word(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return true;
  char c = text[pos];
  // CR and LF count as separators because kludge_kind passes the piece with its line end still on,
  // unlike kludge_name.
  return c == ':' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool starts_with_word(std::string_view text, std::string_view name, bool icase) {
  if (text.size() < name.size()) return false;
  std::string_view head = text.substr(0, name.size());
  bool same = icase ? iequals(head, name) : head == name;
  return same && ends_word(text, name.size());
}

// The part of a kludge line its name and value are read from.
std::string_view kludge_part(std::string_view piece) {
  // The cut comes before the trimming, so on a longer line the final CR is already gone and all
  // 127 bytes remain.
  piece = piece.substr(0, kKludgeCopyMax);
  while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
  return piece;
}

}  // namespace

LineList split_text(std::string_view raw) {
  LineList out;
  split_text_into(raw, out);
  return out;
}

// `raw` must not view a string held in `out`, whose elements are overwritten while `raw` is still
// being read.
void split_text_into(std::string_view raw, LineList& out) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < raw.size()) {
    std::size_t start = i;
    std::size_t full = std::min(raw.size(), start + kTextLineMax);
    std::size_t cr = raw.substr(0, full).find('\r', start);
    i = cr == std::string_view::npos ? full : cr + 1;
    // Only an LF after a found CR can pass: without a CR the piece is already full or the text is
    // at its end. With 254 bytes and a CR the piece has 255, so the LF opens the next one.
    if (i < raw.size() && raw[i] == '\n' && i - start < kTextLineMax) ++i;
    if (n < out.size()) {
      out[n].assign(raw.data() + start, i - start);
    } else {
      out.emplace_back(raw.substr(start, i - start));
    }
    ++n;
  }
  out.resize(n);
}

std::string join_text(const LineList& lines) {
  std::size_t total = 0;
  for (const TextLine& l : lines) total += l.size();
  std::string out;
  out.reserve(total);
  for (const TextLine& l : lines) out += l;
  return out;
}

bool line_ends_at(const LineList& lines, std::size_t i) {
  if (i >= lines.size()) return true;
  if (ends_with_cr(lines[i])) return true;
  // Without this case, end_last_line would add a needless CR after such an LF.
  return lines[i] == "\n" && i > 0 && ends_with_cr(lines[i - 1]);
}

bool line_starts_at(const LineList& lines, std::size_t i) {
  return i == 0 || line_ends_at(lines, i - 1);
}

std::size_t line_end(const LineList& lines, std::size_t i) {
  while (i < lines.size() && !line_ends_at(lines, i)) ++i;
  return i < lines.size() ? i + 1 : i;
}

std::string logical_line(const LineList& lines, std::size_t i) {
  std::string out;
  for (std::size_t e = line_end(lines, i); i < e; ++i) out += lines[i];
  return out;
}

void end_last_line(LineList& lines) {
  // An empty list stays empty, so appended text does not get a blank line before it.
  if (lines.empty() || line_ends_at(lines, lines.size() - 1)) return;
  if (lines.back().size() < kTextLineMax) {
    lines.back() += '\r';
  } else {
    lines.emplace_back("\r");
  }
}

// `raw` must not point into `lines`: ending the last line can move its storage before `raw` is
// split.
void append_lines(LineList& lines, std::string_view raw) {
  end_last_line(lines);
  for (TextLine& piece : split_text(raw)) lines.push_back(std::move(piece));
}

bool is_kludge_line(std::string_view piece) {
  return (!piece.empty() && piece.front() == kKludgeChar) || piece.starts_with("SEEN-BY");
}

bool is_via_line(std::string_view piece) {
  return !piece.empty() && piece.front() == kKludgeChar && istarts_with(piece.substr(1), "Via");
}

bool is_tearline(std::string_view piece) {
  return piece.starts_with("--- ") || piece == "---\r" || piece == "---\r\n" || piece == "---";
}

bool is_origin_line(std::string_view piece) {
  return piece.starts_with(" * Origin:");
}

bool is_area_line(std::string_view piece) {
  return piece.starts_with("AREA:");
}

const KludgeDef* kludge_name(std::string_view piece) {
  if (piece.empty() || piece.front() != kKludgeChar) return nullptr;
  // A name stands as a whole word: the entry is the one naming the first word.
  std::string_view text = kludge_part(piece).substr(1);
  // ends_word is true at the end of the text, which stops this loop. "REPLYTO 2:5020/9" yields
  // REPLYTO, which does not equal REPLY.
  std::size_t end = 0;
  while (!ends_word(text, end)) ++end;
  std::string_view word = text.substr(0, end);
  for (const KludgeDef& k : kludge_table()) {
    if (iequals(word, k.name)) return &k;
  }
  return nullptr;
}

std::string kludge_value(std::string_view piece) {
  const KludgeDef* k = kludge_name(piece);
  return k == nullptr ? std::string() : kludge_value(piece, *k);
}

std::string kludge_value(std::string_view piece, const KludgeDef& k) {
  std::string_view part = kludge_part(piece);
  // For "^AREPLY: rrr" the name ends at 6, the colon and blank move `pos` to 8, and a full
  // 127-byte part leaves 119 bytes of value.
  std::size_t pos = 1 + k.name.size();
  if (pos < part.size() && part[pos] == ':') ++pos;
  if (pos < part.size() && (part[pos] == ' ' || part[pos] == '\t')) ++pos;
  // The min keeps substr from throwing when `pos` lies past the end of the part.
  return std::string(part.substr(std::min(pos, part.size())));
}

int kludge_kind(std::string_view piece) {
  if (!piece.empty() && piece.front() == kKludgeChar) piece.remove_prefix(1);
  for (const KludgeDef& k : kludge_table()) {
    if (starts_with_word(piece, k.name, false)) return k.kind;
  }
  return 0;
}

std::optional<std::string> area_tag(const LineList& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (const TextLine& line : text) {
    if (is_kludge_line(line)) continue;
    // The first line that is not a kludge decides; an AREA: further down is ordinary text.
    if (!is_area_line(line)) return std::nullopt;
    std::string_view tag = std::string_view(line).substr(5);
    while (!tag.empty() && blank(tag.front())) tag.remove_prefix(1);
    while (!tag.empty() && blank(tag.back())) tag.remove_suffix(1);
    return std::string(tag);
  }
  return std::nullopt;
}

}  // namespace tovel::message
