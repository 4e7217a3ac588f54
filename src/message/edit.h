// Editing primitives of a line list. Every edit keeps the list well formed: inserted lines
// start and end on line boundaries, and a line longer than a piece is stored as
// continuation pieces, never cut.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "message/text.h"

namespace tovel::message {

// Raw mode counts every element (insert) or every logical line (delete). Body mode counts
// only the lines of the message body.
enum class LineMode { kRaw, kBody };

// Inserts copies of `lines` before one element of `target`, or at the end when none is
// chosen.
//  n = 0, or raw mode: before the n-th element (0 and 1 both mean the first).
//  Body mode, n > 0: before the n-th body line; kludge lines and an area line in first
//    place are not counted; the lines go no further down than the tearline, the origin
//    line or the first SEEN-BY, PATH, Via or Recv line.
//  Body mode, n = -1: before the first SEEN-BY, PATH, Via or Recv line, or at the end.
// The lines never land inside a long line: the place moves down to the next line start.
void insert_lines(LineList& target, const LineList& lines, int n, LineMode mode);

// Removes the n-th logical line (counted from 1) with all its pieces. Body mode does not
// count lines that start with a kludge line, tearline or origin line. False when there are
// fewer lines; the list is then unchanged.
bool delete_line(LineList& lines, int n, LineMode mode);

// Replaces the FLAGS kludge by "\x01FLAGS <words>\r", or removes it when `words` is empty.
// Without one, the new line goes after the area line and after the INTL, TOPT and FMPT
// lines met among the leading kludges.
void set_flags_kludge(LineList& lines, std::string_view words);

// Via lines become text: their ^A becomes "@".
void invalidate_vias(LineList& lines);
// Kludge lines become text: the first byte becomes "@". The normal form spares DOMAIN,
// FMPT, INTL, MSGID, TOPT and Via lines; `all` spares none.
void invalidate_kludges(LineList& lines, bool all);
// Removes DOMAIN, FMPT, INTL, TOPT, Via and Recv lines, and the known words of a FLAGS
// line (a FLAGS line left without words becomes an empty element).
void drop_address_kludges(LineList& lines);
// Whether drop_address_kludges would change anything: a DOMAIN, FMPT, INTL, TOPT, Via,
// Recv or FLAGS line.
bool has_address_kludges(const LineList& lines);
// When all drop_address_kludges would do is drop the last lines of the text (the Via lines
// a read adds at its end), how many pieces those are (0: it changes nothing); nullopt when
// it would change more.
std::optional<std::size_t> dropped_tail(const LineList& lines);

}  // namespace tovel::message
