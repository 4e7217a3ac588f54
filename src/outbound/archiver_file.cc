// The archiver file (COMPRESSFILE): one section per archiver,
//
//   Archiver ZIP
//     Extension zip
//     Ident     0,504b0304
//     Add       /usr/bin/zip -9 -j -q %a %f
//     Extract   unzip -j -o -qq -C %a %f -d %d
//     Ratio     3.5
//   End Archiver
//
// A ';' starts a comment; a line may begin with DOS and then OS2, which are skipped (files
// written for both systems keep their last line of each keyword). Every error ends the run
// naming the file and the line.
#include <charconv>
#include <cstdio>
#include <optional>

#include "config/text_helpers.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/file.h"
#include "core/os/path.h"
#include "core/os/process.h"
#include "core/run_state.h"
#include "outbound/archivers.h"

namespace tovel::outbound {
namespace {

using config::get_word;
using config::split_lines;

constexpr int kMaxRatio = 100000;  // times ten still fits an int many times over

// Accepts both cases; `value` is set only when the result is true.
bool hex_digit(char c, unsigned& value) {
  if (c >= '0' && c <= '9')
    value = c - '0';
  else if (c >= 'a' && c <= 'f')
    value = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    value = c - 'A' + 10;
  else
    return false;
  return true;
}

// "offset,hexdigits": the digits in pairs, each pair one byte, a single last digit one
// byte. nullopt for anything else (a digit that is not hexadecimal, more than 128 bytes,
// an offset out of range, words after the digits).
std::optional<std::pair<std::int32_t, std::string>> parse_ident(std::string_view text) {
  // Only the first comma splits; a second one lands among the digits and is refused there as not
  // hexadecimal.
  std::size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string offset_text = trim_blanks(text.substr(0, comma));
  std::string digits = trim_blanks(text.substr(comma + 1));
  const char* first = offset_text.data();
  const char* last = first + offset_text.size();
  // std::from_chars takes a minus sign but no plus, so a plus is stepped over here.
  if (first != last && *first == '+') ++first;
  std::int32_t offset = 0;
  auto [end, ec] = std::from_chars(first, last, offset);
  // Checking `end` refuses trailing characters, as in "12x"; an empty offset already fails in
  // from_chars.
  if (ec != std::errc() || end != last || digits.empty()) return std::nullopt;
  // Rounded up because an odd last digit takes a byte of its own: 5 digits need 3 bytes.
  if ((digits.size() + 1) / 2 > kIdentMax) return std::nullopt;
  std::string bytes;
  // "504b0304" gives the bytes 50 4b 03 04, while "504" gives 50 04: the lone last digit is the
  // low half of its byte.
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    unsigned hi = 0, lo = 0;
    if (!hex_digit(digits[i], hi)) return std::nullopt;
    if (i + 1 == digits.size()) {
      bytes += static_cast<char>(hi);
    } else {
      if (!hex_digit(digits[i + 1], lo)) return std::nullopt;
      bytes += static_cast<char>(hi << 4 | lo);
    }
  }
  return std::make_pair(offset, std::move(bytes));
}

// A decimal number such as "3", "3.5" or ".5", times ten, cut to an integer.
std::optional<int> parse_ratio(std::string_view text) {
  // With no dot, `whole` is the entire text. A second dot falls into `fraction` and fails the
  // digit check below.
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
    }
  }
  // Keeps std::stoi within range, since it would throw on a number too big for an int. Leading
  // zeros count too, so "0000003" is refused.
  if (whole.size() > 6) return std::nullopt;
  int value = whole.empty() ? 0 : std::stoi(std::string(whole));
  if (value > kMaxRatio) return std::nullopt;
  // Only the first decimal counts: "3.59" gives 3 * 10 + 5 = 35, and ".5" gives 5.
  return value * 10 + (fraction.empty() ? 0 : fraction.front() - '0');
}

// Reads one archiver file, line by line. read() strips each line and handle() picks the action:
// start() opens a section, field() fills def_, and end() checks def_ and moves it to list_. Errors
// go to fatalf, which does not come back, so the code after a check relies on it having passed. An
// object serves for one read(), because the line count and the section state are not reset.
class FileReader {
 public:
  FileReader(RunState& r, const std::string& path) : run_(r), path_(path) {}

