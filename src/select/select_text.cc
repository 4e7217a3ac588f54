// Selectors of the text types (NAME, SUBJECT, TEXTSTRING, ECHONAME) and of ATTRIBUTE and
// KLUDGE. Block text is macro-expanded for each comparison, so a line may name fields of
// the message; a line's expression, when it has one, is used in place of its text.
#include "config/data_parsers.h"
#include "config/text_helpers.h"
#include "core/log.h"
#include "message/text.h"
#include "select/internal.h"
#include "select/selectors.h"
#include "select/state.h"

namespace tovel::select {
namespace {

// The limits here bound direct data: a longer NAME, tag or text is cut before it is compared.
// Lines taken from a block are not cut in these selectors.
constexpr std::size_t kEchoDirectMax = 19;
constexpr std::size_t kTextDirectMax = 255;
constexpr std::size_t kAttributeWordsMax = 20;
constexpr std::size_t kKludgeWordMax = 126;

// One text line of a block against a text of the message. `who` names the selector in the
// comparison log line (null: not logged).
bool line_matches(RunState& r, const config::MatchText& line, std::string_view text, bool relaxed,
                  const char* who) {
  // An expression decides alone: the relaxed flag, macro expansion and the log line below do not
  // apply to it.
  if (line.expr) return line.expr->search(text);
  // Without a '%' there is nothing to expand, so the stored text is compared without making a
  // copy. With logging on, the longer path is taken anyway, because it is the one that prints the
  // comparison.
  if (line.text.find('%') == std::string::npos && (who == nullptr || !log_wanted(4))) {
    return text_match(text, line.text, relaxed);
  }
  std::string wanted = expanded_line(r, line.text);
  if (who != nullptr && log_wanted(4)) {
    logf(4, "%s: compare `%s' in msg and `%s' in block \n", who, std::string(text).c_str(),
         wanted.c_str());
  }
  return text_match(text, wanted, relaxed);
}

// NAME, SUBJECT and ECHONAME: one text of the message against the block or the data.
template <DataType T>
bool text_select(const Request& q, std::string_view text, std::size_t direct_max, const char* who,
                 const char* missing) {
  if (q.direct) {
    // Direct text is compared as given; unlike block lines it does not go through expanded_line
    // here.
    std::string wanted = config::cut(std::string(q.text), direct_max);
    if (who != nullptr && log_wanted(4)) {
      logf(4, "%s: compare `%s' in msg and `%s' in block \n", who, std::string(text).c_str(),
           wanted.c_str());
    }
    return text_match(text, wanted, q.relaxed);
  }
  const auto& block = need_block<T>(q, missing);
  // The index answers only exact comparisons and logs nothing for its plain lines. A relaxed
  // comparison, or a log that has to show each line tried, therefore needs the full walk.
  if (q.relaxed || (who != nullptr && log_wanted(4))) {
    for (const config::MatchText& line : block.lines) {
      if (line_matches(q.run, line, text, q.relaxed, who)) return true;
    }
    return false;
  }
  // Compared exactly: the plain lines are one set look-up, the others are walked.
  const TextIndex& index =
      text_index(q.run.get<SelectState>(), static_cast<int>(T), block.tag, block.lines);
  // Any matching line is enough, so the plain lines may be tried ahead of the others whatever
  // their order in the block.
  if (index.plain.contains(std::string(text))) return true;
  // The stored numbers are positions in block.lines, so the index must have been built from this
  // same block.
  for (std::size_t i : index.walked) {
    if (line_matches(q.run, block.lines[i], text, false, who)) return true;
  }
  return false;
}

// A piece of the text without its line end.
std::string_view without_eol(std::string_view piece) {
  while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
  return piece;
}

// True when the item's condition holds, which for an unwanted item means that the kludge is
// absent. The expression counts only while use_regexp is on; otherwise a null pointer is passed
// and the item's text is what remains to compare.
bool item_present(const Request& q, const config::KludgeItem& item) {
  const Expression* expr = q.run.use_regexp && item.expr ? &*item.expr : nullptr;
  return kludge_present(q.m.MsgText, item.text, expr, q.relaxed) == item.wanted;
}

// Every logical line of the text, its pieces joined (a word may cross the boundary of two
// pieces of a long line), its line end removed: true at the first one `matches` takes.
template <typename Matches>
bool some_line(const message::LineList& text, Matches&& matches) {
  for (std::size_t i = 0, end = 0; i < text.size(); i = end) {
    end = message::line_end(text, i);
    if (end == i + 1) {
      if (matches(without_eol(text[i]))) return true;
    } else if (matches(without_eol(message::logical_line(text, i)))) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool select_name(const Request& q) {
  return text_select<DataType::kName>(q, side_name(q), message::kNameMax, "select_name",
                                      "select_name: no such <Data Name> : `%s'\n");
}

bool select_subject(const Request& q) {
  return text_select<DataType::kSubject>(q, q.msg().subject, message::kSubjectMax, "select_subject",
                                         "select_subject: no such <Data Subject> : `%s'\n");
}

bool select_echo_name(const Request& q) {
  if (!q.direct) {
    // Called only for its fatal error: a missing block must be reported even when the message has
    // no area tag and the next test would return false.
    need_block<DataType::kEchoName>(q, "select_name: no such <Data EchoName> : `%s'\n");
  }
  std::optional<std::string> tag = message::area_tag(q.m.MsgText);
  if (!tag) return false;
  return text_select<DataType::kEchoName>(q, *tag, kEchoDirectMax, nullptr,
                                          "select_name: no such <Data EchoName> : `%s'\n");
}

bool select_text_string(const Request& q) {
  const message::LineList& text = q.m.MsgText;
  if (q.direct) {
    std::string wanted = config::cut(std::string(q.text), kTextDirectMax);
    return some_line(text, [&](std::string_view l) { return text_match(l, wanted, q.relaxed); });
  }
  const auto& block = need_block<DataType::kTextString>(
      q, "select_textstr error: no such <Data TextString> : `%s'\n");
  for (const config::MatchText& line : block.lines) {
    if (line.expr) {
      if (some_line(text, [&](std::string_view l) { return line.expr->search(l); })) return true;
      continue;
    }
    std::string wanted = expanded_line(q.run, line.text);
    if (some_line(text, [&](std::string_view l) { return text_match(l, wanted, q.relaxed); })) {
      return true;
    }
  }
  return false;
}

bool select_attribute(const Request& q) {
  if (q.direct) {
    std::string rest(q.text);
    std::size_t count = 0;
    // The count is tested before get_word, so words after the twentieth are left unread and do not
    // affect the answer.
    for (std::string word; count < kAttributeWordsMax && config::get_word(rest, word); ++count) {
      if (!check_all_attr(q.msg(), word)) return false;
    }
    // Direct data without a word selects nothing, whereas select_kludge returns true for it.
    return count > 0;
  }
  const auto& block =
      need_block<DataType::kAttribute>(q, "select_attr: no such <Data Attribute> : `%s'\n");
  // Lines are alternatives, while the items within a line must all hold. After the first failing
  // item, && skips the remaining checks.
  for (const config::AttributeLine& line : block.lines) {
    bool all = true;
    for (const std::string& item : line) all = all && check_all_attr(q.msg(), item);
    if (all) return true;
  }
  return false;
}

bool select_kludge(const Request& q) {
  if (q.direct) {
    std::string rest(q.text);
    for (std::string word; config::get_word(rest, word);) {
      config::KludgeItem item;
      item.wanted = word.front() != '!';
      // The length limit applies to the word without its '!' and before the 0x01 byte that starts
      // a kludge line is added. For example, "!PID" gives wanted = false and the text 0x01
      // followed by "PID".
      item.text = '\x01' + config::cut(word.substr(item.wanted ? 0 : 1), kKludgeWordMax);
      if (!item_present(q, item)) return false;
    }
    return true;
  }
  const auto& block =
      need_block<DataType::kKludge>(q, "select_kludge error: no such <Data Kludge> : `%s'\n");
  for (const config::KludgeLine& line : block.lines) {
    bool all = true;
    // As with attributes, one line whose items all hold is enough; an item written with '!' holds
    // when its kludge is missing.
    for (const config::KludgeItem& item : line) all = all && item_present(q, item);
    if (all) return true;
  }
  return false;
}

}  // namespace tovel::select
