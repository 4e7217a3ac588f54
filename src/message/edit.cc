// Editing primitives of a line list. Classes are read at the start of each logical line
// only: a continuation piece belongs to the line it continues, whatever bytes it starts
// with.
#include "message/edit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ascii.h"

namespace tovel::message {
namespace {

// Moves a place that fell inside a logical line forward to the start of the next one, so that an
// insertion never splits a line from its continuation pieces. A place that is already a line
// start, or the end of the list, is kept.
std::size_t next_line_start(const LineList& lines, std::size_t pos) {
  while (pos < lines.size() && !line_starts_at(lines, pos)) ++pos;
  return pos;
}

// Here n counts pieces, not logical lines: 0 and 1 both give the top, 3 gives index 2, and a
// number past the end is held at the end. The result may therefore lie inside a line, which
// insert_lines corrects with next_line_start.
std::size_t raw_place(const LineList& target, int n) {
  if (n < 0) return target.size();
  std::size_t pos = n <= 1 ? 0 : static_cast<std::size_t>(n) - 1;
  return std::min(pos, target.size());
}

// Body mode: see insert_lines.
std::size_t body_place(const LineList& target, int n) {
  int count = 0;
  for (std::size_t i = 0; i < target.size(); i = line_end(target, i)) {
    const TextLine& e = target[i];
    if (i == 0 && is_area_line(e)) continue;
    if (is_kludge_line(e)) {
      // Kludges are not counted, but one of this kind ends the search even for n = -1, so the
      // block goes in front of it.
      if (kludge_kind(e) == kKludgeMultiple) return i;
      continue;
    }
    // With n = -1 the search runs on past the tearline and origin line; any other n stops in front
    // of them, even if fewer than n lines were counted.
    if (n != -1 && (is_tearline(e) || is_origin_line(e))) return i;
    // For n = 2 and the lines AREA, one skipped kludge, A, B, the count reaches 2 at B, so the
    // block lands between A and B.
    if (++count == n) return i;
  }
  return target.size();
}

void insert_at(LineList& target, std::size_t pos, LineList block) {
  // Leaving early keeps the target's last line untouched when there is nothing to insert.
  if (block.empty()) return;
  if (pos >= target.size()) {
    // Whichever text comes first at the seam must have its line ended, or the text after it would
    // run on as the same line: the target when appending, the block otherwise. The size is read
    // again after that call.
    end_last_line(target);
    pos = target.size();
  } else {
    end_last_line(block);
  }
  target.insert(target.begin() + static_cast<std::ptrdiff_t>(pos),
                std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
}

void erase_line(LineList& lines, std::size_t i) {
  std::size_t e = line_end(lines, i);
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i),
              lines.begin() + static_cast<std::ptrdiff_t>(e));
}

bool is_named(const TextLine& e, KludgeId id) {
  const KludgeDef* k = kludge_name(e);
  return k != nullptr && k->id == id;
}

// The line start `count` logical lines from the top (or the end of the list).
std::size_t nth_line_start(const LineList& lines, std::size_t count) {
  std::size_t i = 0;
  for (; i < lines.size() && count > 0; --count) i = line_end(lines, i);
  return i;
}

// The FLAGS line without its known words, or nothing when no word is left. The whole
// logical line is read, so no unknown word is lost however long the line is.
LineList reduced_flags_line(const LineList& lines, std::size_t i) {
  std::string text = logical_line(lines, i);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  // Skips the control byte and the five letters, so pos is 6, then an optional colon. The std::min
  // below keeps substr from throwing on a shorter text.
  std::size_t pos = 1 + std::string_view("FLAGS").size();
  if (pos < text.size() && text[pos] == ':') ++pos;
  std::string kept;
  for (const std::string& w :
       split_words(std::string_view(text).substr(std::min(pos, text.size())))) {
    if (flags_kludge_bit(w) >= 0) continue;
    if (!kept.empty()) kept += ' ';
    kept += w;
  }
  if (kept.empty()) return {};
  // The literal is split after \x01 because F is a hexadecimal digit and would otherwise be read
  // as part of the escape.
  return split_text(
      "\x01"
      "FLAGS " +
      kept + "\r");
}

}  // namespace

void insert_lines(LineList& target, const LineList& lines, int n, LineMode mode) {
  std::size_t pos =
      (mode == LineMode::kRaw || n == 0) ? raw_place(target, n) : body_place(target, n);
  // Re-piecing the block keeps every piece within the limit; its bytes are unchanged.
  insert_at(target, next_line_start(target, pos), split_text(join_text(lines)));
}

bool delete_line(LineList& lines, int n, LineMode mode) {
  if (n <= 0) return false;
  int count = 0;
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    const TextLine& e = lines[i];
    bool counts =
        mode == LineMode::kRaw || !(is_kludge_line(e) || is_tearline(e) || is_origin_line(e));
    // The count grows only on lines that count, so in body mode n = 2 skips any kludges between
    // the first and second text lines.
    if (counts && ++count == n) {
      erase_line(lines, i);
      return true;
    }
  }
  return false;
}

