// The comparison helpers shared by the selectors and the text operations, and the small
// pieces of the selector frame (address patterns, block text expansion, words).
#include <algorithm>

#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/os/dir.h"
#include "core/os/path.h"
#include "message/macros.h"
#include "message/text.h"
#include "message/vocab.h"
#include "select/internal.h"

namespace tovel::select {
namespace {

// Only A to Z are folded, so the result does not depend on the locale, and letters outside ASCII
// must agree byte for byte.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Does `wanted` occur in `text`, ASCII case ignored?
bool contains_nocase(std::string_view text, std::string_view wanted) {
  auto same = [](char a, char b) { return ascii_lower(a) == ascii_lower(b); };
  return std::search(text.begin(), text.end(), wanted.begin(), wanted.end(), same) != text.end();
}

// The first word of a kludge line: up to the first blank, tab or line end.
std::string_view first_word(std::string_view line) {
  // Without a separator end is npos and substr keeps the whole line.
  std::size_t end = line.find_first_of(" \t\r\n");
  return line.substr(0, end);
}

}  // namespace

bool text_match(std::string_view text, std::string_view wanted, bool relaxed) {
  if (!relaxed) return text == wanted;
  // This has to come before the look at text: relaxed "" against "" would otherwise answer false.
  if (wanted.empty()) return true;
  return !text.empty() && contains_nocase(text, wanted);
}

bool file_test(std::string_view name) {
  bool absent = !name.empty() && name.front() == '!';
  if (absent) name.remove_prefix(1);
  std::string path(name);
  std::string base = os::base_name(path);
  // When base_name yields nothing there is no entry to look up in a directory, so the path is
  // tested as it stands.
  bool exists = base.empty() ? os::file_stat_follow(path).has_value()
                             : os::find_file_nocase(os::dir_name(path), base).has_value();
  return absent ? !exists : exists;
}

bool dir_search(std::string_view name, const std::string& dir, const Expression& expr) {
  // Only the leading '!' of name is used here; what to look for is already in expr.
  bool absent = !name.empty() && name.front() == '!';
  auto files = os::list_dir(dir, "*", os::EntryFilter::kFiles);
  bool found = false;
  if (files) {
    found = std::any_of(files->begin(), files->end(),
                        [&](const os::DirEntry& f) { return expr.search(f.name); });
  }
  return absent ? !found : found;
}

bool kludge_present(const message::LineList& lines, std::string_view text, const Expression* expr,
                    bool relaxed) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!message::is_kludge_line(lines[i]) || !message::line_starts_at(lines, i)) continue;
    std::string_view word = first_word(lines[i]);
    // With an expression the relaxed switch has no effect.
    if (expr != nullptr ? expr->search(word) : text_match(word, text, relaxed)) return true;
  }
  return false;
}

bool check_all_attr(const message::MsgHeader& m, std::string_view name) {
  bool negate = !name.empty() && name.front() == '!';
  std::string_view bare = name.substr(negate ? 1 : 0);
  std::int64_t bit = message::attr_bit(bare);
  std::uint32_t word = m.attr;
  // The tables are asked in this order, so a name known to two of them is taken from the first.
  // word changes together with bit, because a mask means something only in the field it belongs
  // to.
  if (bit < 0) {
    bit = message::flags_kludge_bit(bare);
    word = m.kludge_flags;
  }
  if (bit < 0) {
    bit = message::int_flag_bit(bare);
    word = m.int_flags;
  }
  if (bit < 0) {
    fatalf("check_all_attr error: incorrect attribute : `%s'\n", std::string(name).c_str());
  }
  bool set = (word & static_cast<std::uint32_t>(bit)) != 0;
  return negate ? !set : set;
}

bool pattern_match(RunState& r, const FtnAddress& addr, const FtnAddress& pattern,
                   bool relaxed_point) {
  if (!relaxed_point || pattern.point == message::kAddrAny) {
    return message::comp_aadrs(r, addr, pattern);
  }
  // The pattern may be a line of a block, so its point is widened in a copy. Relaxed 1:1/1 then
  // accepts 1:1/1.5.
  FtnAddress relaxed = pattern;
  relaxed.point = message::kAddrAny;
  return message::comp_aadrs(r, addr, relaxed);
}

std::string expanded_line(RunState& r, const std::string& text) {
  std::string out = text;
  // The expansion works on the copy, so the block line keeps its macros for the next message.
  if (out.find('%') != std::string::npos) message::expand_macros(r, out);
  return out;
}

std::string take_word(std::string& rest) {
  std::string word;
  // get_word shortens rest, so repeated calls walk through the text word by word.
  config::get_word(rest, word);
  return word;
}

}  // namespace tovel::select
