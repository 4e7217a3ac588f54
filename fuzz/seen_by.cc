// SEEN-BY and PATH lines as other systems send them, and the lines a node sending the
// message on writes in their place: the other lines keep their bytes and order, the new
// SEEN-BY lines hold every entry once, sorted, within the line length, and a second pass
// with the same systems changes nothing.
//
// Input: one byte, the number of systems (0 to 3, the first for PATH); two bytes each, net
// and node; then the message text.
#include "message/seen_by.h"

#include <algorithm>

#include "fuzz_util.h"

namespace {

using namespace tovel::message;

// The logical lines of `lines` that are no SEEN-BY or PATH line, joined.
std::string other_lines(const LineList& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    if (is_seen_by_line(lines[i]) || is_path_line(lines[i])) continue;
    std::string line = logical_line(lines, i);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    out += line;
    out += '\r';
  }
  return out;
}

// The entries the lines name, once the lines are checked.
std::vector<NetNode> check_seen_by_lines(const LineList& lines) {
  for (std::size_t i = 0; i < lines.size(); i = line_end(lines, i)) {
    if (!is_seen_by_line(lines[i])) continue;
    FUZZ_CHECK(line_end(lines, i) == i + 1);
    FUZZ_CHECK(lines[i].size() <= kTrailLineMax + 1 && lines[i].back() == '\r');
  }
  std::vector<NetNode> written = seen_by_entries(lines);
  FUZZ_CHECK(std::is_sorted(written.begin(), written.end()));
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t count = data[0] % 4;
  if (size < 1 + 2 * count) return 0;
  Forwarding f;
  for (std::size_t k = 0; k < count; ++k) {
    f.seen_by.push_back({data[1 + 2 * k], data[2 + 2 * k]});
  }
  if (!f.seen_by.empty()) f.path = f.seen_by.front();
  const LineList text =
      split_text(tovel::fuzz::as_text(data + 1 + 2 * count, size - 1 - 2 * count));

  const std::vector<NetNode> before = seen_by_entries(text);
  std::vector<NetNode> sorted = before;
  std::sort(sorted.begin(), sorted.end());
  FUZZ_CHECK(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());  // each once
  FUZZ_CHECK(format_entries(before, 255).size() <= 255);

  const LineList out = forward_trail(text, f);
  tovel::fuzz::check_pieces(out);
  FUZZ_CHECK(other_lines(out) == other_lines(text));
  const std::vector<NetNode> after = check_seen_by_lines(out);
  for (const NetNode& e : before) FUZZ_CHECK(std::binary_search(after.begin(), after.end(), e));
  for (const NetNode& e : f.seen_by) FUZZ_CHECK(std::binary_search(after.begin(), after.end(), e));
  FUZZ_CHECK(forward_trail(out, f) == out);
  return 0;
}