void set_flags_kludge(LineList& lines, std::string_view words) {
  bool area = !lines.empty() && lines[0].starts_with("AREA");
  std::size_t i = area ? line_end(lines, 0) : 0;
  std::size_t address_lines = 0;
  // One past the end can be no line's index, so the test after the loop tells "not found" from a
  // found line, even for an empty list.
  std::size_t pos = lines.size() + 1;  // no FLAGS line yet
  for (; i < lines.size() && is_kludge_line(lines[i]); i = line_end(lines, i)) {
    const TextLine& e = lines[i];
    if (is_named(e, KludgeId::kFlags)) {
      pos = i;
      break;
    }
    if (e.starts_with("\x01INTL") || e.starts_with("\x01TOPT") ||
        e.starts_with("\x01"
                      "FMPT")) {
      ++address_lines;
    }
  }
  if (pos <= lines.size()) {
    // pos stays valid after the erase, so the new line takes the old one's place; if that was the
    // end of the list, insert_at appends.
    erase_line(lines, pos);
  } else {
    // With AREA, INTL and MSGID at the top this skips 1 + 1 lines and places FLAGS before MSGID.
    pos = nth_line_start(lines, (area ? 1 : 0) + address_lines);
  }
  // Empty words therefore just remove the FLAGS line that was found.
  if (words.empty()) return;
  insert_at(lines, pos,
            split_text("\x01"
                       "FLAGS " +
                       std::string(words) + "\r"));
}

void invalidate_vias(LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    // Overwriting one byte keeps the number and length of the pieces, so the loop's indices stay
    // good.
    if (is_via_line(lines[i])) lines[i][0] = '@';
  }
}

void invalidate_kludges(LineList& lines, bool all) {
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    TextLine& e = lines[i];
    if (!is_kludge_line(e)) continue;
    const KludgeDef* k = kludge_name(e);
    // A kludge whose name is not known gives a null k and is never spared.
    bool spared =
        !all && k != nullptr &&
        (k->id == KludgeId::kDomain || k->id == KludgeId::kFmpt || k->id == KludgeId::kIntl ||
         k->id == KludgeId::kMsgid || k->id == KludgeId::kTopt || k->id == KludgeId::kVia);
    if (!spared) e[0] = '@';
  }
}

namespace {

// What drop_address_kludges does with a line: keep it, remove it whole, or rewrite it through
// reduced_flags_line.
enum class AddressKludge { kNone, kDropped, kFlags };

AddressKludge address_kludge(std::string_view piece) {
  const KludgeDef* k = kludge_name(piece);
  if (k == nullptr) return AddressKludge::kNone;
  switch (k->id) {
    case KludgeId::kDomain:
    case KludgeId::kFmpt:
    case KludgeId::kIntl:
    case KludgeId::kTopt:
    case KludgeId::kVia:
    case KludgeId::kRecv:
      return AddressKludge::kDropped;
    case KludgeId::kFlags:
      return AddressKludge::kFlags;
    default:
      return AddressKludge::kNone;
  }
}

}  // namespace

bool has_address_kludges(const LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    if (address_kludge(lines[i]) != AddressKludge::kNone) return true;
  }
  return false;
}

// Tells whether dropping amounts to cutting pieces off the end, and how many. With a two-piece
// text line followed by one-piece Via and Recv lines the answer is 4 - 2 = 2. Zero means nothing
// to drop; nullopt means the list must be rebuilt.
std::optional<std::size_t> dropped_tail(const LineList& lines) {
  std::optional<std::size_t> tail_from;  // the first piece of the lines dropped so far
  for (std::size_t i = 0, e = 0; i < lines.size(); i = e) {
    e = line_end(lines, i);
    switch (address_kludge(lines[i])) {
      case AddressKludge::kNone:
        if (tail_from) return std::nullopt;  // a line dropped before one that stays
        break;
      case AddressKludge::kDropped:
        if (!tail_from) tail_from = i;
        break;
      case AddressKludge::kFlags:
        // A FLAGS line may have to be rewritten rather than cut, so a count cannot describe the
        // change.
        return std::nullopt;
    }
  }
  return tail_from ? lines.size() - *tail_from : 0;
}

void drop_address_kludges(LineList& lines) {
  if (!has_address_kludges(lines)) return;
  LineList out;
  out.reserve(lines.size());
  for (std::size_t i = 0, e = 0; i < lines.size(); i = e) {
    // The end is found before the pieces are moved out below, while their text is still intact.
    e = line_end(lines, i);
    AddressKludge what = address_kludge(lines[i]);
    if (what == AddressKludge::kDropped) continue;
    if (what == AddressKludge::kFlags) {
      for (TextLine& piece : reduced_flags_line(lines, i)) out.push_back(std::move(piece));
      continue;
    }
    out.insert(out.end(), std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(i)),
               std::make_move_iterator(lines.begin() + static_cast<std::ptrdiff_t>(e)));
  }
  lines = std::move(out);
}

}  // namespace tovel::message
