#include "operations/templates.h"

#include <charconv>
#include <vector>

#include "config/settings.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/file.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run_state.h"
#include "message/macros.h"

namespace tovel::operations {

using message::LineList;

namespace {

constexpr std::size_t kBoundedMax = 255;

// A template line with its macros expanded. A line that fits the bounded engine is
// expanded by it (as every other text of the system); a longer one, which that engine would
// leave as it is, by the unbounded one, so that no line is cut or skipped.
std::string expand_line(RunState& r, std::string line) {
  if (line.size() <= kBoundedMax) {
    message::expand_macros(r, line);
    return line;
  }
  return message::expand_macros_unbounded(r, line);
}

// Drops the "\r" and "\n" that end the last piece, and the piece when nothing is left.
void open_last_line(LineList& lines) {
  if (lines.empty()) return;
  std::string& last = lines.back();
  while (!last.empty() && (last.back() == '\r' || last.back() == '\n')) last.pop_back();
  if (last.empty()) lines.pop_back();
}

void append(LineList& to, LineList&& from) {
  for (auto& piece : from) to.push_back(std::move(piece));
}

// The stem a template line refers to: the name between the line's first and last "%"
// (between "%%" and "%%" for the double form), ending with ".". `before` and `after` get
// the text around the reference.
std::optional<std::string> stem_reference(std::string_view line, std::string_view& before,
                                          std::string_view& after) {
  std::size_t a = line.find('%');
  std::size_t b = line.rfind('%');
  if (a == std::string_view::npos || b - a <= 1) return std::nullopt;
  std::string_view name = line.substr(a + 1, b - a - 1);
  if (name.size() >= 2 && name.front() == '%' && name.back() == '%') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.size() < 2 || name.back() != '.') return std::nullopt;
  before = line.substr(0, a);
  after = line.substr(b + 1);
  return std::string(name);
}

// Appends the lines one template line makes.
void add_template_line(RunState& r, LineList& out, const std::string& line,
                       const config::StemFetch& fetch) {
  std::string_view before, after;
  std::optional<std::string> stem = stem_reference(line, before, after);
  if (!stem) {
    append(out, text_to_lines(line));
    return;
  }
  LineList part = text_to_lines(before);
  open_last_line(part);
  append(out, std::move(part));
  part = text_from_stem(r, *stem, fetch);
  open_last_line(part);
  append(out, std::move(part));
  append(out, text_to_lines(after));
}

// An existing file `name` in `dir`, found without regard to case.
std::optional<std::string> find_template(const std::string& dir, const std::string& name,
                                         const char* who = "change_text") {
  logf(2, "%s: searching tpl: `%s'\n", who, (dir + name).c_str());
  std::string d = dir;
  std::string n = name;
  if (std::size_t slash = name.rfind('/'); slash != std::string::npos) {
    d += name.substr(0, slash + 1);
    n = name.substr(slash + 1);
  }
  if (n.empty()) return std::nullopt;
  auto found = os::find_file_nocase(d, n);
  if (found && os::is_regular_file(*found)) return found;
  return std::nullopt;
}

}  // namespace

LineList text_to_lines(std::string_view text) {
  std::string raw(text);
  raw += '\r';
  return message::split_text(raw);
}

LineList text_from_stem(RunState& r, std::string_view stem, const config::StemFetch& fetch) {
  const std::string var = to_upper(stem);  // REXX names are upper case
  std::optional<std::string> count_text = fetch(var, 0);
  std::size_t count = 0;
  if (count_text) {
    std::string c = trim_blanks(*count_text);
    auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), count);
    if (ec != std::errc() || end != c.data() + c.size()) count_text.reset();
  }
  if (!count_text) return text_to_lines(stem);
  LineList out;
  for (std::size_t i = 1; i <= count; ++i) {
    std::optional<std::string> value = fetch(var, i);
    if (!value) {
      logf(3, "text_from_stem: element %zu of `%s' missing, stem name taken as text\n", i,
           std::string(stem).c_str());
      return text_to_lines(stem);
    }
    append(out, text_to_lines(message::expand_macros_unbounded(r, *value)));
  }
  return out;
}

LineList read_tpl(RunState& r, const std::string& path, const config::StemFetch& fetch) {
  std::optional<std::string> bytes = os::read_whole_file(path);
  if (!bytes) {
    fatalf("read_tpl: can`t open template file: `%s'\n", path.c_str());
  }
  LineList out;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    add_template_line(r, out, expand_line(r, std::string(line)), fetch);
  }
  return out;
}

std::optional<std::string> find_header_template(RunState& r, std::string_view name) {
  std::string file(name);
  if (file.find('.') == std::string::npos) file += ".tpl";
  constexpr const char* kWho = "AddHeader";
  if (file.starts_with('/')) return find_template("", file, kWho);
  const std::string& templates = config::settings(r).template_path;
  std::string under_home = os::join(r.home, templates);
  if (!under_home.empty() && !under_home.ends_with('/')) under_home += '/';
  std::vector<std::string> dirs = {under_home};
  // An absolute TEMPLATEPATH is the same directory twice: looked at once.
  if (templates != under_home) dirs.push_back(templates);
  if (!dirs.back().empty()) dirs.emplace_back();  // the name alone
  for (const std::string& dir : dirs) {
    if (auto path = find_template(dir, file, kWho)) return path;
  }
  return std::nullopt;
}

std::optional<LineList> change_text(RunState& r, const std::string& template_path,
                                    std::string_view name,
                                    const config::StemFetch& fetch) {
  std::string file(name);
  if (file.find('.') == std::string::npos) file += ".tpl";
  std::optional<std::string> path = find_template(template_path, file);
  if (!path) path = find_template("", std::string(name));
  if (!path) {
    logf(1, "change_text: template file not found: `%s'\n", std::string(name).c_str());
    return std::nullopt;
  }
  return read_tpl(r, *path, fetch);
}

}  // namespace tovel::operations
