// What scripts read out of the current message: its parties, its header fields as a list,
// and its lines sorted by class. The bytes are returned as stored (any code page, NUL
// bytes included); only the line ends are taken off.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "message/msg.h"

namespace tovel::message {

// "address name", as GetTo and GetFrom give a party.
std::string party_text(const FtnAddress& address, const std::string& name);

// The seven fields of GetHdr: from name, orig, to name, dest, subject, date, and the
// attribute names, FLAGS words and internal flag names joined as "%s %s %s".
std::array<std::string, 7> header_fields(const MsgHeader& h);

// The logical lines that do not start with a kludge line (area line, tearline and origin
// line included), each joined whole. A last line without a line end is left out.
std::vector<std::string> body_texts(const LineList& lines);
// The logical lines that start with a kludge line, each joined whole, without the ^A
// (SEEN-BY lines as they are).
std::vector<std::string> kludge_texts(const LineList& lines);
// The Via lines as read, without "^AVia ".
std::vector<std::string> via_texts(const LineList& vias);
// Every piece of the list, one entry each (a long line gives several). With `mask`, the
// first byte of a kludge line becomes "@".
std::vector<std::string> piece_texts(const LineList& lines, bool mask);

}  // namespace tovel::message
