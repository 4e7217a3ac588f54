// The reader of the main configuration file: lines, comments, macro expansion, $include
// and the framing of DATA blocks. What each keyword does is in keywords.cc; what the lines
// of a DATA block mean belongs to the DATA-block module (plug_ins.h).
//
// A file is read whole into memory and closed before its lines are worked through, so an
// include never has to reopen and seek back in the file that named it.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "config/areas.h"
#include "config/config.h"
#include "config/data_types.h"
#include "config/internal.h"
#include "config/state.h"
#include "config/text_helpers.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/rexx_call.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

// At most 299 files are opened in one read (main file and includes together), so that
// includes that multiply (each file including the next one twice) end; a file that
// includes itself, directly or through others, is refused at once.
constexpr int kMaxOpenings = 300;
constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxLineLength = 254;
constexpr std::size_t kLineLimit = 255;  // of a line after macro expansion
constexpr std::size_t kTypeMax = 63;

// Where the first ';' that starts a comment stands, or npos. A ';' in the first column
// always does; elsewhere one directly after a backslash does not (both stay in the text).
std::size_t comment_start(std::string_view line) {
  std::size_t pos = line.find(';');
  while (pos != std::string_view::npos && pos > 0 && line[pos - 1] == '\\') {
    pos = line.find(';', pos + 1);
  }
  return pos;
}

struct OpenedFile {
  std::string path;
  std::string content;
  std::uint64_t device = 0, inode = 0;  // the file itself, whatever name led to it
};

// The whole of an open file; nullopt when it cannot be read or holds more than
// kMaxFileBytes.
std::optional<std::string> read_all(os::File& file) {
  if (!file.check_size(kMaxFileBytes).ok()) return std::nullopt;
  std::string out;
  char buf[16384];
  for (;;) {
    auto got = file.read(buf, sizeof buf);
    if (!got) return std::nullopt;
    if (*got == 0) return out;
    out.append(buf, *got);
  }
}

// home + name first, then the name as given (links followed: the sysop's own).
std::optional<OpenedFile> open_config(const std::string& home, const std::string& name) {
  if (name.empty()) return std::nullopt;
  for (const std::string& path : {os::join(home, name), name}) {
    os::OpenResult f = os::open_file(path, os::OpenMode{});
    // Something that is there but is no regular file (a directory, a FIFO, a device) is
    // never read and never taken for a missing file.
    if (f.result.status == os::Status::kNotRegular) {
      config_error("configuration file `%s': not a regular file\n", path.c_str());
    }
    if (!f.ok()) continue;
    auto content = read_all(f.file);
    auto id = f.file.identity();
    if (!content || !id) continue;
    return OpenedFile{path, std::move(*content), id->device, id->inode};
  }
  return std::nullopt;
}

// Reads into one run: the keyword handlers and the DATA-block plug-ins get that run.
class Reader {
 public:
  explicit Reader(RunState& r) : run_(r) {}

  // Reads one file and, recursively, the files it includes; `prefix` names the $include
  // line that asked for it (empty for the main file).
  void read(const std::string& name, const std::string& prefix = "");
  // The checks at the end of the outermost file.
  void finish();

 private:
  void read_lines(const OpenedFile& file);
  void handle(const std::string& line);
  void include(const std::string& line);
  void keyword_line(const std::string& line);
  void open_block(const std::string& rest);
  void block_line(const std::string& line);

  RunState& run_;
  int openings_ = 0;
  std::vector<const OpenedFile*> reading_;  // the file being read and those that include it
  bool in_block_ = false;
  bool block_has_lines_ = false;
  std::string type_;
  std::string tag_;
  std::string prefix_;  // "<file> -- line #<n>," of the current line
  std::string shown_;   // the current line as messages may show it
};

void Reader::read(const std::string& name, const std::string& prefix) {
  if (++openings_ >= kMaxOpenings) {
    config_error("%s more than %d configuration files read, the last `%s'\n", prefix.c_str(),
                 kMaxOpenings - 1, name.c_str());
  }
  auto file = open_config(run_.home, name);
  if (!file) {
    logf(1, "config file `%s' not found, rely on defaults\n", name.c_str());
    // A typo in -c or in TOVEL would leave the run on the defaults unnoticed.
    if (reading_.empty()) {
      std::fprintf(stderr, "config file `%s' not found, rely on defaults\n",
                   printable(name).c_str());
    }
    return;
  }
  for (const OpenedFile* outer : reading_) {
    if (outer->device == file->device && outer->inode == file->inode) {
      config_error("%s include cycle: `%s' is being read already\n", prefix.c_str(),
                   file->path.c_str());
    }
  }
  con_out("reading configuration file `%s'\n", printable(name).c_str());
  reading_.push_back(&*file);
  read_lines(*file);
  reading_.pop_back();
}