  std::vector<ArchiverDef> read(std::string_view text) {
    for (std::string_view line : split_lines(text)) {
      ++number_;
      // Set before any check, so each error names its line. After the loop it still names the last
      // line, which the end-of-file error uses.
      prefix_ = strprintf("%s -- line #%d,", path_.c_str(), number_);
      // The limit applies to the raw line, with its comment and blanks.
      if (line.size() > kArchiverLineMax) {
        fatalf("%s line too long (more than %zu characters)\n", prefix_.c_str(), kArchiverLineMax);
      }
      std::string content = trim_blanks(line.substr(0, line.find(';')));
      if (!content.empty()) handle(content);
    }
    if (in_section_) fatalf("%s unexpected end of file\n", prefix_.c_str());
    return std::move(list_);
  }

 private:
  void handle(const std::string& line) {
    std::string rest = line, keyword;
    get_word(rest, keyword);
    // The order matters: "DOS OS2 Add ..." reaches Add, but after "OS2 DOS" the keyword would be
    // DOS, which is unknown.
    if (iequals(keyword, "DOS")) get_word(rest, keyword);
    if (iequals(keyword, "OS2")) get_word(rest, keyword);
    // Comes before the keyword is looked at, so a bare "End" is a syntax error as well.
    if (rest.empty()) {
      fatalf("%s syntax error (empty argument): `%s'\n", prefix_.c_str(), printable(line).c_str());
    }
    if (iequals(keyword, "Archiver")) return start(rest);
    if (iequals(keyword, "End")) return end();
    if (!is_field(keyword)) {
      fatalf("%s unknown keyword: `%s'\n", prefix_.c_str(), printable(keyword).c_str());
    }
    if (!in_section_) {
      fatalf("%s `%s' outside an Archiver section\n", prefix_.c_str(), printable(keyword).c_str());
    }
    field(keyword, rest, line);
  }

  // Must list the same keywords as the branches of field(), whose last branch takes whatever is
  // left as View.
  static bool is_field(std::string_view keyword) {
    for (const char* name : {"Extension", "Ident", "Add", "Extract", "Ratio", "View"}) {
      if (iequals(keyword, name)) return true;
    }
    return false;
  }

  void start(const std::string& name) {
    if (in_section_) {
      fatalf("%s no `End Archiver' found for `%s'\n", prefix_.c_str(),
             printable(def_.name).c_str());
    }
    def_ = ArchiverDef{};
    // Cut before the comparison below, so two long names that differ only past the limit count as
    // the same archiver.
    def_.name = name.substr(0, kArchiverNameMax);
    for (const ArchiverDef& d : list_) {
      if (iequals(d.name, def_.name)) {
        fatalf("%s archiver `%s' defined twice\n", prefix_.c_str(), printable(def_.name).c_str());
      }
    }
    in_section_ = true;
  }

  void field(const std::string& keyword, const std::string& rest, const std::string& line) {
    if (iequals(keyword, "Extension")) {
      def_.extension = rest.substr(0, kExtensionMax);
    } else if (iequals(keyword, "Ident")) {
      auto ident = parse_ident(rest);
      if (!ident) fatalf("%s Ident syntax: `%s'\n", prefix_.c_str(), printable(line).c_str());
      def_.ident_offset = ident->first;
      def_.ident = std::move(ident->second);
    } else if (iequals(keyword, "Add")) {
      def_.add = command(rest, "Add");
    } else if (iequals(keyword, "Extract")) {
      def_.extract = command(rest, "Extract");
    } else if (iequals(keyword, "Ratio")) {
      auto ratio = parse_ratio(rest);
      if (!ratio) fatalf("%s incorrect ratio `%s'\n", prefix_.c_str(), printable(rest).c_str());
      def_.ratio = *ratio;
    } else {
      // Kept as plain text: unlike Add and Extract, its program is not looked up and no
      // placeholders are required.
      def_.view = rest;
    }
  }

