// Via lines (FTS-4009): the address a Via names, the scan for own Vias and returns, the own
// Via line, and the zone-gate loop test.
#include <ctime>

#include "core/os/clock.h"
#include "core/version.h"
#include "message/dates.h"
#include "message/parse.h"

namespace tovel::message {
namespace {

// Text after ^A, "Via" and the blank.
std::string_view via_text(std::string_view via_line) {
  return via_line.size() > 5 ? via_line.substr(5) : std::string_view();
}

bool is_via_sep(char c) {
  return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n';
}

bool read_digits(std::string_view text, std::size_t& pos, int count, int* out) {
  int v = 0;
  for (int k = 0; k < count; ++k, ++pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
    v = v * 10 + (text[pos] - '0');
  }
  *out = v;
  return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// The stamp of a Via written as "<word> @YYYYMMDD.HHMMSS." as local time.
std::optional<std::int64_t> via_time(std::string_view via_line) {
  std::string_view t = via_text(via_line);
  std::size_t pos = 0;
  while (pos < t.size() && t[pos] == ' ') ++pos;
  while (pos < t.size() && t[pos] != ' ') ++pos;  // the skipped word
  while (pos < t.size() && t[pos] == ' ') ++pos;
  std::tm tm{};
  int year = 0, month = 0;
  if (!expect(t, pos, '@') || !read_digits(t, pos, 4, &year) || !read_digits(t, pos, 2, &month) ||
      !read_digits(t, pos, 2, &tm.tm_mday) || !expect(t, pos, '.') ||
      !read_digits(t, pos, 2, &tm.tm_hour) || !read_digits(t, pos, 2, &tm.tm_min) ||
      !read_digits(t, pos, 2, &tm.tm_sec) || !expect(t, pos, '.')) {
    return std::nullopt;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  return os::make_local_time(tm);
}

}  // namespace

std::optional<FtnAddress> via_address(std::string_view via_line) {
  std::string_view t = via_text(via_line);
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_via_sep(t[i])) ++i;
    std::size_t start = i;
    while (i < t.size() && !is_via_sep(t[i])) ++i;
    if (i == start) break;
    if (auto a = parse_addr(t.substr(start, i - start))) return a;
  }
  return std::nullopt;
}

ViaScan scan_vias(const LineList& vias, const FtnAddress& aka) {
  ViaScan r;
  // No previous address before the first readable Via: an unset own address must not
  // make the first Via look like a return.
  std::optional<FtnAddress> prev;
  const TextLine* last = nullptr;
  for (const TextLine& v : vias) {
    auto a = via_address(v);
    if (!a) continue;
    if (addr_equal(*a, aka)) {
      r.flags |= kIntSeen;
    } else if (prev && addr_equal(*prev, aka)) {
      if (r.loop_count == 0) r.flags |= kIntLoop;
      if (r.loop_count == 1 || r.loop_count == 2) r.flags |= kIntLoop2;
      ++r.loop_count;
    }
    prev = std::move(a);
    last = &v;
  }
  if (prev && addr_equal(*prev, aka)) {
    r.flags |= kIntLastvia;
    r.last_via_time = via_time(*last);
  }
  return r;
}

std::string make_via_line(RunState& r, const FtnAddress& aka) {
  std::string addr = format_addr(aka);
  if (!aka.domain.empty()) addr += "@" + aka.domain;
  return "\x01Via " + addr + " " + via_stamp(r) + " " + kProgramName + " " + kVersion + "\r";
}

void append_via_line(RunState& r, LineList& lines, const FtnAddress& aka) {
  append_lines(lines, make_via_line(r, aka));
}

bool check_zaloop(RunState& r, const LineList& vias, const FtnAddress& route_to,
                  std::string_view system) {
  FtnAddress own = match_aka(r, system, route_to).address;
  bool left_here = false;
  for (const TextLine& v : vias) {
    auto a = via_address(v);
    if (!a) continue;
    if (left_here && addr_equal(*a, route_to)) return true;
    if (addr_equal(*a, own)) left_here = true;
  }
  return false;
}

}  // namespace tovel::message
