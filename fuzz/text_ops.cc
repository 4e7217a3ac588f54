// The text operations and queries over message texts as other systems send them, with
// searches and replacements as scripts and blocks give them: every edit leaves whole
// pieces, keeps or drops whole lines, and ends; the queries cover the lines they claim.
//
// Input: one flag byte, the search up to the first "\n", the replacement up to the next,
// then the message text.
#include <algorithm>

#include "core/crc32.h"
#include "core/expression.h"
#include "fuzz_util.h"
#include "message/queries.h"
#include "operations/text_edits.h"
#include "select/select.h"

namespace {

using namespace tovel::message;
namespace ops = tovel::operations;

std::size_t all_lines(const LineList& lines) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) ++n;
  return n;
}

// Logical lines, not counting the lone "\n" the split leaves after a full piece that ends
// in "\r" (a line that grows to the limit leaves one).
std::size_t line_count(const LineList& lines) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) n += lines[i] != "\n";
  return n;
}

// Whole pieces, and a piece that does not end its line is full.
void check_well_formed(const LineList& lines) {
  tovel::fuzz::check_pieces(lines);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    FUZZ_CHECK(line_ends_at(lines, i) || lines[i].size() == kTextLineMax);
  }
}

std::string_view take_line(std::string_view& rest) {
  std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  return line;
}

void check_substitute(const LineList& original, ops::Substitution s, bool all) {
  LineList lines = original;
  bool replaced = ops::substitute(lines, s, all);
  check_well_formed(lines);
  // Lines are changed in place: without a line end in the replacement, their count stays.
  if (s.replacement.find_first_of("\r\n") == std::string::npos) {
    FUZZ_CHECK(line_count(lines) == line_count(original));
  }
  if (!replaced) FUZZ_CHECK(lines == original);
}

// Stacked repetitions ("a??????++++++") take glibc's regcomp exponential time before a
// line is looked at: a matter of the pattern, which the sysop writes, not of the text.
bool fuzzable_pattern(std::string_view p) {
  auto repeat = [](char c) { return c == '?' || c == '*' || c == '+' || c == '{'; };
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (repeat(p[i]) && (repeat(p[i - 1]) || p[i - 1] == ')' || p[i - 1] == '}')) return false;
  }
  return p.size() <= 64;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return tovel::fuzz::start_plain();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string_view rest = tovel::fuzz::as_text(data + 1, size - 1);
  const std::string search(take_line(rest));
  const std::string replacement(take_line(rest));
  const LineList text = split_text(rest);
  const bool relaxed = flags & 1, all = flags & 2;

  check_substitute(text, {search, nullptr, replacement, relaxed}, all);
  if (fuzzable_pattern(search)) {
    if (auto expr = tovel::Expression::compile(search, 0, nullptr)) {
      check_substitute(text, {search, &*expr, replacement, relaxed}, all);
    }
  }

  LineList lines = text;
  bool removed = ops::delete_matching_lines(
      lines, [&](std::string_view l) { return tovel::select::text_match(l, search, relaxed); },
      all);
  check_well_formed(lines);
  FUZZ_CHECK(all_lines(lines) + (removed ? 1 : 0) <= all_lines(text));

  // Every line is a kludge line or a body line, never both; the pieces are all there.
  lines = text;
  std::size_t kludges = ops::kill_kludge_lines(lines, {}).size();
  FUZZ_CHECK(kludges == kludge_texts(text).size());
  FUZZ_CHECK(kludge_texts(lines).empty());
  check_well_formed(lines);
  LineList zapped = text;
  ops::zap_text(zapped);
  FUZZ_CHECK(body_texts(zapped).empty());
  FUZZ_CHECK(all_lines(lines) + all_lines(zapped) == all_lines(text));
  FUZZ_CHECK(body_texts(text).size() + kludges <= all_lines(text));
  FUZZ_CHECK(piece_texts(text, flags & 4).size() == text.size());

  FUZZ_CHECK(ops::text_crc(text) == tovel::crc32_update(0, rest.data(), rest.size()));
  return 0;
}