  // The words of an Add or Extract line, its program looked up: a name with '/' is tried
  // in the home directory and then as given, a bare name in PATH.
  Command command(const std::string& text, const char* which) {
    Command c{os::split_command_words(text)};
    const std::string program = c.words.empty() ? std::string() : c.words.front();
    std::optional<std::string> found;
    if (program.find('/') != std::string::npos && !run_.home.empty()) {
      found = os::find_program(os::join(run_.home, program));
    }
    if (!found) found = os::find_program(program);
    if (!found) {
      fatalf("%s archiver not found in curdir or PATH: `%s'\n", prefix_.c_str(),
             printable(program).c_str());
    }
    // The stored command begins with the path that was found, not with the name written in the
    // file.
    c.words.front() = *found;
    bool archive = false, files = false;
    // Starts after the program's own name. A placeholder may be part of a longer word, such as
    // "-o%a". Extract needs both as well, but a missing %d is not reported.
    for (std::size_t i = 1; i < c.words.size(); ++i) {
      archive = archive || c.words[i].find("%a") != std::string::npos;
      files = files || c.words[i].find("%f") != std::string::npos;
    }
    if (!archive || !files) fatalf("%s %%a or %%f missing for `%s'\n", prefix_.c_str(), which);
    return c;
  }

  // Closes the section once its required fields are there, reporting the first one missing. Ratio
  // and View may be left out and then keep the defaults of ArchiverDef.
  void end() {
    if (!in_section_) fatalf("%s unexpected `End Archiver' found\n", prefix_.c_str());
    const std::string shown = printable(def_.name);
    const char* name = shown.c_str();
    if (def_.extension.empty())
      fatalf("%s no `Extention' defined for `%s'\n", prefix_.c_str(), name);
    if (def_.add.words.empty()) fatalf("%s no `Add' defined for `%s'\n", prefix_.c_str(), name);
    if (def_.extract.words.empty()) {
      fatalf("%s no `Extract' defined for `%s'\n", prefix_.c_str(), name);
    }
    if (def_.ident.empty()) fatalf("%s no `Ident' defined for `%s'\n", prefix_.c_str(), name);
    list_.push_back(std::move(def_));
    // The move leaves def_ in an unspecified state, so it is set back to a fresh one.
    def_ = ArchiverDef{};
    in_section_ = false;
  }

  RunState& run_;
  // A reference, so the caller's path must outlive the reader.
  const std::string& path_;
  int number_ = 0;
  std::string prefix_;
  bool in_section_ = false;
  ArchiverDef def_;
  std::vector<ArchiverDef> list_;
};

// Ratio is shown as stored, times ten: 3.5 appears as 35.
void log_definition(const ArchiverDef& d) {
  logf(5, "Archiver: %s\n", printable(d.name).c_str());
  logf(5, "                Ext:     %s\n", printable(d.extension).c_str());
  logf(5, "                Add:     %s\n", printable(d.add.text()).c_str());
  logf(5, "                Extract: %s\n", printable(d.extract.text()).c_str());
  logf(5, "                View:    %s\n", printable(d.view).c_str());
  logf(5, "                Ratio:   %d\n", d.ratio);
  std::string ident = strprintf("                Ident:   off=%d  ", d.ident_offset);
  // Without the cast, a byte from 80 up could be sign-extended where char is signed and print as
  // ffffff80.
  for (char c : d.ident) ident += strprintf("%02x ", static_cast<unsigned char>(c));
  log_msg(5, ident + "\n");
}

}  // namespace

// Joins the words with single blanks and adds no quotes, so a word that contains a blank cannot be
// told apart in the result.
std::string Command::text() const {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The path serves only for error messages; the content comes from `text`.
std::vector<ArchiverDef> parse_archiver_file(RunState& r, const std::string& path,
                                             std::string_view text) {
  return FileReader(r, path).read(text);
}

// False means the file could not be read, and the archivers already in the state stay as they
// were. A mistake in the content does not return at all but ends the run.
bool read_compress_cfg(RunState& r, const std::string& path) {
  constexpr std::size_t kMaxFileSize = 1 << 20;
  auto text = os::read_whole_file(path, kMaxFileSize);
  if (!text) {
    logf(3, "can`t open compress config `%s'\n", path.c_str());
    return false;
  }
  ArchiverState& s = archiver_state(r);
  // Replaces the whole list instead of adding to it, and only after the entire file has parsed.
  s.archivers = parse_archiver_file(r, path, *text);
  for (const ArchiverDef& d : s.archivers) log_definition(d);
  return true;
}

}  // namespace tovel::outbound
