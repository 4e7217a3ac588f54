// The log file and console output.
//
// log_msg appends "HH:MM:SS  text" to the log when the level passes the debug level or the
// text is included by a LOGINCLUDE pattern, and drops it when a LOGEXCLUDE pattern matches.
// The file stays open for the run, each line one unbuffered write; a log that another
// program removes or renames away (rotation) is opened again under its name at the next line.
// Control bytes of the text are written as \xNN so that outside text cannot forge lines.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/expression.h"

namespace tovel {

struct RunState;

// One LOGINCLUDE or LOGEXCLUDE entry: a plain substring, or a compiled regular expression
// when regular expressions were on as the keyword was read.
class LogPattern {
 public:
  // Plain substring pattern.
  explicit LogPattern(std::string text);
  // Compiles text as an extended regular expression; on failure returns nullopt and puts
  // the library's error text into *error.
  static std::optional<LogPattern> compile(std::string text, bool icase, std::string* error);
  LogPattern(LogPattern&&) noexcept;
  LogPattern& operator=(LogPattern&&) noexcept;
  ~LogPattern();

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }
  bool is_regex() const { return regex_.has_value(); }

 private:
  std::string text_;
  std::optional<Expression> regex_;
};

bool log_match(std::string_view text, const std::vector<LogPattern>& list);

// A line logged while lines are held (log_hold): its level (kAlways for log_always), the
// time it was logged at and its text.
struct HeldLine {
  static constexpr int kAlways = -1;
  int level;
  std::string time;
  std::string text;
};

struct LogState {
  std::optional<std::string> file;  // log file name; nothing is logged while unset
  // The log opened for appending, kept for the run: each line goes out in one unbuffered
  // write, so nothing waits in a buffer. Closed when the name changes or is forgotten.
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> handle;
  std::string handle_name;                            // the name `handle` was opened for
  std::string handle_path;                            // the path it was opened under
  std::uint64_t handle_device = 0, handle_inode = 0;  // the file that path named then
  // "HH:MM:SS" of the second `prefix_time`, made once per second.
  std::int64_t prefix_time = -1;
  std::string prefix;
  std::optional<bool> console_tty;  // standard output is a terminal; asked once
  int debug = 0;
  std::vector<LogPattern> include;
  std::vector<LogPattern> exclude;
  // While the configuration is read at the start of a run, the log, its DEBUG level and its
  // patterns are not known yet: lines are held here and written once they are.
  bool holding = false;
  std::vector<HeldLine> held;
  std::size_t held_dropped = 0;  // lines beyond kMaxHeld
  static constexpr std::size_t kMaxHeld = 100000;
};

void log_msg(int level, std::string_view text);
// Whether a line at `level` can reach the log: a log file is set, and the level passes the
// debug level or a LOGINCLUDE pattern may let the line in. Text meant only for the log need
// not be made when this is false.
bool log_wanted(int level);
void logf(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Appends "HH:MM:SS  text" unconditionally (the REXX Log function).
void log_always(std::string_view text);

// From now on every line is held (with its level and time) instead of being written or
// dropped, whether a log file is set or not, until log_release_held.
void log_hold();
// Stops holding and writes the held lines, in the order they were logged and with the time
// they were logged at, to the log now set (after its header), those that the DEBUG level
// and the LOGINCLUDE and LOGEXCLUDE patterns now in force let in. Nothing without a log.
void log_release_held();

// Sets the log file name and writes the header line to it.
void log_open(std::string name);
// The run-statistics line at `now`: "Runtime: N Seconds - Messages  Read : N  Written : N",
// followed by "  Failed : N  Left : N  Set aside : N" when the run counted any trouble (a
// clean run's line is the same as ever), and a line feed.
std::string stats_text(const RunState& r, std::int64_t now);
// Writes the run-statistics line (what the run did so far) to the current file and forgets
// the name.
void log_close_with_stats();
// LOGFILE keyword: statistics to the old file (if any), then the header to the new one.
void log_switch(std::string name);

// Names the current message once per message before what is done to it (the summary
// hook of the run state).
// The message model installs it; without one nothing is written.
void log_summary();

// Console: progress goes to standard output while CHAT is on; errors always go to standard
// error after a bell. A text ending in CR is redrawn in place on a terminal; elsewhere it
// is dropped, except a heading begun on a line of its own ("\nScanning TAG\r"), written
// once ending with LF (see console_progress_text).
void con_out(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The text con_out writes for `text` when standard output is (not) a terminal; nullopt
// when it writes nothing.
std::optional<std::string> console_progress_text(std::string text, bool terminal);
void show_error(std::string_view text);
void show_errorf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Outside text made safe for a log line or the console: control bytes as \xNN.
std::string printable(std::string_view text);

// printf into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same with the arguments already taken (`ap` is used up).
std::string vstrprintf(const char* fmt, va_list ap) __attribute__((format(printf, 1, 0)));

}  // namespace tovel
