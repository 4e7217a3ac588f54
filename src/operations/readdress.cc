/*
 * Changes one address in place from a short rule text. The leading modifiers are read first, and
 * "@" decides whether the rest is parsed as words of a direct command or looked up as a data block
 * name. Both paths end in the same merge, reached either unconditionally or after a pattern test.
 * The address is formatted before and after, so the log shows the change even when no rule
 * applied.
 */
#include "operations/readdress.h"

#include <string>
#include <vector>

#include "config/data_blocks.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/rexx_call.h"
#include "operations/header_ops.h"
#include "operations/new_msg_args.h"

namespace tovel::operations {
namespace {

using config::DataType;
using message::FtnAddress;

struct Modifiers {
  bool negate = false;      // "!"
  bool keep_point = false;  // "~"
  bool direct = false;      // "@"
};

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The modifiers at the start of `text`; the rest, trimmed, to *rest.
Modifiers read_modifiers(std::string_view text, const std::string& prefix, std::string* rest) {
  Modifiers m;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_blank(text[i])) ++i;
    if (i == text.size()) break;
    // Points at the flag this character sets; null means the modifiers are over. For "~ !@ADDRESS
    // 2:5020/1" all three flags are set and "ADDRESS 2:5020/1" is left, while a second "!" in that
    // run would be fatal.
    bool* seen = text[i] == '!'   ? &m.negate
                 : text[i] == '~' ? &m.keep_point
                 : text[i] == '@' ? &m.direct
                                  : nullptr;
    if (seen == nullptr) break;
    if (*seen) fatalf("%s syntax: `%s'\n", prefix.c_str(), std::string(text).c_str());
    *seen = true;
    ++i;
  }
  *rest = trim_blanks(text.substr(i));
  if (rest->empty()) {
    fatalf("%s empty data argument: `%s'\n", prefix.c_str(), std::string(text).c_str());
  }
  return m;
}

// Merges `to` into `a`; with "~" the point of `a` stays.
void apply(const Modifiers& m, FtnAddress to, FtnAddress& a) {
  // A wild point in the new address makes the merge leave the point of `a` alone. `to` is a copy,
  // so a block's stored line is not altered.
  if (m.keep_point) to.point = message::kAddrAny;
  merge_addr(to, a);
}

// Does the rule with pattern `match` apply to `a`?
bool rule_applies(RunState& r, const Modifiers& m, const FtnAddress& a, const FtnAddress& match) {
  // The inequality acts as an exclusive or: with "!" set, a match gives true != true, so the rule
  // is passed over.
  return message::comp_aadrs(r, a, match) != m.negate;
}

void direct_form(RunState& r, const Modifiers& m, const std::string& text, const std::string& rest,
                 const std::string& prefix, FtnAddress& a) {
  std::vector<std::string> w = split_words(rest);
  const std::string& type = w[0];
  // A word that was not given reads as an empty string, so short input never indexes past the end.
  auto word = [&w](std::size_t i) { return i < w.size() ? w[i] : std::string(); };
  if (iequals(type, "ADDRESS")) {
    auto to = message::parse_addr_pattern(word(1));
    if (!to) {
      fatalf("%s incorrect address: `%s' in `%s'\n", prefix.c_str(), word(1).c_str(), text.c_str());
    }
    apply(m, *to, a);
  } else if (iequals(type, "READDRESSLIST")) {
    auto match = message::parse_addr_pattern(word(1));
    auto to = message::parse_addr_pattern(word(2));
    if (!match || !to) fatalf("%s readdress syntax error: `%s'\n", prefix.c_str(), type.c_str());
    if (rule_applies(r, m, a, *match)) apply(m, *to, a);
  } else {
    fatalf("%s incorrect data type: `%s' in `%s'\n", prefix.c_str(), type.c_str(), text.c_str());
  }
}

// The block is named by the whole text: one cut to the length of a tag could name another.
void block_form(RunState& r, const Modifiers& m, const std::string& name, const std::string& prefix,
                FtnAddress& a) {
  // ADDRESS blocks are looked up first, so one hides a READDRESSLIST block of the same name.
  if (const auto* b = config::find_block<DataType::kAddress>(r, name)) {
    // An empty block leaves the address as it is.
    if (!b->lines.empty()) apply(m, b->lines[0], a);
    return;
  }
  if (const auto* b = config::find_block<DataType::kReaddressList>(r, name)) {
    for (const config::ReaddressLine& line : b->lines) {
      if (!rule_applies(r, m, a, line.pattern)) continue;
      apply(m, line.second, a);
      // Later lines must not see the address just changed, or rules would chain.
      return;
    }
    return;
  }
  fatalf("%s data block not defined: `%s' \n", prefix.c_str(), name.c_str());
}

}  // namespace

void readdress(RunState& r, std::string_view text, FtnAddress& a, std::string_view prefix) {
  const std::string p(prefix);
  const std::string whole(text);
  std::string rest;
  const Modifiers m = read_modifiers(text, p, &rest);
  const std::string before = format_addr(a);
  if (m.direct) {
    direct_form(r, m, whole, rest, p, a);
  } else {
    block_form(r, m, rest, p, a);
  }
  logf(4, "%s readdress `%s': %s -> %s\n", p.c_str(), whole.c_str(), before.c_str(),
       format_addr(a).c_str());
}

}  // namespace tovel::operations
