#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/fatal.h"
#include "core/os/clock.h"
#include "core/os/env.h"
#include "core/os/identity.h"
#include "core/os/path.h"
#include "core/rexx_functions.h"
#include "core/run_state.h"
#include "core/timefmt.h"
#include "core/version.h"

namespace tovel {
namespace {

// The time of day, formatted once per second (the zone is looked up again each second).
std::string clock_prefix() {
  LogState& log = run().log;
  std::int64_t t = os::now();
  if (t != log.prefix_time) {
    auto tm = os::local_time(t);
    log.prefix = tm ? format_hms(*tm) : "00:00:00";
    log.prefix_time = t;
  }
  return log.prefix;
}

// Opens the log for appending: home + name first, then the name alone. The path that
// opened it to *path.
std::FILE* open_log(const std::string& name, std::string* path = nullptr) {
  std::string first = os::join(run().home, name);
  std::FILE* f = std::fopen(first.c_str(), "ae");
  if (f != nullptr) {
    if (path) *path = first;
    return f;
  }
  f = std::fopen(name.c_str(), "ae");
  if (f != nullptr && path) *path = name;
  return f;
}

// A log write that fails ends the run; the log is forgotten first so that neither the
// fatal path nor the abort path tries it again.
[[noreturn]] void log_write_failed() {
  run().log.file.reset();
  run().log.handle.reset();
  fatal("fatal: can't write logfile\n");
}

// The log kept open for appending under the current name, or null when it cannot be
// opened (then each line tries again).
// A log removed or renamed away (rotated) during the run is opened again under its name:
// one look at the name per line, in place of opening and closing the file.
std::FILE* log_handle() {
  LogState& log = run().log;
  if (log.handle) {
    auto id = os::file_identity(log.handle_path);
    if (log.handle_name != *log.file || !id || id->device != log.handle_device ||
        id->inode != log.handle_inode) {
      log.handle.reset();
    }
  }
  if (!log.handle) {
    std::FILE* f = open_log(*log.file, &log.handle_path);
    if (f == nullptr) return nullptr;
    std::setvbuf(f, nullptr, _IONBF, 0);
    log.handle.reset(f);
    log.handle_name = *log.file;
    auto id = os::file_identity(log.handle_path);
    log.handle_device = id ? id->device : 0;
    log.handle_inode = id ? id->inode : 0;
  }
  return log.handle.get();
}

void append_line(const std::string& line, bool echo) {
  const auto& name = run().log.file;
  if (!name) return;
  std::FILE* f = log_handle();
  if (f == nullptr) return;
  // Unbuffered: one write of the whole line, appended at the end whoever else writes.
  if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
    run().log.handle.reset();
    log_write_failed();
  }
  if (echo) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

// The text with control bytes shown, and exactly one final line feed.
std::string log_text(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return printable(text) + "\n";
}

// Control bytes shown, a final line feed kept as it is.
std::string console_text(std::string_view text) {
  bool has_lf = !text.empty() && text.back() == '\n';
  if (has_lf) text.remove_suffix(1);
  return printable(text) + (has_lf ? "\n" : "");
}

}  // namespace

LogPattern::LogPattern(std::string text) : text_(std::move(text)) {}
LogPattern::LogPattern(LogPattern&&) noexcept = default;
LogPattern& LogPattern::operator=(LogPattern&&) noexcept = default;
LogPattern::~LogPattern() = default;

std::optional<LogPattern> LogPattern::compile(std::string text, bool icase, std::string* error) {
  auto re = Expression::compile(text, icase ? REG_ICASE : 0, error);
  if (!re) return std::nullopt;
  LogPattern p(std::move(text));
  p.regex_ = std::move(re);
  return p;
}

bool LogPattern::matches(std::string_view text) const {
  if (regex_) return regex_->search(text);
  return text.find(text_) != std::string_view::npos;
}

bool log_match(std::string_view text, const std::vector<LogPattern>& list) {
  for (const auto& p : list) {
    if (p.matches(text)) return true;
  }
  return false;
}

bool log_wanted(int level) {
  const LogState& log = run().log;
  if (log.holding) return true;  // the level it needs is not known yet
  return log.file && (level <= log.debug || !log.include.empty());
}

namespace {

// Keeps a line for log_release_held.
void hold_line(int level, std::string_view text) {
  LogState& log = run().log;
  if (log.held.size() >= LogState::kMaxHeld) {
    ++log.held_dropped;
    return;
  }
  log.held.push_back({level, clock_prefix(), std::string(text)});
}

// Does a line of `level` pass the level and patterns now in force?
bool passes(int level, std::string_view text) {
  const LogState& log = run().log;
  if (level > log.debug && !(!log.include.empty() && log_match(text, log.include))) return false;
  return log.exclude.empty() || !log_match(text, log.exclude);
}

}  // namespace

void log_msg(int level, std::string_view text) {
  const LogState& log = run().log;
  if (log.holding) return hold_line(level, text);
  if (!log.file) return;
  if (!passes(level, text)) return;
  append_line(clock_prefix() + "  " + log_text(text), level > 5);
}

void logf(int level, const char* fmt, ...) {
  if (!log_wanted(level)) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrprintf(fmt, ap);
  va_end(ap);
  log_msg(level, text);
}

void log_always(std::string_view text) {
  if (run().log.holding) return hold_line(HeldLine::kAlways, text);
  append_line(clock_prefix() + "  " + log_text(text), false);
}

void log_hold() {
  LogState& log = run().log;
  log.holding = true;
  log.held.clear();
  log.held_dropped = 0;
}

void log_release_held() {
  LogState& log = run().log;
  if (!log.holding) return;
  log.holding = false;
  std::vector<HeldLine> held = std::move(log.held);
  log.held.clear();
  for (const HeldLine& line : held) {
    if (line.level != HeldLine::kAlways && !passes(line.level, line.text)) continue;
    append_line(line.time + "  " + log_text(line.text), line.level > 5);
  }
  if (log.held_dropped > 0) {
    std::string note =
        strprintf("%zu lines logged while the configuration was read left out\n", log.held_dropped);
    log.held_dropped = 0;
    append_line(clock_prefix() + "  " + note, false);
  }
}

void log_open(std::string name) {
  run().log.handle.reset();
  run().log.file = std::move(name);
  std::FILE* f = open_log(*run().log.file);
  if (f == nullptr) return;
  auto tm = os::local_time(os::now());
  std::string header =
      strprintf("--------  %s, %s %s %s   [ %s ]\n", tm ? format_log_date(*tm).c_str() : "",
                kProgramName, kVersion, "", kPlatformName);
  bool ok = std::fputs(header.c_str(), f) >= 0;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) log_write_failed();
}

