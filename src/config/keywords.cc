// The keyword table of the main configuration file and the handler of each keyword. Every
// handler gets the trimmed rest of its line and the line's message prefix; a script's
// DefKeyWord runs the same handlers with its own prefix.
#include <regex.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "config/areas.h"
#include "config/config.h"
#include "config/internal.h"
#include "config/settings.h"
#include "config/state.h"
#include "config/text_helpers.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/address.h"
#include "message/state.h"

namespace tovel::config {
namespace {

// Carries a configuration line from its keyword to the state it changes. find_keyword looks a name
// up in two constant tables, and the handler found there checks its argument and writes to the
// settings, the run state or the message state. Lines take effect at once and in order, so a later
// line overrides an earlier single value, while log patterns accumulate under the switches in
// force at that point. Area, echo-area and archiver lines are passed on to plug-ins fetched from
// the configuration state. A rejected argument does not return to the caller but ends the run.
constexpr std::size_t kAddressWordMax = 63;
// With the word limit above, the joined address text is at most 63 + 1 + 62 = 126 characters.
// Longer words are cut, not refused.
constexpr std::size_t kDomainWordMax = 62;
constexpr std::size_t kPatternMax = 255;

void main_address(RunState& r, const std::string& arg, const std::string& prefix) {
  std::string rest = arg, word;
  if (!get_word(rest, word)) syntax_error(prefix, arg);
  std::string text = word.substr(0, kAddressWordMax);
  std::string domain;
  // The domain may be a word of its own: "2:5000/1 fidonet" becomes "2:5000/1@fidonet" before
  // parsing. Words after the second are ignored.
  if (get_word(rest, domain)) text += "@" + domain.substr(0, kDomainWordMax);
  logf(4, "parse config, got MainAddress: `%s'\n", text.c_str());
  auto addr = message::parse_addr(text);
  if (!addr) syntax_error(prefix, arg);
  // An address without a domain parses, so it needs this check of its own after the syntax check.
  if (addr->domain.empty()) config_error("you MUST specify domain for MainAddress\n");
  message::main_address(r) = *addr;
}

void log_file(RunState& r, const std::string& arg, const std::string& prefix) {
  if (arg.empty()) syntax_error(prefix, arg);
  std::string name = os::join(r.home, arg);
  // A log in a directory that is not there would silently log nothing.
  std::string dir = name.substr(0, name.rfind('/') + 1);
  // The directory keeps its final slash, so "/a/b.log" gives "/a/". For a name with no slash,
  // rfind returns npos, adding 1 wraps to 0, and the empty directory skips the check.
  if (!dir.empty() && !os::is_directory(dir)) {
    config_error("%s log file directory not found : `%s'\n", prefix.c_str(), arg.c_str());
  }
  // Messages logged from here on go to the new file, including those for the rest of the
  // configuration.
  log_switch(name);
}

// The four directory keywords share this pattern: find_dir resolves the argument for this run, an
// empty result is fatal, and the resolved form is stored, not the text that was typed.
void template_path(RunState& r, const std::string& arg, const std::string& prefix) {
  auto dir = find_dir(r, arg);
  if (!dir) config_error("%s template path not found : `%s'\n", prefix.c_str(), arg.c_str());
  settings(r).template_path = *dir;
  logf(5, "parse config, got template path: `%s'\n", dir->c_str());
}

void flag_dir(RunState& r, const std::string& arg, const std::string& prefix) {
  auto dir = find_dir(r, arg);
  if (!dir) config_error("%s flag dir not found : `%s'\n", prefix.c_str(), arg.c_str());
  settings(r).flag_dir = *dir;
  logf(5, "parse config, got flag dir: `%s'\n", dir->c_str());
}

void timestamp_path(RunState& r, const std::string& arg, const std::string& prefix) {
  auto dir = find_dir(r, arg);
  if (!dir) config_error("%s timestamp path not found : `%s'\n", prefix.c_str(), arg.c_str());
  settings(r).timestamp_path = *dir;
}

void dupe_base_path(RunState& r, const std::string& arg, const std::string& prefix) {
  auto dir = find_dir(r, arg);
  if (!dir) config_error("%s path not found : `%s'\n", prefix.c_str(), arg.c_str());
  settings(r).dupe_base_path = *dir;
}

// A switch value, or the syntax error with the given note (" (On/Off required)" or none).
bool switch_value(const std::string& arg, const std::string& prefix, const char* on,
                  const char* off, const char* note) {
  auto value = parse_switch(arg, on, off);
  // config_error does not return, so the dereference below is reached only with a value.
  if (!value) config_error("%s syntax: `%s'%s\n", prefix.c_str(), arg.c_str(), note);
  return *value;
}

void sharing(RunState& r, const std::string& arg, const std::string& prefix) {
  settings(r).sharing = switch_value(arg, prefix, "YES", "NO", "");
  logf(5, "parse config, got sharing: `%s'\n", arg.c_str());
}

void debug(RunState& r, const std::string& arg, const std::string&) {
  // There is no syntax error here: text that is not a number gives 0, and a number too large for
  // an int gives INT_MAX.
  r.log.debug = parse_decimal(arg);
  logf(5, "parse config, got debuglevel: `%s'\n", arg.c_str());
}

void chat(RunState& r, const std::string& arg, const std::string& prefix) {
  r.chat = switch_value(arg, prefix, "ON", "OFF", "");
  logf(5, "parse config, got chat: `%s'\n", arg.c_str());
}

void ignore_bsy(RunState& r, const std::string& arg, const std::string& prefix) {
  r.ignore_bsy = switch_value(arg, prefix, "ON", "OFF", " (On/Off required)");
  logf(5, "parse config, got ignoreBSY: `%s'\n", arg.c_str());
}

void touch_echomail(RunState& r, const std::string& arg, const std::string& prefix) {
  r.touch_echomail = switch_value(arg, prefix, "YES", "NO", " (Yes/No required)");
  logf(5, "parse config, got TouchEchomail: `%s'\n", arg.c_str());
}

void use_regexp(RunState& r, const std::string& arg, const std::string& prefix) {
  r.use_regexp = switch_value(arg, prefix, "YES", "NO", " (Yes/No required)");
  logf(5, "parse config, got UseRegExp: `%s'\n", arg.c_str());
}

void rx_ignore_case(RunState& r, const std::string& arg, const std::string& prefix) {
  bool on = switch_value(arg, prefix, "ON", "OFF", " (On/Off required)");
  // Stored as the regcomp flag itself rather than as a bool, so code that only wants a yes or no
  // compares it with 0.
  r.rx_icase = on ? REG_ICASE : 0;
  logf(5, "parse config, got rxIgnoreCase: `%s'\n", arg.c_str());
}

// Why `path` cannot serve as the archiver file, or nullopt when it is a readable kind of
// file (a regular file, links followed).
std::optional<std::string> not_a_file(const std::string& path) {
  // The order matters: a directory also exists, so it has to be recognised before the general
  // existence test to get its own message.
  if (os::is_regular_file(path)) return std::nullopt;
  if (os::is_directory(path)) return std::string(std::strerror(EISDIR));
  if (os::path_exists(path)) return std::string("not a regular file");
  return std::string(std::strerror(ENOENT));
}

void compress_file(RunState& r, const std::string& arg, const std::string& prefix) {
  std::string name = os::join(r.home, arg);
  // A name that is no regular file under the home directory is tried again exactly as typed. If
  // that fails too, the reason printed below is the one for the typed name.
  if (not_a_file(name)) name = arg;
  if (auto why = not_a_file(name)) {
    std::fprintf(stderr, "%s: %s\n", printable(name).c_str(), why->c_str());
    config_error("%s can't find compress file : `%s'\n", prefix.c_str(), arg.c_str());
  }
  // The name is stored before the reader runs, so a reader that looks at the settings already
  // finds it there.
  settings(r).compress_file = name;
  ArchiverFileReader reader = archiver_file_reader(state(r));
  if (reader == nullptr) {
    fatalf("%s archivers are not available yet in this version: `%s'\n", prefix.c_str(),
           arg.c_str());
  }
  if (!reader(r, name)) {
    config_error("%s error processing compress file : `%s'\n", prefix.c_str(), arg.c_str());
  }
}

// LOGINCLUDE and LOGEXCLUDE: a regular expression when USEREGEXP YES came earlier (the
// command line's -r is applied only after the configuration is read), else a substring.
void add_log_pattern(const RunState& r, std::vector<LogPattern>& list, const std::string& arg,
                     const std::string& prefix) {
  // The quotes are removed first, so they do not count towards the 255 characters kept.
  std::string text = unquote(arg).substr(0, kPatternMax);
  if (!r.use_regexp) {
    list.emplace_back(std::move(text));
    return;
  }
  std::string error;
  // The case rule is fixed into the pattern at this moment. An RXIGNORECASE line further down
  // affects only the patterns after it.
  auto pattern = LogPattern::compile(text, r.rx_icase != 0, &error);
  if (!pattern) {
    fatalf("%s regular expression syntax : `%s' (%s)\n", prefix.c_str(), text.c_str(),
           error.c_str());
  }
  list.push_back(std::move(*pattern));
}

void log_include(RunState& r, const std::string& arg, const std::string& prefix) {
  add_log_pattern(r, r.log.include, arg, prefix);
}

void log_exclude(RunState& r, const std::string& arg, const std::string& prefix) {
  add_log_pattern(r, r.log.exclude, arg, prefix);
}

// DUPESMAXOPEN, DUPESMAXMSG: a value that is not a positive number leaves the old one.
void set_limit(int& limit, const std::string& arg) {
  // Text that is not a number parses as 0, so the one test below covers zero, negative and
  // non-numeric values alike.
  int value = parse_decimal(arg);
  if (value > 0) limit = value;
}

void dupes_max_open(RunState& r, const std::string& arg, const std::string&) {
  set_limit(settings(r).dupes_max_open, arg);
}

void dupes_max_msg(RunState& r, const std::string& arg, const std::string&) {
  set_limit(settings(r).dupes_max_msg, arg);
}

// MAXMSGSIZE: a number of bytes, optionally with k or m (1024 and 1048576); at least 1k.
void max_msg_size(RunState& r, const std::string& arg, const std::string& prefix) {
  std::size_t digits = 0;
  while (digits < arg.size() && arg[digits] >= '0' && arg[digits] <= '9') ++digits;
  std::string unit = arg.substr(digits);
  // A scale of 0 marks an unknown unit and is refused below. For "32m" the digits are "32", the
  // unit is "m" and the result is 32 * 1048576 = 33554432.
  std::uint64_t scale = unit.empty()         ? 1
                        : iequals(unit, "k") ? 1024
                        : iequals(unit, "m") ? 1 << 20
                                             : 0;
  // Nine digits at most keep both stoull and the product in range: 999999999 * 1048576 is about
  // 1.05e15, far below the 64-bit limit.
  if (digits == 0 || digits > 9 || scale == 0) syntax_error(prefix, arg);
  std::uint64_t bytes = std::stoull(arg.substr(0, digits)) * scale;
  // The minimum applies after scaling, so "1k" and "1024" pass while "1023" and "0m" do not.
  if (bytes < 1024) syntax_error(prefix, arg);
  settings(r).max_msg_size = bytes;
}

// PKTSETTLE, MSGSETTLE, LOCKWAIT: a number of seconds, 0 to `max` (a day unless told).
void set_seconds(int& value, const std::string& arg, const std::string& prefix, int max = 86400) {
  std::size_t digits = 0;
  while (digits < arg.size() && arg[digits] >= '0' && arg[digits] <= '9') ++digits;
  if (digits == 0 || digits != arg.size() || digits > 5) syntax_error(prefix, arg);
  int seconds = std::stoi(arg);
  if (seconds > max) syntax_error(prefix, arg);
  value = seconds;
}

void pkt_settle(RunState& r, const std::string& arg, const std::string& prefix) {
  set_seconds(settings(r).pkt_settle, arg, prefix);
}

void msg_settle(RunState& r, const std::string& arg, const std::string& prefix) {
  set_seconds(settings(r).msg_settle, arg, prefix);
}

// LOCKWAIT: the run waits this long for each base that stays held, so it is kept to ten
// minutes (a value meant as milliseconds would otherwise hold the run for hours).
void lock_wait(RunState& r, const std::string& arg, const std::string& prefix) {
  constexpr int kMaxLockWait = 600;
  int seconds = 0;
  set_seconds(seconds, arg, prefix, kMaxLockWait);
  settings(r).lock_wait_ms = seconds * 1000;
}

// ARCHIVERTIMELIMIT: 1 second to a day; 0 would kill every archiver at its start.
void archiver_time_limit(RunState& r, const std::string& arg, const std::string& prefix) {
  int seconds = 0;
  set_seconds(seconds, arg, prefix);
  if (seconds == 0) syntax_error(prefix, arg);
  settings(r).archiver_time_limit = seconds;
}

// The kind is a template argument because a KeywordHandler has no parameter for it. Each area
// keyword thus gets a function of its own that knows its kind.
template <AreaKind kKind>
void area(RunState& r, const std::string& arg, const std::string& prefix) {
  // The plug-in is looked up when the line is read, not when the table is built, so it can be set
  // or replaced at any time before that.
  AreaHandler handler = area_handler(state(r), kKind);
  if (handler == nullptr) {
    fatalf("%s area definitions are not available yet in this version: `%s'\n", prefix.c_str(),
           arg.c_str());
  }
  handler(r, kKind, arg, prefix);
}

// One keyword per area kind, as the kind table names it.
template <std::size_t... kIndex>
constexpr std::array<Keyword, sizeof...(kIndex)> area_keywords(std::index_sequence<kIndex...>) {
  // Expands to one keyword and handler pair per row of kAreaKinds, so a kind added there gets its
  // keyword without a change here.
  return {{{kAreaKinds[kIndex].keyword, &area<kAreaKinds[kIndex].kind>}...}};
}
constexpr auto kAreaKeywords = area_keywords(std::make_index_sequence<kAreaKindCount>{});

template <bool kBadArea>
void echo_area(RunState& r, const std::string& arg, const std::string& prefix) {
  EchoAreaHandler handler = echo_area_handler(state(r));
  if (handler == nullptr) {
    fatalf("%s area definitions are not available yet in this version: `%s'\n", prefix.c_str(),
           arg.c_str());
  }
  // The plug-in reports failure only as false. This message adds the line prefix that tells the
  // user which line failed.
  if (!handler(r, arg, prefix, kBadArea)) {
    config_error("%s error defining echoarea\n", prefix.c_str());
  }
}

// The keywords but those of the area kinds, in the order the system numbers its keywords
// (the area keywords, from the kind table, are numbered between DEBUG and CHAT).
constexpr std::array<Keyword, 28> kKeywords{{
    {"MAINADDRESS", &main_address},
    {"DATA", nullptr},
    {"#END#", nullptr},
    {"LOGFILE", &log_file},
    {"TEMPLATEPATH", &template_path},
    {"TIMEZONE", nullptr},
    {"SHARING", &sharing},
    {"DEBUG", &debug},
    {"CHAT", &chat},
    {"IGNOREBSY", &ignore_bsy},
    {"FLAGDIR", &flag_dir},
    {"TOUCHECHOMAIL", &touch_echomail},
    {"USEREGEXP", &use_regexp},
    {"COMPRESSFILE", &compress_file},
    {"LOGINCLUDE", &log_include},
    {"LOGEXCLUDE", &log_exclude},
    {"RXIGNORECASE", &rx_ignore_case},
    {"TIMESTAMPPATH", &timestamp_path},
    {"DUPEBASEPATH", &dupe_base_path},
    {"DUPESMAXOPEN", &dupes_max_open},
    {"DUPESMAXMSG", &dupes_max_msg},
    {"ECHOAREA", &echo_area<false>},
    {"BADAREA", &echo_area<true>},
    {"MAXMSGSIZE", &max_msg_size},
    {"PKTSETTLE", &pkt_settle},
    {"MSGSETTLE", &msg_settle},
    {"LOCKWAIT", &lock_wait},
    {"ARCHIVERTIMELIMIT", &archiver_time_limit},
}};

}  // namespace

// The result points into a constant table, so it stays valid for the whole run and needs no
// release. A keyword with a null handler is found as well, and callers must test the handler
// before calling it.
const Keyword* find_keyword(std::string_view name) {
  for (const Keyword& k : kKeywords) {
    if (iequals(name, k.name)) return &k;
  }
  for (const Keyword& k : kAreaKeywords) {
    if (iequals(name, k.name)) return &k;
  }
  return nullptr;
}

void define_keyword(RunState& r, std::string_view keyword, const std::string& value,
                    const std::string& prefix) {
  const Keyword* k = find_keyword(keyword);
  if (k == nullptr || k->handler == nullptr) {
    fatalf("%s unknown keyword: `%s'\n", prefix.c_str(), std::string(keyword).c_str());
  }
  k->handler(r, value, prefix);
  create_new_bases(r);
}

}  // namespace tovel::config
