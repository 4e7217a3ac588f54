// Date texts, DOS stamps, the UTC offset, Via stamps and date patterns.
#include "message/dates.h"

#include <algorithm>

#include "core/log.h"
#include "core/os/clock.h"
#include "core/run_state.h"
#include "core/timefmt.h"
#include "message/state.h"

namespace tovel::message {
namespace {

// --- Reading date texts ------------------------------------------------------------------

// A bounded scanner with the semantics of the sscanf directives the date formats use:
// "%hd" skips blanks and reads an optional sign and at least one digit as a short,
// "%s" skips blanks and reads a word of non-blank bytes, a literal byte matches only itself.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool read_short(int* out) {
    skip_blanks();
    std::size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '-' || text_[i] == '+')) negative = text_[i++] == '-';
    std::size_t digits_start = i;
    long long value = 0;
    for (; i < text_.size() && is_digit(text_[i]); ++i) {
      if (value < kSaturate) value = value * 10 + (text_[i] - '0');
    }
    if (i == digits_start) return false;
    pos_ = i;
    if (negative) value = -value;
    // Stored into a short as the C library does: the low 16 bits.
    *out = static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
    return true;
  }

  bool read_word(std::string_view* out) {
    skip_blanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && !is_blank(text_[pos_])) ++pos_;
    *out = text_.substr(start, pos_ - start);
    return pos_ > start;
  }

  bool literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  static constexpr long long kSaturate = 1LL << 40;
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // The C locale's white space.
  static bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// The fields of a date text as read, before conversion.
struct DateFields {
  int day = 0, year = 0, hour = 0, min = 0, sec = 0;
  std::string_view month;
};

// The text up to its first NUL, or nullopt when that is longer than max_len.
std::optional<std::string_view> bounded(std::string_view text, std::size_t max_len) {
  text = text.substr(0, text.find('\0'));
  if (text.size() > max_len) return std::nullopt;
  return text;
}

// Two-digit year: below 70 in the 2000s, else in the 1900s.
std::int64_t to_time(const DateFields& f) {
  int month = month_by_name(f.month);
  if (month < 0) return 0;
  std::tm tm{};
  tm.tm_mday = f.day;
  tm.tm_mon = month;
  tm.tm_year = f.year < 70 ? f.year + 100 : f.year;
  tm.tm_hour = f.hour;
  tm.tm_min = f.min;
  tm.tm_sec = f.sec;
  return os::make_local_time(tm).value_or(0);
}

// --- UTC offset ---------------------------------------------------------------------------

// Seconds from 1970 to the given civil date and time, with no time zone applied.
std::int64_t civil_seconds(const std::tm& tm) {
  std::int64_t y = static_cast<std::int64_t>(tm.tm_year) + 1900;
  unsigned m = static_cast<unsigned>(tm.tm_mon) + 1;
  y -= m <= 2;
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + tm.tm_mday - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// --- Date patterns ------------------------------------------------------------------------

constexpr std::size_t kPatternPieceMax = 8;
constexpr std::size_t kWeekdayWordMax = 19;

// "*" gives any; otherwise digits and '-' only, read with an optional leading '-'.
std::optional<std::optional<int>> read_pattern_piece(std::string_view piece) {
  // Built in place: copying an empty optional<int> in draws a false maybe-uninitialized
  // warning from g++ 12 at -O2.
  if (piece == "*") return std::optional<std::optional<int>>(std::in_place, std::nullopt);
  if (piece.empty() || piece.size() > kPatternPieceMax) return std::nullopt;
  for (char c : piece) {
    if ((c < '0' || c > '9') && c != '-') return std::nullopt;
  }
  bool negative = piece.front() == '-';
  int value = 0;
  for (std::size_t i = negative ? 1 : 0; i < piece.size() && piece[i] != '-'; ++i) {
    value = value * 10 + (piece[i] - '0');
  }
  return std::optional<int>(negative ? -value : value);
}

bool matches_field(const std::optional<int>& want, int have) {
  return !want || *want == have;
}

}  // namespace

std::string format_fts_date(std::int64_t t) {
  auto tm = os::local_time(t);
  if (!tm) tm = os::local_time(os::now());
  if (!tm) tm = os::utc_time(0);
  return format_fts(*tm);
}

std::int64_t parse_fts_date(std::string_view text, std::size_t max_len) {
  auto t = bounded(text, max_len);
  if (!t) return 0;
  Scanner s(*t);
  DateFields f;
  if (!(s.read_short(&f.day) && s.read_word(&f.month) && s.read_short(&f.year) &&
        s.read_short(&f.hour) && s.literal(':') && s.read_short(&f.min) && s.literal(':') &&
        s.read_short(&f.sec))) {
    return 0;
  }
  return to_time(f);
}

std::int64_t parse_seadog_date(std::string_view text, std::size_t max_len) {
  auto t = bounded(text, max_len);
  if (!t) return 0;
  Scanner s(*t);
  DateFields f;
  std::string_view weekday;
  if (!(s.read_word(&weekday) && s.read_short(&f.day) && s.read_word(&f.month) &&
        s.read_short(&f.year) && s.read_short(&f.hour) && s.literal(':') && s.read_short(&f.min))) {
    return 0;
  }
  if (weekday_by_name(weekday) < 0) return 0;
  return to_time(f);
}

