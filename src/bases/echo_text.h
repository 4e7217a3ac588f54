// Echomail in a message base. The "AREA:" line that opens an echomail message is packet
// framing: tossers leave it out when they store the message in the base of its echo area,
// and put it back in front when they export it. Readers and scanners sharing the bases
// expect the same: a stored AREA line is shown as text and a scanner adds a second one. So
// an echo area (FIDO, SQUISH or JAM) stores its messages without the AREA line that names
// it, and a message read from it gets "AREA:<TAG>" as its first line, so that scripts see
// echomail as a packet holds it.
//
// An AREA line that names another echo (the bad-mail area, an area for duplicates, mail
// moved from one echo to another) is kept in the text: it is where the message came from,
// and it is what a script reads back. A message stored with its AREA line by an older
// version reads as it did, the line put first.
#pragma once

#include <cstddef>
#include <string_view>

#include "message/text.h"

namespace tovel::bases {

// The pieces [begin, end) of a line list; empty when begin == end.
struct PieceRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool empty() const { return begin == end; }
};

// The AREA line that an echo area tagged `tag` leaves out of what it stores: the first
// logical line after the leading kludge and SEEN-BY lines, when it is an AREA line whose
// tag (blanks trimmed) is `tag`, compared without case, and the next line after the kludges
// behind it is no AREA line (which a reader would take for the message's). Empty when there
// is none, and for an empty `tag` (the area carries no echomail).
PieceRange own_area_line(const message::LineList& lines, std::string_view tag);

// `lines` without that AREA line (a copy), for writers that take the whole list.
message::LineList without_own_area_line(const message::LineList& lines, std::string_view tag);

// A message read from the echo area tagged `tag` (nothing when `tag` is empty): an AREA line
// standing first after the leading kludge and SEEN-BY lines, with one word for a tag, is
// moved to the front; a message without one gets "AREA:<tag>\r" as its first line.
void give_area_line(message::LineList& lines, std::string_view tag);

}  // namespace tovel::bases
