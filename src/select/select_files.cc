// Selectors that look at the clock and the file system: DATE, DAYOFWEEK, FILES and
// FILEAGE. They answer also when no message is in memory.
#include <cstdio>

#include "config/data_formats.h"
#include "config/data_parsers.h"
#include "config/text_helpers.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "message/dates.h"
#include "message/macros.h"
#include "select/internal.h"
#include "select/selectors.h"

namespace tovel::select {
namespace {

constexpr std::int64_t kDay = 86400;

bool day_listed(const message::WeekdayList& days) {
  if (days.count == 0) return true;
  auto today = os::local_time(os::now());
  if (!today) return false;
  for (int i = 0; i < days.count && i < static_cast<int>(days.days.size()); ++i) {
    if (days.days[i] == today->tm_wday + 1) return true;
  }
  return false;
}

// Some file matching `name` (wildcards allowed in its last part; macros expanded) was
// last written before now minus `age`.
bool file_older(RunState& r, const std::string& name, std::int64_t age) {
  std::string path = name;
  message::expand_macros(r, path);
  auto files = os::list_dir(os::dir_name(path), os::base_name(path), os::EntryFilter::kFiles);
  if (!files) return false;
  std::int64_t limit = os::now() - age;
  for (const os::DirEntry& f : *files) {
    if (f.mtime < limit) {
      logf(4, "select_fage: `%s' is older than %u days\n",
           os::join(os::dir_name(path), f.name).c_str(), static_cast<unsigned>(age / kDay));
      return true;
    }
  }
  return false;
}

bool file_age_line(RunState& r, const config::FileAgeLine& line) {
  for (const std::string& name : line.files) {
    if (file_older(r, name, line.age)) return true;
  }
  return false;
}

// The direct data of FILEAGE: an age word, then file words; "#" makes the word after it a
// name in the flag directory.
config::FileAgeLine direct_file_age(RunState& r, std::string rest) {
  std::string word = take_word(rest);
  auto age = config::parse_age(word);
  if (!age) fatalf("select_fage error: (direct data), incorrect age : `%s'", word.c_str());
  config::FileAgeLine line{*age, {}};
  while (config::get_word(rest, word)) {
    if (word == "#") {
      if (!config::get_word(rest, word)) break;
      word = os::join(config::directory_word(r, "#").value_or(""), word);
    }
    line.files.push_back(word);
  }
  return line;
}

// One item of a FILES line; the console is told each answer.
bool file_item(const config::FileItem& item) {
  bool ok = item.expr ? dir_search(item.name, item.dir, *item.expr) : file_test(item.name);
  std::printf("fsearch rc=%d\n", ok ? 1 : 0);
  std::fflush(stdout);
  return ok;
}

bool direct_files(RunState& r, std::string rest) {
  std::string word = take_word(rest);
  std::string dir;
  if (!word.empty() && word.front() == '#') {
    auto d = config::directory_word(r, word);
    if (!d) {
      logf(0, "select_files error: path doesn't exist : `%s'\n", word.c_str() + 1);
      return false;
    }
    dir = *d;
    word = take_word(rest);
  }
  if (word.empty()) fatalf("select_files error: no filename defined\n");
  do {
    bool negated = word.front() == '!';
    std::string name = (negated ? "!" : "") + os::join(dir, word.substr(negated ? 1 : 0));
    if (!file_test(name)) return false;
  } while (config::get_word(rest, word));
  return true;
}

}  // namespace

bool select_date(const Request& q) {
  if (q.direct) {
    std::string rest(q.text);
    // The whole word, as on a DATA DATE line: "16.12.2026" is no "16.12.20".
    std::string word = take_word(rest);
    auto date = message::parse_date_pattern(word);
    if (!date) fatalf("select_date error: incorrect date: `%s'", word.c_str());
    message::WeekdayList days;
    if (!rest.empty()) {
      auto list = message::parse_weekday_list(rest);
      if (!list) fatalf("select_date error: incorrect day of week: `%s'", rest.c_str());
      days = *list;
    }
    return message::today_matches(*date, days);
  }
  const auto& block =
      need_block<DataType::kDate>(q, "select_date error: no such <Data Date> : `%s'\n");
  for (const config::DateLine& line : block.lines) {
    if (message::today_matches(line.date, line.weekdays)) return true;
  }
  return false;
}

bool select_day_of_week(const Request& q) {
  if (q.direct) {
    auto list = message::parse_weekday_list(q.text);
    if (!list) fatalf("select_dow error: incorrect day of week: `%s'", std::string(q.text).c_str());
    return day_listed(*list);
  }
  const auto& block =
      need_block<DataType::kDayOfWeek>(q, "select_dow error: no such <Data DayOfWeek> : `%s'\n");
  for (const message::WeekdayList& line : block.lines) {
    if (day_listed(line)) return true;
  }
  return false;
}

bool select_file_age(const Request& q) {
  if (q.direct) return file_age_line(q.run, direct_file_age(q.run, std::string(q.text)));
  const auto& block =
      need_block<DataType::kFileAge>(q, "select_fage error: no such <Data FileAge> : `%s'\n");
  for (const config::FileAgeLine& line : block.lines) {
    if (file_age_line(q.run, line)) return true;
  }
  return false;
}

bool select_files(const Request& q) {
  if (q.direct) return direct_files(q.run, std::string(q.text));
  const auto& block =
      need_block<DataType::kFiles>(q, "select_files error: no such <Data Files> : `%s'\n");
  for (const config::FilesLine& line : block.lines) {
    bool all = true;
    for (const config::FileItem& item : line) all = all && file_item(item);
    if (all) return true;
  }
  return false;
}

}  // namespace tovel::select
