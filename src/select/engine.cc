// The expression reader and the dispatch: modifiers, block or direct form, the type, the
// rule for calls without a message, negation. Passwords of direct PASSWORD data never
// reach the log: every line written here shows the expression through shown(r, ).
#include <array>

#include "config/data_parsers.h"
#include "config/plug_ins.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/log.h"
#include "message/macros.h"
#include "select/internal.h"

namespace tovel::select {
namespace {

constexpr std::size_t kTypeNameMax = 31;
constexpr std::string_view kModifiers = "!~@";

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// The first word of `text` and the rest after it, trimmed.
std::pair<std::string, std::string> split_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  return {std::string(text.substr(0, end)), trim_blanks(text.substr(end))};
}

// The data of a type as it may be logged: the password word of the PASSWORD types masked
// (also of a misspelt one, which is only found out later).
std::string shown_data(RunState& r, std::string_view type, std::string_view data) {
  if (!istarts_with(type, "PASSWORD")) return std::string(data);
  return config::shown_data_line(r, type, data);
}

// The expression as it may be logged, recognised before it is read: modifiers, then the
// type word of a direct form (`direct`: the '@' was taken off already), then its data
// shown as shown_data does.
std::string shown(RunState& r, std::string_view expr, bool direct = false) {
  std::size_t i = 0;
  while (i < expr.size() && (is_blank(expr[i]) || kModifiers.find(expr[i]) != expr.npos)) {
    direct = direct || expr[i] == '@';
    ++i;
  }
  if (!direct) return std::string(expr);
  auto [type, data] = split_word(expr.substr(i));
  if (!istarts_with(type, "PASSWORD")) return std::string(expr);
  std::string out(expr.substr(0, i));
  out += type;
  if (!data.empty()) out += " " + shown_data(r, type, data);
  return out;
}

// Direct data is possible with these types only.
bool has_direct_form(DataType t) {
  using enum DataType;
  constexpr std::array kDirect = {
      kAddress,    kAddressName, kAttribute,     kDate,   kDayOfWeek,       kFileAge,
      kFiles,      kMessageAge,  kMessageLength, kName,   kPasswordAddress, kPasswordName,
      kProcessAge, kSubject,     kTextString,    kKludge, kEchoName};
  for (DataType d : kDirect) {
    if (d == t) return true;
  }
  return false;
}

bool works_without_message(int type) {
  using enum DataType;
  auto t = static_cast<DataType>(type);
  return type >= 0 && (t == kFiles || t == kFileAge || t == kDate || t == kDayOfWeek);
}

struct Parsed {
  std::string original;  // as first given, for messages
  std::string rest;      // tag, or the data of the direct form
  std::string type_name;
  int type = -1;
  bool negate = false;
  bool relaxed = false;
  bool direct = false;
};

// Takes the modifiers off the front of p.rest; each may come once.
void read_modifiers(RunState& r, Parsed& p, const std::string& prefix) {
  while (!p.rest.empty() && kModifiers.find(p.rest.front()) != std::string::npos) {
    char m = p.rest.front();
    p.rest = trim_blanks(std::string_view(p.rest).substr(1));
    bool& flag = m == '!' ? p.negate : m == '~' ? p.relaxed : p.direct;
    if (flag) fatalf("%s syntax: `%s'\n", prefix.c_str(), shown(r, p.original).c_str());
    flag = true;
    const char* what = m == '!' ? "negative" : m == '~' ? "relaxed" : "direct";
    logf(4, "select: do %s comparing for string:`%s'\n", what, shown(r, p.rest, p.direct).c_str());
  }
}

void read_direct(RunState& r, Parsed& p, const std::string& prefix) {
  auto [word, data] = split_word(p.rest);
  p.type_name = config::cut(word, kTypeNameMax);
  if (data.empty()) {
    fatalf("%s argument missing: `%s'\n", prefix.c_str(), shown(r, p.original).c_str());
  }
  logf(5, "select: direct comparing with token:`%s' and data:`%s'\n", p.type_name.c_str(),
       shown_data(r, p.type_name, data).c_str());
  p.rest = unquote(data);
  logf(4, "select: string to select after removing quotes:`%s'\n",
       shown_data(r, p.type_name, p.rest).c_str());
  p.type = config::type_by_name(p.type_name);
  if (p.type < 0) {
    fatalf("%s incorrect data type `%s' in string: `%s'\n", prefix.c_str(), p.type_name.c_str(),
           shown(r, p.original).c_str());
  }
  if (!has_direct_form(static_cast<DataType>(p.type))) {
    fatalf("%s no direct data select possible with this token:`%s'\n", prefix.c_str(),
           p.type_name.c_str());
  }
}

Parsed read_expression(RunState& r, std::string_view expression, const std::string& prefix) {
  Parsed p;
  p.original = std::string(expression);
  logf(5, "select: initial string to select:`%s'\n", shown(r, p.original).c_str());
  std::string expanded = p.original;
  message::expand_macros(r, expanded);
  logf(5, "select: string to select after expanding:`%s'\n", shown(r, expanded).c_str());
  p.rest = trim_blanks(expanded);
  logf(4, "select: string to select after stripping blanks:`%s'\n", shown(r, p.rest).c_str());
  read_modifiers(r, p, prefix);
  if (p.rest.empty()) {
    fatalf("%s argument missing: `%s'\n", prefix.c_str(), shown(r, p.original).c_str());
  }
  if (p.direct) {
    read_direct(r, p, prefix);
  } else {
    logf(4, "select: do block comparing for string:`%s'\n", p.rest.c_str());
    p.type = config::block_type(r, p.rest);
  }
  return p;
}

}  // namespace

bool select(RunState& r, std::string_view expression, const std::string& prefix, Direction dir) {
  Parsed p = read_expression(r, expression, prefix);
  message::Current& m = message::current(r);
  if (m.CurMsgNum == 0 && !works_without_message(p.type)) {
    log_msg(3, "select: no active message in memory\n");
    return false;
  }
  auto type = static_cast<DataType>(p.type);
  if (p.type < 0 || type == DataType::kPktLength) {
    fatalf("%s block undefined : `%s'\n", prefix.c_str(), p.rest.c_str());
  }
  bool result = false;
  if (Selector s = selector_of(type)) result = s(Request{r, m, p.rest, dir, p.direct, p.relaxed});
  if (p.negate) result = !result;
  logf(4, "select: rc = %d\n", result ? 1 : 0);
  return result;
}

}  // namespace tovel::select
