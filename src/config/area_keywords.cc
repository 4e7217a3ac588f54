// The area keywords (FIDOAREA, SQUISHAREA, JAMAREA, BINKAREA, PKTAREA and TEXTAREA, as the
// kind table names them). A line is "path tag [options]", read as the kind's line form says.
// New bases are only checked while the configuration is read and made once all of it was
// read without error, so a refused configuration never leaves a new base behind.
#include <algorithm>
#include <utility>

#include "config/areas.h"
#include "config/config.h"
#include "config/data_blocks.h"
#include "config/internal.h"
#include "config/plug_ins.h"
#include "config/state.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/dir.h"
#include "core/os/fs.h"
#include "core/os/path.h"
#include "core/run_state.h"

namespace tovel::config {
namespace {

struct AreaLine {
  std::string path;  // the path word as written
  std::string tag;   // upper case, at most kAreaTagMax
  std::string rest;  // the option words
};

// The path word of an area line: "." (or "./") is the empty path, a leading "./" goes.
std::string path_word(std::string word) {
  if (word == "." || word == "./") return {};
  if (word.starts_with("./")) word.erase(0, 2);
  return word;
}

AreaLine split_area_line(const std::string& arg, const std::string& prefix) {
  AreaLine line;
  line.rest = arg;
  std::string word;
  get_word(line.rest, line.path);
  get_word(line.rest, word);
  line.tag = to_upper(word);
  if (line.tag.empty()) fatalf("%s incorrect area tag : `%s'\n", prefix.c_str(), arg.c_str());
  return line;
}

// A block tag as an area line names it: at most as long as a tag can be.
std::string block_word(const std::string& word) {
  return word.substr(0, kBlockTagMax);
}

// Is there a DATA block of type T with this tag? The blocks an area names must therefore
// stand before it in the configuration.
template <DataType T>
bool names_block(RunState& r, const std::string& tag) {
  return find_block<T>(r, tag) != nullptr;
}

// --- Locations ----------------------------------------------------------------------------

// A directory: home + path, else the path alone (find_dir); not finding it is fatal.
std::string find_area_dir(const RunState& r, const std::string& path, const std::string& prefix,
                          const char* who) {
  if (auto dir = find_dir(r, path, who)) return *dir;
  fatalf("%s path not found: `%s'\n", prefix.c_str(), path.c_str());
}

// A message base: home + path unless the path is absolute, in a directory that must exist.
// The kind's base files are looked for without regard to case; when some are missing the
// kind is asked whether it would make them (a new base, or the rest of one whose making
// was cut short), and the base is noted for create_new_bases; when it would not (the
// files there hold messages) the first one missing is named in a fatal error.
std::string locate_base(RunState& r, const std::string& path, AreaKind kind,
                        const std::string& prefix) {
  std::string base = os::join(r.home, path);
  std::string dir = os::dir_name(base);
  std::string leaf = os::base_name(base);
  if (!os::is_directory(dir.empty() ? "." : dir)) {
    fatalf("%s path not found: `%s'\n", prefix.c_str(), dir.c_str());
  }
  std::string first_missing;
  for (std::string_view ext : kind_traits(kind).base_files) {
    if (ext.empty()) continue;
    if (!os::find_file_nocase(dir, leaf + std::string(ext)) && first_missing.empty()) {
      first_missing = base + std::string(ext);
    }
  }
  if (first_missing.empty()) return base;
  BaseCreator create = base_creator(state(r), kind);
  if (create == nullptr) fatalf("internal error: no creation of new %s bases\n", kind_name(kind));
  if (create(std::span(&base, 1), BaseMaking::kCheck)) {
    fatalf("%s %s area file not found:`%s'\n", prefix.c_str(), kind_name(kind),
           first_missing.c_str());
  }
  std::vector<NewBase>& noted = areas(r).new_bases;
  bool already = std::any_of(noted.begin(), noted.end(),
                             [&](const NewBase& b) { return b.kind == kind && b.base == base; });
  if (!already) noted.push_back({kind, base, first_missing, prefix});
  return base;
}

// --- Options ------------------------------------------------------------------------------

// FIDO, SQUISH, JAM: TAG [system] [echomail].
void read_message_area_options(RunState& r, AreaDef& def, std::string rest,
                               const std::string& prefix) {
  std::string word;
  if (!get_word(rest, word)) return;
  std::string system = block_word(word);
  if (!names_block<DataType::kSystem>(r, system)) {
    if (iequals(word, "echomail") && rest.empty()) {
      def.echomail = true;
      return;
    }
    fatalf("%s data system block undefined : `%s'\n", prefix.c_str(), word.c_str());
  }
  def.system = system;
  if (!get_word(rest, word)) return;
  if (!istarts_with(word, "echomail")) {
    fatalf("%s unknown argument : `%s'\n", prefix.c_str(), word.c_str());
  }
  def.echomail = true;
}

// A SYSTEM or PASSWORDADDRESS block for a BINK or PKT area, each taken while none is set.
bool take_block_option(RunState& r, AreaDef& def, const std::string& word) {
  std::string tag = block_word(word);
  if (def.system.empty() && names_block<DataType::kSystem>(r, tag)) {
    def.system = tag;
    return true;
  }
  if (def.password_block.empty() && names_block<DataType::kPasswordAddress>(r, tag)) {
    logf(4, "PasswordAddress tag found: `%s'\n", tag.c_str());
    def.password_block = tag;
    return true;
  }
  return false;
}

// Sets a flag that may be given once.
bool take_once(bool& flag) {
  if (flag) return false;
  flag = true;
  return true;
}

bool take_bink_option(RunState& r, AreaDef& def, const std::string& word) {
  if (take_block_option(r, def, word)) return true;
  if (iequals(word, "NoMainZone")) return take_once(def.no_main_zone);
  if (iequals(word, "MultiDomain")) return take_once(def.multi_domain);
  if (iequals(word, "BrakeOutbound")) return take_once(def.brake_outbound);
  return false;
}

bool take_pkt_option(RunState& r, AreaDef& def, const std::string& word) {
  if (take_block_option(r, def, word)) return true;
  if (iequals(word, "echomail")) return take_once(def.echomail);
  std::string tag = block_word(word);
  if (def.pkt_length_block.empty() && names_block<DataType::kPktLength>(r, tag)) {
    def.pkt_length_block = tag;
    return true;
  }
  bool b_box = iequals(word, "b-box");
  if (!b_box && !iequals(word, "t-box")) return false;
  if (def.file_box != FileBox::kNone) return false;
  def.file_box = b_box ? FileBox::kBBox : FileBox::kTBox;
  return true;
}

// BINK and PKT: every word must be an option of the kind.
using OptionTaker = bool (*)(RunState& r, AreaDef& def, const std::string& word);

void read_outbound_options(RunState& r, AreaDef& def, std::string rest, const std::string& prefix,
                           OptionTaker take) {
  std::string word;
  while (get_word(rest, word)) {
    if (!take(r, def, word)) {
      fatalf("%s data not found or syntax error: `%s'\n", prefix.c_str(), word.c_str());
    }
  }
}

// --- The keywords -------------------------------------------------------------------------

void def_message_area(RunState& r, AreaKind kind, const std::string& arg,
                      const std::string& prefix) {
  AreaLine line = split_area_line(arg, prefix);
  AreaDef def;
  def.tag = line.tag;
  read_message_area_options(r, def, line.rest, prefix);
  define_message_area(r, kind, line.path, std::move(def), prefix);
}

void def_outbound_area(RunState& r, AreaKind kind, const std::string& arg,
                       const std::string& prefix, OptionTaker take, const char* who) {
  AreaLine line = split_area_line(arg, prefix);
  AreaDef def;
  def.tag = line.tag;
  read_outbound_options(r, def, line.rest, prefix, take);
  def.path = find_area_dir(r, path_word(line.path), prefix, who);
  store_area(r, kind, std::move(def));
}

// A file: the directory part is found as a FIDO directory, the name must not be empty.
void def_text_area(RunState& r, AreaKind kind, const std::string& arg, const std::string& prefix) {
  AreaLine line = split_area_line(arg, prefix);
  std::string path = path_word(line.path);
  std::string file = os::base_name(path);
  if (file.empty()) fatalf("%s incorrect filename `%s'\n", prefix.c_str(), path.c_str());
  AreaDef def;
  def.tag = line.tag;
  def.path = find_area_dir(r, os::dir_name(path), prefix, nullptr) + file;
  store_area(r, kind, std::move(def));
}

}  // namespace

void install_area_keywords(RunState& r) {
  ConfigState& s = state(r);
  for (AreaHandler& handler : s.area_handlers) handler = &define_area;
  s.echo_handler = &def_echo;
}

void define_area(RunState& r, AreaKind kind, const std::string& arg, const std::string& prefix) {
  switch (kind_traits(kind).line) {
    case AreaLineForm::kMessageArea:
      return def_message_area(r, kind, arg, prefix);
    case AreaLineForm::kBinkOutbound:
      return def_outbound_area(r, kind, arg, prefix, &take_bink_option, "def_bink_area");
    case AreaLineForm::kPacketDir:
      return def_outbound_area(r, kind, arg, prefix, &take_pkt_option, "def_pkt_area");
    case AreaLineForm::kTextFile:
      return def_text_area(r, kind, arg, prefix);
  }
}

void define_message_area(RunState& r, AreaKind kind, const std::string& path_text, AreaDef def,
                         const std::string& prefix) {
  std::string path = path_word(path_text);
  if (!kind_traits(kind).has_base_files()) {
    def.path = find_area_dir(r, path, prefix, nullptr);
  } else {
    def.path = locate_base(r, path, kind, prefix);
  }
  store_area(r, kind, std::move(def));
}

// The bases of each kind are made together, in the order they were noted.
void create_new_bases(RunState& r) {
  std::vector<NewBase> noted = std::exchange(areas(r).new_bases, {});
  struct OfKind {
    AreaKind kind;
    std::vector<const NewBase*> noted;
    std::vector<std::string> bases;
  };
  std::vector<OfKind> kinds;  // in the order each kind was first noted
  for (const NewBase& b : noted) {
    auto k =
        std::find_if(kinds.begin(), kinds.end(), [&](const OfKind& o) { return o.kind == b.kind; });
    if (k == kinds.end()) k = kinds.insert(kinds.end(), OfKind{b.kind, {}, {}});
    k->noted.push_back(&b);
    k->bases.push_back(b.base);
  }
  for (const OfKind& k : kinds) {
    BaseCreator create = base_creator(state(r), k.kind);
    // The files may have changed since the check (another program at work).
    if (auto refused = create(k.bases, BaseMaking::kMake)) {
      const NewBase& b = *k.noted[*refused];
      fatalf("%s %s area file not found:`%s'\n", b.prefix.c_str(), kind_name(b.kind),
             b.first_missing.c_str());
    }
  }
}

}  // namespace tovel::config
