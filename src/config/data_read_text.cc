// Line readers of the text types (NAME, SUBJECT, TEXTSTRING, ECHONAME, PASSWORDNAME), of
// ATTRIBUTE and KLUDGE, and of the day types DATE and DAYOFWEEK.
#include "config/data_blocks.h"
#include "config/data_formats.h"
#include "config/data_parsers.h"
#include "config/plug_ins.h"
#include "config/text_helpers.h"
#include "core/ascii.h"
#include "core/fatal.h"
#include "message/msg.h"
#include "message/vocab.h"

namespace tovel::config {
namespace {

using message::kNameMax;
using message::kSubjectMax;
constexpr std::size_t kTextMax = 255;
constexpr std::size_t kEchoNameMax = 255;  // echo tags are never cut
constexpr std::size_t kAttributeMax = 19;
constexpr std::size_t kKludgeWordMax = 126;
// Control lines in FidoNet messages start with this byte, so it is put before each kludge word and
// the configuration gives the words without it.
constexpr char kKludgeChar = '\x01';

MatchText match_text(const LineInput& in, const std::string& line, std::size_t limit) {
  // Quotes go before the cut, so they don't count against the limit. The expression is then built
  // from the cut text, the same text that is stored.
  std::string text = cut(unquote(line), limit);
  auto expr = line_expression(in.run, text, in.prefix);
  return {std::move(text), std::move(expr)};
}

}  // namespace

bool is_attribute_word(std::string_view word) {
  if (!word.empty() && word.front() == '!') word.remove_prefix(1);
  // The three vocabularies are tried in turn and a negative result means unknown. Callers learn
  // only that the word is valid, not which of them holds it.
  return message::attr_bit(word) >= 0 || message::flags_kludge_bit(word) >= 0 ||
         message::int_flag_bit(word) >= 0;
}

MatchText read_name(const LineInput& in, const std::string& line) {
  return match_text(in, line, kNameMax);
}

MatchText read_subject(const LineInput& in, const std::string& line) {
  return match_text(in, line, kSubjectMax);
}

MatchText read_text_string(const LineInput& in, const std::string& line) {
  return match_text(in, line, kTextMax);
}

MatchText read_echo_name(const LineInput& in, const std::string& line) {
  return match_text(in, line, kEchoNameMax);
}

PasswordNameLine read_password_name(const LineInput& in, const std::string& line) {
  std::string rest = line, password;
  get_word(rest, password);
  // The name is all that follows the first word, so it may contain blanks. An empty `rest` means
  // that the line has a password but no name.
  if (password.empty() || rest.empty()) {
    // The line is shown with its password word masked: it goes to the log.
    fatalf("%s syntax:`%s'", in.prefix.c_str(),
           shown_data_line(in.run, "PASSWORDNAME", line).c_str());
  }
  return {cut(password, kPasswordMax), cut(rest, kNameMax)};
}

AttributeLine read_attributes(const LineInput& in, const std::string& line) {
  AttributeLine items;
  for (std::string rest = line, word; get_word(rest, word);) {
    // Upper-cased and cut before the check, so the form checked is the form stored. A leading "!"
    // stays in the stored word and takes one of the 19 bytes.
    std::string name = cut(to_upper(word), kAttributeMax);
    if (!is_attribute_word(name)) {
      fatalf("%s incorrect attribute : `%s'\n", in.prefix.c_str(), name.c_str());
    }
    items.push_back(std::move(name));
  }
  return items;
}

KludgeLine read_kludges(const LineInput& in, const std::string& line) {
  KludgeLine items;
  for (std::string rest = line, word; get_word(rest, word);) {
    // The cut comes before the "!" is removed. A plain word keeps up to 126 bytes, a negated one
    // 125, and the control byte added below makes that 127 or 126.
    word = cut(word, kKludgeWordMax);
    KludgeItem item;
    // front() is valid here because the loop body runs only when get_word has found a word.
    if (word.front() == '!') {
      item.wanted = false;
      word.erase(0, 1);
    }
    item.text = kKludgeChar + word;
    // Built from the text with its control byte and without the "!", whose meaning is carried by
    // `wanted` alone.
    item.expr = line_expression(in.run, item.text, in.prefix);
    items.push_back(std::move(item));
  }
  return items;
}

DateLine read_date(const LineInput& in, const std::string& line) {
  std::string rest = line, word;
  get_word(rest, word);
  auto date = message::parse_date_pattern(word);
  if (!date) fatalf("%s incorrect date: `%s'", in.prefix.c_str(), word.c_str());
  DateLine out{*date, {}};
  // The weekdays are optional. Everything after the date word is parsed as one list, and without
  // it `weekdays` stays as it was initialised.
  if (!rest.empty()) {
    auto days = message::parse_weekday_list(rest);
    if (!days) fatalf("%s incorrect day of week: `%s'", in.prefix.c_str(), rest.c_str());
    out.weekdays = *days;
  }
  return out;
}

message::WeekdayList read_day_of_week(const LineInput& in, const std::string& line) {
  // The whole line is the list, read by the same parser as the weekday part of a DATE line.
  auto days = message::parse_weekday_list(line);
  if (!days) fatalf("%s incorrect day of week: `%s'", in.prefix.c_str(), line.c_str());
  return *days;
}

}  // namespace tovel::config
