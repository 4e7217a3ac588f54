// The line list of a message: TextLine pieces of at most 255 bytes, the split of stored
// text into pieces and the join back, the classes of lines, and kludge names and values.
//
// A logical line ends with "\r", optionally followed by "\n". A longer line continues in
// the following pieces, and only its last piece ends with "\r". Pieces hold any bytes
// (NUL included): the split keeps every byte, so join_text(split_text(t)) == t.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "message/vocab.h"

namespace tovel::message {

inline constexpr std::size_t kTextLineMax = 255;
// Kludge lines are looked at through a copy of at most this many bytes.
inline constexpr std::size_t kKludgeCopyMax = 127;

using TextLine = std::string;
using LineList = std::vector<TextLine>;

// Pieces of `raw`, every byte kept: a piece ends after a "\r" (and a "\n" right after it
// when the piece still has room), or after 255 bytes, or where the text ends.
LineList split_text(std::string_view raw);
// The same into `out`, which is replaced: its elements and their storage are reused, so
// that a reader filling the same list message after message allocates almost nothing.
void split_text_into(std::string_view raw, LineList& out);
// The stored text: the pieces in list order.
std::string join_text(const LineList& lines);

// Does the piece at index i end its logical line? A piece ending in "\r" or "\r\n" does,
// and so does a lone "\n" that follows such a piece (the split leaves one after a full
// piece ending in "\r").
bool line_ends_at(const LineList& lines, std::size_t i);
// Does a logical line start at index i (the first piece, or one after a line end)?
bool line_starts_at(const LineList& lines, std::size_t i);
// One past the last piece of the logical line starting at i.
std::size_t line_end(const LineList& lines, std::size_t i);
// The logical line starting at i, its pieces joined.
std::string logical_line(const LineList& lines, std::size_t i);

// Makes the last line of the list end with "\r" so that a line can follow it: "\r" is
// added to the last piece, or becomes a piece of its own when the last piece is full.
void end_last_line(LineList& lines);
// Appends the pieces of `raw` as new lines after the last line, ended first.
void append_lines(LineList& lines, std::string_view raw);

// Line classes, decided on the start of a piece.
// A kludge line begins with ^A (0x01) or with "SEEN-BY" (compared with case).
bool is_kludge_line(std::string_view piece);
// ^A and "Via" compared without case.
bool is_via_line(std::string_view piece);
// "--- " at the start, or a line that is "---" alone.
bool is_tearline(std::string_view piece);
bool is_origin_line(std::string_view piece);
// "AREA:" at the start; an area line only as the first element of a message.
bool is_area_line(std::string_view piece);
// The echo tag of a message: the AREA line that opens its text after the leading kludges
// and SEEN-BY lines, blanks, tabs and line ends trimmed (possibly empty); nullopt when the
// text has none (netmail).
std::optional<std::string> area_tag(const LineList& text);

// A kludge line's name and value are read from its first 127 bytes, without trailing "\r"
// and "\n".
//
// The table entry naming a ^A line: the first whose name stands at the start of the text
// after the ^A as a whole word (compared without case). nullptr without ^A or when no
// entry fits.
const KludgeDef* kludge_name(std::string_view piece);
// The value of a named kludge: the text after the name, one ":" and one blank skipped when
// present. Empty when the line has no known name.
std::string kludge_value(std::string_view piece);
// The same for a line already known to be named by `k` (kludge_name(piece) == &k).
std::string kludge_value(std::string_view piece, const KludgeDef& k);
// The kind (single 1, multiple 2) of the first entry whose name stands as a whole word at
// the start of the piece after an optional ^A, compared with case; 0 if none.
int kludge_kind(std::string_view piece);

}  // namespace tovel::message