std::string stats_text(const RunState& r, std::int64_t now) {
  std::string stats =
      strprintf("Runtime: %lld Seconds - Messages  Read : %ld  Written : %ld",
                static_cast<long long>(now - r.start_time), r.msgs_read, r.msgs_written);
  const TroubleCounts& t = r.troubles;
  if (t.any()) {
    stats += strprintf("  Failed : %ld  Left : %ld  Set aside : %ld", t.write_failed, t.mail_left,
                       t.set_aside);
  }
  return stats + "\n";
}

void log_close_with_stats() {
  if (!run().log.file) return;
  std::string stats = stats_text(run(), os::now());
  append_line(clock_prefix() + "  " + stats + "\n", false);
  run().log.file.reset();
  run().log.handle.reset();
}

void log_switch(std::string name) {
  log_close_with_stats();
  log_open(std::move(name));
}

void log_summary() {
  RunState& r = run();
  if (SummaryHook hook = r.summary_hook) hook(r);
}

// Counters drawn over themselves with CR make sense only on a screen: in a file or a pipe
// they would pile up as one long line that text printed by scripts then joins.
std::optional<std::string> console_progress_text(std::string text, bool terminal) {
  if (terminal || text.empty() || text.back() != '\r') return text;
  if (text.front() != '\n') return std::nullopt;
  text.back() = '\n';
  return text;
}

void con_out(const char* fmt, ...) {
  if (!run().chat) return;
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrprintf(fmt, ap);
  va_end(ap);
  auto& tty = run().log.console_tty;
  if (!tty) tty = os::stdout_is_terminal();
  auto out = console_progress_text(std::move(text), *tty);
  if (!out) return;
  std::fwrite(out->data(), 1, out->size(), stdout);
  std::fflush(stdout);
}

void show_error(std::string_view text) {
  std::string line = "\a" + console_text(text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void show_errorf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vstrprintf(fmt, ap);
  va_end(ap);
  show_error(text);
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string vstrprintf(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, fmt, ap);
  return out;
}

std::string strprintf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = vstrprintf(fmt, ap);
  va_end(ap);
  return s;
}

// --- the REXX function of the log ---------------------------------------------------------

// A log line shows at most 254 bytes of the script's text, the line limit of the macro
// expansion it goes through; the rest is left out. Log text is for people to read and
// names nothing, so a shortened line is still the right line.
void rx_log(RexxCall& call) {
  call.need_args(1);
  std::string text = call.raw(0)->substr(0, 254) + "\n";
  text = expand_arg(call.state(), text, 255);
  if (run().log.file) log_always(text);
}

}  // namespace tovel
