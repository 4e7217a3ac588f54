#include "message/dates.h"

namespace tovel::message {

std::string format_fts_date(std::int64_t) { return {}; }
std::int64_t parse_fts_date(std::string_view, std::size_t) { return 0; }
std::int64_t parse_seadog_date(std::string_view, std::size_t) { return 0; }
std::int64_t parse_msg_date(std::string_view, std::size_t) { return 0; }
DosStamp unix_to_sqate(std::int64_t) { return {}; }
std::int64_t sqdate_to_unix(DosStamp) { return 0; }
int utc_offset() { return 0; }
void reset_utc_offset() {}
int utc_offset_at(std::int64_t) { return 0; }
std::string via_stamp() { return {}; }
std::string via_stamp(std::int64_t) { return {}; }
std::optional<DatePattern> parse_date_pattern(std::string_view) { return std::nullopt; }
std::optional<WeekdayList> parse_weekday_list(std::string_view) { return std::nullopt; }
bool today_matches(const DatePattern&, const WeekdayList&) { return false; }
bool today_matches(const DatePattern&, const WeekdayList&, const std::tm&) { return false; }

}  // namespace tovel::message
