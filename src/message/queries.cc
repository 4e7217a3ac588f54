/*
 * Turns the stored header, text pieces and Via list of a message into plain strings. Body and
 * kludge texts are opposite filters over one walk through the logical lines, where the first piece
 * of a line decides its class. Piece texts keep the piece boundaries instead, so their indexes
 * match those of the list. Nothing is kept between calls.
 */
#include "message/queries.h"

#include "message/text.h"
#include "message/vocab.h"

namespace tovel::message {
namespace {

std::string without_eol(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

bool has_eol(const std::string& text) {
  return !text.empty() && (text.back() == '\r' || text.back() == '\n');
}

// Calls fn(start, joined line) for each logical line of the list.
template <typename Fn>
void each_line(const LineList& lines, Fn&& fn) {
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) fn(i, logical_line(lines, i));
}

}  // namespace

std::string party_text(const FtnAddress& address, const std::string& name) {
  return format_addr(address) + " " + name;
}

std::array<std::string, 7> header_fields(const MsgHeader& h) {
  // Both blanks stay when a group is empty: LOCAL PRIVATE alone ends with two blanks.
  std::string flags = flags_text(attr_names(), h.attr) + " " +
                      flags_text(flags_kludge_words(), h.kludge_flags) + " " +
                      flags_text(int_flag_names(), h.int_flags);
  return {h.from_name, format_addr(h.orig), h.to_name, format_addr(h.dest), h.subject,
          h.date,      std::move(flags)};
}

std::vector<std::string> body_texts(const LineList& lines) {
  std::vector<std::string> out;
  each_line(lines, [&](std::size_t i, std::string line) {
    if (is_kludge_line(lines[i]) || !has_eol(line)) return;
    out.push_back(without_eol(std::move(line)));
  });
  return out;
}

std::vector<std::string> kludge_texts(const LineList& lines) {
  std::vector<std::string> out;
  // A kludge line without a line end is kept here, unlike in body_texts.
  each_line(lines, [&](std::size_t i, std::string line) {
    if (!is_kludge_line(lines[i])) return;
    if (line.front() == '\x01') line.erase(0, 1);
    out.push_back(without_eol(std::move(line)));
  });
  return out;
}

std::vector<std::string> via_texts(const LineList& vias) {
  constexpr std::size_t kViaHead = 5;  // ^A, "Via", blank
  std::vector<std::string> out;
  for (const TextLine& via : vias) {
    // ^A, "Via" and CR make 5 bytes, which is not more than kViaHead, so such a line gives an
    // empty text but still has its entry.
    out.push_back(without_eol(via.size() > kViaHead ? via.substr(kViaHead) : std::string()));
  }
  return out;
}

std::vector<std::string> piece_texts(const LineList& lines, bool mask) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string piece = without_eol(lines[i]);
    // A continuation piece may begin with ^A by chance, so the piece must also start a line.
    if (mask && !piece.empty() && line_starts_at(lines, i) && is_kludge_line(lines[i])) {
      piece[0] = '@';
    }
    out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace tovel::message