void Reader::read_lines(const OpenedFile& file) {
  int number = 0;
  for (std::string_view text : split_lines(file.content)) {
    ++number;
    if (text.size() > kMaxLineLength && text.front() != ';') {
      config_error("%s -- line #%d, line too long (more than %zu characters)\n", file.path.c_str(),
                   number, kMaxLineLength);
    }
    // A line of fewer than three characters, its line end counted as one, is skipped.
    if (text.size() + 1 < 3) continue;
    text = text.substr(0, comment_start(text));
    if (text.empty()) continue;
    prefix_ = strprintf("%s -- line #%d,", file.path.c_str(), number);
    std::string expanded = expand_arg(run_, text, kLineLimit);
    // Expansion stops at the limit: a longer result is refused, since a cut path or name
    // would name something else.
    if (expanded.size() >= kLineLimit) {
      config_error(
          "%s -- line #%d, line too long after macro expansion (more than %zu "
          "characters)\n",
          file.path.c_str(), number, kMaxLineLength);
    }
    std::string line = trim_blanks(expanded);
    if (line.empty()) continue;
    shown_ = line;
    handle(line);
  }
}

void Reader::handle(const std::string& line) {
  if (istarts_with(line, "$include")) {
    include(line);
  } else if (in_block_) {
    block_line(line);
  } else {
    keyword_line(line);
  }
}

void Reader::include(const std::string& line) {
  std::string name = line, word;
  get_word(name, word);
  if (name.empty()) config_error("%s $include without a file name\n", prefix_.c_str());
  logf(1, "including cfg file `%s'\n", name.c_str());
  std::string prefix = prefix_;
  read(name, prefix);
}

void Reader::keyword_line(const std::string& line) {
  std::string rest = line, keyword;
  get_word(rest, keyword);
  logf(5, "parse config, 1st arg:`%s' tail:`%s'\n", keyword.c_str(), rest.c_str());
  if (rest.empty()) syntax_error(prefix_, shown_);
  const Keyword* k = find_keyword(keyword);
  if (k != nullptr && iequals(k->name, "DATA")) return open_block(rest);
  if (k != nullptr && iequals(k->name, "#END#")) {
    config_error("%s not expected : `%s'\n", prefix_.c_str(), keyword.c_str());
  }
  if (k == nullptr || k->handler == nullptr) {
    config_error("%s unknown keyword: `%s'\n", prefix_.c_str(), shown_.c_str());
  }
  k->handler(run_, rest, prefix_);
}

// "DATA <type> <tag>": further words are ignored. An unknown type is reported at this line,
// so an empty block of it is named as such too; what the lines mean is left to the DATA-block
// module.
void Reader::open_block(const std::string& rest) {
  std::string words = rest, type, tag;
  get_word(words, type);
  get_word(words, tag);
  type.resize(std::min(type.size(), kTypeMax));
  tag.resize(std::min(tag.size(), kBlockTagMax));
  if (tag.empty()) syntax_error(prefix_, shown_);
  if (type_by_name(type) < 0) fatalf("%s unknown data type: `%s'\n", prefix_.c_str(), type.c_str());
  if (data_block_handlers(state(run_)).tag_defined(run_, tag)) {
    config_error("%s %s, tag already defined: `%s'\n", prefix_.c_str(), shown_.c_str(),
                 tag.c_str());
  }
  logf(5, "parse config, data type:`%s' tag:`%s'\n", type.c_str(), tag.c_str());
  in_block_ = true;
  block_has_lines_ = false;
  type_ = std::move(type);
  tag_ = std::move(tag);
}

void Reader::block_line(const std::string& line) {
  std::string rest = line, word;
  get_word(rest, word);
  if (iequals(word, "#END#")) {
    if (!block_has_lines_) {
      config_error("%s empty Data Block: `%s'\n", prefix_.c_str(), shown_.c_str());
    }
    log_msg(5, "parse config, got #End# for Data block\n");
    in_block_ = false;
    return;
  }
  shown_ = shown_data_line(run_, type_, line);
  logf(5, "parse config, got data in datablock: `%s'\n", shown_.c_str());
  block_has_lines_ = true;
  data_block_handlers(state(run_)).add_line(run_, type_, tag_, line, prefix_);
}

void Reader::finish() {
  if (in_block_) {
    config_error("%s expected `#END#', got: `%s'\n", prefix_.c_str(), shown_.c_str());
  }
}

}  // namespace

void config_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string message = vstrprintf(fmt, ap);
  va_end(ap);
  fatal(message);
}

void syntax_error(const std::string& prefix, std::string_view text) {
  config_error("%s syntax: `%s'\n", prefix.c_str(), std::string(text).c_str());
}

void read_config(RunState& r, const std::string& name) {
  Reader reader(r);
  reader.read(name);
  reader.finish();
  create_new_bases(r);
}

}  // namespace tovel::config