std::int64_t parse_msg_date(std::string_view text, std::size_t max_len) {
  std::int64_t t = parse_fts_date(text, max_len);
  return t != 0 ? t : parse_seadog_date(text, max_len);
}

DosStamp unix_to_sqate(std::int64_t t) {
  auto tm = os::local_time(t);
  if (!tm) {
    log_msg(4, "unix_to_sqate failed, set current time\n");
    tm = os::local_time(os::now());
    if (!tm) return {};
  }
  // The stamp holds 1980 to 2107; other years would wrap into a wrong date.
  if (tm->tm_year < 80) return {33, 0};          // 1 Jan 1980 00:00:00
  if (tm->tm_year > 207) return {65439, 49021};  // 31 Dec 2107 23:59:58
  DosStamp d;
  d.date =
      static_cast<std::uint16_t>(tm->tm_mday + (tm->tm_mon + 1) * 32 + (tm->tm_year - 80) * 512);
  d.time = static_cast<std::uint16_t>(tm->tm_sec / 2 + tm->tm_min * 32 + tm->tm_hour * 2048);
  return d;
}

std::int64_t sqdate_to_unix(DosStamp stamp) {
  if (stamp.date == 0 && stamp.time == 0) return 0;
  std::tm tm{};
  tm.tm_mday = stamp.date & 0x1F;
  tm.tm_mon = ((stamp.date >> 5) & 0x0F) - 1;
  tm.tm_year = (stamp.date >> 9) + 80;
  tm.tm_sec = (stamp.time & 0x1F) * 2;
  tm.tm_min = (stamp.time >> 5) & 0x3F;
  tm.tm_hour = stamp.time >> 11;
  return os::make_local_time(tm).value_or(0);
}

int utc_offset_at(std::int64_t t) {
  auto local = os::local_time(t);
  auto utc = os::utc_time(t);
  if (!local || !utc) return 0;
  // The whole difference, so the change of day in either direction is accounted for;
  // zones with a half-hour part keep the same offset at every minute.
  return static_cast<int>((civil_seconds(*local) - civil_seconds(*utc)) / 3600);
}

int utc_offset(RunState& r) {
  auto& kept = r.get<MessageState>().utc_offset;
  const std::int64_t run_start = r.start_time;
  if (!kept || kept->run_start != run_start) kept = {{run_start, utc_offset_at(os::now())}};
  return kept->hours;
}

void reset_utc_offset(RunState& r) {
  r.get<MessageState>().utc_offset.reset();
}

std::string via_stamp(RunState& r) {
  return via_stamp(r, os::now());
}

std::string via_stamp(RunState& r, std::int64_t t) {
  std::tm tm = os::local_time(t).value_or(std::tm{});
  // "@%d%02d%02d.%02d%02d%02d.UTC%+d", the offset left out when zero.
  std::string out = "@" + std::to_string(tm.tm_year + 1900);
  append_02d(out, tm.tm_mon + 1);
  append_02d(out, tm.tm_mday);
  out += '.';
  append_02d(out, tm.tm_hour);
  append_02d(out, tm.tm_min);
  append_02d(out, tm.tm_sec);
  out += ".UTC";
  int offset = utc_offset(r);
  if (offset > 0) out += '+';
  if (offset != 0) out += std::to_string(offset);
  return out;
}

std::optional<DatePattern> parse_date_pattern(std::string_view text) {
  std::size_t dot1 = text.find('.');
  if (dot1 == std::string_view::npos) return std::nullopt;
  std::size_t dot2 = text.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return std::nullopt;
  auto day = read_pattern_piece(text.substr(0, dot1));
  auto month = read_pattern_piece(text.substr(dot1 + 1, dot2 - dot1 - 1));
  auto year = read_pattern_piece(text.substr(dot2 + 1));
  if (!day || !month || !year) return std::nullopt;
  if (*day && (**day < 1 || **day > 31)) return std::nullopt;
  if (*month && (**month < 1 || **month > 12)) return std::nullopt;
  DatePattern p{*day, *month, *year};
  if (p.month) *p.month -= 1;
  if (p.year && *p.year > 1900) *p.year -= 1900;
  return p;
}

std::optional<WeekdayList> parse_weekday_list(std::string_view text) {
  WeekdayList list;
  std::size_t pos = 0;
  while (list.count < static_cast<int>(list.days.size())) {
    pos = text.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = std::min(text.find_first_of(" \t", pos), text.size());
    int day = weekday_by_name(text.substr(pos, std::min(end - pos, kWeekdayWordMax)));
    if (day < 0) return std::nullopt;
    list.days[list.count++] = static_cast<std::uint8_t>(day + 1);
    pos = end;
  }
  if (list.count == 0) return std::nullopt;
  return list;
}

bool today_matches(const DatePattern& pattern, const WeekdayList& weekdays, const std::tm& today) {
  if (!matches_field(pattern.day, today.tm_mday) || !matches_field(pattern.month, today.tm_mon) ||
      !matches_field(pattern.year, today.tm_year)) {
    return false;
  }
  if (weekdays.count == 0) return true;
  for (int i = 0; i < weekdays.count && i < static_cast<int>(weekdays.days.size()); ++i) {
    if (weekdays.days[i] == today.tm_wday + 1) return true;
  }
  return false;
}

bool today_matches(const DatePattern& pattern, const WeekdayList& weekdays) {
  auto today = os::local_time(os::now());
  return today && today_matches(pattern, weekdays, *today);
}

}  // namespace tovel::message
