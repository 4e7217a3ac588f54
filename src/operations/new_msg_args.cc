/*
 * Turns option strings into changes on a NewMsgArgs record. get_new_msgarg takes the strings in
 * order. For each one parse_option separates the option word, an optional line number, the direct
 * flag and the unquoted value, and apply_option hands the result to the code for that option. The
 * setters write straight into the record, so an option sees what earlier ones left there, and each
 * option is applied before the next is parsed. Block names are looked up in the run state, while
 * stems are read through OptionSources.
 */
#include "operations/new_msg_args.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <vector>

#include "config/data_blocks.h"
#include "config/settings.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/os/clock.h"
#include "core/rexx_call.h"
#include "message/dates.h"
#include "message/vocab.h"
#include "operations/templates.h"

namespace tovel::operations {

using config::DataType;
using message::FtnAddress;

// Fields not copied keep their defaults: both insert lines are 1, the date is 0, and the empty
// optionals let the first -h or -l take effect.
NewMsgArgs NewMsgArgs::from_header(const message::MsgHeader& h) {
  NewMsgArgs a;
  a.orig = h.orig;
  a.from_name = h.from_name;
  a.dest = h.dest;
  a.to_name = h.to_name;
  a.subject = h.subject;
  a.attr = h.attr;
  a.kludge_flags = h.kludge_flags;
  a.int_flags = h.int_flags;
  return a;
}

OptionSources::OptionSources() : fetch(&get_stem_var) {}

void merge_addr(const FtnAddress& pattern, FtnAddress& target) {
  if (!message::is_wild(pattern.zone)) target.zone = pattern.zone;
  if (!message::is_wild(pattern.net)) target.net = pattern.net;
  if (!message::is_wild(pattern.node)) target.node = pattern.node;
  if (!message::is_wild(pattern.point)) target.point = pattern.point;
  target.domain = pattern.domain;
}

void apply_attr_word(std::string_view word, std::uint16_t& attr, std::uint16_t& kludge_flags,
                     std::uint32_t& int_flags) {
  bool clear = !word.empty() && word.front() == '!';
  std::string_view name = clear ? word.substr(1) : word;
  // Each lookup gives a negative number for an unknown name. The 64-bit result leaves room for
  // that beside any 32-bit mask. The tables are tried in a fixed order, so a name known to two of
  // them changes only the first.
  if (std::int64_t bit = message::attr_bit(name); bit >= 0) {
    auto b = static_cast<std::uint16_t>(bit);
    attr = clear ? static_cast<std::uint16_t>(attr & ~b) : static_cast<std::uint16_t>(attr | b);
  } else if (std::int64_t fbit = message::flags_kludge_bit(name); fbit >= 0) {
    auto b = static_cast<std::uint16_t>(fbit);
    kludge_flags = clear ? static_cast<std::uint16_t>(kludge_flags & ~b)
                         : static_cast<std::uint16_t>(kludge_flags | b);
  } else if (std::int64_t ibit = message::int_flag_bit(name); ibit >= 0) {
    auto b = static_cast<std::uint32_t>(ibit);
    if (clear && b == message::kIntIntl) return;  // an INTL line is not dropped this way
    int_flags = clear ? (int_flags & ~b) : (int_flags | b);
  } else {
    fatalf("SetAttribute error: incorrect `%s'\n", std::string(word).c_str());
  }
}

namespace {

struct OptionDef {
  const char* word;
  int index;
};
// The numbers must agree with the Opt values below, because parse_option stores them and
// apply_option switches on the enum.
constexpr OptionDef kOptions[] = {
    {"-t", 0}, {"-f", 1}, {"-s", 2}, {"-a", 3},  {"-h", 4},  {"-l", 5},  {"-e", 6},
    {"-d", 7}, {"-o", 8}, {"-r", 9}, {"-u", 10}, {"-p", 11}, {"-b", 12},
};
// The order matters: values from kTpl upward accept a line number in the option word, so a new
// option's place decides whether it does.
enum Opt {
  kTo = 0,
  kFrom,
  kSubj,
  kAttr,
  kTpl,
  kText,
  kArea,
  kDate,
  kOrigin,
  kTear,
  kRoute,
  kPkt,
  kTrail
};
// From -h on, an option word may carry a line number: "-l3", "-h-1".
constexpr int kFirstNumbered = kTpl;

// The words of a text, split at blanks and tabs.
std::vector<std::string_view> words_of(std::string_view text) {
  // The views point into the caller's text, which must outlive the returned vector.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks end the loop with start equal to i, and no empty word is added for them.
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

bool is_line_number(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return true;
}

// strtol itself stops at the limits of long, and the two tests bring that down to 32 bits, so an
// overlong run of digits ends at INT32_MAX rather than wrapping.
std::int32_t line_number(const std::string& s) {
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// One option argument taken apart.
struct Option {
  int index = -1;
  std::optional<std::int32_t> line;  // a line number carried by the option word
  bool direct = false;
  std::string value;
};

Option parse_option(const std::string& arg, std::string_view prefix) {
  std::string text = trim_blanks(arg);
  std::size_t end = text.find_first_of(" \t");
  std::string word = text.substr(0, end);
  Option o;
  for (const OptionDef& d : kOptions) {
    if (iequals(word, d.word)) {
      o.index = d.index;
      break;
    }
  }
  for (const OptionDef& d : kOptions) {
    // Skips everything once an index is known, so an exact match wins and the first numbered match
    // is final.
    if (o.index >= 0 || d.index < kFirstNumbered || !istarts_with(word, d.word)) continue;
    // Every option word in the table is two characters long, so the number starts at offset 2.
    std::string rest = word.substr(2);
    if (!is_line_number(rest)) continue;
    logf(6, "get_new_msgarg: got lineno for -t or -l : `%s'\n", rest.c_str());
    o.index = d.index;
    o.line = line_number(rest);
    logf(6, d.index == kTpl ? "get_new_msgarg: got tno : %d\n" : "get_new_msgarg: got lno : %d\n",
         *o.line);
  }
  if (o.index < 0) {
    fatalf("%s incorrect argument : `%s'\n", std::string(prefix).c_str(), arg.c_str());
  }
  std::string value = end == std::string::npos ? std::string() : trim_blanks(text.substr(end));
  // The "@" is looked for before quotes are removed, so one inside the quotes belongs to a block
  // name and does not make the value direct.
  if (!value.empty() && value.front() == '@') {
    o.direct = true;
    value = trim_blanks(std::string_view(value).substr(1));
    log_msg(6, "direct data\n");
  } else {
    log_msg(6, "block search\n");
  }
  // Blanks were trimmed first, so that enclosing quotes stand at the very ends of the value when
  // unquote sees it.
  o.value = unquote(value);
  return o;
}

// `value` cut to `max` characters, with a log line when that loses anything.
std::string fit(std::string value, std::size_t max, const char* what, std::string_view prefix) {
  if (value.size() > max) {
    // Logged before the cut, so the log shows the whole value.
    logf(2, "%s %s longer than %zu characters, cut: `%s'\n", std::string(prefix).c_str(), what, max,
         value.c_str());
    value.resize(max);
  }
  return value;
}

// Lets -t and -f share set_party. The pointers lead into the caller's NewMsgArgs and are good only
// while that record lives.
struct Party {
  FtnAddress* addr;
  std::string* name;
  const char* what;  // "recipient name", "sender name"
};

// -t and -f: an address and a name, given directly or by a block.
void set_party(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args, Party p) {
  std::string value = o.value.substr(0, 255);
  // A bare "-t" or "-t @" ends here, before any block lookup, and changes nothing.
  if (value.empty()) return;
  if (o.direct) {
    std::size_t end = value.find_first_of(" \t");
    std::string first = value.substr(0, end);
    // Only the first word is tried as an address. "2:345/6 Ivan Petrov" sets both fields, while in
    // "Ivan Petrov" the first word fails to parse and the whole value becomes the name.
    if (auto a = message::parse_addr_pattern(first)) {
      merge_addr(*a, *p.addr);
      std::string rest = end == std::string::npos ? "" : trim_blanks(value.substr(end));
      if (!rest.empty()) *p.name = fit(rest, message::kNameMax, p.what, prefix);
    } else {
      *p.name = fit(value, message::kNameMax, p.what, prefix);
    }
    return;
  }
  // The first block type that has this name wins, in the order name, address, address with name,
  // system. A block found without lines also ends the search and changes nothing.
  if (const auto* b = config::find_block<DataType::kName>(r, value)) {
    if (!b->lines.empty()) *p.name = fit(b->lines[0].text, message::kNameMax, p.what, prefix);
  } else if (const auto* b = config::find_block<DataType::kAddress>(r, value)) {
    if (!b->lines.empty()) merge_addr(b->lines[0], *p.addr);
  } else if (const auto* b = config::find_block<DataType::kAddressName>(r, value)) {
    if (!b->lines.empty()) {
      merge_addr(b->lines[0].pattern, *p.addr);
      *p.name = fit(unquote(b->lines[0].name), message::kNameMax, p.what, prefix);
    }
  } else if (config::find_block<DataType::kSystem>(r, value) != nullptr) {
    // match_aka is given args.dest as the options so far have left it, so a -t meant to count here
    // has to come before the -f.
    merge_addr(message::match_aka(r, value, args.dest).address, *p.addr);
  } else {
    fatalf("%s block undefinded : `%s'\n", std::string(prefix).c_str(), value.c_str());
  }
}

void set_subject(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args) {
  // This limit applies to a block name as well, since the value is cut before it is known to be
  // one.
  std::string value = fit(o.value, message::kSubjectMax, "subject", prefix);
  logf(6, "get_new_msgarg: subj: `%s'\n", value.c_str());
  if (!o.direct) {
    const auto* b = config::find_block<DataType::kSubject>(r, value);
    // Unlike in set_party, a block without lines is fatal here, because lines[0] is read next.
    if (b == nullptr || b->lines.empty()) {
      fatalf("%s no such <Data Subject> : `%s'\n", std::string(prefix).c_str(), value.c_str());
    }
    value = fit(b->lines[0].text, message::kSubjectMax, "subject", prefix);
    logf(6, "get_new_msgarg: subj from block: `%s'\n", value.c_str());
  }
  args.subject = value;
}

void set_attributes(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args) {
  std::string value = o.value.substr(0, 127);
  if (value.empty()) return;
  logf(6, "get_new_msgarg: attr: `%s'\n", value.c_str());
  if (o.direct) {
    for (std::string_view w : words_of(value)) {
      // Words work from left to right: "clear private" leaves only PRIVATE set, while "private
      // clear" leaves nothing.
      if (iequals(w, "clear")) {
        args.attr = 0;
        args.kludge_flags = 0;
        args.int_flags = 0;
      } else {
        apply_attr_word(w, args.attr, args.kludge_flags, args.int_flags);
      }
    }
    return;
  }
  bool invert = value.front() == '!';
  std::string name = invert ? value.substr(1) : value;
  const auto* b = config::find_block<DataType::kAttribute>(r, name);
  if (b == nullptr) {
    fatalf("%s block undefined : `%s'\n", std::string(prefix).c_str(), value.c_str());
  }
  for (const auto& line : b->lines) {
    for (const std::string& w : line) {
      std::string word = w;
      // Inverting swaps the sign of each word: CRASH becomes !CRASH, and !PRIVATE becomes PRIVATE.
      if (invert) word = (!w.empty() && w.front() == '!') ? w.substr(1) : "!" + w;
      apply_attr_word(word, args.attr, args.kludge_flags, args.int_flags);
    }
  }
}

void set_date(const Option& o, std::string_view prefix, NewMsgArgs& args) {
  if (o.value.empty()) {
    args.date = os::now();
    return;
  }
  // A result of 0 means the text could not be read, which is also how the record says that it has
  // no date.
  args.date = message::parse_msg_date(o.value, message::kDateArgMax);
  if (args.date == 0) {
    logf(0, "%s incorrect date format `%s', ignored\n", std::string(prefix).c_str(),
         o.value.c_str());
  }
}

void set_packet_header(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args,
                       const OptionSources& sources) {
  std::string stem = bases::pkt::pkt_stem_name(r, o.value);
  // An earlier -p serves as the base for this one. When the stem yields no header, the record
  // keeps what it had.
  bases::pkt::PktHeader base = args.pkt_header.value_or(bases::pkt::PktHeader{});
  if (auto h = bases::pkt::read_pkt_header_stem(stem, base, prefix, sources.fetch)) {
    args.pkt_header = std::move(*h);
  }
}

// One system of -b as SEEN-BY and PATH name it; nullopt for a point, which they never name.
std::optional<message::NetNode> net_node(const FtnAddress& a) {
  // A wildcard point counts as the node itself, so 2:5020/9999.* gives 5020/9999, while 2:5020/2.1
  // gives nothing.
  if (a.point != 0 && !message::is_wild(a.point)) return std::nullopt;
  return message::NetNode{a.net, a.node};
}

// -b: this node, then the links a copy is sent to; addresses given directly, or the lines
// of an ADDRESS block (a point wildcard names the node).
void set_forwarding(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args) {
  if (o.value.empty()) return;
  // Points stay in the list as nullopt, so that position 0 remains the first system given.
  std::vector<std::optional<message::NetNode>> systems;
  if (o.direct) {
    for (std::string_view w : words_of(o.value)) {
      auto a = message::parse_addr(w);
      if (!a) {
        fatalf("%s -b: not an address : `%s'\n", std::string(prefix).c_str(),
               std::string(w).c_str());
      }
      systems.push_back(net_node(*a));
    }
  } else {
    const auto* b = config::find_block<DataType::kAddress>(r, o.value);
    if (b == nullptr) {
      fatalf("%s block undefined : `%s'\n", std::string(prefix).c_str(), o.value.c_str());
    }
    for (const FtnAddress& a : b->lines) {
      // A wildcard zone passes, because net_node drops the zone anyway.
      if (message::is_wild(a.net) || message::is_wild(a.node)) {
        fatalf("%s -b: not an address : `%s' in block `%s'\n", std::string(prefix).c_str(),
               message::format_addr(a).c_str(), o.value.c_str());
      }
      systems.push_back(net_node(a));
    }
  }
  message::Forwarding f;
  for (std::size_t k = 0; k < systems.size(); ++k) {
    if (!systems[k]) continue;
    f.seen_by.push_back(*systems[k]);
    // Only the first system can become the path. If it is a point, the path stays unset and the
    // later systems still enter seen_by.
    if (k == 0) f.path = *systems[k];
  }
  args.forwarding = std::move(f);
}

void apply_option(RunState& r, const Option& o, std::string_view prefix, NewMsgArgs& args,
                  const OptionSources& sources) {
  // A line number on an option other than -h and -l is the text line.
  if (o.line && o.index != kTpl && o.index != kText) args.text_line = *o.line;
  switch (o.index) {
    case kTo:
      set_party(r, o, prefix, args, {&args.dest, &args.to_name, "recipient name"});
      break;
    case kFrom:
      set_party(r, o, prefix, args, {&args.orig, &args.from_name, "sender name"});
      break;
    case kSubj:
      set_subject(r, o, prefix, args);
      break;
    case kAttr:
      set_attributes(r, o, prefix, args);
      break;
    case kTpl:
      // Leaves before the line number is used, so a second -h cannot move the template already
      // held. After a missing file tpl is still empty, and a later -h is tried.
      if (args.tpl) break;
      args.tpl = change_text(r, config::settings(r).template_path, o.value, sources.fetch);
      if (o.line) args.tpl_line = *o.line;
      break;
    case kText:
      if (args.text) break;
      if (o.direct) {
        // A final dot marks a possible stem name. Ordinary text ending in a dot comes this way
        // too, and text_from_stem returns it as text when there is no such stem.
        args.text = !o.value.empty() && o.value.back() == '.'
                        ? text_from_stem(r, o.value, sources.fetch)
                        : text_to_lines(o.value);
      }
      // Reached for a block value too, which sets the line but no text, so a later -l can still
      // supply one.
      if (o.line) args.text_line = *o.line;
      break;
    case kArea:
      if (!o.value.empty()) args.area_tag = fit(o.value, kOptionTextMax, "area tag", prefix);
      break;
    case kDate:
      set_date(o, prefix, args);
      break;
    case kOrigin:
      // An empty value is stored as an empty origin, which differs from having none. The same
      // holds for the tearline, whereas an empty area tag or route is skipped.
      args.origin = fit(o.value, kOptionTextMax, "origin", prefix);
      break;
    case kTear:
      args.tearline = fit(o.value, kOptionTextMax, "tearline", prefix);
      break;
    case kRoute:
      if (o.value.empty()) break;
      logf(4, "try to set route `%s'\n", o.value.c_str());
      args.route = fit(o.value, kOptionTextMax, "route", prefix);
      break;
    case kPkt:
      set_packet_header(r, o, prefix, args, sources);
      break;
    case kTrail:
      set_forwarding(r, o, prefix, args);
      break;
  }
}

}  // namespace

void get_new_msgarg(RunState& r, std::span<const std::string> options, std::string_view prefix,
                    NewMsgArgs& args, const OptionSources& sources) {
  for (const std::string& arg : options) {
    apply_option(r, parse_option(arg, prefix), prefix, args, sources);
  }
}

}  // namespace tovel::operations
