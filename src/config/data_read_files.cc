// Line readers of the types that name files and directories: FILES, FILEAGE, PATH and the
// line words of NODELIST and VERSION9.
#include "config/config.h"
#include "config/data_blocks.h"
#include "config/data_formats.h"
#include "config/data_parsers.h"
#include "config/text_helpers.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/path.h"

namespace tovel::config {
namespace {

constexpr std::uint16_t kNoDefault = 65535;  // VERSION9 zone and region not given

bool file_exists(const std::string& name) {
  return os::file_stat_follow(name).has_value();
}

// Does some normal file of `dir` (or a link to one) match the nodelist template? A
// template without '.' gets ".???"; one whose extension is "???" or begins with '*' asks
// for the newest of a series, so only files with a numeric extension count for it. A
// template without '.' also names a file of its name without extension (a link NODELIST
// that the sysop keeps pointing at the current day file).
bool template_matches(const std::string& dir, const std::string& templ) {
  bool bare = templ.find('.') == std::string::npos;
  auto files =
      os::list_dir(dir, bare ? templ + ".???" : templ, os::EntryFilter::kFilesThroughLinks);
  if (!files) return false;
  std::string ext = bare ? "???" : templ.substr(templ.rfind('.') + 1);
  bool newest = ext == "???" || (!ext.empty() && ext.front() == '*');
  for (const os::DirEntry& f : *files) {
    std::size_t dot = f.name.rfind('.');
    if (!newest || (dot != std::string::npos && is_number_word(f.name.substr(dot + 1)))) {
      return true;
    }
  }
  if (!bare) return false;
  auto plain = os::list_dir(dir, templ, os::EntryFilter::kFilesThroughLinks);
  if (!plain) return false;
  for (const os::DirEntry& f : *plain) {
    if (f.name.find('.') == std::string::npos) return true;
  }
  return false;
}

// The directory word and the templates after it, shared by NODELIST and VERSION9.
void read_nodelist_place(const LineInput& in, std::string path, std::string rest,
                         NodelistLine& out) {
  // normalize_dir works on `path` in place, so the normalized form is what gets stored and
  // searched below.
  if (path.empty() || !normalize_dir(path)) {
    fatalf("%s path not found : `%s'\n", in.prefix.c_str(), path.c_str());
  }
  out.path = std::move(path);
  std::string words = rest, templ;
  if (words.empty()) {
    fatalf("%s nodelist file(s) template not found: `%s'\n", in.prefix.c_str(), "");
  }
  // Every template must match at least one file, and the first that doesn't is fatal. The loop
  // eats a copy, because the template text is stored whole and not as separate words.
  while (get_word(words, templ)) {
    if (!template_matches(out.path, templ)) {
      fatalf("%s nodelist file(s) template not found: `%s'\n", in.prefix.c_str(), templ.c_str());
    }
  }
  out.templates = std::move(rest);
}

}  // namespace

// A leading "#" word names a directory that applies to all the file names after it. Without it
// each word is stored as given and gets no expression.
FilesLine read_files(const LineInput& in, const std::string& line) {
  std::string rest = line, word;
  get_word(rest, word);
  std::optional<std::string> dir;
  if (!word.empty() && word.front() == '#') {
    dir = directory_word(in.run, word);
    if (!dir) fatalf("%s path doesn't exist : `%s'\n", in.prefix.c_str(), word.c_str() + 1);
    // Moves on to the first file name. A line with only the directory word leaves `word` empty
    // here and fails the check below.
    get_word(rest, word);
  }
  if (word.empty()) fatalf("%s no filename defined\n", in.prefix.c_str());
  FilesLine items;
  do {
    FileItem item;
    if (dir) {
      bool negated = word.front() == '!';
      std::string bare = word.substr(negated ? 1 : 0);
      // The "!" is taken off before the join and put back in front of the whole path, so "!a.txt"
      // under /in becomes "!/in/a.txt" and the negation can still be told from the first
      // character.
      item.name = (negated ? "!" : "") + os::join(*dir, bare);
      // The expression is built from the bare file name, without the directory and the "!". The
      // directory is stored beside it only when there is an expression.
      item.expr = line_expression(in.run, bare, in.prefix, true);
      if (item.expr) item.dir = *dir;
    } else {
      item.name = word;
    }
    // Only a plain name is looked up on disk: negated names and expressions name no single file
    // that must exist. A missing file is just a warning and the item is kept.
    if (item.name.front() != '!' && !item.expr && !file_exists(item.name)) {
      logf(4, "warning! DATA FILES: file `%s' doesn't exist\n", item.name.c_str());
    }
    items.push_back(std::move(item));
  } while (get_word(rest, word));
  return items;
}

FileAgeLine read_file_age(const LineInput& in, const std::string& line) {
  std::string rest = line, word;
  get_word(rest, word);
  auto age = parse_age(word);
  if (!age) {
    fatalf("%s syntax in age : `%s' -- should be days:mins", in.prefix.c_str(), word.c_str());
  }
  FileAgeLine out{*age, {}};
  std::string dir;
  // The directory word is optional and stands between the age and the names. `dir` stays empty
  // without it, and the names are then joined to an empty directory.
  if (!rest.empty() && rest.front() == '#') {
    get_word(rest, word);
    auto d = directory_word(in.run, word);
    if (!d) fatalf("%s path doesn't exist : `%s'", in.prefix.c_str(), word.c_str() + 1);
    dir = *d;
  }
  while (get_word(rest, word)) out.files.push_back(os::join(dir, word));
  if (out.files.empty()) fatalf("%s no filename defined", in.prefix.c_str());
  return out;
}

std::string read_path(const LineInput& in, const std::string& line) {
  std::string dir = unquote(line);
  // Unlike the "#" directory words of FILES and FILEAGE, a path that can't be normalized is only
  // logged, and the line is still stored.
  if (!normalize_dir(dir)) {
    logf(0, "%s Warning! path doesn't exist : `%s'", in.prefix.c_str(), dir.c_str());
  }
  return dir;
}

NodelistLine read_nodelist(const LineInput& in, const std::string& line) {
  NodelistLine out;
  std::string rest = line, word;
  get_word(rest, out.index_ext);
  get_word(rest, word);
  // The zone is optional and known only by being a number, so a directory word made of digits
  // alone would be taken for the zone.
  if (is_number_word(word)) {
    out.default_zone = static_cast<std::uint16_t>(parse_decimal(word));
    get_word(rest, word);
  }
  read_nodelist_place(in, word, rest, out);
  return out;
}

NodelistLine read_version9(const LineInput& in, const std::string& line) {
  NodelistLine out;
  // Set before parsing, so that a line without numbers keeps the "not given" mark in both fields.
  out.default_zone = out.default_region = kNoDefault;
  std::string rest = line, word;
  get_word(rest, out.index_ext);
  get_word(rest, word);
  if (is_number_word(word)) {
    out.default_zone = static_cast<std::uint16_t>(parse_decimal(word));
    get_word(rest, word);
    // Zone and region come as a pair: "EXT 2 5020 /nl NODELIST" gives zone 2 and region 5020,
    // while "EXT 2 /nl NODELIST" is fatal because "/nl" is no number.
    if (!is_number_word(word)) {
      fatalf("%s default region incorrect or missing  : `%s'", in.prefix.c_str(), word.c_str());
    }
    out.default_region = static_cast<std::uint16_t>(parse_decimal(word));
    get_word(rest, word);
  }
  read_nodelist_place(in, word, rest, out);
  return out;
}

}  // namespace tovel::config
